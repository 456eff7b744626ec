#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/modulation/AutoMod.h"

#include <functional>

/** The editor of an empty modulator slot: one button per kind the user may choose. The processor
    decides what choosing means (it replaces the slot's modulator) by setting onKindChosen.

    Threads: message thread only. */
class BlankModUI : public juce::Component
{
public:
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

    explicit BlankModUI (juce::ReferenceCountedObjectPtr<AutoMod> modulator);
    ~BlankModUI() override;

    /** Called with the chosen kind; nothing happens while it is empty. */
    std::function<void (AutoMod::MOD_TYPE)> onKindChosen;

    AutoMod* getModulator() const noexcept { return modulator.get(); }

    void resized() override;

private:
    juce::ReferenceCountedObjectPtr<AutoMod> modulator;
    juce::OwnedArray<juce::TextButton> kindButtons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BlankModUI)
};
