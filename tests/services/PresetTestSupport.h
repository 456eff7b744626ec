#pragma once

#include "core/FolderLayout.h"
#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "services/PresetFile.h"
#include "services/PresetLibrary.h"

#include <optional>
#include "support/RequestRecorder.h"

namespace hollowtap::test
{
/** A scene processor whose state can be pinned to fixed bytes, for tests of the file format. */
class PresetTestProcessor : public SceneProcessor
{
public:
    ~PresetTestProcessor() override { stopWorkerThreads(); }

    void getStateInformation (juce::MemoryBlock& destination) override
    {
        if (fixedState.has_value())
            destination = *fixedState;
        else
            SceneProcessor::getStateInformation (destination);
    }

    std::optional<juce::MemoryBlock> fixedState;
};

/** Redirected roots, a processor named "Scripted" and its library. */
class PresetLibraryTest : public SharedStateTest
{
protected:
    RequestRecorder recorded;
    PresetTestProcessor processor;
    PresetLibrary library { processor };

    void TearDown() override
    {
        processor.stopLoadThreads();
        SharedStateTest::TearDown();
    }

    static juce::File userPluginFolder() { return presetDir().getChildFile ("Scripted"); }
    static juce::File factoryPluginFolder() { return factoryPresetDir().getChildFile ("Scripted"); }

    /** A usable preset file of this product holding state (the processor's own when empty). */
    juce::File writePreset (const juce::File& file, const juce::String& name, juce::MemoryBlock state = {},
                            const juce::String& version = "0.20")
    {
        if (state.isEmpty())
            state = hostStateOf (processor);

        juce::ValueTree tree ("Preset");
        tree.setProperty ("name", name, nullptr);
        tree.setProperty ("product_name", "Scripted", nullptr);

        if (version.isNotEmpty())
            tree.setProperty ("product_version", version, nullptr);

        tree.setProperty ("state", PresetFile::stateToHex (state), nullptr);
        tree.appendChild (juce::ValueTree ("asset"), nullptr);
        writeText (file, PresetFile::toDocument (tree));
        return file;
    }

    static juce::File writeText (const juce::File& file, const juce::String& text)
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    static void setTime (const juce::File& file, int year)
    {
        file.setLastModificationTime (juce::Time (year, 0, 1, 12, 0));
    }

    /** Waits until the web client's downloads, queued or running, have ended (here they fail:
        nothing answers), so that the next request for a target is not one already on its way. */
    bool waitForDownloads()
    {
        return pumpUntil ([this] { return ! processor.getWebClient().isDownloading ({}); }, 60000);
    }

    /** The download requests the processor's web client recorded. */
    std::vector<API_Adaptor::RecordedRequest> downloads()
    {
        std::vector<API_Adaptor::RecordedRequest> result;

        for (const auto& r : recorded.of (processor.getWebClient()))
            if (r.type == API_Adaptor::fileDownload)
                result.push_back (r);

        return result;
    }

    std::vector<API_Adaptor::RecordedRequest> requestsTo (const juce::String& endpoint)
    {
        std::vector<API_Adaptor::RecordedRequest> result;

        for (const auto& r : recorded.of (processor.getWebClient()))
            if (r.endpoint == endpoint)
                result.push_back (r);

        return result;
    }
};
} // namespace hollowtap::test
