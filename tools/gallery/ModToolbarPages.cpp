// The pages of the compact modulation toolbar with its recorder strip, the MIDI monitor and the
// MIDI-learn panel. The toolbars show processors that have run blocks of their own, so the tiles
// carry traces; the monitors show the process's MIDI ring filled by the page.

#include "GalleryPages.h"
#include "GalleryProcessor.h"
#include "StatesPage.h"

#include "core/MidiLearners.h"
#include "core/MidiMessageParsed.h"
#include "core/MySharedData.h"
#include "core/SharedMidiRing.h"
#include "engine/modulation/SeqMod.h"
#include "modulation_ui/AutomationRecorder.h"
#include "modulation_ui/MidiLearnerUI.h"
#include "modulation_ui/ModToolbar.h"

namespace gallery
{
namespace
{
/** A states page that also owns the processors and parameters its views show, and lets the views
    go first. */
class ToolbarStatesPage : public StatesPage
{
public:
    using StatesPage::StatesPage;

    // A derived class's members are destroyed before its base's. Without this body the processors
    // and parameters would go first, while the views in the base's owned list still point at them.
    ~ToolbarStatesPage() override
    {
        // Taken from the back one at a time, so a view goes before anything that was added ahead
        // of it.
        while (! owned.empty())
            owned.pop_back();
        processors.clear();
        params.clear();
    }

    /** A master processor with the given kinds in its slots that has run a second of blocks. */
    ModulatingGalleryProcessor& processorWith (std::initializer_list<AutoMod::MOD_TYPE> kinds)
    {
        // The array holds pointers, so the reference returned stays good when later calls add more
        // processors and the array grows.
        auto& p = *processors.add (new ModulatingGalleryProcessor());
        int slot = 0;
        for (auto kind : kinds)
        {
            // The first kind is put into slot 0 and the rest are appended, so that the order of
            // the list is the order of the slots. The pages rely on this when they ask for a
            // modulator or a tile by index.
            if (slot++ == 0)
                p.setMod (0, kind);
            else
                p.addMod (kind);
        }
        // Comes after the slots are filled, because runBlocks first waits for the wave modulators
        // it finds. 100 blocks of 512 samples at 48 kHz are about 1.07 seconds.
        p.runBlocks (100);
        return p;
    }

    juce::OwnedArray<ModulatingGalleryProcessor> processors;
    juce::OwnedArray<MidiParam> params;
};

/** A host transport standing at a given position in quarter notes. */
struct StillHost : juce::AudioPlayHead
{
    explicit StillHost (double ppq) : quarterNotes (ppq) {}

    // Gives the same answer on every call: the transport reports that it is playing, yet its
    // position never moves, so what is drawn from it is the same in each run.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setPpqPosition (quarterNotes);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setIsPlaying (true);
        return info;
    }

