/*
 * Draws the live wave curve and keeps the picture, the shape box and the generator in step. On a
 * frame, changedSinceLastFrame() computes the curve and stores it when something differs; the next
 * refreshGraph() draws that stored curve into an image, while other refreshes compute a new one.
 * paintAsGraph() does the scaling, shading and stroking and hands back its transform, so that the
 * caller can draw on top. Change messages run both ways: the box's choice sets the generator's
 * shape, and a generator change updates the box and the picture.
 */
#include "modulation_ui/WaveGeneratorUI.h"

#include "core/MidiParam.h"
#include "ui/Style.h"

#include <cmath>
#include <utility>

namespace
{
constexpr int boxFadeInMs = 250, boxFadeOutMs = 1000;
constexpr float samplesPerPixel = 100.0f;
constexpr float waveFramesPerSecond = 30.0f;

/** The first sub-path of path, closed down to the zero line at both ends. */
juce::Path areaUnder (const juce::Path& path, float y0)
{
    const auto bounds = path.getBounds();
    juce::Path area;
    area.startNewSubPath (bounds.getX(), y0);
    bool started = false, ended = false;

    for (juce::Path::Iterator it (path); ! ended && it.next();)
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
                // A second sub-path ends the walk, which keeps the two range markers that
                // paintAsGraph() appends out of the filled area.
                ended = started;
                if (! ended)
                    area.lineTo (it.x1, it.y1);
                started = true;
                break;
            case juce::Path::Iterator::lineTo: area.lineTo (it.x1, it.y1); break;
            case juce::Path::Iterator::quadraticTo: area.quadraticTo (it.x1, it.y1, it.x2, it.y2); break;
            case juce::Path::Iterator::cubicTo: area.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3); break;
            case juce::Path::Iterator::closePath: break;
        }
    }

    area.lineTo (bounds.getRight(), y0);
    area.closeSubPath();
    return area;
}
} // namespace

juce::AffineTransform paintAsGraph (juce::Graphics& g, juce::Component& component, juce::Path path,
                                    float rangeStart, float rangeEnd, float zeroValue)
{
    const int w = component.getWidth(), h = component.getHeight();

    // A path without width could not be scaled to fit; refreshGraph() takes the identity to mean
    // that nothing was drawn.
    if (w < 20 || path.getBounds().getWidth() <= 0.0f)
        return {};

    const auto shade = component.findColour (StyleSheet::shadeColorId, true);
    g.setColour (shade);
    g.fillRect (0, 0, w, h);

    // Empty sub-paths: the fit always spans the whole value range.
    path.startNewSubPath (0.0f, rangeStart);
    path.startNewSubPath (0.0f, rangeEnd);

    // With a range of -1.2 to 1.2 and h = 100, 2.4 units fill 84 pixels, so one unit is 35 pixels
    // and zero lies at y = 50.
    const auto fit = path.getTransformToScaleToFit (4.0f, 8.0f, (float) w - 8.0f, (float) h - 16.0f, false,
                                                    juce::Justification::centred);
    path.applyTransform (fit);

    float zeroX = 0.0f, y0 = zeroValue;
    fit.transformPoint (zeroX, y0);
    y0 = juce::jlimit (0.0f, (float) h, y0);

    // The drawing's colour stands apart from the background whatever its brightness.
    const auto base = shade.withBrightness (std::fmod (shade.getBrightness() + 0.5f, 1.0f));
    const auto fillEnd = base.withAlpha (0.66f).withRotatedHue (0.1f);

    juce::ColourGradient fill (fillEnd, 0.0f, 0.0f, fillEnd, 0.0f, (float) h, false);
    // The stop is a fraction of the height: y0 = 50 of 100 puts full transparency at 0.5. The jmax
    // keeps a zero height from dividing by zero.
    fill.addColour (juce::jlimit (0.0, 1.0, (double) (y0 / (float) juce::jmax (1, h))), base.withAlpha (0.0f));
    g.setGradientFill (fill);
    g.fillPath (areaUnder (path, y0));

    juce::ColourGradient stroke (base, (float) w * 0.5f, (float) h * 0.5f,
                                 base.withRotatedHue (0.2f).withAlpha (0.2f), 0.0f, 0.0f, true);
    stroke.addColour (0.7, base.withAlpha (0.8f));
    g.setGradientFill (stroke);
    g.strokePath (path, juce::PathStrokeType (1.5f));

    return fit;
}

