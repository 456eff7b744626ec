// The bundle inside a host writes nothing to the host's standard error: not while it loads, plays,
// refuses a damaged state, opens its editor or goes. A host that wants its notes installs a logger.

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include "content/FactoryContent.h"
#include "support/HostedBundle.h"
#include "support/MessagePump.h"
#include "support/ResultAssertions.h"
#include "ui/UiTestSupport.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace quiet_bundle_test
{

namespace
{
/** Sends what this process writes to its standard error into a file until it ends, then gives
    the descriptor back. */
class CapturedStandardError
{
public:
    CapturedStandardError()
    {
        std::fflush (stderr);
        std::cerr.flush();
        saved = ::dup (STDERR_FILENO);
        target = std::tmpfile();

        if (saved >= 0 && target != nullptr)
            redirected = ::dup2 (::fileno (target), STDERR_FILENO) >= 0;
    }

    ~CapturedStandardError()
    {
        release();

        if (target != nullptr)
            std::fclose (target);
    }

    /** What was written since the capture began; the descriptor is given back first. */
    std::string release()
    {
        if (redirected)
        {
            std::fflush (stderr);
            std::cerr.flush();
            ::dup2 (saved, STDERR_FILENO);
            ::close (saved);
            redirected = false;

            std::rewind (target);
            char buffer[4096];

            for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), target)) > 0;)
                written.append (buffer, n);
        }

        return written;
    }

    bool isCapturing() const noexcept { return redirected; }

private:
    int saved = -1;
    std::FILE* target = nullptr;
    bool redirected = false;
    std::string written;
};

/** A host's state whose component part is bytes the plug-in cannot read. */
juce::MemoryBlock damagedHostState()
{
    juce::MemoryBlock noise (3000);
    juce::Random random (88);

    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);

    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (noise.toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}
} // namespace

TEST (QuietBundle, NothingReachesStandardErrorWhileTheBundleLoadsPlaysRefusesAStateAndOpensItsEditor)
{
    ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install()));
    // As inside a host that installs no logger (the test run's own one is put back after).
    struct NoLogger
    {
        juce::Logger* const before = juce::Logger::getCurrentLogger();
        NoLogger() { juce::Logger::setCurrentLogger (nullptr); }
        ~NoLogger() { juce::Logger::setCurrentLogger (before); }
    } noLogger;
    const bool withEditor = hollowtap::test::ui::displayAvailable();

    CapturedStandardError captured;
    ASSERT_TRUE (captured.isCapturing());

    {
        auto plugin = hollowtap::test::createBuiltInstance (48000.0, 512);
        ASSERT_NE (plugin, nullptr);

        plugin->prepareToPlay (48000.0, 512);
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < 20; ++block)
        {
            buffer.clear();
            if (block == 0)
                buffer.setSample (0, 0, 1.0f);
            plugin->processBlock (buffer, midi);
        }

        const auto damaged = damagedHostState();
        plugin->setStateInformation (damaged.getData(), (int) damaged.getSize());
        hollowtap::test::pumpMessages (200);

        if (withEditor)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
            EXPECT_NE (editor, nullptr);
            hollowtap::test::pumpMessages (300);
        }

        for (int block = 0; block < 5; ++block)
            plugin->processBlock (buffer, midi);

        plugin->releaseResources();
    }

    hollowtap::test::pumpMessages (100);
    const auto written = captured.release();
    EXPECT_TRUE (written.empty()) << written;
}

} // namespace quiet_bundle_test
