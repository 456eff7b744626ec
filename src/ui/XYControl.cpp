/*
 * Shows two parameters as a point on a plane and lets the mouse move it. In the graph, a frame
 * callback repaints the canvas, whose paint has the subclass render its curve and then draws the
 * markers from the parameters' current values; the mouse handlers only write parameters, so the
 * picture follows through the next frame. The simpler pad paints itself straight from its
 * parameters and rebinds when its shared processor link announces a change. Parameters and
 * processors are reached through weak references, so each use fetches the pointer and tests it for
 * null first.
 */
#include "ui/XYControl.h"

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "ui/Contrast.h"
#include "ui/DisplayArea.h"
#include "ui/Style.h"
#include "ui/VisibleInWindow.h"

namespace
{
constexpr float markerSize = 10.0f;
constexpr float markerGap = 7.0f; // the joining line stops this far short of each marker's centre

// The fill takes 60% of the alpha the colour already has, so a translucent colour keeps its
// outline stronger than its inside.
void drawMarker (juce::Graphics& g, juce::Point<float> centre, juce::Colour colour)
{
    const auto box = juce::Rectangle<float> (markerSize, markerSize).withCentre (centre);
    g.setColour (colour.withMultipliedAlpha (0.6f));
    g.fillEllipse (box);
    g.setColour (colour);
    g.drawEllipse (box, 1.3f);
}

// The division drops the remainder: 15000 gives "15k", but 1500 would give "1k". The grid's
// frequencies from 1000 up are whole thousands, so nothing is lost there.
juce::String frequencyLabel (int hz)
{
    return hz >= 1000 ? juce::String (hz / 1000) + "k" : juce::String (hz);
}
} // namespace

//==============================================================================
XY_Graph::GraphCanvas::GraphCanvas (XY_Graph& owner) : graph (owner)
{
    // Clicks fall through to the graph, whose handlers need positions in the graph's own
    // coordinates.
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
    // JUCE keeps only the pointer to an effect, so edgeFade has to stay alive as long as it is set
    // here.
    setComponentEffect (&edgeFade);
}

void XY_Graph::GraphCanvas::paint (juce::Graphics& g)
{
    const bool live = graph.isLive();

    // The curve is rendered inside paint, so a live graph pays for refreshGraph on every repaint
    // of the canvas, whatever caused it.
    if (live)
        graph.refreshGraph();
    else if (graph.graphImages[0].isValid())
        graph.graphImages[0].desaturate();

    // The mask keeps the index within the two images whatever shownImage holds: 2 picks image 0
    // and 3 picks image 1.
    const auto& shown = graph.graphImages[graph.shownImage & 1];

    // At the canvas's size the image is copied as it is, without the scaling's interpolation.
    if (shown.isValid() && shown.getBounds() == getLocalBounds())
        g.drawImageAt (shown, 0, 0);
    else if (shown.isValid())
        g.drawImage (shown, getLocalBounds().toFloat());

    if (live && graph.showIndicators)
        graph.paint_XY_Indicators (g);
}

void XY_Graph::GraphCanvas::repaintFrame()
{
    // Visibility is tested first, so changedSinceLastFrame is not asked while the graph is hidden.
    // An override that compares with its last answer therefore sees the changes made meanwhile at
    // the first visible frame.
    if (isVisibleInWindow (graph) && graph.changedSinceLastFrame())
        repaint();
}

//==============================================================================
XY_Graph::XY_Graph (InternalPlugin* p, int xIndex, int yIndex)
{
    if (p != nullptr)
    {
        processor = p;
        // Stays true after the weak reference has gone null, which tells a processor that went
        // away from one that was never given.
        processorGiven = true;
    }

    // An index of -1 for either axis leaves both unbound, while an index past the end of the list
    // drops just its own axis.
    if (p != nullptr && xIndex != -1 && yIndex != -1)
    {
        if (juce::isPositiveAndBelow (xIndex, p->getNumParams()))
            xParam = p->getMidiParam (xIndex);
        if (juce::isPositiveAndBelow (yIndex, p->getNumParams()))
            yParam = p->getMidiParam (yIndex);
    }

    // Gives paint and refreshGraph valid images before the first layout; resized replaces them
    // once the graph has a usable size.
    for (auto& image : graphImages)
        image = juce::Image (juce::Image::ARGB, 600, 600, true, juce::NativeImageType());

    addAndMakeVisible (canvas);

    infoButton.setClickingTogglesState (true);
    // Set without a notification so that onClick does not run; the state already agrees with
    // showInfo, which starts as true.
    infoButton.setToggleState (true, juce::dontSendNotification);
    infoButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightgrey);
    infoButton.setColour (juce::TextButton::buttonColourId, juce::Colours::darkgrey);
    infoButton.onClick = [this]
    {
        showInfo = infoButton.getToggleState();
        repaint();
    };
    // Added hidden, so it has to be made visible elsewhere. Coming after the canvas, it lies above
    // it.
    addChildComponent (infoButton);
}

