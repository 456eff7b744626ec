// The per-product settings file: written when the master processor goes, read by the next one,
// never written by a processor that did not finish loading it, never written over a folder.

#include <gtest/gtest.h>

#include "core/AtomicFileWriter.h"
#include "core/FolderLayout.h"
#include "core/InternalPluginTestSupport.h"
#include "core/SafeValueTreeReader.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Layout.h"
#include "services/PresetFile.h"
#include "ui/ML_buttons.h"

#include <atomic>
#include <thread>

namespace settings_test
{

using namespace hollowtap::test;

namespace
{
class ProductSettings : public SharedStateTest
{
protected:
    juce::File settingsFile() const { return settingsDir().getChildFile ("Probe.settings"); }
};

/** A product of its own, so its settings never reach the other tests' processors. */
class SettingsProbe : public SceneProcessor
{
public:
    SettingsProbe() { writesSettings = true; }
    ~SettingsProbe() override { stopWorkerThreads(); }

    const juce::String getName() const override { return "Probe"; }
};

bool loadSettingsAsMaster (InternalPlugin& p)
{
    p.setAsMasterProcessor (true);
    return pumpUntil ([&] { return p.hasLoadedSettings(); }, eventCeilingMs);
}

/** Stops at the end of its settings load (as it hands the loaded settings over) until it is told to
    exit. */
class StallingProcessor : public SettingsProbe
{
public:
    ~StallingProcessor() override { stopWorkerThreads(); }

    void settingsLoaded (juce::ValueTree loaded) override
    {
        if (auto* thread = juce::Thread::getCurrentThread(); thread != nullptr && thread->getThreadName() == "Plug Load-Save Thread")
        {
            stalled = true;
            while (! thread->threadShouldExit())
                juce::Thread::sleep (2);
        }

        SettingsProbe::settingsLoaded (loaded);
    }

    std::atomic<bool> stalled { false };
};

/** Stalls like StallingProcessor, but only in its first settings load, which it leaves unfinished. */
class StallingOnceProcessor : public SettingsProbe
{
public:
    ~StallingOnceProcessor() override { stopWorkerThreads(); }

    void settingsLoaded (juce::ValueTree loaded) override
    {
        if (auto* thread = juce::Thread::getCurrentThread();
            thread != nullptr && thread->getThreadName() == "Plug Load-Save Thread" && ! stalled.exchange (true))
        {
            while (! thread->threadShouldExit())
                juce::Thread::sleep (2);

            return;
        }

        SettingsProbe::settingsLoaded (loaded);
    }

    std::atomic<bool> stalled { false };
};

/** Holds its settings load at its start until the test lets it go. The test and the load tell each
    other only through relaxed flags, which order nothing: what the load writes and what the editor
    reads must be safe on their own, as they are when a host opens the editor during a load. */
class HeldSettingsProbe : public SettingsProbe
{
public:
    ~HeldSettingsProbe() override
    {
        released.store (true, std::memory_order_relaxed);
        stopWorkerThreads();
    }

    void loadSettings() override
    {
        held.store (true, std::memory_order_relaxed);
        while (! released.load (std::memory_order_relaxed) && ! juce::Thread::currentThreadShouldExit())
            juce::Thread::sleep (1);

        SettingsProbe::loadSettings();
        loaded.store (true, std::memory_order_relaxed);
    }

