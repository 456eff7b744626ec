#include "modulation_ui/WaveGenModUI.h"

#include "ui/Style.h"

WaveGenModUI::WaveGraph::WaveGraph (std::shared_ptr<WaveGenerator> g)
    : generator (std::move (g))
{
    setInterceptsMouseClicks (false, false);
    generator->addChangeListener (this);
}

WaveGenModUI::WaveGraph::~WaveGraph()
{
    generator->removeChangeListener (this);
}

void WaveGenModUI::WaveGraph::changeListenerCallback (juce::ChangeBroadcaster*)
{
    rebuildPath();
    ++rebuilds;
    repaint();
}

void WaveGenModUI::WaveGraph::resized()
{
    rebuildPath();
}

void WaveGenModUI::WaveGraph::rebuildPath()
{
    wave.clear();
    const auto area = getLocalBounds().toFloat().reduced (2.0f);
    const int points = juce::jmax (2, (int) area.getWidth());

    for (int i = 0; i < points; ++i)
    {
        const float x = (float) i / (float) (points - 1);
        const float v = generator->getValueAt (x * juce::MathConstants<float>::twoPi, 1.0f);
        const juce::Point<float> p (area.getX() + x * area.getWidth(), area.getCentreY() - v * 0.5f * area.getHeight());

        if (i == 0)
            wave.startNewSubPath (p);
        else
            wave.lineTo (p);
    }
}

void WaveGenModUI::WaveGraph::paint (juce::Graphics& g)
{
    g.setColour (findColour (StyleSheet::edgeColorId, true).withAlpha (0.3f));
    g.drawHorizontalLine (getHeight() / 2, 0.0f, (float) getWidth());
    g.setColour (findColour (StyleSheet::accentColorId, true));
    g.strokePath (wave, juce::PathStrokeType (1.5f));
}

//==============================================================================
WaveGenModUI::WaveGenModUI (WaveGenMod* mod)
    : modulator (mod), graph (mod->getGenerator())
{
    for (const auto* name : sliderNames)
    {
        auto* slider = sliders.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow));
        slider->setName (name);
        addAndMakeVisible (slider);
    }

    addAndMakeVisible (graph);
}

WaveGenModUI::~WaveGenModUI() = default;

void WaveGenModUI::resized()
{
    // The picture on top, the knobs in one row below it.
    constexpr float knobRowShare = 0.4f;
    auto area = getLocalBounds();
    auto knobRow = area.removeFromBottom (juce::roundToInt ((float) area.getHeight() * knobRowShare));
    const int knobWidth = knobRow.getWidth() / numSliders;

    for (auto* slider : sliders)
        slider->setBounds (knobRow.removeFromLeft (knobWidth));

    graph.setBounds (area);
}