XY_Graph::~XY_Graph() = default;

void XY_Graph::linkXY (MidiParam* x, MidiParam* y)
{
    xParam = x;
    yParam = y;
    // Repaints at once, without asking changedSinceLastFrame, which may know nothing of a new
    // binding.
    canvas.refreshCanvas();
}

bool XY_Graph::isLive() const
{
    if (! isEnabled())
        return false;

    auto* p = processor.get();
    // A graph without a processor counts as live, and so does one whose processor has gone away.
    return p == nullptr || p->getEnabledParam().getParamValue() != 0.0f;
}

void XY_Graph::resized()
{
    // Both sizes must pass, or the old images stay: at 30 by 200 the canvas scales the previous
    // picture instead of allocating a tiny one. The new images start transparent.
    if (getWidth() > 40 && getHeight() > 10)
        for (auto& image : graphImages)
            image = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true, juce::NativeImageType());

    canvas.setBounds (getLocalBounds());
    infoButton.setBounds (0, 0, 20, 20);
}

//==============================================================================
XY_Graph::Markers XY_Graph::getMarkers() const
{
    Markers m;
    auto* x = xParam.get();
    auto* y = yParam.get();
    const float w = (float) getWidth(), h = (float) getHeight();

    // Both axes are needed for a position; a graph with one bound shows none.
    if (x == nullptr || y == nullptr || w < 10.0f || h < 10.0f)
        return m;

    const float xv = x->getValue(), yv = y->getValue();
    m.shown = true;
    // Pixels run downwards while values run upwards, hence the flip: x 0.25 and y 0.75 in a 200 by
    // 100 graph give (50, 25).
    m.position = { xv * w, (1.0f - yv) * h };
    m.colour = findColour (StyleSheet::accentColorId);

    // One automated axis is enough for a second marker; the other axis then adds its own
    // modulation value as well.
    if (! x->isAutomating() && ! y->isAutomating())
        return m;

    m.modulated = true;
    m.colour = m.colour.withSaturation (0.0f);
    // The sum is held within the graph: a value of 0.8 with a modulation of 0.4 puts the marker at
    // 1.0, on the edge.
    const float xm = juce::jlimit (0.0f, 1.0f, xv + x->getVisualModValue());
    const float ym = juce::jlimit (0.0f, 1.0f, yv + y->getVisualModValue());
    m.modulatedPosition = { xm * w, (1.0f - ym) * h };
    m.modulationColour = x->getModColour().interpolatedWith (y->getModColour(), 0.5f).withMultipliedAlpha (0.33f);
    // The line loses markerGap at both ends, so it needs more than 14 pixels between the centres;
    // closer than that, its ends would cross.
    m.joined = m.position.getDistanceFrom (m.modulatedPosition) > 2.0f * markerGap;
    return m;
}

void XY_Graph::paint_XY_Indicators (juce::Graphics& g)
{
    const auto m = getMarkers();

    if (! m.shown)
        return;

    drawMarker (g, m.position, m.colour);

    if (! m.modulated)
        return;

    drawMarker (g, m.modulatedPosition, m.modulationColour);

    if (m.joined)
    {
        const auto d = m.position.getDistanceFrom (m.modulatedPosition);
        // A joined pair is more than 14 pixels apart, so d is not zero here. With d = 50 the line
        // runs from 7 to 43 pixels along the way.
        const auto step = (m.modulatedPosition - m.position) / d;
        g.setColour (m.modulationColour);
        g.drawLine ({ m.position + step * markerGap, m.position + step * (d - markerGap) });
    }
}

//==============================================================================
bool XY_Graph::coveredByAControl (juce::Rectangle<int> area) const
{
    // Only buttons count. The canvas is a child too and fills the graph, so testing every child
    // would blank all the gain labels.
    for (auto* child : getChildren())
        if (child->isVisible() && dynamic_cast<juce::Button*> (child) != nullptr && child->getBounds().intersects (area))
            return true;

    return false;
}

