#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/DisplayUse.h"
#include "panels/FFTUI.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ML_Slider.h"

#include <memory>

class MultiBandEQProcessor;
class ObjectWithParamArray;

/** The four-band equaliser's panel: the live spectrum of the equaliser's analyser over four gain
    sliders, on a faint glow whose light follows the window across the screen.

    Threads: message thread only. */
class MultiBandEQ_UI : public ColorShiftingComponent
{
public:
    explicit MultiBandEQ_UI (MultiBandEQProcessor* processorToShow);
    ~MultiBandEQ_UI() override;

    MultiBandEQProcessor* getProcessor() const noexcept { return processor; }

    /** The parameter a slider of this panel binds for index: null past the end of the list. */
    static MidiParam* sliderParameter (ObjectWithParamArray* owner, int index);

    void paint (juce::Graphics&) override;
    void resized() override;

    // Seen by tests and the gallery.
    FFTGraphView& getSpectrum() noexcept { return *spectrum; }
    /** The slider of band 1..4 ("Low", "Mid", "Mid Hi", "Hi"). */
    ML_Slider& getSlider (int band) noexcept { return *sliders[juce::jlimit (1, 4, band) - 1]; }

private:
    MultiBandEQProcessor* processor;
    DisplayUse displayUse; // keeps the meters and streams shown here fed
    std::unique_ptr<FFTGraphView> spectrum;
    std::unique_ptr<ML_Slider> sliders[4];

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultiBandEQ_UI)
};
