/*
 * Builds the LFO editor from a wave graph and one slider per parameter, and places them with a
 * layout function that depends on the size alone. The constructor binds each slider to its
 * parameter and links the graph to the two parameters it drags; resized() then applies the
 * rectangles that layoutFor() computes. Parameters, tips and rectangles are matched purely by
 * index, so their orders must agree.
 */
#include "modulation_ui/WaveGenModUI.h"

namespace
{
constexpr const char* waveKnobTips[WaveGenModUI::numSliders] {
    "Frequency: Adjust the speed of the LFO.",
    "Amplitude: Adjust the depth of the modulation.",
    "Skew: Adjust the symmetry of the waveform.",
    "Phase: Adjust the starting point of the waveform.",
    "Sync: Lock the LFO to host tempo.",
    "Range: Adjust the vertical range of the modulation.",
};
} // namespace

WaveGenModUI::WaveGenModUI (WaveGenMod* mod)
    : AutoModUI (*mod), modulator (mod), graph (mod->getGenerator())
{
    // Same order as sliderNames and waveKnobTips; moving one entry alone would give a knob the
    // wrong tip and place.
    MidiParam* params[numSliders] { &mod->freq, &mod->amp, &mod->skewParam, &mod->phase, &mod->sync, &mod->range };

    for (int i = 0; i < numSliders; ++i)
    {
        auto& slider = sliders[(size_t) i];
        slider = std::make_unique<ML_Slider> (params[i]);
        // Without a name of its own the caption shows the parameter's.
        slider->setName ({});
        slider->setTooltip (waveKnobTips[i]);
        addAndMakeVisible (*slider);
    }

    addAndMakeVisible (graph);
    graph.linkXY (&mod->freq, &mod->amp);
}

WaveGenModUI::~WaveGenModUI() = default;

WaveGenModUI::Layout WaveGenModUI::layoutFor (int w, int h)
{
    Layout layout;
    const float graphHeight = (float) h * 0.6f;
    layout.graph = { 0, 0, w, (int) graphHeight };

    // Four full columns and a half one: at 450 x 200, b is 100, the graph is 120 high, and the
    // last two knobs start at x = 402, each 48 wide and 38 high.
    const float b = (float) w / 4.5f;

    if (b < 10.0f)
        return layout;

    const float c = (float) layout.graph.getBottom() + 4.0f;
    const float rowHeight = (float) h - c;
    const auto box = [] (float x, float y, float bw, float bh) { return juce::Rectangle<int> ((int) x, (int) y, (int) bw, (int) bh); };

    for (int i = 0; i < 4; ++i)
        layout.knobs.add (box ((float) i * b, c, b, rowHeight));

    layout.knobs.add (box (4.0f * b + 2.0f, c, 0.5f * b - 2.0f, rowHeight * 0.5f));
    layout.knobs.add (box (4.0f * b + 2.0f, c + rowHeight * 0.5f, 0.5f * b - 2.0f, rowHeight * 0.5f));
    return layout;
}

void WaveGenModUI::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight());
    graph.setBounds (layout.graph);

    for (int i = 0; i < layout.knobs.size() && i < numSliders; ++i)
        sliders[(size_t) i]->setBounds (layout.knobs[i]);
}
