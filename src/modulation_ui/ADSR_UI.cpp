#include "modulation_ui/ADSR_UI.h"

#include "modulation_ui/WaveGeneratorUI.h"
#include "ui/Style.h"

namespace
{
constexpr float lengthTolerance = 0.6f;
constexpr float dragPixelsPerUnit = 100.0f;
constexpr int graphMargin = 4;

float share (float timeMs, float stageMs) noexcept
{
    return stageMs > 0.0f ? juce::jlimit (0.0f, 1.0f, timeMs / stageMs) : 1.0f;
}
} // namespace

ADSR_GenGraph::Fractions ADSR_GenGraph::fractionsFor (float a, float d, float r) noexcept
{
    const float sum = a + d + r;

    if (! (sum > 0.0f) || ! std::isfinite (sum))
        return {};

    return { 0.8f * a / sum, 0.8f * d / sum, 0.2f, 0.8f * r / sum };
}

int ADSR_GenGraph::stageAt (float x, float w, Fractions f, int previous) noexcept
{
    if (x <= f.attack * w)
        return 1;
    if (x <= (f.attack + f.decay) * w)
        return 2;
    if (x <= (f.attack + f.decay + f.sustain) * w)
        return 3;
    if (x <= (f.attack + f.decay + f.sustain + f.release) * w)
        return 4;
    return previous;
}

std::optional<float> ADSR_GenGraph::dotFraction (int stage, float e, float a, float d, float r, Lengths L) noexcept
{
    if (! (L.total > 0.0f))
        return std::nullopt;

    switch (stage)
    {
        case ADSRMod::attack: return L.attack / L.total * share (e, a);
        case ADSRMod::decay: return (L.attack + (L.decay - L.attack) * share (e, d)) / L.total;
        case ADSRMod::release: return (L.sustain + (L.total - L.sustain) * share (e, r)) / L.total;
        default: return std::nullopt;
    }
}

ADSR_GenGraph::Geometry ADSR_GenGraph::geometryFor (int width, int height) const
{
    Geometry geo;
    auto* mod = modulator.get();

    if (mod == nullptr || width <= 0 || height <= 0)
        return geo;

    // The envelope's own times, so that a beat-quantised stage is drawn at its length.
    const float a = mod->getAttackTime(), d = mod->getDecayTime(), r = mod->getReleaseTime();
    const auto f = fractionsFor (a, d, r);
    geo.fractions = f;

    if (f.sustain == 0.0f)
        return geo;

    const float w = (float) width, h = (float) height;
    const float yS = (1.0f - juce::jlimit (0.0f, 1.0f, mod->sustainParam.getValue())) * h;
    geo.sustainY = yS;

    const float xA = f.attack * w, xD = (f.attack + f.decay) * w, xS = (f.attack + f.decay + f.sustain) * w;
    juce::Path attack, decay, sustain, whole;

    attack.startNewSubPath (0.0f, h);
    attack.quadraticTo (0.5f * xA, mod->attackSlope.getValue() * h, xA, 0.0f);
    decay = attack;
    decay.quadraticTo ((xA + xD) * 0.5f, mod->decaySlope.getValue() * yS, xD, yS);
    sustain = decay;
    sustain.lineTo (xS, yS);
    whole = sustain;
    whole.quadraticTo ((xS + w) * 0.5f, yS + (h - yS) * mod->releaseSlope.getValue(), w, h);
    geo.envelope = whole;

    // As paintAsGraph fits it: the envelope's own vertical extent, scaled into the inner area.
    const auto bounds = whole.getBounds();
    juce::Path ranged (whole);
    ranged.startNewSubPath (0.0f, bounds.getY());
    ranged.startNewSubPath (0.0f, bounds.getBottom());
    geo.fit = ranged.getTransformToScaleToFit (4.0f, 8.0f, w - 8.0f, h - 16.0f, false, juce::Justification::centred);
    geo.fitted = whole;
    geo.fitted.applyTransform (geo.fit);

    // Measured along the drawn curve, so that a share of a stage stays on that stage's segment.
    geo.lengths = { attack.getLength (geo.fit, lengthTolerance), decay.getLength (geo.fit, lengthTolerance),
                    sustain.getLength (geo.fit, lengthTolerance), whole.getLength (geo.fit, lengthTolerance) };

    const int stage = (int) mod->getDisplayStage();
    geo.sustainLine = stage == ADSRMod::sustain;

    if (const auto u = dotFraction (stage, mod->getDisplayStageTime(), a, d, r, geo.lengths))
    {
        geo.dot = geo.fitted.getPointAlongPath (*u * geo.lengths.total, {}, lengthTolerance);
        geo.dotRadius = juce::jlimit (0.0f, 1.0f, mod->getCurrentEnvelopValue()) * 7.0f + 4.0f;
    }

    return geo;
}

