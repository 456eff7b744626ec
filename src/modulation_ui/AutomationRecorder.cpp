/*
 * Arms and shows the recording of automation, and clears what was recorded. The record button
 * passes its toggle state to the processor and, on a repeating poll, draws the bar position from
 * the shared play head. Clearing works on a copy of the slot list and finds each sequencer's
 * current slot again before changing it. The processor is held weakly throughout, so each action
 * looks it up first and does nothing once it is gone.
 */
#include "modulation_ui/AutomationRecorder.h"
#include "ui/ShowingPoll.h"

#include "core/InternalPlugin.h"
#include "editor/AP_Layout.h"
#include "engine/modulation/SeqMod.h"
#include "ui/Style.h"

#include <cmath>

namespace
{
constexpr int recRepaintMs = 100;
constexpr float pieHole = 0.66f;
constexpr int minCaptionedKnob = 30;

// Null for a null processor, which lets the strip's sliders be built without a parameter.
MidiParam* recordParam (InternalPlugin* p, bool length)
{
    if (p == nullptr)
        return nullptr;
    return length ? &p->getRecordLengthParam() : &p->getRecordSyncParam();
}
} // namespace

//==============================================================================
AutomationRecorder::RecButton::RecButton (InternalPlugin* p)
    : juce::DrawableButton ("Rec", juce::DrawableButton::ImageFitted),
      processor (p)
{
    const auto* off = findIcon (Icon::recordOff);
    const auto* on = findIcon (Icon::recordOn);
    // Without an "on" icon the "off" icon serves both states, so the button keeps its picture when
    // toggled.
    setImages (off, nullptr, nullptr, nullptr, on != nullptr ? on : off);
    setClickingTogglesState (true);
    // Takes over the processor's present state without a notification, so opening the strip does
    // not count as a click.
    setToggleState (p != nullptr && p->isRecordingMods(), juce::dontSendNotification);
    // The play head sends no message when it moves, so the pie advances only through this poll.
    // The destructor takes the poll off again, because its callback uses this button.
    ShowingPoll::add (*this, [this] { repaint(); }, ShowingPoll::ticksFor (recRepaintMs));
}

AutomationRecorder::RecButton::~RecButton()
{
    ShowingPoll::remove (*this);
}

float AutomationRecorder::RecButton::barFraction (double quarterNotes) noexcept
{
    if (! std::isfinite (quarterNotes))
        return 0.0f;

    // A bar is four quarter notes here, whatever the time signature. Position 6.5 is 1.625 bars
    // and gives 0.625; floor also handles a position before zero, where -1 gives 0.75.
    const double bars = quarterNotes / 4.0;
    const double fraction = bars - std::floor (bars);
    return juce::jlimit (0.0f, 1.0f, (float) fraction);
}

double AutomationRecorder::RecButton::currentQuarterNotes() const
{
    if (const auto position = sharedData->getPlayHead().getPosition())
        if (const auto ppq = position->getPpqPosition())
            return *ppq;
    return 0.0;
}

bool AutomationRecorder::RecButton::hasSequencer()
{
    auto* p = processor.get();
    if (p == nullptr)
        return lastHadSequencer = false;

    // The copy holds references, so the modulators stay alive while their types are read, even if
    // a slot changes meanwhile.
    juce::ReferenceCountedArray<AutoMod> slots;
    if (! p->tryCopyModSlots (slots))
        return lastHadSequencer;

    // Cleared only after the copy succeeded: clearing it earlier would make the pie flicker
    // whenever the lock is busy.
    lastHadSequencer = false;
    for (auto* slot : slots)
        if (slot != nullptr && slot->getType() == AutoMod::stepSeqMod)
            lastHadSequencer = true;

    return lastHadSequencer;
}

juce::Colour AutomationRecorder::RecButton::pieColour (float fraction, bool recording)
{
    // While recording, the brightness climbs from 0.4 at the start of the bar to 0.8 at its end,
    // then drops back.
    return recording ? juce::Colours::orange.withBrightness (0.4f + 0.4f * fraction)
                     : juce::Colours::grey.withBrightness (0.4f);
}

