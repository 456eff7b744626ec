// The compressor's two graphs, the transfer curve and the history, and the rules they share.

#include "panels/CompressorUI.h"

#include "core/MySharedData.h"
#include "engine/Compressor.h"
#include "ui/Contrast.h"
#include "ui/Style.h"

#include <cmath>

//==============================================================================
namespace CompressorRules
{
// Proportion 0 is 0 dB and 1 is the floor; a skew above 1 gives the loud end more room. With a
// floor of -60 and a skew of 2, a proportion of 0.5 gives -15 dB. A value that is not a number
// counts as 0, so it gives 0 dB.
float dBForProp (float t, float floorDb, float skew) noexcept
{
    t = juce::jlimit (0.0f, 1.0f, std::isnan (t) ? 0.0f : t);
    return skew == 1.0f ? floorDb * t : floorDb * std::pow (t, skew);
}

// The inverse of dBForProp: -15 dB over a floor of -60 is 0.25, and its square root for a skew of
// 2 is 0.5. The floor must be negative, since it is both the lower limit and the divisor. A level
// that is not a number lands on the floor.
float propForDb (float dB, float floorDb, float skew) noexcept
{
    dB = juce::jlimit (floorDb, 0.0f, std::isnan (dB) ? floorDb : dB);
    const float t = dB / floorDb;
    return skew == 1.0f ? t : std::pow (t, 1.0f / skew);
}

// Silence, negative values and values that are not numbers fail the comparison and give -100 dB,
// so the logarithm sees positive input alone. There is no upper limit: an amplitude of 2 gives
// about +6 dB.
float levelToDb (float amplitude) noexcept
{
    return amplitude > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (amplitude)) : -100.0f;
}

// The product is truncated, so the last mark is reached at a full proportion of 1. The limits keep
// the result usable as an array index whatever finite proportion comes in.
int peakIndex (float proportion) noexcept
{
    return juce::jlimit (0, numPeakMarks - 1, (int) ((float) (numPeakMarks - 1) * proportion));
}

// Later dots in a batch are slightly stronger, from 0.297 for the first to 0.33 for the last. A
// batch of one counts as the last, which also avoids dividing by zero.
float dotAlpha (int i, int n) noexcept
{
    const float position = n > 1 ? (float) i / (float) (n - 1) : 1.0f;
    return 0.33f * (0.9f + 0.1f * position);
}

// The hue turns by 0.03 for each 40 pixels between the dot and the threshold line, on either side:
// 80 pixels give 0.06.
float dotHueTurn (float yOut, float thresholdY) noexcept
{
    return 0.03f * std::abs (yOut - thresholdY) / 40.0f;
}

// The remainder keeps the sign of i in C++, so a negative one is moved up by n: -1 in a ring of
// 400 becomes 399. An empty ring gives 0 instead of dividing by zero.
int ringIndex (int i, int n) noexcept
{
    if (n <= 0)
        return 0;

    const int k = i % n;
    return k < 0 ? k + n : k;
}

// Levels fill the area from 10 pixels below the separator to 4 above the bottom, the loud end
// stretched. With a separator of 0.33 and a height of 300 that is 109 to 296, and -7.5 dB, an
// eighth of the range, lands a quarter of the way down at 155.75. Levels above 0 dB stay at the
// top.
float historyLevelY (float dB, float separator, float height) noexcept
{
    const float top = separator * height + 10.0f;
    const float t = juce::jlimit (0.0f, 1.0f, dB / -60.0f);
    return top + (height - top - 4.0f) * std::pow (t, 2.0f / 3.0f);
}

float historyDbForY (float y, float separator, float height) noexcept
{
    const float top = separator * height + 10.0f;
    const float span = height - top - 4.0f;

    // A very low graph leaves no room below the separator; the limits below would cross and the
    // division would fail.
    if (span <= 0.0f)
        return 0.0f;

    const float t = (juce::jlimit (top, height - 4.0f, y) - top) / span;
    return -60.0f * std::pow (t, 1.5f);
}

// The gain band reaches one and a half times the threshold, -30 dB for a threshold of -20. It is
// at least 3 dB deep, so historyGainY can divide by it even at a threshold of 0.
float gainBandFloor (float thresholdDb) noexcept
{
    return juce::jmin (1.5f * thresholdDb, -3.0f);
}

// Unity gain sits at 4 pixels and the band's floor 16 above the separator. With a threshold of
// -20, a separator of 0.33 and a height of 300, -3.75 dB is an eighth of the band and lands at 4 +
// 79 * 0.25 = 23.75. Positive gains and values that are not numbers are drawn as no reduction.
float historyGainY (float gainDb, float thresholdDb, float separator, float height) noexcept
{
    const float floorGain = gainBandFloor (thresholdDb);
    const float t = juce::jlimit (floorGain, 0.0f, std::isnan (gainDb) ? 0.0f : gainDb) / floorGain;
    const float y = 4.0f + (separator * height - 20.0f) * std::pow (t, 2.0f / 3.0f);
    // In a low graph the band's height can come out negative, so the result is held between the
    // top edge and the separator.
    return juce::jlimit (0.0f, juce::jmax (0.0f, separator * height), y);
}

// The threshold is negative or 0, hence the minus sign: -20 gives a scale of 30 dB, 0 gives the
// smallest of 6, and -60 is held at 60.
float gainGridMax (float thresholdDb) noexcept
{
    return juce::jlimit (6.0f, 60.0f, -1.5f * thresholdDb);
}

// Neither part can be squeezed away: dragging to 250 in a height of 300 would be 0.83 and is held
// at 0.7. A graph without height gets 0.33.
float separatorFor (float y, float height) noexcept
{
    return height > 0.0f ? juce::jlimit (0.1f, 0.7f, y / height) : 0.33f;
}

