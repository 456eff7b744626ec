#pragma once

#include "engine/modulation/CurveMod.h"
#include "modulation_ui/AutoModUI.h"
#include "modulation_ui/CurveEditor.h"
#include "ui/ML_Slider.h"

#include <array>
#include <memory>

/** The curve modulator's editor: the curve on top, and below it "Rate", "Depth" and "Loop Mode".
    The curve view moves the line where the curve was last evaluated on each display frame while it
    shows. No initial size: whoever shows the editor sets its bounds.

    Threads: message thread only. */
class CurveModUI : public AutoModUI
{
public:
    static constexpr int numControls = 3;

    /** Where the curve and the three controls ("Rate", "Depth", "Loop Mode") go in an editor of w x h. */
    struct Layout
    {
        juce::Rectangle<int> editor;
        std::array<juce::Rectangle<int>, numControls> controls;
    };
    static Layout layoutFor (int w, int h) noexcept;

    explicit CurveModUI (CurveMod* modulator);
    ~CurveModUI() override;

    CurveMod* getModulator() const noexcept { return modulator; }
    CurveEditor& getCurveEditor() noexcept { return *curveEditor; }
    ML_Slider& getControl (int index) noexcept { return *controls[(size_t) index]; }

    void paint (juce::Graphics&) override { refreshColors(); }
    void resized() override;

private:
    CurveMod* modulator; // kept alive by the base's reference
    std::unique_ptr<CurveEditor> curveEditor;
    std::array<std::unique_ptr<ML_Slider>, numControls> controls;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveModUI)
};