    double quarterNotes;
};

// Feeds the shared play head one reading from a still host. In 4/4 a bar has four quarter notes,
// so a position of 1.0 is a quarter of the way through the first bar.
void placeTransportAt (double quarterNotes)
{
    // Refers to the one MySharedData of the process, which lives while at least one such pointer
    // does. This one goes at the end of the function, so the position lasts only if something else
    // holds the object too.
    juce::SharedResourcePointer<MySharedData> shared;
    StillHost host (quarterNotes);
    shared->getPlayHead().updateFromDAW (&host);
}

/** A toolbar on p whose tiles are made at once, laid out at bounds. */
ModToolbar* showToolbar (ToolbarStatesPage& page, ModulatingGalleryProcessor& p, juce::Rectangle<int> bounds,
                         const juce::String& caption)
{
    auto* toolbar = page.show (std::make_unique<ModToolbar> (&p), bounds, caption);
    // Needed before returning, because callers ask for tiles by index straight away.
    toolbar->rebuildEditors();
    return toolbar;
}

std::unique_ptr<juce::Component> toolbarPage (int theme)
{
    auto page = std::make_unique<ToolbarStatesPage> ("Modulation toolbar", theme, 1440, 700);

    auto& seven = page->processorWith ({ AutoMod::lfoMod, AutoMod::adsrMod, AutoMod::stepSeqMod, AutoMod::curveMod,
                                         AutoMod::metaMod, AutoMod::envFollowerMod, AutoMod::blankMod });
    // Index 1 is the second kind in the list, the ADSR. It is switched off before the toolbar is
    // made, so its tile is built from a disabled modulator.
    seven.getMod (1)->setEnabled (false);
    auto* wide = showToolbar (*page, seven, { 16, 80, 920, 40 }, "920 x 40: seven tiles, the second disabled, the last blank");
    // Shows the tile's buttons as under a hovering mouse, which a rendered page does not have.
    // getTile can return null, hence the check here and at the other tiles.
    if (auto* tile = wide->getTile (0))
        tile->updateButtonVisibility (true);
    if (auto* tile = wide->getTile (6))
        tile->updateButtonVisibility (true);

    auto& many = page->processorWith ({ AutoMod::lfoMod, AutoMod::lfoMod, AutoMod::stepSeqMod, AutoMod::adsrMod,
                                        AutoMod::curveMod, AutoMod::metaMod, AutoMod::envFollowerMod, AutoMod::lfoMod,
                                        AutoMod::adsrMod, AutoMod::lfoMod, AutoMod::blankMod, AutoMod::blankMod,
                                        AutoMod::midiMod });
    auto* paged = showToolbar (*page, many, { 16, 160, 1400, 60 }, "1400 x 60: thirteen slots, paged once, hovered corners");
    // Calls the handler directly, so it has run before the next line asks for a tile. triggerClick
    // would only post a message and act later.
    paged->getNextButton().onClick();
    if (auto* tile = paged->getTile (2))
        tile->updateButtonVisibility (true);

    auto& armed = page->processorWith ({ AutoMod::stepSeqMod, AutoMod::lfoMod, AutoMod::blankMod });
    armed.setRecordMods (true);
    auto* recording = showToolbar (*page, armed, { 16, 260, 700, 120 }, "700 x 120: recording armed, bar at a quarter");
    // The toggle is set without a notification, so the button is drawn as pressed but its click
    // handler does not run; the arming itself was done by setRecordMods above.
    recording->getRecorder().getRecordButton().setToggleState (true, juce::dontSendNotification);
    if (auto* tile = recording->getTile (0))
        tile->updateButtonVisibility (true);

    auto& idle = page->processorWith ({ AutoMod::stepSeqMod });
    showToolbar (*page, idle, { 760, 260, 430, 210 }, "430 x 210: the recorder only, not armed");

    auto& strips = page->processorWith ({ AutoMod::stepSeqMod });
    strips.setRecordMods (true);
    // This recorder and the next two show the same processor, so they share its armed state and
    // differ in size. Only this one has its button toggled by hand.
    auto* strip = page->show (std::make_unique<AutomationRecorder> (&strips), { 16, 440, 170, 40 }, "recorder 170 x 40, armed");
    strip->getRecordButton().setToggleState (true, juce::dontSendNotification);
    page->show (std::make_unique<AutomationRecorder> (&strips), { 16, 530, 100, 40 }, "100 x 40");
    page->show (std::make_unique<AutomationRecorder> (&strips), { 260, 440, 80, 160 }, "80 x 160");

    auto& noSequencer = page->processorWith ({ AutoMod::lfoMod });
    page->show (std::make_unique<AutomationRecorder> (&noSequencer), { 400, 440, 170, 40 }, "no sequencer: icon only");

    // Last, so the blocks the processors ran leave the transport where the pies show it.
    placeTransportAt (1.0);
    return page;
}

// Stores twelve messages in the ring that the whole process shares, so every monitor on the page
// reads the same ones. A second call would add them again after the first set.
void fillMidiRing()
{
    juce::SharedResourcePointer<MySharedData> shared;
    auto& ring = shared->getMidiRing();
    const juce::MidiMessage messages[] {
        juce::MidiMessage::noteOn (1, 60, 0.8f),  juce::MidiMessage::controllerEvent (1, 7, 100),
        juce::MidiMessage::noteOff (1, 60),       juce::MidiMessage::controllerEvent (1, 74, 12),
        juce::MidiMessage::noteOn (2, 64, 0.5f),  juce::MidiMessage::controllerEvent (1, 7, 90),
        juce::MidiMessage::pitchWheel (1, 9000),  juce::MidiMessage::noteOff (2, 64),
        juce::MidiMessage::controllerEvent (2, 7, 3), juce::MidiMessage::controllerEvent (1, 7, 64),
        juce::MidiMessage::noteOn (1, 62, 0.7f),  juce::MidiMessage::noteOff (1, 62),
    };
    // Stored in the order of the table, which makes the note-off of note 62 the newest. Counting
    // back from it come its note-on and then controller 7 on channel 1 with value 64; the clicks
    // in monitorPage depend on that order.
    for (const auto& m : messages)
        ring.store (m);
}

// Builds a single left-over-nothing press for a component without real mouse input: the position,
// in the component's own coordinates, is also the mouse-down position, and both times are equal,
// so it is one click and no drag.
juce::MouseEvent pressAt (juce::Component& c, int x, int y)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> p ((float) x, (float) y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, p, now, 1, false);
}