// Moving right or up raises the rate by 200 a pixel; y grows downwards, so its distance is
// subtracted. From 100, 3 pixels right and 2 up give 1100.
float zoomRate (float startRate, float dx, float dy) noexcept
{
    return juce::jlimit (20.0f, 2000.0f, startRate + 200.0f * dx - 200.0f * dy);
}

// Turns a linear gain into the filled part of a bar that covers 24 dB: unity gives 0, a gain of
// 0.5, about -6 dB, gives 0.25, and anything from -24 dB down gives 1.
float limiterReduction (float gain) noexcept
{
    const float r = (gain > 0.0f ? juce::jmax (-100.0f, 20.0f * std::log10 (gain)) : -100.0f) + 24.0f;
    return juce::jlimit (0.0f, 1.0f, 1.0f - r / 24.0f);
}

// Leaves at least 4 pixels of the slider uncovered: in a height of 100, 0.25 gives 25 and 1 gives
// 96. A slider lower than 4 pixels gets no bar.
int limiterBarHeight (int sliderHeight, float v) noexcept
{
    return juce::jmin (juce::jmax (sliderHeight - 4, 0), (int) ((float) sliderHeight * v));
}

// Computed in double and narrowed at the end: 10 ms at 48000 Hz is 480 samples.
float msToSamples (float ms, double sampleRate) noexcept
{
    return (float) ((double) ms * sampleRate / 1000.0);
}
} // namespace CompressorRules

//==============================================================================
namespace
{
// Width, in the trail image's pixels, of the peak strips along its left and right edges.
constexpr int curveStripWidth = 4;
constexpr float topStripLift = 0.15f;
const juce::Colour infoBlue { 0xff2a5f86 }; // the strip under the zoom and info buttons, over the graph

MidiParam* compressorParam (CompressorProcessor* p, CompressorProcessor::ParamIndex index)
{
    return p != nullptr ? &p->getParam (index) : nullptr;
}

// A missing processor or a threshold that is not finite reads as 0 dB, so the drawing code can use
// the result without testing it.
float thresholdDbOf (CompressorProcessor* p)
{
    auto* param = compressorParam (p, CompressorProcessor::thresholdIndex);
    const float t = param != nullptr ? param->getParamValue() : 0.0f;
    return std::isfinite (t) ? t : 0.0f;
}
} // namespace

//==============================================================================
TransferCurve::TransferCurve (CompressorProcessor* processorToShow) : processor (processorToShow), displayUse (processorToShow)
{
    // The rings get their full length here, because paint reads them by index without a bounds
    // check.
    inLevels.insertMultiple (0, 0.0f, CompressorRules::transferRingSize);
    outLevels.insertMultiple (0, 0.0f, CompressorRules::transferRingSize);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

TransferCurve::~TransferCurve() = default;

// Proportions run from loud to quiet, so x is mirrored: 0 dB lies at the right edge and the floor
// at the left. On the y axis 0 dB is at the top and nothing is mirrored. The width and height used
// as divisors are at least 1.
float TransferCurve::get_dB_for_X (float x) const noexcept { return get_dB_for_prop (1.0f - x / (float) juce::jmax (1, getWidth())); }
float TransferCurve::get_X_for_db (float dB) const noexcept { return (float) getWidth() * (1.0f - get_prop_for_db (dB)); }
float TransferCurve::get_dB_for_Y (float y) const noexcept { return get_dB_for_prop (y / (float) juce::jmax (1, getHeight())); }
float TransferCurve::get_Y_for_db (float dB) const noexcept { return (float) getHeight() * get_prop_for_db (dB); }

// Both values are proportions of the component, x from the left and y from the top. They mean
// something once this returns true, after paint has read a first pair of levels.
bool TransferCurve::getMarker (float& xIn, float& yProportion) const noexcept
{
    xIn = markerX;
    yProportion = markerY;
    return hasMarker;
}

void TransferCurve::refreshCurve()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    curve.clear();
    // The first two points carry no line; they stretch the path's bounds over the whole component.
    // The third starts the visible curve at the bottom left.
    curve.startNewSubPath (0.0f, 0.0f);
    curve.startNewSubPath (w, h);
    curve.startNewSubPath (0.0f, h);

    if (processor == nullptr)
        return;

    for (int x = 0; x < getWidth(); ++x)
    {
        const float dBin = get_dB_for_prop (1.0f - (float) x / w);
        const float amplitude = dBin > -100.0f ? std::pow (10.0f, dBin * 0.05f) : 0.0f;
        // The result is in dB and is subtracted from the input level: an input of -10 with a
        // reduction of 4 is plotted at -14, and a negative reduction lifts the curve.
        float reduction = processor->getGainTargetFor (amplitude);

        if (! std::isfinite (reduction))
            reduction = 0.0f;

        curve.lineTo ((float) x, h * get_prop_for_db (dBin - reduction));
    }
}

void TransferCurve::resized()
{
    const int w = getWidth(), h = getHeight();

    if (w < 30 || h < 30)
        return;

    // Rescaled instead of replaced, so the trail stays in view while the component is resized.
    trailA = trailA.rescaled (w, h, juce::Graphics::mediumResamplingQuality);
    trailB = trailB.rescaled (w, h, juce::Graphics::mediumResamplingQuality);

    // Runs from the bottom up, so colour 0 belongs to the quietest mark. The two end colours and
    // those added between them make numPeakMarks + 1, the count paint tests before it touches
    // them.
    inStrip = juce::ColourGradient (juce::Colours::grey, 0.0f, (float) h, juce::Colours::grey, 0.0f, 0.0f, false);

    for (int k = 1; k < CompressorRules::numPeakMarks; ++k)
        inStrip.addColour ((double) k / (double) CompressorRules::numPeakMarks, juce::Colours::green);

    outStrip = inStrip;
}