//==============================================================================
WaveGeneratorGraph::WaveGeneratorGraph (std::shared_ptr<WaveGenerator> g)
    : XY_Graph (nullptr, -1, -1)
{
    // Added without being made visible; mouseEnter() fades it in.
    addChildComponent (shapeBox);
    shapeBox.addChangeListener (this);
    setWaveGenerator (std::move (g));
    refreshUI();
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    // The wave scrolls by 100 samples a pixel; 30 pictures a second is what a 60 Hz display gives a
    // 40-a-second pace anyway (every other frame), and the picture is the costliest of an open tile.
    canvas.maxFrameRate = waveFramesPerSecond;
}

WaveGeneratorGraph::~WaveGeneratorGraph()
{
    boxAnimator.cancelAllAnimations (false);
    shapeBox.removeChangeListener (this);

    // The generator is shared and may outlive this graph, so its listener entry has to go too.
    if (generator != nullptr)
        generator->removeChangeListener (this);
}

void WaveGeneratorGraph::setWaveGenerator (std::shared_ptr<WaveGenerator> g)
{
    // Leave the old generator first, or its messages would still arrive here after the swap.
    if (generator != nullptr)
        generator->removeChangeListener (this);

    generator = std::move (g);

    if (generator != nullptr)
    {
        generator->addChangeListener (this);
        refreshUI();
        shapeBox.matchWaveGen (generator.get());
    }
}

void WaveGeneratorGraph::refreshUI()
{
    if (generator == nullptr)
        return;

    // The box's choice index is the shape's number (ids are the number + 1, once its icons exist).
    const int type = (int) generator->getWaveType();

    if (shapeBox.selectedIndex == type)
        return;

    // The choice is set before the message goes out: when that reaches changeListenerCallback(),
    // the box already equals the generator's shape, so setWaveType() is not called.
    shapeBox.selectedIndex = type;
    if (shapeBox.onChange)
        shapeBox.onChange();
    shapeBox.sendChangeMessage();
    shapeBox.repaint();
}

float WaveGeneratorGraph::angleForPoint (int i, int n, float phase, float advance) noexcept
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
    // With n = 3, advance = 0.01 and phase = 1 the span is 3, so the angles are -0.5, 1 and 2.5;
    // the first wraps to about 5.78.
    const float span = (float) n * samplesPerPixel * advance;
    const float start = phase - span * 0.5f;
    const float angle = start + (n > 1 ? span * (float) i / (float) (n - 1) : 0.0f);
    auto wrapped = std::fmod (angle, twoPi);

    // fmod keeps the sign of its first argument, so a negative angle needs one turn added.
    if (wrapped < 0.0f)
        wrapped += twoPi;

    return std::isfinite (wrapped) ? wrapped : 0.0f;
}

void WaveGeneratorGraph::computeCurve (std::vector<float>& values) const
{
    if (generator == nullptr)
        return;

    const int n = (int) values.size();
    // Read once, so that all points of a curve share one phase even if the audio thread moves it
    // meanwhile.
    const float phase = generator->displayPhase.load (std::memory_order_relaxed);
    const float advance = generator->getDisplayAdvance();
    auto* amp = getYParam();
    const float depth = amp != nullptr ? juce::jlimit (0.0f, 1.0f, amp->getValue()) : 1.0f;

    // Negated: positive values point up on screen.
    for (int i = 0; i < n; ++i)
        values[(size_t) i] = -generator->getValueAt (angleForPoint (i, n, phase, advance), 1.0f) * depth;
}

