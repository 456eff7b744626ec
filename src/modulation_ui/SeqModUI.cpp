#include "modulation_ui/SeqModUI.h"

#include "ui/Style.h"

namespace
{
constexpr int repaintIntervalMs = 50;
}

SeqModUI::PatternView::PatternView (SeqMod& mod)
    : modulator (mod)
{
    setOpaque (false);
    shownPattern = modulator.getPattern();
    startTimer (repaintIntervalMs);
}

SeqModUI::PatternView::~PatternView()
{
    stopTimer();
}

std::pair<float, float> SeqModUI::PatternView::positionAndValueAt (juce::Point<float> point, juce::Rectangle<float> bounds)
{
    const auto fraction = [] (float offset, float size)
    {
        return size > 0.0f ? juce::jlimit (0.0f, 1.0f, offset / size) : 0.0f;
    };

    const float x = fraction (point.x - bounds.getX(), bounds.getWidth());
    const float y = fraction (point.y - bounds.getY(), bounds.getHeight());
    return { x, (1.0f - y) * 2.0f - 1.0f };
}

void SeqModUI::PatternView::writeAt (juce::Point<float> point)
{
    const auto [position, value] = positionAndValueAt (point, getLocalBounds().toFloat());
    modulator.setGesturing (true);
    modulator.setAutomationData (position, value);
    repaint();
}

void SeqModUI::PatternView::mouseDown (const juce::MouseEvent& e) { writeAt (e.position); }
void SeqModUI::PatternView::mouseDrag (const juce::MouseEvent& e) { writeAt (e.position); }
void SeqModUI::PatternView::mouseUp (const juce::MouseEvent&) { modulator.setGesturing (false); }

void SeqModUI::PatternView::timerCallback()
{
    if (isShowing())
        repaint();
}

void SeqModUI::PatternView::paint (juce::Graphics& g)
{
    modulator.tryCopyPattern (shownPattern);

    const auto area = getLocalBounds().toFloat();
    const auto yOf = [&area] (float v) { return area.getCentreY() - v * 0.5f * area.getHeight(); };

    g.setColour (findColour (StyleSheet::edgeColorId, true).withAlpha (0.3f));
    g.drawHorizontalLine (getHeight() / 2, 0.0f, area.getWidth());

    juce::Path pattern;
    pattern.startNewSubPath (area.getX(), yOf (shownPattern[0]));

    for (int i = 1; i <= SeqMod::numCells; ++i)
        pattern.lineTo (area.getX() + area.getWidth() * (float) i / SeqMod::numCells,
                        yOf (shownPattern[(size_t) (i % SeqMod::numCells)]));

    g.setColour (modulator.colour);
    g.strokePath (pattern, juce::PathStrokeType (1.5f));

    if (modulator.isEnabled())
    {
        const float x = area.getX() + area.getWidth() * modulator.getCurrentPercentage();
        g.setColour (modulator.isRecording() ? juce::Colours::red : findColour (StyleSheet::accentColorId, true));
        g.drawVerticalLine (juce::roundToInt (x), area.getY(), area.getBottom());
    }
}

//==============================================================================
SeqModUI::SeqModUI (SeqMod* mod)
    : modulator (mod), patternView (*mod)
{
    addAndMakeVisible (patternView);

    clearButton.setTooltip ("Clear the pattern");
    clearButton.onClick = [this] { modulator->clearAutomation (0.0f); };
    addAndMakeVisible (clearButton);

    addMouseListener (this, true);
}

SeqModUI::~SeqModUI()
{
    removeMouseListener (this);
}

void SeqModUI::mouseDown (const juce::MouseEvent&)
{
    modulator->setWasRecorded (false);
}

void SeqModUI::resized()
{
    constexpr float patternShare = 0.75f;
    constexpr int buttonSize = 24;
    auto area = getLocalBounds();
    patternView.setBounds (area.removeFromTop (juce::roundToInt ((float) area.getHeight() * patternShare)));
    clearButton.setBounds (area.removeFromRight (buttonSize).removeFromTop (buttonSize));
}