// Each call also takes levels from the processor's queues and advances the trail by a step, so the
// speed of the fading follows the rate of repaints.
void TransferCurve::paint (juce::Graphics& g)
{
    refreshColors();
    // Rebuilt at every paint, so a changed threshold or ratio shows without a message from the
    // processor.
    refreshCurve();

    const float W = (float) getWidth(), H = (float) getHeight();

    if (W <= 0.0f || H <= 0.0f)
        return;

    const auto c5 = findColour (StyleSheet::accentColorId);
    const auto c20 = findColour (StyleSheet::edgeColorId);

    g.fillAll (findColour (StyleSheet::shadeColorId).withAlpha (0.66f));

    {
        // The half below the diagonal, where the output is lower than the input. The gradient runs
        // at right angles to that diagonal.
        juce::Path triangle;
        triangle.addTriangle (0.0f, H, W, 0.0f, W, H);
        g.setGradientFill (juce::ColourGradient (c20.withAlpha (0.15f), W / 2.0f, H / 2.0f, c20.withAlpha (0.0f),
                                                 W / 2.0f + 0.05f * H, H / 2.0f + 0.05f * W, false));
        g.fillPath (triangle);
    }

    // The trail: fade both halves, then shrink what was shown into the other, which takes this
    // frame's dots and is shown at the next one.
    auto& source = flip ? trailB : trailA;
    auto& target = flip ? trailA : trailB;
    const float iw = (float) target.getWidth(), ih = (float) target.getHeight();

    // A dot loses a tenth of its strength at each paint, and about a third is left after ten.
    source.multiplyAllAlphas (0.9f);
    target.multiplyAllAlphas (0.9f);
    target.clear (target.getBounds());

    juce::Graphics tg (target);
    tg.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // The pivot is at the middle, nine tenths of the way down, so older dots drift towards it.
    tg.drawImageTransformed (source, juce::AffineTransform::scale (0.995f, 0.995f, iw / 2.0f, 0.9f * ih));

    // Held in local pointers, so that counting and reading below use the same pair of queues.
    LockFreeQueue::Ptr levelQueue, outputQueue;

    if (processor != nullptr)
    {
        levelQueue = processor->transferLevel;
        outputQueue = processor->transferOutput;
    }

    int n = 0;

    if (levelQueue != nullptr && outputQueue != nullptr)
    {
        // Reading more than a ring holds would overwrite values of this same batch before they are
        // drawn.
        n = juce::jmin (levelQueue->getNumReady(), outputQueue->getNumReady(), CompressorRules::transferRingSize);
        // The same count from both, so that the rings stay paired.
        n = juce::jmin (levelQueue->readToArray (&inLevels, readPosition, n),
                        outputQueue->readToArray (&outLevels, readPosition, n));
    }

    const float threshY = H * get_prop_for_db (thresholdDbOf (processor));
    // Positions are worked out in the component's pixels, and these factors carry them into the
    // image, whose size can differ while the component is under 30 pixels.
    const float sx = iw / W, sy = ih / H;

    for (int i = 0; i < n; ++i)
    {
        const int k = (readPosition + i) % CompressorRules::transferRingSize;

        // The decay is applied for each pair of levels, not for each paint: after 100 further
        // pairs a mark has fallen to about 0.05.
        for (int p = 0; p < CompressorRules::numPeakMarks; ++p)
        {
            inPeaks[p] *= 0.97f;
            outPeaks[p] *= 0.97f;
        }

        const float dBin = CompressorRules::levelToDb (inLevels.getUnchecked (k));
        const float dBout = CompressorRules::levelToDb (outLevels.getUnchecked (k));
        const float xIn = 1.0f - get_prop_for_db (dBin);
        inPeaks[CompressorRules::peakIndex (xIn)] = 1.0f;
        outPeaks[CompressorRules::peakIndex (1.0f - get_prop_for_db (dBout))] = 1.0f;
        const float yOut = H * get_prop_for_db (dBout);

        tg.setColour (c5.withAlpha (CompressorRules::dotAlpha (i, n)).withRotatedHue (CompressorRules::dotHueTurn (yOut, threshY)));
        tg.fillEllipse (xIn * W * sx - 2.0f, yOut * sy - 2.0f, 4.0f, 4.0f);

        // Overwritten at each pair, so the marker ends at the newest one and stays there when no
        // levels arrive. Proportions keep it in place when the size changes.
        hasMarker = true;
        markerX = xIn;
        markerY = yOut / H;
    }

    // Holds once resized has built the strips; before that there are too few colours to set.
    if (inStrip.getNumColours() == CompressorRules::numPeakMarks + 1)
    {
        for (int j = 0; j <= CompressorRules::numPeakMarks; ++j)
        {
            // There is one colour more than there are marks: the last, at the top end, is kept
            // transparent.
            const bool inside = j < CompressorRules::numPeakMarks;
            const float pin = inside ? inPeaks[j] : 0.0f, pout = inside ? outPeaks[j] : 0.0f;
            inStrip.setColour (j, c5.withAlpha (pin).withRotatedHue (0.2f * pin));
            outStrip.setColour (j, c5.withAlpha (pout).withRotatedHue (0.2f * pout));
        }

        tg.setGradientFill (inStrip);
        tg.fillRect (0.0f, 0.0f, (float) curveStripWidth, ih);
        tg.setGradientFill (outStrip);
        tg.fillRect (iw - (float) curveStripWidth, 0.0f, (float) curveStripWidth, ih);
    }

    g.setColour (c20);
    g.strokePath (curve, juce::PathStrokeType (1.75f));

    // Moved on after the dots are drawn, since the loop above counts from the old position.
    readPosition = (readPosition + n) % CompressorRules::transferRingSize;

    g.drawImage (source, getLocalBounds().toFloat());
    flip = ! flip;

    if (hasMarker)
    {
        const float x = markerX * W, y = markerY * H;
        g.setColour (c5.withAlpha (0.5f).withRotatedHue (0.1f * markerX));
        g.fillEllipse (x - 3.5f, y - 3.5f, 7.0f, 7.0f);
        g.setColour (c5.withRotatedHue (0.12f * markerX));
        g.drawEllipse (x - 3.5f, y - 3.5f, 7.0f, 7.0f, 1.0f);
        // The line starts on the diagonal, where the output would equal the input, so its length
        // shows how far the compressor has moved this level.
        g.drawLine (x, (1.0f - markerX) * H, x, y, 2.0f);
    }

    g.setColour (c20.withAlpha (0.66f));
    g.drawLine (4.0f, threshY, W - 4.0f, threshY, 1.75f);
}