std::vector<float> WaveGeneratorGraph::curveValues() const
{
    if (generator == nullptr)
        return {};

    std::vector<float> values (points.size());
    computeCurve (values);
    return values;
}

bool WaveGeneratorGraph::changedSinceLastFrame()
{
    auto curve = curveValues();
    const auto markers = getMarkers();
    const auto sameMarkers = [] (const Markers& a, const Markers& b)
    {
        return a.shown == b.shown && a.modulated == b.modulated && a.joined == b.joined && a.position == b.position
            && a.modulatedPosition == b.modulatedPosition && a.colour == b.colour && a.modulationColour == b.modulationColour;
    };

    if (curve == frameCurve && sameMarkers (markers, frameMarkers))
        return false;

    frameCurve = std::move (curve);
    frameMarkers = markers;
    // Makes the next refreshGraph() draw this very curve, so that the following comparison is made
    // against what that refresh drew.
    paintFrameCurve = true;
    return true;
}

void WaveGeneratorGraph::refreshGraph()
{
    refreshColors();

    if (generator == nullptr || points.size() < 2 || ! graphImages[0].isValid())
        return;

    // The exchange stands first so that the flag is used up even when a resize since the frame
    // makes the sizes differ and a new curve is computed.
    if (std::exchange (paintFrameCurve, false) && frameCurve.size() == points.size())
        points = frameCurve;
    else
        computeCurve (points);

    juce::Path path;
    path.preallocateSpace ((int) points.size() * 3 + 8);

    for (size_t i = 0; i < points.size(); ++i)
    {
        if (i == 0)
            path.startNewSubPath (0.0f, points[i]);
        else
            path.lineTo ((float) i, points[i]);
    }

    juce::Graphics g (graphImages[0]);
    const auto fit = paintAsGraph (g, *this, path, -1.2f, 1.2f);

    // Without a fit there is no scale by which to place the second stroke.
    if (fit.isIdentity())
        return;

    // Brightest at the current phase in the middle, fading towards both edges.
    const float w = (float) getWidth();
    juce::ColourGradient line (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, w, 0.0f, false);
    line.addColour (0.5, findColour (StyleSheet::accentColorId, true));
    // A stop just past the middle makes a hard edge: the accent colour fades in up to the current
    // phase, and black fades out after it.
    line.addColour (0.501, juce::Colours::black.withAlpha (0.75f));
    // paintAsGraph() scaled its own copy; this path is still in point units.
    path.applyTransform (fit);
    g.setGradientFill (line);
    g.strokePath (path, juce::PathStrokeType (1.75f));
}

void WaveGeneratorGraph::mouseEnter (const juce::MouseEvent&)
{
    boxAnimator.fadeIn (&shapeBox, boxFadeInMs);
}

void WaveGeneratorGraph::mouseExit (const juce::MouseEvent&)
{
    // Moving onto the box itself leaves the graph but not its area.
    if (! isMouseOver (true))
        boxAnimator.fadeOut (&shapeBox, boxFadeOutMs);
}

void WaveGeneratorGraph::resized()
{
    const int w = getWidth(), h = getHeight();

    if (w <= 10 || h <= 10)
        return;

    XY_Graph::resized();
    // One point per pixel of width; the zeros stand until refreshGraph() fills in a curve.
    points.assign ((size_t) w, 0.0f);
    shapeBox.setBounds (w - 32, 2, 30, 17);
}

void WaveGeneratorGraph::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Set while a generator change is being applied, so a callback raised during that work is
    // dropped instead of starting it again.
    if (synchronising)
        return;

    if (source == &shapeBox)
    {
        if (generator != nullptr && shapeBox.selectedIndex >= 0 && shapeBox.selectedIndex != (int) generator->getWaveType())
            generator->setWaveType (shapeBox.selectedIndex);
        return;
    }

    if (generator == nullptr)
        return;

    synchronising = true;
    refreshUI();
    shapeBox.matchWaveGen (generator.get());
    refreshGraph();
    repaint();
    synchronising = false;
}
