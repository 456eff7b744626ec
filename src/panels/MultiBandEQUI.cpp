#include "panels/MultiBandEQUI.h"

#include "core/ObjectWithParamArray.h"
#include "engine/MultiBandEQ.h"

MidiParam* MultiBandEQ_UI::sliderParameter (ObjectWithParamArray* owner, int index)
{
    return owner != nullptr && juce::isPositiveAndBelow (index, owner->getNumParams()) ? owner->getControlParameter (index) : nullptr;
}

MultiBandEQ_UI::MultiBandEQ_UI (MultiBandEQProcessor* processorToShow) : processor (processorToShow), displayUse (processorToShow)
{
    // Built from the highest band down; shown from the lowest up.
    for (int band : { 4, 2, 3, 1 })
        sliders[band - 1] = std::make_unique<ML_Slider> (sliderParameter (processor, band));

    setName ("MultiBand EQ");
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    addMouseListener (this, true); // entering or leaving a child repaints the glow too
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    if (processor != nullptr)
        spectrum.reset (static_cast<FFTGraphView*> (processor->getAnalyser().createFFTGraph()));
    else
        spectrum = std::make_unique<FFTGraphView> (nullptr);

    addAndMakeVisible (*spectrum);

    for (auto& s : sliders)
        addAndMakeVisible (*s);

    setSize (450, 250);
}

MultiBandEQ_UI::~MultiBandEQ_UI()
{
    removeMouseListener (this);
}

void MultiBandEQ_UI::resized()
{
    const int W = getWidth(), H = getHeight();
    spectrum->setBounds (0, 0, W, (int) ((float) H * 0.55f));

    const int b = spectrum->getBottom(), q = W / 4;

    for (int i = 0; i < 4; ++i)
        sliders[i]->setBounds (i * q, b, q, H - b);
}

void MultiBandEQ_UI::paint (juce::Graphics& g)
{
    refreshColors();
    // The glow is laid out on the spectrum view, which sits at the panel's origin.
    paintShine (g, spectrum.get());
}
