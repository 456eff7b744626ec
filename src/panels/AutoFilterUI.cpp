/*
 * Draws an auto-filter's response curve in a draggable graph and places that graph among the
 * filter's sliders and modulation row. State flows in two directions: a change message from the
 * processor makes FilterGraph copy the filter's type and order into its choosers, and a user's
 * pick in a chooser is written to the processor. A flag set during the copying keeps the first
 * direction from triggering the second. AutoFilterUI listens to the same processor to decide which
 * parameter vertical dragging moves. Both classes hold a plain pointer to the processor and must
 * unregister before they go.
 */
#include "panels/AutoFilterUI.h"

#include "core/MidiParam.h"
#include "core/globals.h"
#include "engine/AutoFilter.h"
#include "modulation_ui/ModControllerUI.h"
#include "ui/Style.h"

#include <cmath>

namespace
{
const juce::DrawablePath* autoFilterIcon (int index)
{
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    return sheet != nullptr ? sheet->getIcon (index) : nullptr;
}
} // namespace

namespace AutoFilterRules
{
juce::Range<float> shownSpan (float lowest, float highest) noexcept
{
    return { juce::jmin (lowest, -6.0f), juce::jlimit (6.0f, 24.0f, highest) };
}

// Types 1 to 7 map to themselves and 8 shares item 7; any other number gives 0, which matches no
// item.
int typeItem (int type) noexcept
{
    if (type == 8)
        return 7;
    return type >= 1 && type <= 7 ? type : 0;
}
} // namespace AutoFilterRules

//==============================================================================
FilterGraph::FilterGraph (AutoFilterProcessor* p)
    : XY_Graph (p, 2, 3),
      processor (p),
      spectrum (std::make_unique<FFTGraphView> (p != nullptr ? &p->getAnalyser() : nullptr))
{
    addAndMakeVisible (*spectrum);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    // Added without being made visible: the chooser appears when the pointer enters or when the
    // owner shows it.
    addChildComponent (typeChooser);
    // The item id is the filter type itself, from 1 to 7. A missing icon skips its item, so an
    // item's position cannot be taken for its id.
    for (int i = 0; i < 7; ++i)
        if (const auto* icon = autoFilterIcon (93 + i))
            typeChooser.addIconItem (*icon, i + 1);
    typeChooser.onChange = [this] { typeChosen(); };

    addChildComponent (orderCombo);
    // The ids are the order values the processor stores, so a selected id passes straight to
    // setFilterOrder; each label is 12 times its id.
    orderCombo.addItem ("12", 1);
    orderCombo.addItem ("24", 2);
    orderCombo.addItem ("48", 4);
    orderCombo.addItem ("96", 8);
    orderCombo.setSelectedId (1, juce::dontSendNotification);
    orderCombo.onChange = [this] { orderChosen(); };

    if (processor != nullptr)
        linkXY (processor->getMidiParam (2), processor->getNumParams() > 3 ? processor->getMidiParam (3) : nullptr);

    setWantsKeyboardFocus (false);

    if (processor != nullptr)
        processor->addChangeListener (this);

    // The toggle reads on the dark canvas in every theme.
    infoButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    infoButton.setColour (juce::TextButton::textColourOnId, juce::Colours::black);
    infoButton.setVisible (true);
    infoButton.toFront (false);
    refreshUI();
}

FilterGraph::~FilterGraph()
{
    // Stops running fades where they are, before the components they work on are destroyed.
    animator.cancelAllAnimations (false);

    if (processor != nullptr)
        processor->removeChangeListener (this);
}

void FilterGraph::setFilter (AutoFilterProcessor* other)
{
    if (other == processor)
        return;

    // Unregister while the old pointer is still held, or the old processor would go on calling
    // this graph.
    if (processor != nullptr)
        processor->removeChangeListener (this);

    processor = other;

    if (processor != nullptr)
        processor->addChangeListener (this);

    refreshUI();
}

