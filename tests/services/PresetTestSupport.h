#pragma once

#include "core/FolderLayout.h"
#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "services/PresetFile.h"
#include "services/PresetLibrary.h"

#include "core/SafeValueTreeReader.h"
#include "support/RecordingNotices.h"
#include "support/RequestRecorder.h"

#include <optional>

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

inline juce::MemoryBlock contentOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** A library whose processor plays a sound of its own ("Playing Now", Depth 0.42), for tests of
    files that must not replace it, with the routes a preset is named by (a load, a restored project)
    and the notice that says it was not loaded. */
class PresetNoticesTest : public PresetLibraryTest
{
protected:
    void SetUp() override
    {
        PresetLibraryTest::SetUp();
        processor.param ("Depth").setParamValue (0.42f);
        processor.meta.setProperty ("name", "Playing Now", nullptr);
    }

    /** A sound preset document of this product named name. */
    juce::String presetText (const juce::String& name)
    {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Preset name=\"" + name
               + "\" product_name=\"Scripted\" product_version=\"0.20\" state=\""
               + PresetFile::stateToHex (hostStateOf (processor)) + "\">\r\n  <asset/>\r\n</Preset>\r\n";
    }

    /** A project naming the preset, as a host restores it. */
    void restoreProjectNaming (const juce::String& name)
    {
        auto session = SafeValueTreeReader::readFromData (hostStateOf (processor));
        session.setProperty ("loaded_preset", name, nullptr);
        juce::MemoryOutputStream out;
        session.writeToStream (out);
        restoreHostState (processor, out.getMemoryBlock());
    }

    /** The preset the processor's state names now, as a host reads it back. */
    juce::String presetTheStateNames()
    {
        return SafeValueTreeReader::readFromData (hostStateOf (processor))["loaded_preset"].toString();
    }

    static bool noticeSaysNotLoaded (const RecordingNotices& notices, const juce::String& name)
    {
        for (const auto& notice : notices.notices())
            if (notice.kind == UserNoticeKind::failure && notice.text.startsWith ("Preset \"" + name + "\" was not loaded: "))
                return true;

        return false;
    }
};
} // namespace hollowtap::test
