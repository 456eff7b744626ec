/*
 * Stacks the curve view over a row of three parameter sliders and ties both to one modulator.
 * Sliders, parameters and layout cells are paired by index alone, so the three lists must keep the
 * same order.
 */
#include "modulation_ui/CurveModUI.h"

CurveModUI::Layout CurveModUI::layoutFor (int W, int H) noexcept
{
    Layout l;
    const int d = juce::jmin (H, (int) (0.7 * H));
    l.editor = { 5, 5, juce::jmax (W - 10, 0), juce::jmax (d - 10, 0) };

    const int y = d + 5, rowHeight = juce::jmax (H - d - 10, 0);
    const int e = juce::jmax (W - 10, 0);
    const int rateWidth = e / 3;
    const int depthWidth = juce::jmin (e - e / 3, e / 3);
    l.controls[0] = { 5, y, rateWidth, rowHeight };
    l.controls[1] = { 5 + rateWidth, y, depthWidth, rowHeight };
    // The last control takes the rounding remainder: W = 210 gives e = 200 and widths of 66, 66
    // and 68, so the row ends level with the editor above.
    l.controls[2] = { 5 + rateWidth + depthWidth, y, e - rateWidth - depthWidth, rowHeight };
    return l;
}

CurveModUI::CurveModUI (CurveMod* mod)
    : AutoModUI (*mod), modulator (mod)
{
    // Not listening to the curve: the editor renders its own edits, and the modulator renders the
    // curve when a scene loads it.
    curveEditor = std::make_unique<CurveEditor> (&mod->getCurve());
    addAndMakeVisible (*curveEditor);

    MidiParam* params[numControls] { &mod->rate, &mod->depth, &mod->loopMode };

    for (size_t i = 0; i < controls.size(); ++i)
    {
        controls[i] = std::make_unique<ML_Slider> (params[i]);
        addAndMakeVisible (*controls[i]);
    }
}

CurveModUI::~CurveModUI()
{
    // Members are destroyed in reverse order, so without this the sliders would go before the
    // curve editor.
    curveEditor.reset();
}

void CurveModUI::resized()
{
    const auto l = layoutFor (getWidth(), getHeight());
    curveEditor->setBounds (l.editor);

    for (size_t i = 0; i < controls.size(); ++i)
        controls[i]->setBounds (l.controls[i]);
}