    std::atomic<bool> held { false }, released { false }, loaded { false };
};

/** Waits, without taking a message or a lock the load might also take, for a flag. */
bool waitForFlag (const std::atomic<bool>& flag)
{
    for (auto start = juce::Time::getMillisecondCounter(); ! flag.load (std::memory_order_relaxed);)
    {
        if (juce::Time::getMillisecondCounter() - start > (juce::uint32) eventCeilingMs)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

/** The button of the layout bound to p. */
ML_Button* buttonOf (juce::Component& layout, MidiParam& p)
{
    for (auto* child : layout.getChildren())
        if (auto* button = dynamic_cast<ML_Button*> (child); button != nullptr && button->getMidiParam() == &p)
            return button;

    return nullptr;
}

/** A preset file of the probe product, holding the probe's current state. */
juce::File writeProbePreset (InternalPlugin& probe, const juce::String& name)
{
    juce::ValueTree tree ("Preset");
    tree.setProperty ("name", name, nullptr);
    tree.setProperty ("product_name", probe.getName(), nullptr);
    tree.setProperty ("product_version", "0.20", nullptr);
    tree.setProperty ("state", PresetFile::stateToHex (hostStateOf (probe)), nullptr);
    tree.appendChild (juce::ValueTree ("asset"), nullptr);

    const auto file = presetDir().getChildFile (probe.getName()).getChildFile ("User").getChildFile (name + ".fx");
    file.getParentDirectory().createDirectory();
    file.replaceWithText (PresetFile::toDocument (tree));
    return file;
}
} // namespace

TEST_F (ProductSettings, SettingsWrittenAtDestructionAreReadBackByTheNextInstance)
{
    {
        SettingsProbe a;
        ASSERT_TRUE (loadSettingsAsMaster (a));
        a.param ("Install").setParamValue (0.3f);
        a.param ("HostOnly").setParamValue (0.6f);
        a.param ("Depth").setInverted (true);
        a.favorites.set (0, "Cave");
        a.favorites.set (9, "Hall");
        a.armToRec = true;
        a.setLiveMode (true);
        a.setSetting ("UISeedColor", "ff112233");
    }

    ASSERT_TRUE (settingsFile().existsAsFile());
    auto stored = SafeValueTreeReader::readFromFile (settingsFile());
    ASSERT_TRUE (stored.isValid());
    EXPECT_EQ (stored.getType().toString(), "Probe");
    EXPECT_EQ (stored["pluginName"].toString(), "Probe");
    EXPECT_EQ (stored["favorite0"].toString(), "Cave");
    EXPECT_EQ (stored["favorite9"].toString(), "Hall");
    EXPECT_TRUE ((bool) stored["armToRec"]);
    EXPECT_DOUBLE_EQ ((double) stored.getChildWithName ("live")["value"], 1.0);
    EXPECT_DOUBLE_EQ ((double) stored.getChildWithName ("Install").getChildWithName ("Install")["value"], (double) 0.3f);
    EXPECT_TRUE ((bool) stored.getChildWithName ("Depth")["inverted"]);
    EXPECT_FALSE (stored.getChildWithName ("Depth").getChildWithName ("Depth").hasProperty ("value")) << "a scene parameter keeps no value here";

    // Changed on disk while no processor lives: the next one must read the file, not a memory.
    stored.setProperty ("favorite1", "FromDisk", nullptr);
    ASSERT_TRUE (AtomicFileWriter::write (settingsFile(), [&] (juce::OutputStream& out) { stored.writeToStream (out); return true; }).wasOk());

    SettingsProbe b;
    ASSERT_TRUE (loadSettingsAsMaster (b));
    EXPECT_FLOAT_EQ (b.param ("Install").getParamValue(), 0.3f);
    EXPECT_FLOAT_EQ (b.param ("HostOnly").getParamValue(), 0.6f);
    EXPECT_TRUE (b.param ("Depth").isInverted());
    EXPECT_EQ (b.favorites[0], "Cave");
    EXPECT_EQ (b.favorites[1], "FromDisk");
    EXPECT_EQ (b.favorites[9], "Hall");
    EXPECT_TRUE (b.armToRec);
    EXPECT_FLOAT_EQ (b.getLiveParam().getParamValue(), 1.0f);
    EXPECT_EQ (b.getEnabledParam().buttonMode.load(), (int) MidiParam::momentary) << "live mode makes Enabled momentary";
    EXPECT_EQ (b.getSettingsCopy()["UISeedColor"].toString(), "ff112233");
}

TEST_F (ProductSettings, AProcessorDestroyedWhileLoadingItsSettingsLeavesTheFileAsItWas)
{
    juce::ValueTree onDisk ("Probe");
    onDisk.setProperty ("pluginName", "Probe", nullptr);
    onDisk.setProperty ("favorite0", "Cave", nullptr);
    juce::ValueTree install ("Install");
    install.appendChild (juce::ValueTree ("Install").setProperty ("value", 0.3, nullptr), nullptr);
    onDisk.appendChild (install, nullptr);
    ASSERT_TRUE (AtomicFileWriter::write (settingsFile(), [&] (juce::OutputStream& out) { onDisk.writeToStream (out); return true; }).wasOk());

    juce::MemoryBlock before;
    ASSERT_TRUE (settingsFile().loadFileAsData (before));

    // A first instance holds the loaded settings; a second dies half-way through its own load.
    SettingsProbe keeper;
    ASSERT_TRUE (loadSettingsAsMaster (keeper));
    ASSERT_FLOAT_EQ (keeper.param ("Install").getParamValue(), 0.3f);

    {
        StallingProcessor dying;
        dying.setAsMasterProcessor (true);
        ASSERT_TRUE (pumpUntil ([&] { return dying.stalled.load(); }, eventCeilingMs));
        EXPECT_FALSE (dying.hasLoadedSettings());
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (settingsFile().loadFileAsData (after));
    EXPECT_EQ (before, after);

    const auto shared = keeper.getSettingsCopy();
    EXPECT_DOUBLE_EQ ((double) shared.getChildWithName ("Install").getChildWithName ("Install")["value"], 0.3);
}

TEST_F (ProductSettings, AFolderAtTheSettingsPathSurvivesAndTheSaveReportsFailure)
{
    const auto folder = settingsFile();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("keep.txt").replaceWithText ("kept"));

    {
        SettingsProbe a;
        ASSERT_TRUE (loadSettingsAsMaster (a));
        EXPECT_TRUE (a.writeSettingsFile().failed());

        a.saveSettings();
        EXPECT_TRUE (a.getLastSettingsSaveResult().failed());
    }

    EXPECT_TRUE (folder.isDirectory());
    EXPECT_EQ (folder.getChildFile ("keep.txt").loadFileAsString(), "kept");
    EXPECT_EQ (folder.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*.tmp-*").size(), 0);
}

TEST_F (ProductSettings, ASubProcessorNeitherLoadsNorWritesSettings)
{
    {
        SettingsProbe sub;
        sub.setAsMasterProcessor (false);
        pumpMessages (100); // a fixed spell, as the point is that no settings load comes
        EXPECT_FALSE (sub.hasLoadedSettings());
    }

    EXPECT_FALSE (settingsFile().exists());
}

TEST_F (ProductSettings, ASettingsLoadStoppedByAPresetLoadStartsAgainAndTheFavouritesAreWritten)
{
    juce::ValueTree onDisk ("Probe");
    onDisk.setProperty ("pluginName", "Probe", nullptr);
    onDisk.setProperty ("favorite0", "Cave", nullptr);
    ASSERT_TRUE (AtomicFileWriter::write (settingsFile(), [&] (juce::OutputStream& out) { onDisk.writeToStream (out); return true; }).wasOk());

    {
        StallingOnceProcessor probe;
        writeProbePreset (probe, "Early");
        probe.setAsMasterProcessor (true);
        ASSERT_TRUE (pumpUntil ([&] { return probe.stalled.load(); }, eventCeilingMs));

        // A program change in the first moments loads a preset, which stops the settings load.
        probe.loadPreset ("Early", false);
        ASSERT_TRUE (waitUntilSceneApplied (probe));

        ASSERT_TRUE (pumpUntil ([&] { return probe.hasLoadedSettings(); }, eventCeilingMs)) << "the settings load is started again";
        EXPECT_EQ (probe.favorites[0], "Cave");
        EXPECT_EQ (probe.favorites.size(), 10) << "the second load fills the same ten slots";
        EXPECT_EQ (probe.getCurrentPresetName(), "Early");
        probe.setFavorite (1, "Early");
    }

    const auto stored = SafeValueTreeReader::readFromFile (settingsFile());
    EXPECT_EQ (stored["favorite0"].toString(), "Cave");
    EXPECT_EQ (stored["favorite1"].toString(), "Early") << "the instance writes its settings when it goes";
}

TEST_F (ProductSettings, AHostSaveOnItsOwnThreadDuringTheSettingsLoadDoesNotWaitForIt)
{
    StallingProcessor probe;
    probe.param ("Depth").setParamValue (0.25f);
    probe.setAsMasterProcessor (true);
    ASSERT_TRUE (pumpUntil ([&] { return probe.stalled.load(); }, eventCeilingMs));

    // The settings load holds on until it is told to stop; the save must not wait for it. A host
    // used to be held for two seconds here.
    std::atomic<bool> saved { false };
    juce::MemoryBlock state;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    double elapsedMs = 0.0;

    std::thread host ([&]
                      {
                          probe.getStateInformation (state);
                          elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
                          saved = true;
                      });

    EXPECT_TRUE (pumpUntil ([&] { return saved.load(); }, eventCeilingMs));
    host.join();

    EXPECT_TRUE (probe.isLoading()) << "the settings load was still under way";
    EXPECT_LT (elapsedMs, 1500.0) << "below the two seconds a host used to wait";

    const auto tree = SafeValueTreeReader::readFromData (state);
    ASSERT_TRUE (tree.isValid());
    EXPECT_EQ (tree.getType().toString(), "Probe");
    EXPECT_DOUBLE_EQ ((double) tree.getChildWithName ("Depth")["value"], 0.25);
}

TEST_F (ProductSettings, ASettingsLoadLandingWhileTheEditorIsBuiltGivesTheEditorTheLoadedLiveColours)
{
    {
        SettingsProbe first;
        ASSERT_TRUE (loadSettingsAsMaster (first));
        first.setLiveMode (true);
    }

    HeldSettingsProbe probe;
    probe.setAsMasterProcessor (true);
    ASSERT_TRUE (waitForFlag (probe.held));

    // The editor is built and its buttons take their colours; the load then sets live mode, which
    // recolours "Enabled", before the editor refreshes them.
    AP_Layout layout (probe.createNativeUI(), &probe);
    auto* enabledButton = buttonOf (layout, probe.getEnabledParam());
    ASSERT_NE (enabledButton, nullptr);
    enabledButton->refreshUI();

    probe.released.store (true, std::memory_order_relaxed);
    ASSERT_TRUE (waitForFlag (probe.loaded));
    enabledButton->refreshUI();

    EXPECT_EQ (probe.getEnabledParam().getParam()->getColor(), juce::Colours::lightblue) << "live mode's colour";
    EXPECT_EQ (enabledButton->findColour (juce::TextButton::buttonOnColourId),
               ButtonRules::onColour (juce::Colours::lightblue));
    EXPECT_TRUE (pumpUntil ([&] { return probe.hasLoadedSettings(); }, eventCeilingMs));
}

} // namespace settings_test
