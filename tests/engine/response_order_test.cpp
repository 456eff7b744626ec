// Whatever order the loaders of impulse responses finish in, the newest choice's response is the
// one that plays and the one the state names. Where loaders run on threads of their own, a test
// holds one of them (a gate on the loader) until the other's response is in, the order a busy
// machine can give; where they take turns on one thread, the test takes the turns in that order.

#include <gtest/gtest.h>

#include "ReverbTestSupport.h"
#include "content/FactoryContent.h"
#include "core/FolderLayout.h"
#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "engine/Hollowtap.h"
#include "engine/OrderedLoads.h"
#include "support/RequestRecorder.h"
#include "support/ResultAssertions.h"

#include <functional>
#include <thread>

namespace response_order_test
{

using namespace hollowtap::test;

namespace
{
constexpr double rate = 44100.0;
constexpr int block = 256;

/** Installs a loader gate for one scope. */
struct ScopedGate
{
    explicit ScopedGate (std::shared_ptr<ConvolutionProcessor::LoaderGate> gate) { ConvolutionProcessor::setLoaderGate (std::move (gate)); }
    ~ScopedGate() { ConvolutionProcessor::setLoaderGate (nullptr); }
};

class ResponseOrder : public SharedStateTest
{
protected:
    void SetUp() override { ASSERT_TRUE (succeeded (FactoryContent::install())); }

    void TearDown() override
    {
        for (auto& reverb : reverbs)
            reverb->setAsMasterProcessor (false);

        reverbs.clear();
        SharedStateTest::TearDown();
    }

    /** A master as the plug-in entry makes it (its default preset in place), settings loaded. */
    HollowtapProcessor& makeReverb()
    {
        auto& reverb = *reverbs.emplace_back (std::make_unique<HollowtapProcessor>());
        reverb.setAsMasterProcessor (true);
        reverb.initParams();
        EXPECT_TRUE (pumpUntil ([&] { return reverb.hasLoadedSettings(); }, eventCeilingMs));
        return reverb;
    }

    /** Silent blocks, with the messages between them, until the processor says its sound is in place. */
    static bool playUntilInPlace (HollowtapProcessor& reverb)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;

        return pumpUntil ([&]
                          {
                              buffer.clear();
                              reverb.processBlock (buffer, midi);
                              return reverb.isSoundInPlace();
                          },
                          eventCeilingMs);
    }

    /** What the processor plays for a unit impulse, after a rest long enough for every tail. */
    static std::vector<float> roomOf (HollowtapProcessor& reverb)
    {
        runThrough (reverb, std::vector<float> ((size_t) (4.0 * rate), 0.0f), [] { return block; });
        std::vector<float> impulse ((size_t) (0.5 * rate), 0.0f);
        impulse[0] = 1.0f;
        return runThrough (reverb, impulse, [] { return block; });
    }

    /** The room of preset name, loaded quietly in an instance of its own. */
    std::vector<float> quietRoomOf (const juce::String& name)
    {
        auto& reference = makeReverb();
        reference.prepareToPlay (rate, block);
        reference.loadPreset (name, false);
        EXPECT_TRUE (pumpUntil ([&] { return reference.getCurrentPresetName() == name && ! reference.isSceneInFlight(); }, eventCeilingMs));
        EXPECT_TRUE (playUntilInPlace (reference));
        return roomOf (reference);
    }

    /** The host state of an instance that loaded preset name. */
    juce::MemoryBlock stateOfPreset (const juce::String& name)
    {
        auto& source = makeReverb();
        source.loadPreset (name, false);
        EXPECT_TRUE (pumpUntil ([&] { return source.getCurrentPresetName() == name && ! source.isSceneInFlight() && ! source.isLoading(); },
                                eventCeilingMs));
        return hostStateOf (source);
    }