juce::Array<XY_Graph::GridLine> XY_Graph::getGridLines()
{
    juce::Array<GridLine> lines;
    const float w = (float) getWidth(), h = (float) getHeight();

    // The labels keep off the canvas's faded border: there the face shows through, pale in a light
    // theme, and no faint ink reads both on it and on the dark canvas.
    const int inset = EdgeFadeFilter::cornerSize (getWidth(), getHeight(), canvas.edgeFade.fadeAmount);

    for (int f : { 50, 200, 500, 1000, 2000, 5000, 10000, 15000 })
    {
        const float x = getXforF ((float) f);

        // Written as a negation so that a NaN position is skipped too. The base getXforF returns
        // 0, so a subclass that does not override it gets no frequency lines.
        if (! (x > 0.0f && x < w))
            continue;

        // Right of its line; only a text that would be cut off by the right edge goes to the left
        // of the line instead.
        const auto text = frequencyLabel (f);
        juce::Rectangle<int> label ((int) (x + 2.0f), (int) h - 14 - inset, 40, 12);

        // Tests the width of the text, not of the 40-pixel box. With w = 400, no inset and a text
        // 20 wide, a line at 390 has its label at 392, which would end at 412; the box moves to
        // 348 and ends 2 pixels before the line.
        if ((float) label.getX() + themeFont (12.0f).getStringWidthFloat (text) > w - (float) inset)
            label.setX ((int) x - 2 - label.getWidth());

        lines.add ({ true, (int) x, text, label });
    }

    for (int gain = -24; gain <= 24; gain += 6)
    {
        const float y = getYforGain ((float) gain);

        if (y > 0.0f && y < h)
        {
            // The label sits above its line, but near the top it stops at the inset: a line at y =
            // 10 with an inset of 4 gets its label at 4, not at -4.
            const juce::Rectangle<int> label (inset, juce::jmax (inset, (int) (y - 14.0f)), 18, 12);
            lines.add ({ false, (int) y, coveredByAControl (label) ? juce::String() : juce::String (gain), label });
        }
    }

    return lines;
}

juce::Colour XY_Graph::gridLabelInk() const
{
    // The theme's text is dark in a light theme; the canvas stays dark in every theme.
    return Contrast::readableOn (findColour (StyleSheet::textColorId).withAlpha (0.45f),
                                 { findColour (StyleSheet::shadeColorId).withAlpha (1.0f) });
}

void XY_Graph::drawFrequencyGrid (juce::Graphics& g)
{
    const auto text = findColour (StyleSheet::textColorId);
    const auto labelInk = gridLabelInk();
    g.setFont (themeFont (12.0f));

    for (const auto& line : getGridLines())
    {
        g.setColour (text.withAlpha (0.15f));

        if (line.vertical)
            g.drawVerticalLine (line.position, 0.0f, (float) getHeight());
        else
            g.drawHorizontalLine (line.position, 0.0f, (float) getWidth());

        g.setColour (labelInk);
        // The side is read back from the label's place, so getGridLines alone decides it. A label
        // left of its line is set flush right to keep the text next to the line.
        const bool leftOfLine = line.vertical && line.labelBounds.getX() < line.position;
        g.drawText (line.label, line.labelBounds,
                    line.vertical && ! leftOfLine ? juce::Justification::centredLeft : juce::Justification::centredRight, false);
    }
}

void XY_Graph::paintOverChildren (juce::Graphics& g)
{
    if (! isVisibleInWindow (*this) || getWidth() < 50 || getHeight() < 50)
        return;

    if (showInfo)
        paintInfo (g);

    // The shine depends on the graph's place on its monitor and its edge colour only.
    const auto screen = getScreenBounds();
    const auto monitor = monitorAreaFor (*this);
    const auto edge = findColour (StyleSheet::edgeColorId);
    shine.paint (g, getWidth(), getHeight(),
                 { (float) screen.getX(), (float) screen.getY(), (float) monitor.getX(), (float) monitor.getY(),
                   (float) monitor.getWidth(), (float) monitor.getHeight(), edge.getFloatRed(), edge.getFloatGreen(),
                   edge.getFloatBlue(), edge.getFloatAlpha() },
                 [this] (juce::Graphics& layer) { paintShine (layer, this); });

    if (! sharedData->debugView)
        return;

    // The rate is frozen while a mouse button is held. At the first measurement lastPaintTime is
    // still the epoch, so the rate comes out near 0 and is not drawn; after that, 0.025 seconds
    // between paints reads as 40.
    if (! juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown())
    {
        const auto now = juce::Time::getCurrentTime();
        const auto seconds = (now - lastPaintTime).inSeconds();
        fps = seconds > 0.0 ? (float) (1.0 / seconds) : 0.0f;
        lastPaintTime = now;
    }

    if (fps > 1.0f)
    {
        g.setColour (juce::Colours::white);
        g.setFont (themeFont (30.0f));
        g.drawText ("FPS " + juce::String ((int) fps), 10, 35, 100, 30, juce::Justification::centredLeft, false);
    }
}