//==============================================================================
ADSR_GenGraph::ADSR_GenGraph (ADSRMod* mod)
{
    setName ("Envelope");
    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setComponentEffect (&edgeFade);
    setADSR (mod);
    setSize (150, 200);
}

ADSR_GenGraph::~ADSR_GenGraph()
{
    if (auto* mod = modulator.get())
        mod->removeChangeListener (this);
}

void ADSR_GenGraph::setADSR (ADSRMod* mod)
{
    if (mod == modulator.get())
        return;

    if (auto* old = modulator.get())
        old->removeChangeListener (this);

    modulator = mod;

    if (mod != nullptr)
        mod->addChangeListener (this);
}

void ADSR_GenGraph::mouseMove (const juce::MouseEvent& e)
{
    hoveredStage = stageAt ((float) e.x, (float) getWidth(), fractions, hoveredStage);
    repaint();
}

void ADSR_GenGraph::mouseDown (const juce::MouseEvent&)
{
    if (auto* mod = modulator.get())
        dragStart = { mod->attackSlope.getValue(), mod->decaySlope.getValue(), mod->sustainParam.getValue(),
                      mod->releaseSlope.getValue() };
}

void ADSR_GenGraph::mouseDrag (const juce::MouseEvent& e)
{
    auto* mod = modulator.get();

    if (mod != nullptr && hoveredStage >= 1 && hoveredStage <= 4)
    {
        const float dy = (float) e.getDistanceFromDragStartY() / dragPixelsPerUnit;
        MidiParam* params[] { &mod->attackSlope, &mod->decaySlope, &mod->sustainParam, &mod->releaseSlope };
        const int i = hoveredStage - 1;
        // Dragging up raises the sustain level; the slopes bend downwards with the pointer.
        const float moved = i == 2 ? dragStart[(size_t) i] - dy : dragStart[(size_t) i] + dy;
        params[i]->updateValue (juce::jlimit (0.0f, 1.0f, moved), true, 0.0);
    }

    repaint();
}