    /** Expects reverb to play name's room, as heard in reference, and its state to name that room's file. */
    static void expectPlays (HollowtapProcessor& reverb, const juce::String& name, const std::vector<float>& reference)
    {
        EXPECT_EQ (reverb.getCurrentPresetName(), name);
        EXPECT_EQ (reverb.getConvolution().getRememberedFile().getFileName(), name + ".wav");

        const auto state = hostStateOf (reverb);
        const auto scene = juce::ValueTree::readFromData (state.getData(), state.getSize());
        EXPECT_EQ (juce::File (scene["convFile"].toString()).getFileName(), name + ".wav") << "the state names the room that plays";
        EXPECT_FALSE (scene.getChildWithName ("presetSound").isValid()) << "and keeps no edit the user did not make";

        const auto played = roomOf (reverb);
        ASSERT_EQ (played.size(), reference.size());
        EXPECT_LE (deviation (played, reference), 1.0e-3f) << "the room of " << name;
    }

    /** The largest difference of played from reference, relative to reference's peak. */
    static float deviation (const std::vector<float>& played, const std::vector<float>& reference)
    {
        float peak = 0.0f, worst = 0.0f;

        for (size_t i = 0; i < std::min (played.size(), reference.size()); ++i)
        {
            peak = std::max (peak, std::abs (reference[i]));
            worst = std::max (worst, std::abs (played[i] - reference[i]));
        }

        return peak > 0.0f ? worst / peak : (worst > 0.0f ? 1.0f : 0.0f);
    }

    /** What the processor plays for a unit impulse sent at once, length samples long. */
    static std::vector<float> impulseNow (HollowtapProcessor& reverb, size_t length)
    {
        std::vector<float> impulse (length, 0.0f);
        impulse[0] = 1.0f;
        return runThrough (reverb, impulse, [] { return block; });
    }

    /** Plays until the processor says its sound is in place, and expects what it plays from that
        very block on, and what it saves, to be name's room as heard in reference. */
    static void expectInPlaceAs (HollowtapProcessor& reverb, const juce::String& name, const std::vector<float>& reference)
    {
        ASSERT_TRUE (playUntilInPlace (reverb));
        const auto played = impulseNow (reverb, reference.size());
        ASSERT_EQ (played.size(), reference.size());
        EXPECT_LE (deviation (played, reference), 1.0e-4f) << "in place, and already the room of " << name;
        expectPlays (reverb, name, reference);
    }

    /** Loads preset name through the browser's call and waits until its scene has landed. */
    static void choosePreset (HollowtapProcessor& reverb, const juce::String& name)
    {
        reverb.loadPreset (name, false);
        EXPECT_TRUE (pumpUntil ([&] { return reverb.getCurrentPresetName() == name && ! reverb.isSceneInFlight(); }, eventCeilingMs));
    }

    /** The response file of factory preset name. */
    static juce::File responseOf (const juce::String& name) { return FactoryContent::responseFolder().getChildFile (name + ".wav"); }

    /** A factory preset that is neither of the names given. */
    static juce::String anotherPreset (const juce::StringArray& taken)
    {
        for (const auto& preset : FactoryContent::presets())
            if (! taken.contains (preset.name))
                return preset.name;

        return {};
    }

    /** Where a download of the response "Lost Room" lands; nothing there yet. */
    static juce::File downloadTarget()
    {
        const auto file = downloadDirectory().getChildFile ("API").getChildFile ("Media").getChildFile ("1")
                                             .getChildFile ("Hollowtap").getChildFile ("Lost_Room.wav");
        file.deleteFile();
        return file;
    }

    /** The stage's own scene names a response it has nowhere on disk: it asks the service for it. */
    void askForDownload (ConvolutionProcessor& stage, const juce::File& target)
    {
        const auto asked = recorded.of (stage.getWebClient()).size();
        juce::ValueTree scene ("Impulse_Tester");
        scene.setProperty ("file", target.getFileName(), nullptr);
        scene.setProperty ("preset_name", "Lost Room", nullptr);
        stage.loadScene (scene);
        EXPECT_EQ (recorded.of (stage.getWebClient()).size(), asked + 1) << "the download was asked for";
    }