std::unique_ptr<juce::Component> monitorPage (int theme)
{
    auto page = std::make_unique<ToolbarStatesPage> ("MIDI monitor", theme, 1000, 420);
    fillMidiRing();

    auto* controllers = page->show (std::make_unique<MidiMonitor>(), { 16, 80, 300, 200 },
                                    "controller 7 on channel 1 selected");
    // Paint once so the click takes what the row shows.
    juce::Image scratch (juce::Image::ARGB, 300, 200, true);
    {
        juce::Graphics g (scratch);
        controllers->paintEntireComponent (g, true);
    }
    // Five pixels into the third row, since rows count from 0. Two messages back from the newest
    // is controller 7 on channel 1, so new messages at the end of the table would move the click
    // to another one.
    controllers->mouseDown (pressAt (*controllers, 10, 2 * MidiMonitor::rowHeight + 5));

    auto* notes = page->show (std::make_unique<MidiMonitor>(), { 340, 80, 300, 200 }, "note 62 selected: on and off");
    {
        // The scratch image is used again without clearing, because its pixels are never shown;
        // only the painting itself matters.
        juce::Graphics g (scratch);
        notes->paintEntireComponent (g, true);
    }
    // The second row, one message back from the newest, which is the note-on of note 62.
    notes->mouseDown (pressAt (*notes, 10, 1 * MidiMonitor::rowHeight + 5));

    page->show (std::make_unique<MidiMonitor>(), { 664, 80, 300, 200 }, "nothing selected");
    page->show (std::make_unique<MidiMonitor>(), { 16, 330, 300, 25 }, "25 high: the newest on one line");
    page->show (std::make_unique<MidiMonitor>(), { 340, 330, 140, 20 }, "140 x 20");
    return page;
}

std::unique_ptr<juce::Component> learnPage (int theme)
{
    auto page = std::make_unique<ToolbarStatesPage> ("MIDI learn", theme, 1040, 300);

    auto* idle = page->params.add (new MidiParam ("Cutoff Frequency", juce::NormalisableRange<float> (0.0f, 1.0f)));
    page->show (std::make_unique<MidiLearnerUI> (idle), { 16, 80, 300, 150 }, "not mapped");

    auto* learning = page->params.add (new MidiParam ("Resonance", juce::NormalisableRange<float> (0.0f, 1.0f)));
    // Called before the panel is made and left waiting for a message, so the panel finds the
    // parameter in its learning state.
    learning->mapNextMidi();
    page->show (std::make_unique<MidiLearnerUI> (learning), { 350, 80, 300, 150 }, "learning");

    auto* mapped = page->params.add (new MidiParam ("Mix", juce::NormalisableRange<float> (0.0f, 1.0f)));
    // Maps the parameter from a message built here instead of one received: channel 1, controller
    // 74. The panel is made afterwards, so it finds the mapping in place.
    mapped->mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 74, 0), juce::String()));
    page->show (std::make_unique<MidiLearnerUI> (mapped), { 684, 80, 300, 150 }, "mapped to controller 74");

    return page;
}
} // namespace

// These names and the comparisons in makeModToolbarPage have to agree; a name without a match
// there gives a null page.
juce::StringArray modToolbarPageNames()
{
    return { "midi-monitor", "midi-learn", "mod-toolbar" };
}

std::unique_ptr<juce::Component> makeModToolbarPage (const juce::String& name, int theme)
{
    if (name == "midi-monitor") return monitorPage (theme);
    if (name == "midi-learn") return learnPage (theme);
    if (name == "mod-toolbar") return toolbarPage (theme);
    return nullptr;
}
} // namespace gallery
