/*
 * Draws the recent messages of the shared MIDI ring and lets a press pick one, and shows a
 * learnable parameter's name and mapping beside its two buttons. The monitor is driven by a poll:
 * each repaint reads the ring afresh and keeps what it drew, and a press selects from that kept
 * copy. The learn panel keeps no state of its own beyond a weak reference to its learner, so paint
 * and the button handler fetch it anew and test it for null.
 */
#include "modulation_ui/MidiLearnerUI.h"
#include "ui/ShowingPoll.h"

#include "core/MidiLearners.h"
#include "core/MidiParam.h"
#include "core/SharedMidiRing.h"
#include "ui/Contrast.h"
#include "ui/Style.h"

namespace
{
constexpr int monitorRepaintMs = 100;

/** The controller or note a message names, as (kind, channel, number); kind 0 for anything else.
    Note-on and note-off share a kind. */
struct ControlOrNote
{
    int kind = 0, channel = 0, number = -1;
};

ControlOrNote controlOrNoteOf (const juce::MidiMessage& m) noexcept
{
    // The cases below read the second raw byte, so a message of fewer than two bytes is turned
    // away first.
    if (m.getRawDataSize() < 2)
        return {};
    if (m.isController())
        return { 1, m.getChannel(), m.getRawData()[1] };
    if (m.isNoteOnOrOff())
        return { 2, m.getChannel(), m.getRawData()[1] };
    return {};
}
} // namespace

//==============================================================================
MidiMonitor::MidiMonitor()
{
    // The callback captures this, so the destructor has to take it out of the poll before the
    // monitor goes.
    ShowingPoll::add (*this, [this] { repaint(); }, ShowingPoll::ticksFor (monitorRepaintMs));
}

MidiMonitor::~MidiMonitor()
{
    ShowingPoll::remove (*this);
}

juce::MidiMessage MidiMonitor::messageInRow (int row) const
{
    if (! juce::isPositiveAndBelow (row, SharedMidiRing::size))
        return {};

    // The write position is the slot the next message takes: one before it is the newest.
    const auto& ring = sharedData->getMidiRing();
    // With the write position at 7, row 0 reads slot 6 and row 2 reads slot 4.
    return ring.getMessage (ring.getWriteIndex() - 1 - row);
}

bool MidiMonitor::matchesSelection (const juce::MidiMessage& row, const juce::MidiMessage& selection) noexcept
{
    const auto a = controlOrNoteOf (row), b = controlOrNoteOf (selection);
    // Values and velocities play no part: controller 74 on channel 1 matches itself at 10 and at
    // 90. The test on kind is needed because two messages of other sorts, such as two pitch bends,
    // both give (0, 0, -1) and would otherwise count as equal.
    return a.kind != 0 && a.kind == b.kind && a.channel == b.channel && a.number == b.number;
}

void MidiMonitor::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const auto shade = findColour (StyleSheet::shadeColorId);
    g.fillAll (shade);
    g.setFont (themeFont (13.0f));

    // A light theme's dark text would vanish on the dark shade: both inks are kept readable on it.
    const auto ink = Contrast::readableOn (findColour (StyleSheet::textColorId), { shade });
    const auto highlight = Contrast::readableOn (findColour (StyleSheet::accentColorId), { shade });

    // One read of the write position for the whole paint, so the rows are consecutive slots.
    const auto& ring = sharedData->getMidiRing();
    const int newest = ring.getWriteIndex() - 1;

    if (h < oneLineBelow)
    {
        drawnRows[0] = ring.getMessage (newest);
        numDrawnRows = 1;
        g.setColour (ink);
        // Inside the outline, so a long description ends in an ellipsis rather than under the frame.
        g.drawFittedText (drawnRows[0].getDescription(), 3, 0, w - 6, h, juce::Justification::centred, 1);
    }
    else
    {
        numDrawnRows = numRows;
        for (int r = 0; r < numRows; ++r)
        {
            // The drawn message is stored as well as shown, because mouseDown selects from this
            // array.
            const auto& message = drawnRows[(size_t) r] = ring.getMessage (newest - r);
            const bool highlighted = selectionMade && matchesSelection (message, selected);
            g.setColour (highlighted ? highlight : ink);
            g.drawFittedText (message.getDescription(), 4, rowHeight * r, w - 8, 22, juce::Justification::centredLeft, 1);
        }
    }

    g.setColour (findColour (StyleSheet::edgeColorId));
    g.drawRect (getLocalBounds(), 2);
}