    /** What a finished download does: its file (here preset room's response) in place, then its
        reply announced to the client's listeners, the stage among them, on the message thread. */
    static void landDownload (ConvolutionProcessor& stage, const juce::File& target, const juce::String& room)
    {
        ASSERT_TRUE (target.getParentDirectory().createDirectory());
        ASSERT_TRUE (responseOf (room).copyFileTo (target));
        stage.getWebClient().saveResponse (juce::URL (target), target.getFullPathName());
        stage.getWebClient().sendChangeMessage();
        EXPECT_TRUE (pumpUntil ([&] { return stage.getWebClient().getResponses().isEmpty(); }, eventCeilingMs));
    }

    /** Runs fn on a thread of its own while messages run, until it has returned. */
    static void runBesideMessages (std::function<void()> fn)
    {
        std::atomic<bool> done { false };
        std::thread thread ([&] { fn(); done = true; });
        EXPECT_TRUE (pumpUntil ([&] { return done.load(); }, eventCeilingMs));
        thread.join();
    }

    // Made before every web client of a test and gone after them, as the recorder asks.
    RequestRecorder recorded;
    std::vector<std::unique_ptr<HollowtapProcessor>> reverbs;
};
} // namespace

// A host makes the instance and hands it the project's state at once; it prepares it while the
// state's scene loads. The preparation's reload of the default preset's response is held until the
// state's own response is in: the state's room plays, and the state saved again names it.
TEST_F (ResponseOrder, ARestoredStatePlaysItsOwnRoomWhenTheFreshInstancesReloadFinishesLast)
{
    const juce::String chosen = "Cellar Vault";
    ASSERT_NE (chosen, FactoryContent::defaultPresetName());
    const auto state = stateOfPreset (chosen);
    const auto reference = quietRoomOf (chosen);

    auto& reverb = makeReverb();
    const auto gate = std::make_shared<OrderedLoads> (FactoryContent::defaultPresetName() + ".wav", chosen + ".wav", true);
    {
        const ScopedGate gated (gate);
        restoreHostState (reverb, state);
        runBesideMessages ([&] { reverb.prepareToPlay (rate, block); });
    }

    ASSERT_TRUE (gate->heldOnce()) << "the reload finished after the state's load";
    ASSERT_TRUE (playUntilInPlace (reverb));
    expectPlays (reverb, chosen, reference);
}

// A response the user imports is still being read when a preset is chosen, by each way there is to
// choose one: the preset plays, never the import finishing after it.
TEST_F (ResponseOrder, EveryWayOfChoosingAPresetOutlivesAnOlderImportStillBeingRead)
{
    auto& lister = makeReverb();
    ASSERT_TRUE (pumpUntil ([&] { return lister.getPresetsList().size() >= 3; }, eventCeilingMs));
    const auto names = lister.getPresetsList();
    const auto defaultName = FactoryContent::defaultPresetName();
    const auto next = names[(names.indexOf (defaultName) + 1) % names.size()];

    juce::String imported;
    for (const auto& name : names)
        if (name != defaultName && name != next)
            imported = name;

    const auto importFile = FactoryContent::responseFolder().getChildFile (imported + ".wav");
    ASSERT_TRUE (importFile.existsAsFile());
    const auto state = stateOfPreset (next);
    const auto reference = quietRoomOf (next);

    const auto programChange = [] (HollowtapProcessor& reverb)
    {
        for (const int program : { 0, 1 })
        {
            juce::AudioBuffer<float> buffer (2, block);
            buffer.clear();
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::programChange (1, program), 0);
            reverb.processBlock (buffer, midi);
        }
    };

    const std::pair<const char*, std::function<void (HollowtapProcessor&)>> choices[] {
        { "a host state", [&] (HollowtapProcessor& r) { restoreHostState (r, state); } },
        { "the browser", [&] (HollowtapProcessor& r) { r.loadPreset (next, false); } },
        { "the preset menu", [&] (HollowtapProcessor& r) { r.setPreset (r.getPresetsList().indexOf (next)); } },
        { "the next arrow", [&] (HollowtapProcessor& r) { r.nextPreset(); } },
        { "a MIDI program change", programChange },
    };

    for (const auto& [way, choose] : choices)
    {
        SCOPED_TRACE (way);
        auto& reverb = makeReverb();
        reverb.prepareToPlay (rate, block);
        ASSERT_TRUE (playUntilInPlace (reverb));
        ASSERT_TRUE (pumpUntil ([&] { return reverb.getPresetsList().contains (next); }, eventCeilingMs));

        const auto gate = std::make_shared<OrderedLoads> (importFile.getFileName(), next + ".wav", false);
        {
            const ScopedGate gated (gate);
            std::atomic<bool> imported { false };
            std::thread import ([&] { reverb.loadImpulseFromFile (importFile); imported = true; });
            choose (reverb);
            EXPECT_TRUE (pumpUntil ([&] { return imported.load(); }, eventCeilingMs));
            import.join();
        }

        ASSERT_TRUE (gate->heldOnce()) << "the import finished after the preset's load";
        ASSERT_TRUE (playUntilInPlace (reverb));
        expectPlays (reverb, next, reference);
    }
}

