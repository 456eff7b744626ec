#include "modulation_ui/MidiLearnerUI.h"

#include "core/SharedMidiRing.h"
#include "ui/Style.h"

MidiMonitor::MidiMonitor()
{
    startTimer (100);
}

MidiMonitor::~MidiMonitor()
{
    stopTimer();
}

juce::MidiMessage MidiMonitor::messageInRow (int row) const
{
    if (! juce::isPositiveAndBelow (row, SharedMidiRing::size))
        return {};

    const auto& ring = sharedData->getMidiRing();
    return ring.getMessage (ring.getWriteIndex() - 1 - row);
}

void MidiMonitor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::shadeColorId));
    g.setFont (themeFont (12.0f));
    const int w = getWidth();

    for (int row = 0; row < SharedMidiRing::size && row * rowHeight < getHeight(); ++row)
    {
        const juce::Rectangle<int> area (4, 2 + rowHeight * row, w - 8, rowHeight - 2);

        if (row == selectedRow)
        {
            g.setColour (findColour (StyleSheet::strongEdgeColorId).withAlpha (0.5f));
            g.fillRect (area);
        }

        g.setColour (findColour (StyleSheet::textColorId));
        g.drawText (messageInRow (row).getDescription(), area.reduced (2, 0), juce::Justification::centredLeft, true);
    }
}

void MidiMonitor::mouseDown (const juce::MouseEvent& e)
{
    const int row = e.y / rowHeight;
    if (! juce::isPositiveAndBelow (row, SharedMidiRing::size))
        return;

    selected = messageInRow (row);
    selectedRow = row;
    repaint();
}
