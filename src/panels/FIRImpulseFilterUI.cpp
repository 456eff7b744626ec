/*
 * Builds the small editor of a convolution stage: one slider for each stage parameter and a framed
 * box that a timer repaints twice a second. Editor and box each keep a plain pointer to the stage
 * without owning it, and the editor reads the stage's parameters only while it is constructed.
 */
#include "panels/FIRImpulseFilterUI.h"

#include "engine/FIRImpulseFilter.h"
#include "ui/Frames.h"
#include "ui/Style.h"

IR_Histogram::IR_Histogram (ConvolutionProcessor* stageToShow) : stage (stageToShow)
{
    startTimer (500);
    setOpaque (true);
}

IR_Histogram::~IR_Histogram()
{
    stopTimer();
}

void IR_Histogram::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (w < minimumSize || h < minimumSize)
        return;

    // Opaque: every pixel is painted, the inside with the background the frame stands on.
    g.fillAll (findColour (StyleSheet::backgroundColorId));

    drawGradientFrame (g, *this);
}

//==============================================================================
FIRImpulseFilterUI::FIRImpulseFilterUI (ConvolutionProcessor* stageToShow) : stage (stageToShow), histogram (stageToShow)
{
    addAndMakeVisible (histogram);

    // A null stage gives an editor without sliders, which resized allows for.
    for (int i = 0; stage != nullptr && i < stage->getNumParams(); ++i)
    {
        auto* slider = sliders.add (new ML_Slider (stage->getControlParameter (i)));
        slider->style = juce::Slider::RotaryHorizontalVerticalDrag;
        addAndMakeVisible (slider);
    }

    // Kept with its picture and bounds, never added: loading belongs to the product panel.
    if (const auto* icon = findIcon (Icon::folder))
        loadButton.setImages (icon, nullptr, nullptr, nullptr, icon);

    loadButton.addListener (this);
    loadButton.setColour (juce::TextButton::buttonColourId, juce::Colours::black);
    loadButton.setWantsKeyboardFocus (false);

    // Comes last because it runs resized, which places the sliders made above.
    setSize (300, 120);
}

FIRImpulseFilterUI::~FIRImpulseFilterUI()
{
    loadButton.removeListener (this);
}

void FIRImpulseFilterUI::resized()
{
    const int w = getWidth(), h = getHeight();

    loadButton.setBounds (w - 42, 2, 40, 40);

    if (! sliders.isEmpty())
        sliders[0]->setBounds (10, 10, 20, 100);

    // At 300 by 120 the box spans y = 48 to 118 and the slider y = 10 to 110; the slider, added
    // later, lies on top.
    histogram.setBounds (10, h - 72, w - 20, 70);
}
