/*
 * Builds the panel that narrows a parameter's range and maps MIDI messages to it. A drag of the
 * slider becomes two proportions, which are limited and converted to values before they reach the
 * parameter; "learn" passes the monitor's selected message on and repaints the list. The list
 * keeps no copy of the mappings but fetches them on each paint and click. The parameter and its
 * learner are weak references, so they are looked up and checked before each use.
 */
#include "editor/ParameterEditor.h"

#include "core/MidiParam.h"
#include "editor/Screen.h"
#include "ui/SettingsWindow.h"
#include "ui/Style.h"

//==============================================================================
ParameterEditor::MidiMapUI::MidiMapUI (MidiLearner* l) : learner (l) {}

juce::Rectangle<int> ParameterEditor::MidiMapUI::rowBounds (int row, int w) noexcept
{
    // Row 2 of a list 200 wide starts at y = 2 + 44 = 46 and is 192 wide.
    return { 4, 2 + rowHeight * row, w - 8, 20 };
}

void ParameterEditor::MidiMapUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::shadeColorId));

    auto* l = learner.get();
    if (l == nullptr)
        return;

    g.setFont (themeFont (12.0f));
    const auto mappings = l->getMappings();

    for (int i = 0; i < mappings.size(); ++i)
    {
        g.setColour (mappings.getReference (i).fine ? juce::Colours::green : juce::Colours::white);
        g.drawText (mappings.getReference (i).message.getDescription(), rowBounds (i, getWidth()),
                    juce::Justification::centredLeft, true);
    }
}

void ParameterEditor::MidiMapUI::mouseDown (const juce::MouseEvent& e)
{
    auto* l = learner.get();
    // Negative positions are refused first because integer division rounds towards zero: -5 / 22
    // is 0 and would hit the first row.
    if (l == nullptr || e.y < 0)
        return;

    const auto mappings = l->getMappings();
    const int row = e.y / rowHeight;
    // A click flips the row's fine flag; clicks below the last row do nothing.
    if (row < mappings.size())
        l->setAsFineMessage (mappings.getReference (row).message, ! mappings.getReference (row).fine);
}

//==============================================================================
ParameterEditor::ParameterEditor (MidiParam* p)
    : param (p), mapView (p)
{
    jassert (p != nullptr);

    rangeSlider.setTextBoxStyle (juce::Slider::NoTextBox, true, 10, 10);
    const auto& maxRange = p->getMaxRange();
    // An empty or reversed range is not given to the slider, which then keeps its default one.
    if (maxRange.end > maxRange.start)
        rangeSlider.setRange (maxRange.start, maxRange.end, 0.0);

    // The maximum first: a minimum above the old maximum would be pushed down to it.
    const auto& current = p->getCurrentRange();
    rangeSlider.setMaxValue (current.end, juce::dontSendNotification);
    rangeSlider.setMinValue (current.start, juce::dontSendNotification);

    rangeSlider.onValueChange = [this]
    {
        // Only the user's drags narrow the range; values set by code are not edits.
        if (! isMouseButtonDown (true))
            return;

        applyRangeProportions ((float) rangeSlider.valueToProportionOfLength (rangeSlider.getMinValue()),
                               (float) rangeSlider.valueToProportionOfLength (rangeSlider.getMaxValue()));
    };

    learnButton.onClick = [this] { learn(); };

    for (auto* c : std::initializer_list<juce::Component*> { &rangeSlider, &learnButton, &monitor, &mapView })
        addAndMakeVisible (c);

    setSize (420, 400);
}

MidiParam* ParameterEditor::getParam() const
{
    return param.get();
}

juce::Range<float> ParameterEditor::rangeProportions (float lo, float hi) noexcept
{
    lo = juce::jlimit (0.0f, 0.99f, lo);
    hi = juce::jlimit (0.1f, 1.0f, hi);
    // Thumbs that meet or cross are forced apart from the lower one: lo 0.95 and hi 0.2 become
    // 0.95 and 0.96. As lo is at most 0.99, hi stays within 1.
    if (hi <= lo)
        hi = lo + 0.01f;
    return { lo, hi };
}

void ParameterEditor::applyRangeProportions (float lo, float hi)
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    const auto proportions = rangeProportions (lo, hi);
    const auto& range = p->getNormalisableRange();
    const float start = range.convertFrom0to1 (proportions.getStart());
    const float end = range.convertFrom0to1 (proportions.getEnd());

    // Different proportions can still convert to equal values, for instance when the range snaps
    // to steps; the parameter then keeps its old range.
    if (end > start)
        p->setRange (start, end);

    repaint();
}

void ParameterEditor::learn()
{
    auto* p = param.get();
    if (p == nullptr)
        return;

    const auto message = monitor.getSelectedMessage();
    // Other kinds of message are ignored without notice.
    if (! (message.isController() || message.isNoteOn() || message.isNoteOff()))
        return;

    p->mapMidiCommand (MidiMessageParsed (message, nullptr));
    mapView.repaint();
}

void ParameterEditor::resized()
{
    const int w = getWidth();
    rangeSlider.setBounds (10, 10, 100, 20);
    learnButton.setBounds (10, 100, 60, 20);
    monitor.setBounds (4, 120, w / 2 - 8, 200);
    mapView.setBounds (w / 2, 120, w / 2 - 8, 200);
}

void openRangeEditorFor (MidiParam& p, const juce::Component* near)
{
    // The screen deletes itself and the panel when either is closed.
    new Screen (new SettingsWindow ("Parameter", new ParameterEditor (&p), 1.25f), {}, near);
}