void TransferCurve::setFromPointer (juce::Point<float> p)
{
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());

    // Both values are proportions of the parameters' ranges: the top edge is the highest threshold
    // and the right edge the highest ratio. At a height of 200, y = 50 sets the threshold to 0.75.
    if (auto* threshold = compressorParam (processor, CompressorProcessor::thresholdIndex))
        threshold->updateValue (juce::jlimit (0.0f, 1.0f, 1.0f - p.y / h), true, 0.0);

    if (auto* ratio = compressorParam (processor, CompressorProcessor::ratioIndex))
        ratio->updateValue (juce::jlimit (0.0f, 1.0f, p.x / w), true, 0.0);
}

void TransferCurve::mouseDown (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;

    // Both gestures open before the first value is set, so the jump to the pointer belongs to
    // them. mouseUp must close both.
    processor->getParam (CompressorProcessor::thresholdIndex).startGesture();
    processor->getParam (CompressorProcessor::ratioIndex).startGesture();
    setFromPointer (e.position);
}

void TransferCurve::mouseDrag (const juce::MouseEvent& e)
{
    setFromPointer (e.position);
}

void TransferCurve::mouseUp (const juce::MouseEvent&)
{
    if (processor == nullptr)
        return;

    processor->getParam (CompressorProcessor::thresholdIndex).endGesture();
    processor->getParam (CompressorProcessor::ratioIndex).endGesture();
}

//==============================================================================
void CompHistGraph::ZoomButton::mouseDown (const juce::MouseEvent&)
{
    // The drag distances are measured from the press, so the rate at the press is the base; adding
    // them to the current rate would count the same movement again at each event.
    startRate = processor != nullptr ? processor->getHistoryRate() : 0.0f;
}

void CompHistGraph::ZoomButton::mouseDrag (const juce::MouseEvent& e)
{
    if (processor == nullptr)
        return;

    processor->setHistoryRate (CompressorRules::zoomRate (startRate, (float) e.getDistanceFromDragStartX(),
                                                          (float) e.getDistanceFromDragStartY()));
    repaint();
}

void CompHistGraph::ZoomButton::paint (juce::Graphics& g)
{
    const auto* icon = findIcon (Icon::magnifierPlus, *this);

    if (icon == nullptr || processor == nullptr)
        return;

    const float w = (float) getWidth();
    // Half the icon's side grows with the rate: in a button 22 wide a rate of 100 gives 5.5, an
    // icon of 11 pixels, and 2000 gives about 10.3.
    const float c = 0.25f * w + ((processor->getHistoryRate() - 100.0f) / 2000.0f) * 0.23f * w;
    const auto centre = getLocalBounds().toFloat().getCentre();
    icon->drawWithin (g, juce::Rectangle<float> (centre.x - c, centre.y - c, 2.0f * c, 2.0f * c),
                      juce::RectanglePlacement::stretchToFit, 1.0f);
}

//==============================================================================
CompHistGraph::CompHistGraph (CompressorProcessor* processorToShow)
    : processor (processorToShow), displayUse (processorToShow), zoom (processorToShow)
{
    // The rings hold one value for each column of the image, in dB; -60 is the bottom of the level
    // scale, so the history starts out as silence.
    inputHistory.insertMultiple (0, -60.0f, historyLength);
    outputHistory.insertMultiple (0, -60.0f, historyLength);
    gainHistory.insertMultiple (0, 1.0f, historyLength);

    infoButton.setClickingTogglesState (true);
    // A deep blue body: the "i" drawn light on it reads, where light blue left no ink that could.
    infoButton.setColour (juce::TextButton::buttonColourId, infoBlue);
    infoButton.setColour (juce::TextButton::buttonOnColourId, infoBlue);
    infoButton.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    infoButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    infoButton.setWantsKeyboardFocus (false);
    addAndMakeVisible (infoButton);
    addAndMakeVisible (zoom);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    if (processor != nullptr)
    {
        const auto settings = processor->getSettingsCopy();
        infoButton.setToggleState ((bool) settings.getProperty ("infoEnabled", true), juce::dontSendNotification);
        const float stored = (float) settings.getProperty ("graph_separator_prop", 0.33f);
        // A stored number may be anything, so it gets the same limits as a dragged separator. The
        // destructor writes both settings back.
        separator = std::isfinite (stored) ? juce::jlimit (0.1f, 0.7f, stored) : 0.33f;
    }
    else
    {
        infoButton.setToggleState (true, juce::dontSendNotification);
    }

    setOpaque (false);
    setComponentEffect (&edgeFade);
}

CompHistGraph::~CompHistGraph()
{
    // The component keeps a bare pointer to the effect, and the effect is a member that is
    // destroyed before the base class.
    setComponentEffect (nullptr);

    if (processor != nullptr)
    {
        processor->setSetting ("infoEnabled", infoButton.getToggleState());
        processor->setSetting ("graph_separator_prop", separator);
    }
}

float CompHistGraph::get_Y_for_dB (float dB) const noexcept
{
    return CompressorRules::historyLevelY (dB, separator, (float) getHeight());
}

float CompHistGraph::get_dB_for_Y (float y) const noexcept
{
    return CompressorRules::historyDbForY (y, separator, (float) getHeight());
}

float CompHistGraph::get_Y_for_GR (float gainDb) const
{
    return CompressorRules::historyGainY (gainDb, thresholdDbOf (processor), separator, (float) getHeight());
}