// The button's images are child components, so anything drawn in the ordinary paint would lie
// beneath them.
void AutomationRecorder::RecButton::paintOverChildren (juce::Graphics& g)
{
    if (! hasSequencer())
        return;

    auto* p = processor.get();
    const float f = barFraction (currentQuarterNotes());
    if (f <= 0.0f)
        return;

    juce::Path pie;
    // The hole leaves a ring in place of a full pie; a fraction of 0.25 draws a quarter turn.
    pie.addPieSegment (getLocalBounds().toFloat(), 0.0f, juce::MathConstants<float>::twoPi * f, pieHole);
    g.setColour (pieColour (f, p != nullptr && p->isRecordingMods()));
    g.fillPath (pie);
}

//==============================================================================
AutomationRecorder::AutomationRecorder (InternalPlugin* p)
    : processor (p),
      lengthSlider (recordParam (p, true)),
      syncSlider (recordParam (p, false)),
      recButton (std::make_unique<RecButton> (p))
{
    addAndMakeVisible (*recButton);
    recButton->onClick = [this]
    {
        // The click has already toggled the button, so this state is the new one.
        if (auto* owner = processor.get())
            owner->setRecordMods (recButton->getToggleState());
    };

    addAndMakeVisible (clearButton);
    clearButton.onClick = [this] { clearRecorded(); };

    for (auto [slider, name] : { std::pair<ML_Slider*, const char*> { &lengthSlider, "Len" }, { &syncSlider, "sync" } })
    {
        addAndMakeVisible (*slider);
        if (slider->getName() != name)
        {
            slider->setName (name);
            slider->refreshLabel();
        }
    }

    if (const auto* icon = findIcon (Icon::window))
        viewButton.setImages (icon);
    addAndMakeVisible (viewButton);
    viewButton.onClick = [this]
    {
        if (auto* layout = findParentComponentOfClass<AP_Layout>())
            layout->showAutomation (nullptr, -1);
    };

    setAlwaysOnTop (true);
}

AutomationRecorder::~AutomationRecorder()
{
    // The children go in the reverse order of their making.
    recButton.reset();
}

void AutomationRecorder::clearRecorded()
{
    auto* p = processor.get();
    if (p == nullptr)
        return;

    // The references in this copy keep each sequencer valid after its slot has been removed, and
    // the loop's indices stay good because they count the copy and not the live slots.
    const auto slots = p->copyModSlots();

    for (int i = slots.size(); --i >= 0;)
    {
        auto* sequencer = dynamic_cast<SeqMod*> (slots.getObjectPointerUnchecked (i));
        if (sequencer == nullptr || sequencer->getType() != AutoMod::stepSeqMod)
            continue;

        if (sequencer->getWasRecorded())
        {
            // Found by identity: the slot may have moved since the copy.
            if (const int index = p->indexOfMod (sequencer); index >= 0)
            {
                // The only slot is never removed; it takes a new blank modulator instead, so no
                // sequencer (and no sequencer's editor) stays behind in a slot marked blank.
                if (p->lockedModSlotCount() > 1)
                    p->removeMod (index);
                else
                    p->setMod (index, AutoMod::blankMod);
            }
        }

        p->sendChangeMessage();
    }
}

void AutomationRecorder::resized()
{
    const int w = getWidth(), h = getHeight();

    if (w < h)
    {
        const int d = h / 2;
        recButton->setBounds (0, 0, d, d);
        clearButton.setBounds (d, 0, d, d);
        lengthSlider.setBounds (0, d, d, d);
        syncSlider.setBounds (d, d, d, d);
    }
    else
    {
        // Squares the strip's height; narrower where the record and clear buttons would not both fit.
        const int c = juce::jmax (0, juce::jmin (h - 2, (w - 12) / 2));
        const int y = c < h - 2 ? (h - c) / 2 : 1;
        recButton->setBounds (12, y, c, c);
        clearButton.setBounds (recButton->getRight(), y, c, c);
        lengthSlider.setBounds (clearButton.getRight() + 1, y, c, c);
        syncSlider.setBounds (lengthSlider.getRight() + 1, y, c, c);
    }

    // A knob cut by the strip's edge would show half a value: it stays hidden until the strip is
    // large enough for all of it. Below a readable size the knobs show without their captions.
    for (auto* slider : { &lengthSlider, &syncSlider })
    {
        slider->labelVisible = slider->getHeight() >= minCaptionedKnob;
        slider->setVisible (getLocalBounds().contains (slider->getBounds()));
    }
}

void AutomationRecorder::paint (juce::Graphics&)
{
    refreshColors();
}