// While the older choice's response waits for its turn, the processor does not claim the sound
// is in place; once the newest choice's response plays, it does.
TEST_F (ResponseOrder, TheSoundIsInPlaceOnlyOnceTheNewestChoicesResponsePlays)
{
    auto& reverb = makeReverb();
    reverb.prepareToPlay (rate, block);
    ASSERT_TRUE (playUntilInPlace (reverb));

    auto& convolution = reverb.getConvolution();
    const auto older = convolution.claimTicket();
    const auto newer = convolution.claimTicket();
    EXPECT_FALSE (reverb.isSoundInPlace()) << "the newest choice has no response in yet";

    const auto file = [] (int index) { return FactoryContent::responseFolder().getChildFile (FactoryContent::presets()[(size_t) index].name + ".wav"); };
    ASSERT_TRUE (succeeded (convolution.loadImpulseFromFile (file (1), false, older)));
    EXPECT_FALSE (convolution.hasWaitingResponse()) << "an older choice's response is never offered";
    EXPECT_FALSE (reverb.isSoundInPlace());

    ASSERT_TRUE (succeeded (convolution.loadImpulseFromFile (file (2), false, newer)));
    ASSERT_TRUE (playUntilInPlace (reverb));
    EXPECT_EQ (convolution.getRememberedFile(), file (2));

    // A choice without a response of its own keeps the one playing, and counts as in place at once.
    convolution.keepPlayingResponse (convolution.claimTicket());
    EXPECT_TRUE (reverb.isSoundInPlace());
}

// Wherever a host state's scene lands (while blocks run, before, during or after the host's
// preparation of the instance, before its first block), once the processor says its sound is in
// place what it plays is the scene's settled sound: no ramp of the load is still on its way.
TEST_F (ResponseOrder, TheSoundInPlaceIsTheScenesSettledSoundWhereverTheSceneLands)
{
    const juce::String chosen = "Cellar Vault";
    const auto state = stateOfPreset (chosen);
    const auto settled = quietRoomOf (chosen);

    const auto landQuietly = [] (HollowtapProcessor& r) { return pumpUntil ([&] { return ! r.isSceneInFlight() && ! r.isLoading(); }, eventCeilingMs); };
    const std::pair<const char*, std::function<void (HollowtapProcessor&)>> landings[] {
        { "while blocks run", [&] (HollowtapProcessor& r) { r.prepareToPlay (rate, block); restoreHostState (r, state); } },
        { "before the preparation", [&] (HollowtapProcessor& r) { restoreHostState (r, state); EXPECT_TRUE (landQuietly (r)); r.prepareToPlay (rate, block); } },
        { "before the first block", [&] (HollowtapProcessor& r) { r.prepareToPlay (rate, block); restoreHostState (r, state); EXPECT_TRUE (landQuietly (r)); } },
        { "while the host prepares the instance", [&] (HollowtapProcessor& r)
          {
              // The preparation's reload is held until the state's response is in: the scene lands
              // between the preparation's settling of the ramps and its end.
              const auto gate = std::make_shared<OrderedLoads> (FactoryContent::defaultPresetName() + ".wav", chosen + ".wav", true);
              const ScopedGate gated (gate);
              restoreHostState (r, state);
              runBesideMessages ([&] { r.prepareToPlay (rate, block); });
              EXPECT_TRUE (gate->heldOnce());
          } },
    };

    for (const auto& [when, land] : landings)
    {
        SCOPED_TRACE (when);
        auto& reverb = makeReverb();
        land (reverb);
        ASSERT_TRUE (playUntilInPlace (reverb));

        const auto played = impulseNow (reverb, settled.size());
        ASSERT_EQ (played.size(), settled.size());
        EXPECT_LE (deviation (played, settled), 1.0e-4f);
    }
}