float CompHistGraph::getThresholdY() const
{
    return get_Y_for_dB (thresholdDbOf (processor));
}

bool CompHistGraph::mouseHeld() const
{
    return pressed;
}

// A press freezes the history so that it can be read. A host that reports no position counts as
// stopped.
bool CompHistGraph::isScrolling() const
{
    if (mouseHeld())
        return false;

    const auto position = sharedData->getPlayHead().getPosition();
    return position.hasValue() && position->getIsPlaying();
}

void CompHistGraph::resized()
{
    const int w = getWidth(), h = getHeight();

    if (w < 30 || h < 30)
        return;

    if (historyImage.getWidth() != w || historyImage.getHeight() != h)
        historyImage = historyImage.rescaled (w, h, juce::Graphics::mediumResamplingQuality);

    // The rings are as long as the graph is wide, so one value is one pixel column; a change of
    // height alone keeps the history.
    if (historyLength != w)
    {
        // A new length starts the rings over, so the read position is inside them.
        historyLength = w;
        inputHistory.resize (w);
        outputHistory.resize (w);
        gainHistory.resize (w);
        inputHistory.fill (-60.0f);
        outputHistory.fill (-60.0f);
        gainHistory.fill (0.0f);
        readPosition = 0;
    }

    // The heights of all the traces depend on the graph's height, so the picture is redrawn from
    // the rings even while stopped.
    needsRefresh = true;
    zoom.setBounds (w - 25, 3, 22, 22);
    infoButton.setBounds (w - 50, 4, 22, 22);
    repaint();
}

// Works in one of two ways: new values shift the picture left and are drawn into the columns set
// free, or, when needsRefresh is set, every column is redrawn from the rings. Called from paint,
// so the picture is current before it is shown.
void CompHistGraph::refreshGraph()
{
    const bool scrolling = isScrolling();

    if (! scrolling && ! needsRefresh)
        return;

    LockFreeQueue::Ptr inQueue, outQueue, gainQueue;

    if (processor != nullptr)
    {
        inQueue = processor->inputHistory;
        outQueue = processor->outputHistory;
        gainQueue = processor->gainReductionHistory;
    }

    const bool haveQueues = inQueue != nullptr && outQueue != nullptr && gainQueue != nullptr;

    // Three values or fewer are left to gather, which saves shifting the image for them; a pending
    // full redraw does not wait.
    if (! needsRefresh && (! haveQueues || inQueue->getNumReady() <= 3))
        return;

    int n = 0;

    if (scrolling && haveQueues)
    {
        // The same count from each, so that the three rings stay in step.
        n = juce::jmin (inQueue->getNumReady(), outQueue->getNumReady(), gainQueue->getNumReady());
        // More values than the ring is long would overwrite some of the same batch.
        n = juce::jmin (n, historyLength);
        n = juce::jmin (inQueue->readToArray (&inputHistory, readPosition, n),
                        outQueue->readToArray (&outputHistory, readPosition, n),
                        gainQueue->readToArray (&gainHistory, readPosition, n));
        // Afterwards the position points at the oldest value, and the one before it is the newest.
        readPosition = CompressorRules::ringIndex (readPosition + n, historyLength);
    }

    const int imageWidth = historyImage.getWidth();
    const int columns = needsRefresh ? imageWidth : juce::jmin (n, imageWidth);
    needsRefresh = false;

    if (columns <= 0)
        return;

    // With a width of 400 and 6 new values, columns 6 to 399 move to 0 to 393, and the last 6 are
    // cleared and drawn.
    if (columns < imageWidth)
        historyImage.moveImageSection (0, 0, columns, 0, imageWidth - columns, historyImage.getHeight());

    // The fills are partly transparent, so leftovers of the old picture would show through them.
    historyImage.clear ({ imageWidth - columns, 0, columns, historyImage.getHeight() });
    drawTraces (columns, n);
}