void ADSR_GenGraph::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (w <= 2 * graphMargin || h <= 2 * graphMargin)
        return;

    refreshColors();
    const auto geo = geometryFor (w, h);
    fractions = geo.fractions;

    {
        juce::Graphics::ScopedSaveState inner (g);
        g.addTransform (juce::AffineTransform::scale (1.0f - 8.0f / (float) w, 1.0f - 8.0f / (float) h,
                                                      (float) w * 0.5f, (float) h * 0.5f));
        g.fillAll (findColour (StyleSheet::shadeColorId));

        if (! geo.envelope.isEmpty())
        {
            const auto bounds = geo.envelope.getBounds();
            paintAsGraph (g, *this, geo.envelope, bounds.getY(), bounds.getBottom(), (float) h);

            const auto accent = findColour (StyleSheet::accentColorId);

            if (geo.sustainLine)
            {
                const auto f = geo.fractions;
                auto from = juce::Point<float> ((f.attack + f.decay) * (float) w, geo.sustainY).transformedBy (geo.fit);
                auto to = juce::Point<float> ((f.attack + f.decay + f.sustain) * (float) w, geo.sustainY).transformedBy (geo.fit);
                g.setColour (accent);
                g.drawLine ({ from, to }, 1.0f);
            }
            else if (geo.dot.has_value())
            {
                const auto r = geo.dotRadius;
                g.setGradientFill (juce::ColourGradient (accent, *geo.dot, accent.withAlpha (0.0f),
                                                         *geo.dot + juce::Point<float> (r, 0.0f), true));
                g.fillEllipse (juce::Rectangle<float> (2.0f * r, 2.0f * r).withCentre (*geo.dot));
            }
        }
    }

    if ((hoverShown || isMouseOverOrDragging()) && hoveredStage >= 1 && hoveredStage <= 4)
    {
        const float K = (float) (w - 2 * graphMargin);
        const float widths[] { fractions.attack, fractions.decay, fractions.sustain, fractions.release };
        float before = 0.0f;

        for (int i = 0; i < hoveredStage - 1; ++i)
            before += widths[i];

        const float x0 = (float) graphMargin + K * before;
        const float x1 = (float) graphMargin + K * (before + widths[hoveredStage - 1]);
        g.setColour (findColour (StyleSheet::textColorId).withAlpha (0.13f));
        g.fillRect (juce::Rectangle<float> (x0, (float) graphMargin, x1 - x0, (float) (h - 2 * graphMargin)));
    }

    paintShine (g, this);
}

//==============================================================================
ADSR_ControlUI::ADSR_ControlUI (ADSRMod* mod) : graph (mod), modulator (mod)
{
    graph.setName ("Envelope");
    addAndMakeVisible (graph);
    setRepaintsOnMouseActivity (true);

    MidiParam* params[] { nullptr, nullptr, nullptr, nullptr };
    if (mod != nullptr)
    {
        params[0] = &mod->attackParam;
        params[1] = &mod->decayParam;
        params[2] = &mod->sustainParam;
        params[3] = &mod->releaseParam;
        mod->addChangeListener (this);
    }

    for (auto* param : params)
        addAndMakeVisible (knobs.add (new ML_Slider (param)));

    setSize (150, 200);
}

ADSR_ControlUI::~ADSR_ControlUI()
{
    if (modulator != nullptr)
        modulator->removeChangeListener (this);
}

void ADSR_ControlUI::setADSR (ADSRMod* mod)
{
    if (modulator != nullptr)
        modulator->removeChangeListener (this);

    modulator = mod;
    graph.setADSR (mod);

    if (mod == nullptr)
        return;

    mod->addChangeListener (this);
    mod->sendSynchronousChangeMessage();
    mod->sendChangeMessage();

    // The knobs follow the new modulator's own parameters; the old one's stay as they were.
    MidiParam* params[] { &mod->attackParam, &mod->decayParam, &mod->sustainParam, &mod->releaseParam };
    for (int i = 0; i < knobs.size(); ++i)
        knobs[i]->setMidiParam (params[i], true);
}

void ADSR_ControlUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The envelope always has a decay and a sustain stage.
    knobs[1]->setEnabled (true);
    knobs[2]->setEnabled (true);
    repaint();
}

ADSR_ControlUI::Layout ADSR_ControlUI::layoutFor (int w, int h)
{
    Layout layout;
    layout.knobsAlwaysKnobs = h > 110;
    layout.graph = { 0, 0, w, (int) ((float) h * (h < 111 ? 0.8f : 0.6f)) };

    const int y = layout.graph.getBottom() + 4;
    const float k = (float) (w - 12) * 0.25f;

    for (int i = 0; i < 4; ++i)
        layout.knobs[(size_t) i] = { (int) ((float) i * (k + 4.0f)), y, (int) k, h - y - 4 };

    return layout;
}

void ADSR_ControlUI::resized()
{
    const auto layout = layoutFor (getWidth(), getHeight());
    graph.setBounds (layout.graph);

    for (int i = 0; i < knobs.size(); ++i)
    {
        knobs[i]->alwaysKnob = layout.knobsAlwaysKnobs;
        knobs[i]->setBounds (layout.knobs[(size_t) i]);
    }
}
