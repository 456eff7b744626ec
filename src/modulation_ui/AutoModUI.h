#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"

#include <array>

/** The base of the per-kind modulator editors: it holds the edited modulator by reference count, so
    the modulator lives at least as long as its editor. Message thread only. */
class AutoModUI : public ColorShiftingComponent
{
public:
    explicit AutoModUI (AutoMod& modulator);
    ~AutoModUI() override;

    AutoMod* getAutoMod() const noexcept { return autoMod.get(); }

protected:
    /** An editor that moves to another modulator (the MIDI editor) holds that one instead. */
    void setAutoMod (AutoMod::Ptr modulator) noexcept { autoMod = std::move (modulator); }

private:
    AutoMod::Ptr autoMod;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoModUI)
};

/** The editor of an empty modulator slot: six buttons, one per kind the user may give the slot. A
    click finds the row that shows the editor and has the row's processor replace the slot that holds
    this editor's blank modulator; shown anywhere else (the per-parameter panel) the buttons do
    nothing. The replacement's editor arrives with the row's rebuild, which deletes this one.

    Threads: message thread only. The slot search holds the processor's slot lock only while it
    compares pointers. */
class BlankModUI : public ColorShiftingComponent
{
public:
    /** One choice: a square with the kind's name over its icon. Draws nothing below 20 x 20 pixels,
        but still reacts to clicks. */
    class ModTypeSelector : public juce::TextButton
    {
    public:
        ModTypeSelector (const juce::String& text, AutoMod::MOD_TYPE kind);

        AutoMod::MOD_TYPE getKind() const noexcept { return kind; }
        const juce::DrawablePath& getIcon() const noexcept { return icon; }

        /** Where the icon goes in a button of w x h: below the text's third, 6 pixels in. */
        static juce::Rectangle<int> iconArea (int w, int h) noexcept;

        void paint (juce::Graphics&) override;

        /** Drawn as under the pointer without one (pictures of the hover state). */
        bool hoverShown = false;

    private:
        AutoMod::MOD_TYPE kind;
        juce::DrawablePath icon;
    };

    /** Button texts and the kinds they ask for, in display order. */
    struct KindChoice
    {
        const char* text;
        AutoMod::MOD_TYPE kind;
    };

    static constexpr KindChoice kindChoices[] {
        { "meta", AutoMod::metaMod },
        { "adsr", AutoMod::adsrMod },
        { "lfo", AutoMod::lfoMod },
        { "env fol", AutoMod::envFollowerMod },
        { "Seq", AutoMod::stepSeqMod },
        { "Curve", AutoMod::curveMod },
    };
    static constexpr int numChoices = (int) std::size (kindChoices);

    explicit BlankModUI (juce::ReferenceCountedObjectPtr<AutoMod> modulator);
    ~BlankModUI() override;

    /** The centred grid of three columns and two rows of equal squares, 4 pixels apart, for an editor
        of w x h, in button order. */
    static std::array<juce::Rectangle<int>, numChoices> gridFor (int w, int h) noexcept;

    /** What a click on a choice does: replaces this editor's slot in the showing row's processor
        with kind; false (nothing done) outside a row or when no slot holds the blank modulator. */
    bool chooseKind (AutoMod::MOD_TYPE kind);

    AutoMod* getModulator() const noexcept { return modulator.get(); }
    int getNumButtons() const noexcept { return kindButtons.size(); }
    ModTypeSelector* getButton (int index) const noexcept { return kindButtons[index]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    juce::ReferenceCountedObjectPtr<AutoMod> modulator;
    juce::OwnedArray<ModTypeSelector> kindButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlankModUI)
};