// The user chooses preset A, then preset B while A's response is still on its way: waiting for the
// audio thread, or being read again for the host's new rate and finishing only after B's is in. (A
// preset's own load and the next preset's run one after the other on the load thread, so these
// are the ways A's response can still come after B's.) B's room plays from the moment the sound
// counts as in place, and B's response is the one the state names.
TEST_F (ResponseOrder, TheNewerPresetPlaysWhateverTheOlderPresetsResponseDoesAfterIt)
{
    const auto older = anotherPreset ({ FactoryContent::defaultPresetName() });
    const auto newer = anotherPreset ({ FactoryContent::defaultPresetName(), older });
    ASSERT_TRUE (older.isNotEmpty() && newer.isNotEmpty());
    const auto reference = quietRoomOf (newer);

    struct Row
    {
        const char* olderResponse;
        std::function<void (HollowtapProcessor&)> chooseBoth;
    };

    const Row rows[] {
        { "waits for the audio thread", [&] (HollowtapProcessor& reverb)
          {
              reverb.prepareToPlay (rate, block);
              ASSERT_TRUE (playUntilInPlace (reverb));
              choosePreset (reverb, older);
              ASSERT_TRUE (reverb.getConvolution().hasWaitingResponse()) << "no block has taken A's response";
              choosePreset (reverb, newer);
              EXPECT_FALSE (reverb.isSoundInPlace()) << "B's response has not been taken either";
          } },
        { "is read again for the host's new rate after B's is in", [&] (HollowtapProcessor& reverb)
          {
              reverb.prepareToPlay (48000.0, block);
              choosePreset (reverb, older);
              ASSERT_TRUE (playUntilInPlace (reverb));

              const auto gate = std::make_shared<OrderedLoads> (older + ".wav", newer + ".wav", true);
              const ScopedGate gated (gate);
              reverb.loadPreset (newer, false);
              runBesideMessages ([&] { reverb.prepareToPlay (rate, block); });
              EXPECT_TRUE (pumpUntil ([&] { return reverb.getCurrentPresetName() == newer && ! reverb.isSceneInFlight(); }, eventCeilingMs));
              EXPECT_TRUE (gate->heldOnce()) << "A's reload offered after B's load";
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String ("A's response ") + row.olderResponse);
        auto& reverb = makeReverb();
        row.chooseBoth (reverb);
        expectInPlaceAs (reverb, newer, reference);
    }
}

// A response download is asked for (the stage's scene names a response it has not got), then the
// user chooses a preset, and only then does the download land: before the preset's response is
// read, while it waits for the audio thread, or once it plays. The preset keeps playing: the
// download answers a choice the user has left.
TEST_F (ResponseOrder, AResponseDownloadLandingAfterTheUserChoseAPresetNeverReplacesIt)
{
    const auto chosen = anotherPreset ({ FactoryContent::defaultPresetName() });
    const auto downloadedRoom = anotherPreset ({ FactoryContent::defaultPresetName(), chosen });
    ASSERT_TRUE (chosen.isNotEmpty() && downloadedRoom.isNotEmpty());
    const auto reference = quietRoomOf (chosen);

    const auto download = downloadTarget();
    const auto land = [&] (ConvolutionProcessor& stage) { landDownload (stage, download, downloadedRoom); };

    struct Row
    {
        const char* lands;
        std::function<void (HollowtapProcessor&)> chooseThenLand;
    };

    const Row rows[] {
        { "while the preset's response is being read", [&] (HollowtapProcessor& reverb)
          {
              // The preset's loader waits until the download's load has offered (or dropped) its
              // response: the download lands between the preset's choice and its response.
              const auto gate = std::make_shared<OrderedLoads> (chosen + ".wav", download.getFileName(), false);
              const ScopedGate gated (gate);
              reverb.loadPreset (chosen, false);
              ASSERT_TRUE (pumpUntil ([&] { return ! reverb.getConvolution().isNewestResponsePlaying(); }, eventCeilingMs))
                  << "the preset's choice has begun";
              land (reverb.getConvolution());
              EXPECT_TRUE (pumpUntil ([&] { return reverb.getCurrentPresetName() == chosen && ! reverb.isSceneInFlight(); }, eventCeilingMs));
              EXPECT_TRUE (gate->heldOnce());
          } },
        { "while the preset's response waits for the audio thread", [&] (HollowtapProcessor& reverb)
          {
              choosePreset (reverb, chosen);
              ASSERT_TRUE (reverb.getConvolution().hasWaitingResponse());
              land (reverb.getConvolution());
          } },
        { "once the preset's response plays", [&] (HollowtapProcessor& reverb)
          {
              choosePreset (reverb, chosen);
              ASSERT_TRUE (playUntilInPlace (reverb));
              land (reverb.getConvolution());
              EXPECT_TRUE (reverb.isSoundInPlace()) << "nothing new is on its way";
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String ("the download lands ") + row.lands);
        download.deleteFile();
        auto& reverb = makeReverb();
        reverb.prepareToPlay (rate, block);
        ASSERT_TRUE (playUntilInPlace (reverb));

        auto& stage = reverb.getConvolution();
        askForDownload (stage, download);

        row.chooseThenLand (reverb);
        EXPECT_TRUE (stage.getWebClient().getResponses().isEmpty()) << "the announcement was taken";
        expectInPlaceAs (reverb, chosen, reference);
    }
}

// An import is still being read when the stage's scene asks for a download of its response: the
// ask is the newer choice, so once the download lands its room plays, never the import finishing
// after it.
TEST_F (ResponseOrder, AResponseDownloadAskedForAfterAnImportPlaysOverTheImportStillBeingRead)
{
    const auto imported = anotherPreset ({ FactoryContent::defaultPresetName() });
    const auto downloadedRoom = anotherPreset ({ FactoryContent::defaultPresetName(), imported });
    ASSERT_TRUE (imported.isNotEmpty() && downloadedRoom.isNotEmpty());
    // The default preset's settings around the downloaded response, loaded plainly.
    const auto reference = [&]
    {
        auto& plain = makeReverb();
        plain.prepareToPlay (rate, block);
        EXPECT_TRUE (succeeded (plain.loadImpulseFromFile (responseOf (downloadedRoom))));
        EXPECT_TRUE (playUntilInPlace (plain));
        return roomOf (plain);
    }();

    auto& reverb = makeReverb();
    reverb.prepareToPlay (rate, block);
    ASSERT_TRUE (playUntilInPlace (reverb));
    auto& stage = reverb.getConvolution();
    const auto download = downloadTarget();

    // The import's loader waits until the download's load has offered its response.
    const auto gate = std::make_shared<OrderedLoads> (imported + ".wav", download.getFileName(), false);
    {
        const ScopedGate gated (gate);
        std::atomic<bool> done { false };
        std::thread import ([&] { reverb.loadImpulseFromFile (responseOf (imported)); done = true; });
        ASSERT_TRUE (pumpUntil ([&] { return ! stage.isNewestResponsePlaying(); }, eventCeilingMs)) << "the import has begun";

        askForDownload (stage, download);
        landDownload (stage, download, downloadedRoom);
        EXPECT_TRUE (pumpUntil ([&] { return done.load(); }, eventCeilingMs));
        import.join();
    }

    ASSERT_TRUE (gate->heldOnce()) << "the import offered after the download";
    ASSERT_TRUE (playUntilInPlace (reverb));
    EXPECT_EQ (stage.getRememberedFile().getFullPathName(), download.getFullPathName());
    const auto played = impulseNow (reverb, reference.size());
    ASSERT_EQ (played.size(), reference.size());
    EXPECT_LE (deviation (played, reference), 1.0e-4f) << "the downloaded room plays";
}

} // namespace response_order_test