void MidiMonitor::mouseDown (const juce::MouseEvent& e)
{
    // Integer division rounds toward zero, so y = -5 would also give row 0; that is why the next
    // test looks at y itself as well as at the row.
    const int row = e.y / rowHeight;

    if (e.y < 0 || row >= numRows)
        return;

    if (numDrawnRows == 0)
    {
        // Not painted yet (hidden): the row as it would be drawn now.
        if (getHeight() < oneLineBelow && row > 0)
            return;
        selected = messageInRow (row);
    }
    else if (row < numDrawnRows)
    {
        // In the one-line form just one row was drawn, so in a monitor 25 pixels high a press at y
        // = 22 gives row 1 and selects nothing.
        selected = drawnRows[(size_t) row];
    }
    else
    {
        return;
    }

    selectionMade = true;
    repaint();
}

//==============================================================================
MidiLearnerUI::MidiLearnerUI (MidiParam* param)
{
    learnButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    clearButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);

    for (auto* button : { &learnButton, &clearButton })
    {
        addAndMakeVisible (button);
        button->addListener (this);
    }

    setParam (param);
    setSize (300, 150);
}

MidiLearnerUI::~MidiLearnerUI()
{
    stopListening();
    learnButton.removeListener (this);
    clearButton.removeListener (this);
}

void MidiLearnerUI::stopListening()
{
    if (auto* previous = learner.get())
        previous->removeChangeListener (this);
}

void MidiLearnerUI::setParam (MidiParam* param)
{
    // The old learner is left before the reference changes, since stopListening finds it through
    // that reference.
    stopListening();
    learner = param;
    repaint();

    if (auto* current = learner.get())
        current->addChangeListener (this);
}

juce::String MidiLearnerUI::stateText (MidiLearner& l)
{
    // Learning comes first, so a parameter that is already mapped reads "Learning" while it is
    // armed again.
    if (l.isMidiLearnEnabled())
        return "Learning";

    if (l.isMappedToMidi())
    {
        const auto mappings = l.getMappings();
        // The mapping test and this copy are separate calls, so an empty copy is possible and
        // falls through to "not mapped".
        if (! mappings.isEmpty())
            return mappings.getFirst().message.getDescription();
    }

    return "not mapped";
}

void MidiLearnerUI::buttonClicked (juce::Button* button)
{
    // The learner may have gone since the last paint, so it is fetched again for each click.
    auto* l = learner.get();
    if (l == nullptr)
        return;

    if (button == &learnButton)
        l->mapNextMidi();
    else if (button == &clearButton)
        l->clearMap();

    repaint();
}

void MidiLearnerUI::resized()
{
    const int half = getHeight() / 2;
    learnButton.setBounds (0, 0, 40, half);
    clearButton.setBounds (0, half, 40, half);
}

void MidiLearnerUI::paint (juce::Graphics& g)
{
    refreshColors();

    auto* l = learner.get();
    if (l == nullptr)
        return;

    const int x0 = learnButton.getRight() + 4;
    // At the initial 300 by 150 the buttons end at 40, so the text starts at 44 and is 252 wide,
    // with half at 75.
    const int tw = getWidth() - x0 - 4, half = getHeight() / 2;
    g.setFont (themeFont (12.0f, juce::Font::italic));

    const juce::Rectangle<int> nameBox (x0, 0, tw, half);
    const auto nameFill = findColour (StyleSheet::edgeColorId).withRotatedHue (0.15f);
    g.setColour (nameFill);
    g.fillRect (nameBox);
    g.setColour (Contrast::readableOn (findColour (StyleSheet::textColorId).withRotatedHue (0.15f), { nameFill }));
    g.drawText (l->getDisplayName(), nameBox.reduced (4, 0), juce::Justification::centredLeft, true);

    const juce::Rectangle<int> stateBox (x0, half + 2, tw, half);
    const auto stateFill = findColour (l->isMidiLearnEnabled() ? StyleSheet::panelColorId : StyleSheet::edgeColorId);
    g.setColour (stateFill);
    g.fillRect (stateBox);
    g.setColour (Contrast::readableOn (findColour (StyleSheet::textColorId), { stateFill }));
    g.drawFittedText (stateText (*l), stateBox.reduced (4, 0), juce::Justification::centredLeft, 1);
}
