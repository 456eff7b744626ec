#pragma once

#include "engine/modulation/MetaMod.h"
#include "modulation_ui/AutoModUI.h"
#include "ui/ML_Slider.h"

/** The meta modulator's editor: one knob on "Meta", 60 x 60 pixels in the middle, always drawn as a
    knob with its caption below. Message thread only. */
class MetaModUI : public AutoModUI
{
public:
    explicit MetaModUI (MetaMod* modulator);
    ~MetaModUI() override;

    static constexpr int knobSide = 60;

    /** Where the knob goes in an editor of w x h. */
    static juce::Rectangle<int> knobBoundsFor (int w, int h) noexcept { return { w / 2 - knobSide / 2, h / 2 - knobSide / 2, knobSide, knobSide }; }

    MetaMod* getModulator() const noexcept { return modulator; }
    ML_Slider& getMetaSlider() noexcept { return metaSlider; }

    void paint (juce::Graphics&) override {}
    void resized() override;

private:
    MetaMod* modulator; // kept alive by the base's reference
    ML_Slider metaSlider;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaModUI)
};