void CompHistGraph::drawTraces (int columns, int n)
{
    juce::ignoreUnused (n);
    const int imageWidth = historyImage.getWidth();
    const float H = (float) getHeight();
    const float threshold = thresholdDbOf (processor);

    juce::Path inPath, outPath, gainPath;
    // The column just left of the new ones. The traces start there at the heights the last call
    // ended on, so the pieces join without a gap; in a full redraw it is -1, outside the image.
    const float startX = (float) (imageWidth - columns - 1);
    inPath.startNewSubPath (startX, lastInputY);
    outPath.startNewSubPath (startX, lastOutputY);
    gainPath.startNewSubPath (startX, lastGainY);

    for (int c = 1; c <= columns; ++c)
    {
        // With a width of 400, a read position of 2 and 6 columns, x runs from 394 to 399 while
        // the ring index runs from 396 through 399, then 0 and 1.
        const float x = (float) (imageWidth - columns + c - 1);
        // The newest value sits in the rightmost column; a full redraw walks the whole ring oldest first.
        const int k = CompressorRules::ringIndex (readPosition - columns + c - 1, historyLength);
        lastInputY = CompressorRules::historyLevelY (inputHistory.getUnchecked (k), separator, H);
        lastOutputY = CompressorRules::historyLevelY (outputHistory.getUnchecked (k), separator, H);
        lastGainY = CompressorRules::historyGainY (gainHistory.getUnchecked (k), threshold, separator, H);
        inPath.lineTo (x, lastInputY);
        outPath.lineTo (x, lastOutputY);
        gainPath.lineTo (x, lastGainY);
    }

    // Closes a copy down to the image's bottom for filling; the open original is stroked, so no
    // outline runs down the sides or along the bottom.
    const auto closeDown = [&] (const juce::Path& p)
    {
        juce::Path closed (p);
        const auto box = p.getBounds();
        closed.lineTo (box.getRight(), (float) historyImage.getHeight());
        closed.lineTo (box.getX(), (float) historyImage.getHeight());
        closed.closeSubPath();
        return closed;
    };

    const auto inArea = closeDown (inPath), outArea = closeDown (outPath);

    const auto c01 = findColour (StyleSheet::panelColorId);
    const auto c20 = findColour (StyleSheet::edgeColorId);
    const auto c34 = findColour (StyleSheet::shadeColorId);
    const auto c05 = findColour (StyleSheet::accentColorId);
    // The threshold's height as a proportion. The limits keep the stops 0.03 to either side of it
    // inside 0..1 and in rising order.
    const float A = juce::jlimit (0.1f, 0.9f, getThresholdY() / juce::jmax (1.0f, H));

    const auto gradient = [&] (std::initializer_list<juce::Colour> colours)
    {
        juce::ColourGradient grad (juce::Colours::transparentBlack, 0.0f, 0.0f, juce::Colours::transparentBlack, 0.0f, H, false);
        grad.clearColours();
        // One position for each colour: the callers pass exactly five, and a sixth would read past
        // the end.
        const double positions[] = { 0.0, A - 0.03, A, A + 0.03, 1.0 };
        int i = 0;

        for (auto c : colours)
            grad.addColour (positions[i++], c);

        return grad;
    };

    juce::Graphics g (historyImage);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    const juce::PathStrokeType traceStroke (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt);

    const auto b = c01.withRotatedHue (-0.07f).withMultipliedSaturation (0.8f);
    g.setGradientFill (gradient ({ b.withMultipliedBrightness (0.4f), b.withMultipliedBrightness (0.3f),
                                   b.withMultipliedBrightness (0.1f), b.withMultipliedBrightness (0.0f), c34.withAlpha (0.0f) }));
    g.fillPath (inArea);
    g.setGradientFill (gradient ({ b.withMultipliedBrightness (0.5f), b.withMultipliedBrightness (0.9f),
                                   b.withMultipliedBrightness (1.2f), b, b.withMultipliedBrightness (0.0f) }));
    g.strokePath (inPath, traceStroke);

    const auto o = c20.withRotatedHue (0.02f).withAlpha (1.0f);
    const int mode = processor != nullptr ? processor->getMode() : 0;

    // The odd modes, which paintActivity treats as upward, get a pale, translucent output area, so
    // the input area drawn beneath it stays visible.
    if (mode == 1 || mode == 3)
    {
        const auto pale = o.interpolatedWith (juce::Colours::white, 0.75f);
        g.setGradientFill (gradient ({ pale.withAlpha (0.6f), pale.withMultipliedBrightness (1.1f).withAlpha (0.5f),
                                       pale.withMultipliedBrightness (0.9f).withAlpha (0.3f), c01.withAlpha (0.4f),
                                       c34.withAlpha (0.0f) }));
    }
    else
    {
        g.setGradientFill (gradient ({ o.withRotatedHue (-0.02f), o.withRotatedHue (-0.02f).withMultipliedBrightness (1.2f), o,
                                       o.withRotatedHue (0.07f).withMultipliedBrightness (0.33f).withAlpha (0.5f),
                                       c34.withAlpha (0.5f) }));
    }

    g.fillPath (outArea);
    g.setGradientFill (gradient ({ o.withBrightness (0.8f).withRotatedHue (0.07f), o.withBrightness (0.8f).withRotatedHue (0.03f),
                                   o.withBrightness (1.0f), o.withBrightness (0.5f).withRotatedHue (-0.1f), c34.withAlpha (0.0f) }));
    g.strokePath (outPath, traceStroke);

    g.setGradientFill (juce::ColourGradient (c05, 0.0f, 0.0f, c05.withRotatedHue (0.1f).withMultipliedLightness (1.5f), 0.0f,
                                             separator * H, false));
    g.strokePath (gainPath, juce::PathStrokeType (0.7f));
}

// Tints the level area by what the compressor would do at each height's level, using its gain rule
// and not the history, so the bands also show without sound.
void CompHistGraph::paintActivity (juce::Graphics& g)
{
    if (processor == nullptr)
        return;

    const float H = (float) getHeight(), sepH = separator * H;

    if (H - sepH <= 0.0f)
        return;

    const auto c05 = findColour (StyleSheet::accentColorId);
    const auto c34 = findColour (StyleSheet::shadeColorId);
    const float T = thresholdDbOf (processor);
    const bool upward = (processor->getMode() & 1) != 0;
    const auto target = [this] (float level)
    {
        const float r = processor->getGainTargetFor (level);
        return std::isfinite (r) ? r : 0.0f;
    };

    // Reference amounts for the fading below: the reduction at the threshold, and the one at the
    // far end of the active side, -60 dB for upward modes and 0 dB for the others. Neither is
    // under 1, so both can be divisors.
    const float rT = juce::jlimit (1.0f, 6.0f, std::abs (target (std::pow (10.0f, T / 20.0f))));
    const float rF = upward ? juce::jlimit (1.0f, 60.0f, std::abs (target (0.001f)))
                            : juce::jlimit (1.0f, 60.0f, std::abs (target (1.0f)));

    juce::ColourGradient grad (c34.withAlpha (0.0f), 0.0f, sepH, c34.withAlpha (0.0f), 0.0f, H, false);

    for (float y = sepH; y < H; y += 5.0f)
    {
        const float d = get_dB_for_Y (y);
        const float r = target (d > -100.0f ? std::pow (10.0f, d / 20.0f) : 0.0f);
        // A threshold of 0 cannot be divided by, so a small fixed share stands in for it.
        const float a = T == 0.0f ? 0.001f : juce::jmin (std::abs (r / T), 1.0f);
        const float gr = juce::jmin (std::abs (r / rF), 1.0f);
        // The side of the threshold where the compressor is at rest: above it for upward modes,
        // below it for the others.
        const bool idle = upward ? d > T : T > d;
        juce::Colour stop;

        // At rest, the tint is strongest where the reduction equals that at the threshold and
        // fades with the difference. On the active side it fades as the reduction grows and is
        // gone at half the threshold: with -20 dB, at a reduction of 10.
        if (idle)
            stop = c05.withRotatedHue (-0.2f * gr)
                       .withMultipliedAlpha (1.0f - juce::jmin (std::abs (r - rT) / rT, 1.0f))
                       .withMultipliedBrightness (0.8f);
        else
            stop = c05.withRotatedHue (-0.5f * a).withMultipliedAlpha (1.0f - gr).withMultipliedAlpha (1.0f - juce::jmin (2.0f * a, 1.0f));

        // Kept off 0 and 1, where the gradient's own transparent end colours sit.
        grad.addColour (juce::jlimit (0.01, 0.99, (double) ((y - sepH) / (H - sepH))), stop);
    }

    g.setGradientFill (grad);
    g.fillAll();
}

