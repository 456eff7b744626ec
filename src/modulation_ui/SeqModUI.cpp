/*
 * Puts a step sequencer on screen: a graph on which the pattern is drawn by hand, sliders for the
 * sequencer's parameters below it, and a clear button over the graph's corner. A mouse stroke on
 * the graph becomes a position and a value that go straight into the modulator, and painting
 * copies the pattern back out of it, so the graph shows what the sequencer holds. Between paints,
 * repaintFrame compares the modulator's state with what it saw last time and invalidates the whole
 * graph or just the dot. The stroke must be closed by a mouse release or by the graph's
 * destruction, because the modulator stays in its gesturing state until then.
 */
#include "modulation_ui/SeqModUI.h"

#include "modulation_ui/WaveGeneratorUI.h"
#include "ui/Style.h"
#include "ui/VisibleInWindow.h"

#include <cmath>

namespace
{
constexpr float seqDotSize = 4.0f;
constexpr int clearButtonSide = 17;

constexpr const char* seqSliderTips[SeqModUI::numSliders] {
    "Sequence Length: Adjust the number of bars or beats.",
    "Divisions: Adjust the number of steps per beat.",
    "Slope Shape: Choose the curve shape between steps.",
    "Slope Amount: Adjust the intensity of the slope curves.",
    "Slope Anchor: Adjust the timing of the slope inflection point.",
    "Shape Control: Modulate the step sequence shape.",
    "Sync: Lock the sequence to host tempo.",
    "Range: Adjust the vertical range of the sequence.",
};

// The order is shared with seqSliderTips and the constructor's params array, which are indexed by
// plain number, while layoutFor uses these names. A new slider has to go in at the same place in
// all three.
enum SeqSlider { lenSlider, stepsSlider, shapeSlider, amtSlider, destSlider, skewSlider, syncSlider, rangeSlider };
} // namespace

//==============================================================================
SeqModUI::ModGraph::ModGraph (SeqMod& mod) : modulator (mod)
{
    setOpaque (false);
    setComponentEffect (&edgeFade);
    // Gives the first paint a pattern to draw even if its own copy attempt fails.
    modulator.tryCopyPattern (shownPattern);
}

SeqModUI::ModGraph::~ModGraph()
{
    // Going away in the middle of a stroke (the editor closed under a held button) ends it, or the
    // sequencer would go on filling from this stroke's last step.
    if (stroking)
        modulator.setGesturing (false);
}

// Maps a point in a w by h graph to a pattern position from 0 and a value from -1 at the bottom to
// 1 at the top. With h = 100, y = 25 gives 0.75 * 2 - 1 = 0.5. Points dragged outside are clamped
// to the edges, and a zero size yields fraction 0 instead of a division by zero.
std::pair<float, float> SeqModUI::ModGraph::positionAndValueAt (juce::Point<float> point, float w, float h) noexcept
{
    const auto fraction = [] (float offset, float size) { return size > 0.0f ? juce::jlimit (0.0f, 1.0f, offset / size) : 0.0f; };

    // The pattern loops, so position 1 is the first step again: the right edge stops in the middle of
    // the last cell, which belongs to the last step whatever the step count.
    constexpr float lastPosition = 1.0f - 0.5f / (float) SeqMod::numCells;
    return { juce::jmin (fraction (point.x, w), lastPosition), fraction (h - point.y, h) * 2.0f - 1.0f };
}

// Gesturing matters only while recording; otherwise the dot is orange whatever the mouse does.
juce::Colour SeqModUI::ModGraph::dotColour (bool recording, bool gesturing) noexcept
{
    if (! recording)
        return juce::Colours::orange.withAlpha (0.55f);

    return gesturing ? juce::Colours::red.withAlpha (0.75f) : juce::Colours::orangered.withAlpha (0.66f);
}

// Top-left corner of the dot, inset so that it stays inside the graph at the extremes. For w =
// 208, h = 116, p = 0.5 and v = 0 it is (102, 56), which centres the 4 pixel dot at (104, 58).
juce::Point<float> SeqModUI::ModGraph::dotCorner (float p, float v, float w, float h) noexcept
{
    return { p * (w - 8.0f) + 4.0f - 2.0f, (h - 16.0f) * (0.5f - 0.5f * v) + 8.0f - 2.0f };
}

void SeqModUI::ModGraph::writeAt (juce::Point<float> point)
{
    const auto [position, value] = positionAndValueAt (point, (float) getWidth(), (float) getHeight());
    // Remembers that this graph opened the gesture, so the destructor ends only a stroke of its
    // own.
    stroking = true;
    modulator.setGesturing (true);
    modulator.setAutomationData (position, value);
    repaint();
}