void FilterGraph::refreshUI()
{
    if (processor == nullptr)
        return;

    // Set until the function returns, on every path, so that typeChosen and orderChosen ignore
    // anything the updates below set off.
    const juce::ScopedValueSetter<bool> quiet (refreshing, true);
    // Looked up by id because positions may have gaps; a type without an item gives -1, no
    // selection.
    const int index = typeChooser.getIds().indexOf (AutoFilterRules::typeItem (processor->getBand().filterType.load()));

    if (index != typeChooser.selectedIndex)
    {
        typeChooser.selectedIndex = index;
        typeChooser.repaint();
    }

    orderCombo.setSelectedId (processor->getBand().order.load(), juce::dontSendNotification);

    const bool on = processor->getEnabledParam().getParamValue() != 0.0f;
    spectrum->setEnabled (on);
    if (on)
        repaint();
}

void FilterGraph::typeChosen()
{
    const int chosen = typeChooser.getSelectedId();
    if (refreshing || processor == nullptr || chosen == 0)
        return;

    // Only a user's different choice is written: the peak item stands for both peaks.
    if (AutoFilterRules::typeItem (processor->getBand().filterType.load()) == chosen)
        return;

    // Reached with 1 to 7, so type 8 is not written from here: a filter of type 8 keeps it when
    // the peak item is picked again.
    processor->setFilterType (chosen);
    refreshUI();
}

void FilterGraph::orderChosen()
{
    const int chosen = orderCombo.getSelectedId();
    if (refreshing || processor == nullptr || chosen == 0 || chosen == processor->getBand().order.load())
        return;

    processor->setFilterOrder (chosen);
    refreshUI();
}

float FilterGraph::getXforF (float hz)
{
    // A frequency that is not finite counts as the start of the axis, and the others are held
    // inside it before the mel conversion.
    const float f = juce::jlimit (AudioSpectrumMel.start, AudioSpectrumMel.end, std::isfinite (hz) ? hz : AudioSpectrumMel.start);
    return (float) getWidth() * juce::jlimit (0.0f, 1.0f, AudioSpectrumMel.convertTo0to1 (f));
}

// A fixed scale from +30 dB at the top to -30 dB at the bottom, with no clamping: at a height of
// 300, 0 dB lies at 150 and +6 dB at 120.
float FilterGraph::getYforGain (float dB) { return (30.0f - dB) / 60.0f * (float) getHeight(); }

void FilterGraph::resized()
{
    const int W = getWidth(), H = getHeight();
    spectrum->setBounds (1, 1, juce::jmax (0, W - 2), juce::jmax (0, H - 2));
    typeChooser.setBounds (W - 52, 2, 50, 20);
    orderCombo.setBounds (W - 52, 24, 50, 20);
    XY_Graph::resized();
}

void FilterGraph::mouseEnter (const juce::MouseEvent&)
{
    typeChooser.toFront (false);

    // The casts give the list one element type, since the two choosers are of different classes.
    if (hoverFade)
        for (juce::Component* c : { (juce::Component*) &typeChooser, (juce::Component*) &orderCombo })
            animator.fadeIn (c, 250);
}

void FilterGraph::mouseExit (const juce::MouseEvent&)
{
    // Moving onto a chooser keeps them.
    if (isMouseOver (true) || ! hoverFade)
        return;

    for (juce::Component* c : { (juce::Component*) &typeChooser, (juce::Component*) &orderCombo })
        animator.fadeOut (c, 1000);
}