void CompHistGraph::paint (juce::Graphics& g)
{
    refreshGraph();
    refreshColors();

    // The info toggle's text is made readable on the face it is told it lies on: the top strip.
    if (const auto strip = scaleBackdrops()[1]; infoButton.findColour (StyleSheet::backgroundColorId) != strip)
        infoButton.setColour (StyleSheet::backgroundColorId, strip);

    g.fillAll (findColour (StyleSheet::shadeColorId));
    paintActivity (g);
    g.drawImageAt (historyImage, 0, 0);
    paintInfo (g);
    paintShine (g, this);
}

std::vector<juce::Colour> CompHistGraph::scaleBackdrops() const
{
    // The strip is a lighter band of the graph's own colour: laid in the theme's background it
    // would be pale in a light theme, and no ink reads both on it and on the dark graph.
    const auto shade = findColour (StyleSheet::shadeColorId).withAlpha (1.0f);
    // Callers rely on the order: the graph's ground first, then the top strip.
    return { shade, shade.brighter (topStripLift) };
}

juce::Colour CompHistGraph::levelScaleInk() const
{
    const auto under = scaleBackdrops();
    // One ink has to be readable on both grounds, because labels can fall on the strip as well as
    // on the graph.
    return Contrast::readableOn (findColour (StyleSheet::textColorId).withAlpha (1.0f), { under[0], under[1] });
}

juce::Colour CompHistGraph::gainScaleInk() const
{
    const auto under = scaleBackdrops();
    return Contrast::readableOn (findColour (StyleSheet::accentColorId).withMultipliedBrightness (1.2f).withAlpha (1.0f),
                                 { under[0], under[1] });
}

void CompHistGraph::paintInfo (juce::Graphics& g)
{
    // Holding the mouse shows the scales even when they are switched off.
    if (! infoButton.getToggleState() && ! mouseHeld())
        return;

    const int w = getWidth(), h = getHeight();
    const float H = (float) h, sepH = separator * H;
    const float threshold = thresholdDbOf (processor);

    // In a light theme the text colour is dark, and the graph stays dark: the scales' inks are
    // moved until they read on it.
    const auto levelInk = levelScaleInk(), gainInk = gainScaleInk();

    const float threshY = getThresholdY();
    g.setColour (levelInk);
    g.drawLine (4.0f, threshY, (float) w - 4.0f, threshY);

    g.setColour (scaleBackdrops()[1]);
    g.fillRect (0, 0, w, juce::jmin (h, 22));
    g.setFont (themeFont (10.0f));

    g.setColour (findColour (StyleSheet::shadeColorId));
    g.drawLine (0.0f, sepH, (float) w, sepH, 6.0f);
    g.setColour (juce::Colours::lightblue.withAlpha (0.7f));

    // Five short lines make the separator's handle. It ends at x = 18, inside the 30 pixels where
    // mouseDown accepts a separator drag.
    for (const auto& [x1, d1, x2, d2] : { std::array<float, 4> { 2, -2, 10, -3 }, { 2, 2, 10, 3 }, { 2, 0, 18, 0 },
                                          { 10, -3, 18, -2 }, { 10, 3, 18, 2 } })
        g.drawLine (x1, sepH + d1, x2, sepH + d2, 1.0f);

    const auto c20 = findColour (StyleSheet::edgeColorId);
    // These values get a stronger line and a label; 60 keeps a faint line but may be labelled too.
    const auto strong = [] (int v) { return v == 0 || v == 1 || v == 3 || v == 6 || v == 12 || v == 24 || v == 48; };

    // Far above the graph, so the first label passes the test for a distance of 10 pixels from the
    // previous one.
    float lastLabel = -1000.0f;

    for (int v : { 0, 1, 3, 6, 9, 12, 18, 24, 36, 48, 60 })
    {
        const float y = get_Y_for_dB ((float) -v);
        g.setColour (c20.withAlpha (strong (v) ? 0.2f : 0.1f));
        g.drawLine (4.0f, y, (float) w - 4.0f, y);

        if ((strong (v) || v == 60) && y - lastLabel >= 10.0f)
        {
            g.setColour (levelInk);
            g.drawText (juce::String (v), juce::Rectangle<float> (0.0f, y - 20.0f, 20.0f, 20.0f), juce::Justification::centred);
            lastLabel = y;
        }
    }

    const float M = CompressorRules::gainGridMax (threshold);
    lastLabel = -1000.0f;

    for (int v : { 0, 1, 3, 6, 9, 12, 18, 24, 36, 48, 60 })
    {
        // The values rise, so the first one beyond the scale ends the loop: with a threshold of
        // -20 the scale is 30 dB and 24 gets the last line.
        if ((float) v > M)
            break;

        const float y = juce::jlimit (0.0f, juce::jmax (0.0f, sepH), get_Y_for_GR ((float) -v));
        g.setColour (c20.withAlpha (strong (v) ? 0.2f : 0.1f));
        g.drawLine (4.0f, y, (float) w - 4.0f, y);

        // Labels stay out of the top strip. With a threshold of -20, a separator of 0.33 and a
        // height of 300, 3 dB lies at about 21 and gets none, while 6 dB lies at about 31 and
        // does.
        if (v != 0 && (strong (v) || v == 60) && (float) v < M && y - lastLabel >= 10.0f && y >= 22.0f)
        {
            g.setColour (gainInk);
            g.drawText (juce::String (v), juce::Rectangle<float> (0.0f, y - 10.0f, 20.0f, 20.0f), juce::Justification::centred);
            lastLabel = y;
        }
    }

    // The readouts last, over the scales and the top strip.
    if (hoverX > 0 && hoverX < w && (mouseHeld() || ! isScrolling()))
    {
        // The reverse of the mapping in drawTraces: the rightmost column is the newest value. With
        // a width of 400 and a read position of 2, x = 399 gives 401, which wraps to 1.
        const int k = CompressorRules::ringIndex (readPosition + hoverX + historyLength - w, historyLength);
        g.setFont (themeFont (12.0f));

        const struct
        {
            const char* prefix;
            float value, y;
            juce::Colour dot;
        } readouts[] = {
            { "IN ", inputHistory[k], get_Y_for_dB (inputHistory[k]), findColour (StyleSheet::textColorId).withMultipliedBrightness (1.2f) },
            { "OUT ", outputHistory[k], get_Y_for_dB (outputHistory[k]), findColour (StyleSheet::textColorId).withMultipliedBrightness (1.2f) },
            { "GR ", gainHistory[k], get_Y_for_GR (gainHistory[k]), findColour (StyleSheet::accentColorId).withMultipliedBrightness (1.2f) },
        };

        juce::Array<juce::Rectangle<float>> placed;

        for (const auto& r : readouts)
        {
            // The dot stays at the trace's true height while its box may be moved away.
            const float t = std::floor (r.y);
            // Below the top strip, and moved off a readout already shown at the same height.
            juce::Rectangle<float> box ((float) hoverX + 3.0f, juce::jmax (t, 22.0f), 80.0f, 20.0f);

            // Repeated because moving off one box can land on another. A box goes below the one it
            // meets, or above it near the bottom: two readouts at 100 end up at 100 and 121.
            for (int tries = 0; tries < 3; ++tries)
                for (const auto& other : placed)
                    if (other.intersects (box))
                        box.setY (box.getY() + 21.0f > (float) h - 20.0f ? other.getY() - 21.0f : other.getBottom() + 1.0f);

            placed.add (box);
            g.setColour (findColour (StyleSheet::backgroundColorId).withAlpha (0.6f));
            g.fillRoundedRectangle (box, 6.0f);
            g.setColour (r.dot);
            g.fillEllipse ((float) hoverX - 2.0f, t - 2.0f, 4.0f, 4.0f);
            g.setColour (findColour (StyleSheet::textColorId));
            g.drawText (r.prefix + juce::String (r.value, 1) + " dB", box, juce::Justification::centred);
        }
    }

    if (mouseHeld())
    {
        g.setColour (findColour (StyleSheet::textColorId));
        g.drawText (juce::String (juce::roundToInt (threshold)), juce::Rectangle<float> (0.0f, threshY, 20.0f, 20.0f),
                    juce::Justification::centred);
    }
}