//==============================================================================
void XY_Graph::setFromMouse (juce::Point<int> position, bool clamp)
{
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    // A press lies inside the graph, but a drag goes on beyond it: x = 250 in a width of 200 would
    // be 1.25 and is limited to 1.
    const auto limit = [clamp] (float v) { return clamp ? juce::jlimit (0.0f, 1.0f, v) : v; };

    if (auto* x = xParam.get())
        x->updateValue (limit ((float) position.x / w), true, 0.0);

    if (auto* y = yParam.get())
        y->updateValue (limit (1.0f - (float) position.y / h), true, 0.0);
}

void XY_Graph::mouseDown (const juce::MouseEvent& e)
{
    // The gestures open before the first value is written and close in mouseUp, so a host sees the
    // whole drag as one edit.
    for (auto* p : { xParam.get(), yParam.get() })
        if (p != nullptr)
            p->startGesture();

    setFromMouse (e.getPosition(), false);
}

void XY_Graph::mouseDrag (const juce::MouseEvent& e)
{
    setMouseCursor (juce::MouseCursor::NoCursor);
    setFromMouse (e.getPosition(), true);
}

void XY_Graph::mouseUp (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    for (auto* p : { xParam.get(), yParam.get() })
        if (p != nullptr)
            p->endGesture();
}

//==============================================================================
EffectsReferencer::EffectsReferencer (InternalPlugin* p) : processor (p) {}

void EffectsReferencer::setProcessor (InternalPlugin* p)
{
    processor = p;
    // JUCE delivers change messages later on the message thread, so getProcessor already returns
    // the new processor when listeners hear of it. Setting the same processor again announces a
    // change too.
    sendChangeMessage();
}

InternalPlugin* EffectsReferencer::getProcessor() const { return processor.get(); }

//==============================================================================
XY::XY()
{
    pressed.addListener (this);
    setInterceptsMouseClicks (true, true);
    setRepaintsOnMouseActivity (true);

    // The sliders are built on these raw pointers, so the parameters have to exist first.
    ownX = std::make_unique<MidiParam> ("X", juce::NormalisableRange<float> (0.0f, 1.0f));
    ownY = std::make_unique<MidiParam> ("Y", juce::NormalisableRange<float> (0.0f, 1.0f));
    xParam = ownX.get();
    yParam = ownY.get();
    xSlider = std::make_unique<ML_Slider> (ownX.get());
    ySlider = std::make_unique<ML_Slider> (ownY.get());
    addAndMakeVisible (*xSlider);
    addAndMakeVisible (*ySlider);
    refreshUI();
    // Listening to nested children as well brings the sliders' mouse events to the handlers below,
    // which tell them apart by eventComponent.
    addMouseListener (this, true);
}

XY::~XY()
{
    removeMouseListener (this);
    animator.cancelAllAnimations (false);

    // The link is reference-counted and may outlive the pad, so the pad must take itself off its
    // listener list.
    if (fxRef != nullptr)
        fxRef->removeChangeListener (this);

    pressed.removeListener (this);
}

void XY::setFXRef (EffectsReferencer* ref)
{
    // Unregisters before the assignment, which may release the last reference to the old link. A
    // null ref just detaches the pad, and its parameters stay bound.
    if (fxRef != nullptr)
        fxRef->removeChangeListener (this);

    fxRef = ref;

    if (fxRef != nullptr)
        fxRef->addChangeListener (this);

    refreshUI();
}

void XY::linkXY (MidiParam* x, MidiParam* y)
{
    xParam = x;
    yParam = y;
    // The sliders move to the new parameters before the pad's own are deleted below; the other way
    // round they would be left pointing at freed objects.
    xSlider->setMidiParam (x, true);
    ySlider->setMidiParam (y, true);

    // The pad's own parameters go once nothing shows them any more; a processor's never do.
    if (ownX != nullptr && x != ownX.get())
        ownX.reset();
    if (ownY != nullptr && y != ownY.get())
        ownY.reset();

    repaint();
}

void XY::refreshUI()
{
    if (fxRef != nullptr)
    {
        // With no link, or once its processor has gone, the present binding is kept and only the
        // layout and the picture are refreshed.
        if (auto* p = fxRef->getProcessor())
        {
            setName (p->getName());
            linkXY (p->getMidiParam (0), p->getMidiParam (1));
        }
    }

    resized();
    repaint();
}