// Asks the processor for a curve computed for the image's width, fits its own bounds into the
// image and draws it there. The curve's y axis is attenuation, so boosts come out at the top
// without flipping.
void FilterGraph::refreshGraph()
{
    auto& image = graphImages[0];
    if (processor == nullptr || ! image.isValid())
        return;

    const int W = image.getWidth(), H = image.getHeight();
    processor->refreshResponseCurve (W);
    response = processor->getFreqResponse();
    const auto extent = response.getBounds();
    const auto span = AutoFilterRules::shownSpan (extent.getY(), extent.getBottom());

    // The margin is 4 pixels, or half the side on a tiny image, so the rectangle cannot turn
    // inside out.
    const auto target = juce::Rectangle<float> (0.0f, 0.0f, (float) W, (float) H).reduced (juce::jmin (4.0f, (float) W / 2.0f), juce::jmin (4.0f, (float) H / 2.0f));
    // Cleared before the early return, so getDrawnCurve is empty when nothing was drawn.
    drawnCurve.clear();

    // The negated comparison also turns away a width that is not a number; past this line both
    // divisions below are by positive values.
    if (! isEnabled() || W < 20 || ! (extent.getWidth() > 0.0f) || span.getLength() <= 0.0f)
        return;

    const float sx = target.getWidth() / extent.getWidth(), sy = target.getHeight() / span.getLength();
    // The order matters: move the shown span to the origin, scale it, then add the margin.
    const auto toGraph = juce::AffineTransform::translation (-extent.getX(), -span.getStart())
                             .scaled (sx, sy)
                             .translated (target.getX(), target.getY());

    drawnCurve = response;
    drawnCurve.applyTransform (toGraph);

    juce::Graphics g (image);
    const auto shade = findColour (StyleSheet::shadeColorId).withAlpha (1.0f);
    g.fillAll (shade);
    // With an image height of 308 and a span of -6..24, 300 pixels cover 30 dB, so 0 dB lies at 4
    // + 6 * 10 = 64.
    zeroLine = juce::jlimit (0.0f, (float) H, target.getY() + (0.0f - span.getStart()) * sy);

    // Half a turn of brightness, wrapped at 1, keeps the line apart from its ground: 0.2 becomes
    // 0.7 and 0.8 becomes 0.3.
    float b = shade.getBrightness() + 0.5f;
    b -= std::floor (b);
    const auto light = shade.withBrightness (b);

    // The area between the curve and the 0 dB line, fading out towards the line.
    juce::Path area;
    bool started = false;

    for (juce::Path::Iterator it (drawnCurve); it.next();)
    {
        // A new sub-path is joined on by a line as well, so the area stays one closed shape.
        if (it.elementType != juce::Path::Iterator::lineTo && it.elementType != juce::Path::Iterator::startNewSubPath)
            continue;

        if (! started)
        {
            area.startNewSubPath (it.x1, zeroLine);
            started = true;
        }

        area.lineTo (it.x1, it.y1);
    }

    if (started)
    {
        area.lineTo (drawnCurve.getBounds().getRight(), zeroLine);
        area.closeSubPath();

        const auto edge = light.withAlpha (0.66f).withRotatedHue (0.1f);
        juce::ColourGradient fill (edge, 0.0f, 0.0f, edge, 0.0f, (float) H, false);
        fill.addColour (juce::jlimit (0.0, 1.0, (double) (zeroLine / (float) H)), light.withAlpha (0.0f));
        g.setGradientFill (fill);
        g.fillPath (area);
    }

    juce::ColourGradient stroke (light, (float) W / 2.0f, (float) H / 2.0f, light.withRotatedHue (0.2f).withAlpha (0.2f), 0.0f, 0.0f, true);
    stroke.addColour (0.7, light.withAlpha (0.8f));
    g.setGradientFill (stroke);
    g.strokePath (drawnCurve, juce::PathStrokeType (1.3f));
}