void CompHistGraph::mouseMove (const juce::MouseEvent& e)
{
    hoverX = e.x;
    const bool nearThreshold = std::abs (e.position.y - getThresholdY()) <= 10.0f;
    // The handle can be grabbed while the scales are switched on, since it is drawn with them.
    const bool nearSeparator = infoButton.getToggleState() && std::abs (e.position.y - separator * (float) getHeight()) <= 10.0f && e.x < 30;
    setMouseCursor (nearThreshold || nearSeparator ? juce::MouseCursor::UpDownResizeCursor : juce::MouseCursor::NormalCursor);
}

void CompHistGraph::mouseExit (const juce::MouseEvent&)
{
    // The readouts belong to the pointer: stopped, nothing else would take them away.
    hoverX = -1;
    repaint();
}

void CompHistGraph::mouseDown (const juce::MouseEvent& e)
{
    pressed = true;
    hoverX = e.x;

    // The threshold is tested first, so it wins where its line runs close to the separator.
    if (std::abs (e.position.y - getThresholdY()) <= 10.0f)
    {
        // Marks a threshold drag: mouseDrag tests that this is not negative and takes the new
        // value from the pointer, not from here.
        if (processor != nullptr)
            thresholdDragStart = processor->getParam (CompressorProcessor::thresholdIndex).getValue();
    }
    else if (infoButton.getToggleState() && std::abs (e.position.y - separator * (float) getHeight()) <= 10.0f && e.x <= 29)
    {
        separatorDrag = true;
    }
}

void CompHistGraph::mouseDrag (const juce::MouseEvent& e)
{
    hoverX = e.x;

    if (separatorDrag)
    {
        separator = CompressorRules::separatorFor (e.position.y, (float) getHeight());
        // The separator moves the heights of all three traces, so the columns already drawn no
        // longer fit.
        needsRefresh = true;

        // Lets the parent lay itself out again with the new separator. If this graph's bounds stay
        // the same its own resized is not called, hence the flag above and the repaint below.
        if (auto* parent = getParentComponent())
            parent->resized();

        repaint();
    }
    else if (thresholdDragStart >= 0.0f && processor != nullptr)
    {
        // Set from the pointer's height itself, so the threshold line follows the pointer, between
        // 0 and -60 dB.
        processor->getParam (CompressorProcessor::thresholdIndex).setParamValue (get_dB_for_Y (e.position.y));
        repaint();
    }
}

void CompHistGraph::mouseUp (const juce::MouseEvent&)
{
    // Ends the freeze as well as the drag, so a playing host's history scrolls again at the next
    // paint.
    pressed = false;
    thresholdDragStart = -1.0f;
    separatorDrag = false;
}