void XY::changeListenerCallback (juce::ChangeBroadcaster*) { refreshUI(); }

juce::Point<float> XY::valueForPosition (juce::Point<float> position) const
{
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    return { juce::jlimit (0.0f, 1.0f, (position.x - 20.0f) / w), juce::jlimit (0.0f, 1.0f, 1.0f - position.y / h) };
}

void XY::setXY (float x, float y)
{
    const auto v = valueForPosition ({ x, y });

    if (auto* p = xParam.get())
        p->updateValue (v.x, true, 0.0);
    if (auto* p = yParam.get())
        p->updateValue (v.y, true, 0.0);

    repaint();
}

void XY::fadeSliders (float alpha, int milliseconds)
{
    // The target bounds are the present ones, so only the alpha changes.
    for (auto* s : { xSlider.get(), ySlider.get() })
        animator.animateComponent (s, s->getBounds(), alpha, milliseconds, false, 1.0, 1.0);
}

void XY::mouseDown (const juce::MouseEvent& e)
{
    // Events from a slider carry the slider's coordinates, which mean nothing on the pad; they
    // only fade the sliders.
    if (e.eventComponent == this)
    {
        pressed = true;
        setXY ((float) e.x, (float) e.y);
    }

    fadeSliders (0.0f, 1000);
    repaint();
}

void XY::mouseDrag (const juce::MouseEvent& e)
{
    if (e.eventComponent == this)
        setXY ((float) e.x, (float) e.y);

    repaint();
}

void XY::mouseUp (const juce::MouseEvent&)
{
    pressed = false;
    fadeSliders (1.0f, 2000);
}

void XY::resized()
{
    const int w = getWidth(), h = getHeight();
    // At 200 by 100 this slider spans y 5 to 90 and the other x 15 to 195. The limits keep the
    // lengths from going negative while the pad has no size yet.
    ySlider->setBounds (5, 5, 10, juce::jmax (0, h - 15));
    xSlider->setBounds (15, h - 15, juce::jmax (0, w - 20), 10);
}

void XY::paint (juce::Graphics& g)
{
    auto* xp = xParam.get();
    auto* yp = yParam.get();

    if (xp == nullptr || yp == nullptr || xp->getParam() == nullptr || yp->getParam() == nullptr)
        return;

    const float w = (float) getWidth(), h = (float) getHeight();
    const float X = xp->getValue(), Y = yp->getValue();
    // M is P mirrored through the centre: X 0.25 and Y 0.75 at 200 by 100 give P (50, 25) and M
    // (150, 75).
    const juce::Point<float> P (X * w, (1.0f - Y) * h), M ((1.0f - X) * w, Y * h);

    const auto text = findColour (StyleSheet::textColorId);
    // The blend is 0 at the middle of the X range and 1 at either end, so X 0.25 and X 0.75 give
    // the same colour.
    const auto c = text.withRotatedHue (-0.05f).interpolatedWith (text.withRotatedHue (0.1f), std::abs (X - 0.5f) * 2.0f);

    // In a radial gradient the second point sets the radius, so the glow's reach changes with the
    // distance from P to that fixed point. It is brightest a tenth of the way out.
    juce::ColourGradient glow (c.withAlpha (0.2f), P, c.withAlpha (0.0f), { 2.0f * w / 3.0f, h / 3.0f }, true);
    glow.addColour (0.1, c.withAlpha (0.5f));
    g.setGradientFill (glow);
    g.fillAll();

    juce::ColourGradient rim (c.withAlpha (0.3f), M, c.withAlpha (0.1f), { w / 2.0f, h / 2.0f }, true);
    rim.addColour (0.1, c.withAlpha (0.6f));
    g.setGradientFill (rim);
    g.drawRect (juce::Rectangle<float> (2.0f, 2.0f, w - 4.0f, h - 4.0f), 3.0f);

    juce::ColourGradient mirror (c.withAlpha (0.1f), M, c.withAlpha (0.0f), { w / 3.0f, 2.0f * h / 3.0f }, true);
    // Already clear at a fifth of the radius, so the mirrored glow stays a small spot around M.
    mirror.addColour (0.2, c.withAlpha (0.0f));
    g.setGradientFill (mirror);
    g.fillAll();

    g.setColour (findColour (StyleSheet::accentColorId));
    g.drawEllipse (juce::Rectangle<float> (10.0f, 10.0f).withCentre (P), 1.0f);

    g.setColour (findColour (StyleSheet::edgeColorId));
    g.drawRect (getLocalBounds(), 1);
}