// Does the same as a press but takes the pointer's current position, for callers without a mouse
// event. It opens a stroke too, so a release must follow.
void SeqModUI::ModGraph::updateAutoFromMouse()
{
    writeAt (getMouseXYRelative().toFloat());
}

void SeqModUI::ModGraph::mouseDown (const juce::MouseEvent& e) { writeAt (e.position); }
void SeqModUI::ModGraph::mouseDrag (const juce::MouseEvent& e) { writeAt (e.position); }
void SeqModUI::ModGraph::mouseUp (const juce::MouseEvent&)
{
    stroking = false;
    modulator.setGesturing (false);
}

bool SeqModUI::ModGraph::showsDot() const
{
    return modulator.isEnabled() && modulator.getType() != AutoMod::blankMod;
}

// Packs all that affects the dot's look into one number to compare between frames: 0 when hidden,
// otherwise 1, plus 2 for recording and 4 for gesturing, so 7 means both.
int SeqModUI::ModGraph::dotState() const
{
    return showsDot() ? 1 + (modulator.isRecording() ? 2 : 0) + (modulator.isGesturing() ? 4 : 0) : 0;
}

bool SeqModUI::ModGraph::showsStepBars() const
{
    return showsDot() && (pointerShown.has_value() || isMouseOver (true));
}

juce::Rectangle<int> SeqModUI::ModGraph::dotArea (float p, const std::array<float, SeqMod::numCells>& pattern) const
{
    const auto corner = dotCorner (p, SeqMod::valueInPattern (pattern, p), (float) getWidth(), (float) getHeight());
    // The outline's half width and antialiasing reach a pixel past the dot on each side.
    return juce::Rectangle<float> (corner.x, corner.y, seqDotSize, seqDotSize).expanded (1.5f).getSmallestIntegerContainer();
}

void SeqModUI::ModGraph::repaintFrame()
{
    if (! isVisibleInWindow (*this))
        return;

    bool whole = false;

    // The comparison runs only after a successful copy, since the local array is uninitialised
    // until then. A failed copy keeps the previous frame's pattern.
    if (std::array<float, SeqMod::numCells> pattern; modulator.tryCopyPattern (pattern) && pattern != framePattern)
    {
        framePattern = pattern;
        whole = true;
    }

    // The step bars follow the pointer; the dot's colour and presence change the whole picture.
    const int state = dotState();
    const bool bars = showsStepBars();
    // Last frame's bars count as well, so one more full repaint wipes them after the pointer
    // leaves.
    whole = whole || state != frameDotState || bars || frameStepBars;
    frameDotState = state;
    frameStepBars = bars;

    const auto oldDot = frameDot;
    framePosition = modulator.getCurrentPercentage();
    frameDot = showsDot() ? dotArea (*framePosition, framePattern) : juce::Rectangle<int>();

    if (whole)
        repaint();
    else if (frameDot != oldDot)
    {
        // The old area is erased and the new one drawn; the rest of the graph stays untouched.
        repaint (oldDot);
        repaint (frameDot);
    }
}

void SeqModUI::ModGraph::paint (juce::Graphics& g)
{
    refreshColors();
    modulator.tryCopyPattern (shownPattern);

    const int wi = getWidth();
    const float w = (float) wi, h = (float) getHeight();
    const auto valueAt = [this] (float position) { return SeqMod::valueInPattern (shownPattern, position); };

    juce::Path path;
    // Values are negated because y grows downwards, which puts high values at the top.
    path.startNewSubPath (0.0f, -valueAt (0.0f));

    for (int i = 2; i < wi; i += 2)
        path.lineTo ((float) i, -valueAt ((float) i / w));

    paintAsGraph (g, *this, path, -1.0f, 1.0f);

    if (showsDot())
    {
        // Using the position repaintFrame stored keeps the dot inside the area it invalidated; the
        // live position serves only before the first frame.
        const float p = framePosition.value_or (modulator.getCurrentPercentage());
        const auto colour = dotColour (modulator.isRecording(), modulator.isGesturing());
        const auto corner = dotCorner (p, valueAt (p), w, h);
        const juce::Rectangle<float> dot (corner.x, corner.y, seqDotSize, seqDotSize);
        g.setColour (colour);
        g.fillEllipse (dot);
        g.setColour (colour.withAlpha (1.0f));
        g.drawEllipse (dot, 1.0f);

        const auto pointer = pointerShown ? pointerShown
                                          : (isMouseOver (true) ? std::optional<juce::Point<int>> (getMouseXYRelative()) : std::nullopt);
        const float n = modulator.steps.getParamValue();

        // An infinite step count would keep the loop below from ending, and zero would divide by
        // zero.
        if (pointer && n > 0.0f && std::isfinite (n))
        {
            const float stepWidth = w / n;

            // A fractional count gets a bar for its remainder: n = 2.5 in a width of 200 gives
            // bars at 0, 80 and 160, the last running past the edge.
            for (int k = 0; (float) k < n; ++k)
            {
                const float x = (float) k / n * w;
                const float y = h * (0.5f - 0.5f * valueAt ((float) k / n));
                const bool under = (float) pointer->x >= x && (float) pointer->x < x + stepWidth;
                g.setColour (juce::Colours::white.withAlpha (under ? 0.3f : 0.15f));
                g.fillRect (juce::Rectangle<float> (x, y, stepWidth, h - y));
            }
        }
    }

    paintShine (g, this);
}

