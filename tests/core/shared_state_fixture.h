#pragma once

#include "core/FolderLayout.h"
#include "core/MySharedData.h"
#include "services/libraryManager.h"
#include "support/MessagePump.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace hollowtap::test
{
/** Points the folder layout at a fresh scratch folder for one test and removes it afterwards. The
    test builds its own shared state inside (a SharedResourcePointer in its scope), so each test
    sees the state a fresh process would. */
class SharedStateTest : public ::testing::Test
{
protected:
    juce::File root { scratchRoot().getChildFile ("shared-" + juce::Uuid().toDashedString()) };
    FolderRoots::ScopedOverride roots { FolderRoots { root.getChildFile ("user"),
                                                      root.getChildFile ("machine"),
                                                      root.getChildFile ("desktop") } };

    void TearDown() override { root.deleteRecursively(); }
};

/** Sets an environment variable for one scope and restores what was there. */
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* variableName, const char* value) : name (variableName)
    {
        if (const auto* old = std::getenv (name))
            previous = old;

        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (previous.has_value())
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

/** Waits until the shared content library has read its files and its web client is idle, and lets
    the change messages that brings (every processor passes them on) go by. */
inline bool waitForQuietLibrary (MySharedData& shared)
{
    auto& library = shared.getLibrary();
    const auto quiet = pumpUntil ([&library]
    {
        return library.hasFinishedReading() && library.api.getNumQueuedRequests() == 0 && ! library.api.isThreadRunning();
    }, eventCeilingMs);

    return drainPostedMessages() && quiet;
}

inline bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}
} // namespace hollowtap::test
