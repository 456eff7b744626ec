#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/modulation/CurveMod.h"

/** The curve modulator's editor. For now a placeholder that keeps its modulator alive; the curve view
    and the "Rate", "Depth" and "Loop Mode" sliders come with the modulation editors.

    Threads: message thread only. */
class CurveModUI : public juce::Component
{
public:
    explicit CurveModUI (CurveMod* modulator);
    ~CurveModUI() override;

    CurveMod* getModulator() const noexcept { return modulator.get(); }

private:
    juce::ReferenceCountedObjectPtr<CurveMod> modulator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveModUI)
};