//==============================================================================
SeqModUI::Layout SeqModUI::layoutFor (int wi, int hi) noexcept
{
    Layout l;
    const float w = (float) wi, h = (float) hi;
    l.graph = { 0, 0, wi, (int) (0.6f * h) };

    // Three full columns plus half a column for Sync and Range. At 350 x 200, b is 100, the graph
    // is 120 high, c is 124 and q is 38, so Range ends exactly at 200.
    const float b = w / 3.5f;

    // Below a width of 35 only the graph is laid out; controlsShown stays false and the other
    // rectangles are empty.
    if (b < 10.0f)
        return l;

    l.controlsShown = true;
    const float c = (float) l.graph.getBottom() + 4.0f;
    const float lower = h - c - 15.0f;
    const auto box = [] (float x, float y, float bw, float bh)
    {
        return juce::Rectangle<int> ((int) x, (int) y, (int) juce::jmax (0.0f, bw), (int) juce::jmax (0.0f, bh));
    };

    l.sliders[lenSlider] = box (0.0f, c, b, 15.0f);
    l.sliders[stepsSlider] = box (0.0f, c + 15.0f, b, lower);
    l.sliders[destSlider] = box (b, c, b, 15.0f);
    l.sliders[amtSlider] = box (b, c + 15.0f, b, lower);
    l.sliders[shapeSlider] = box (2.0f * b, c, b, 15.0f);
    l.sliders[skewSlider] = box (2.0f * b, c + 15.0f, b, lower);

    // Half a column wide, but no taller than lets "Range" fit under "Sync" above the editor's bottom.
    const float q = juce::jmin (0.5f * b - 2.0f, (h - c) * 0.5f);
    l.sliders[syncSlider] = box (3.0f * b + 2.0f, c, q, q);
    l.sliders[rangeSlider] = box (3.0f * b + 2.0f, c + q, q, q);

    // The graph's top-right corner: the column arithmetic leaves the button no room below.
    l.clear = { wi - clearButtonSide - 2, 2, clearButtonSide, clearButtonSide };
    return l;
}

// mod must not be null, as it is dereferenced at once.
SeqModUI::SeqModUI (SeqMod* mod)
    : AutoModUI (*mod), modulator (mod), graph (*mod)
{
    MidiParam* params[numSliders] { &mod->len, &mod->steps, &mod->shape, &mod->amt, &mod->dest, &mod->skewParam,
                                    &mod->sync, &mod->range };

    addAndMakeVisible (graph);

    for (int i = 0; i < numSliders; ++i)
    {
        auto& slider = sliders[(size_t) i];
        slider = std::make_unique<ML_Slider> (params[i]);
        slider->setTooltip (seqSliderTips[i]);
        addAndMakeVisible (*slider);
    }

    // Without a name of its own the caption shows the parameter's.
    sliders[syncSlider]->setName ({});
    sliders[rangeSlider]->setName ({});

    clearButton.setTooltip ("Clear Automation: Reset all sequence steps to zero.");
    clearButton.onClick = [this] { modulator->clearAutomation (0.0f); };
    // Added after the graph, so it lies in front of the corner it overlaps.
    addAndMakeVisible (clearButton);

    // Listening to nested children too brings presses on the graph and sliders to mouseDown below,
    // where each one resets the modulator's recorded flag.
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
    const auto l = layoutFor (getWidth(), getHeight());
    graph.setBounds (l.graph);

    if (! l.controlsShown)
        return;

    for (size_t i = 0; i < sliders.size(); ++i)
        sliders[i]->setBounds (l.sliders[i]);

    clearButton.setBounds (l.clear);
}
