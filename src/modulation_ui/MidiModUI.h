#pragma once

#include "engine/modulation/MidiMod.h"
#include "modulation_ui/AutoModUI.h"
#include "modulation_ui/CurveEditor.h"

#include <memory>

/** The MIDI modulators' editor: a column of six source buttons ("Velocity", "Aftertouch", "MPE X",
    "MPE Y", "Note", "Release", in MidiMod::MidiType order) beside the edited modulator's transfer
    curve. The button of the edited modulator's source is lit. A button whose place in the
    processor's slot list holds a MIDI modulator switches the editor to that modulator; any other
    press only lights the buttons again. Without a list (a modulator that belongs to no processor)
    the editor stays on its own modulator.

    Threads: message thread only. The list is read under its lock one entry at a time, and only to
    copy that entry. */
class MidiModUI : public AutoModUI
{
public:
    static constexpr int numSources = MidiMod::numMidiTypes;
    static constexpr const char* sourceNames[numSources] { "Velocity", "Aftertouch", "MPE X", "MPE Y", "Note", "Release" };

    /** Where the buttons and the curve go in an editor of w x h. */
    struct Layout
    {
        std::array<juce::Rectangle<int>, numSources> buttons;
        juce::Rectangle<int> editor;
    };
    static Layout layoutFor (int w, int h) noexcept;

    /** modulators: the list the modulator sits in (not owned; it outlives the editor), or null. */
    MidiModUI (MidiMod& modulator, const MidiMod::ModList* modulators);
    ~MidiModUI() override;

    MidiMod* getModulator() const noexcept { return edited.get(); }
    const MidiMod::ModList* getModList() const noexcept { return modList; }
    CurveEditor& getCurveEditor() noexcept { return *curveEditor; }
    juce::DrawableButton& getButton (int index) noexcept { return *buttons[index]; }

    /** What a click on source button index does. */
    void sourceClicked (int index);

    /** Lights exactly the edited modulator's source. */
    void updateButtonStates();

    void paint (juce::Graphics&) override { refreshColors(); }
    void resized() override;

private:
    juce::ReferenceCountedObjectPtr<MidiMod> edited;
    const MidiMod::ModList* modList;
    std::unique_ptr<CurveEditor> curveEditor;
    juce::OwnedArray<juce::DrawableButton> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiModUI)
};