//==============================================================================
AutoFilterUI::AutoFilterUI (AutoFilterProcessor* p)
    : processor (p),
      displayUse (p),
      modRow (std::make_unique<ModRow> (p))
{
    syncButton.setClickingTogglesState (true);
    syncButton.setSize (40, 17);

    setName ("filter control");
    getProperties().set ("miniview", 1);
    addAndMakeVisible (*modRow);

    const int count = processor != nullptr ? processor->getNumParams() : 0;
    // One slider for each parameter, in index order; resized relies on this when it picks sliders
    // by parameter index. The array owns them.
    for (int i = 0; i < count; ++i)
        addAndMakeVisible (sliders.add (new ML_Slider (processor->getControlParameter (i))));

    graph = std::make_unique<FilterGraph> (processor);
    addAndMakeVisible (*graph);
    graph->getTypeChooser().setVisible (true);
    graph->getTypeChooser().toFront (false);
    graph->hoverFade = true;
    graph->refreshUI();

    if (processor != nullptr)
    {
        graph->linkXY (processor->getMidiParam (2), processor->getMidiParam (3));
        processor->addChangeListener (this);
    }

    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);
    // Last, because it calls resized, which uses the graph, the row and the sliders.
    setSize (600, 500);
}

AutoFilterUI::~AutoFilterUI()
{
    if (processor != nullptr)
        processor->removeChangeListener (this);

    graph.reset();
    sliders.clear();
    modRow.reset();
}

juce::Component& AutoFilterUI::getModRow() noexcept { return *modRow; }

// Vertical dragging moves parameter 4 while the gain control is enabled and parameter 3 otherwise.
void AutoFilterUI::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (processor == nullptr || processor->getNumParams() <= AutoFilterProcessor::gainIndex)
        return;

    const bool gain = processor->getControl (AutoFilterProcessor::gainIndex).isEnabled();
    graph->linkXY (processor->getMidiParam (2), processor->getMidiParam (gain ? 4 : 3));
}

void AutoFilterUI::resized_mini()
{
    graph->setBounds (getLocalBounds());
    graph->toFront (false);
}

void AutoFilterUI::resized()
{
    const int W = getWidth(), H = getHeight();
    const bool compact = W < 600 || H < 500;

    modRow->setVisible (! compact);
    for (auto* s : sliders)
        s->setVisible (! compact);

    if (compact)
    {
        resized_mini();
        return;
    }

    graph->setBounds (0, 0, W - 30, (int) ((float) H * 0.66f));

    // Without a processor there are no sliders, so this return also protects the processor access
    // below.
    if (sliders.size() <= AutoFilterProcessor::gainIndex)
        return;

    sliders[AutoFilterProcessor::mixIndex]->setBounds (W - 25, 0, 20, graph->getHeight());

    const bool gain = processor->getControl (AutoFilterProcessor::gainIndex).isEnabled();
    auto& freq = *sliders[AutoFilterProcessor::freqIndex];
    auto& res = *sliders[AutoFilterProcessor::resIndex];
    auto& gainSlider = *sliders[AutoFilterProcessor::gainIndex];
    gainSlider.setVisible (gain);

    const int y = graph->getBottom(), h = graph->getWidth() / 2, gx = graph->getX();

    if (gain)
    {
        // At a width of 600 the graph is 570 wide and h is 285, so each slider gets 190 pixels, at
        // 0, 190 and 380.
        const int third = (int) (2.0f * (float) h / 3.0f);
        freq.setBounds (gx, y, third, 17);
        res.setBounds (gx + 2 * h / 3, y, third, 17);
        gainSlider.setBounds (gx + 4 * h / 3, y, third, 17);
    }
    else
    {
        freq.setBounds (gx, y, h, 17);
        res.setBounds (gx + h, y, h, 17);
    }

    // The sliders nothing places would lie over the graph: they stay hidden.
    for (int i = 0; i < sliders.size(); ++i)
        if (i != AutoFilterProcessor::mixIndex && i != AutoFilterProcessor::freqIndex && i != AutoFilterProcessor::resIndex
            && i != AutoFilterProcessor::gainIndex)
            sliders[i]->setVisible (false);

    // The row takes what is left: at a height of 500 the graph ends at 330, the sliders at 347,
    // and the row runs from 351 for 149 pixels.
    modRow->setBounds (0, freq.getBottom() + 4, W, H - (freq.getBottom() + 4));
    modRow->toFront (false);
}
