/*
 * Draws the live spectrum curve with its fading trail and the scrolling spectrogram, and keeps
 * their arithmetic in free functions that need no component. The curve's paint pulls new bands
 * through update, which fills gaps, smooths, applies a falling peak and builds the outline; paint
 * then strokes that outline into the trail image and onto the screen. The spectrogram's paint
 * catches up with the history one column at a time, from the last column drawn to the one about to
 * be written. Both keep their picture between frames, so each paint changes state as well as
 * drawing it.
 */
#include "panels/FFTUI.h"

#include "core/MySharedData.h"
#include "core/globals.h"
#include "engine/FFT.h"
#include "engine/FFTFrame.h"
#include "engine/FFTHistory.h"
#include "ui/DisplayArea.h"

#include <cmath>

namespace SpectrumRules
{
int bandCount (int width) noexcept { return juce::jlimit (minBands, maxBands, width); }

// Bands equal to emptyBand get a value on the straight line between their nearest filled
// neighbours. With band 2 at 1.0, band 5 at 4.0 and 3 and 4 empty, band 3 becomes 1 + 3 * 1 / 3 =
// 2.
void fillGaps (const float* in, float* out, int n) noexcept
{
    int before = -1; // the last filled band left of k

    for (int k = 0; k < n; ++k)
    {
        if (in[k] != emptyBand)
        {
            out[k] = in[k];
            before = k;
            continue;
        }

        int after = k + 1;
        while (after < n && in[after] == emptyBand)
            ++after;

        // Without a filled band on one side, the nearest one on the other side is repeated to the
        // edge; without any filled band the result is 0, so the marker value does not reach out.
        if (before < 0 && after >= n)
            out[k] = 0.0f;
        else if (before < 0)
            out[k] = in[after];
        else if (after >= n)
            out[k] = in[before];
        else
            out[k] = in[before] + (in[after] - in[before]) * (float) (k - before) / (float) (after - before);
    }
}

// A centred mean of up to five bands. The arrays must be separate, because in[k - 1] and in[k - 2]
// are still read after out has been written there.
void smoothBands (const float* in, float* out, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        // The window shrinks at the ends and the divisor with it, so band 0 is the mean of bands 0
        // to 2 and the edges do not sag toward 0.
        const int from = juce::jmax (0, k - 2), to = juce::jmin (n - 1, k + 2);
        float sum = 0.0f;

        for (int i = from; i <= to; ++i)
            sum += in[i];

        out[k] = sum / (float) (to - from + 1);
    }
}

// One frame of peak fall for new value s and shown value o: a larger s is taken at once, otherwise
// o moves a fixed step toward 0 and stops there. The step ignores s, so a steady level may dip by
// up to one step before it is taken again.
float fallOff (float s, float o, bool difference) noexcept
{
    if (! difference)
        return s > o ? s : juce::jmax (o - fallPerFrame, 0.0f);

    // Difference values carry a sign, so the larger magnitude wins: s = -2 replaces o = 1, and a
    // negative o climbs back to 0 from below.
    if (std::abs (s) > std::abs (o))
        return s;

    if (o > 0.0f)
        return juce::jmax (o - fallPerFrame, 0.0f);

    if (o < 0.0f)
        return juce::jmin (o + fallPerFrame, 0.0f);

    return 0.0f;
}

// Smaller y is higher. A difference of 0 lies at mid height and 4 reaches the top; a magnitude of
// 0 lies at 97.5 % of the height, and 2 at a height of 200 gives 0.475 * 200 = 95.
float outlineY (float value, float height, bool difference) noexcept
{
    return difference ? (0.5f - 0.125f * value) * height : (0.975f - 0.25f * value) * height;
}
} // namespace SpectrumRules

//==============================================================================
FFTGraphView::FFTGraphView (FFTProcessor* analyserToShow) : analyser (analyserToShow), displayUse (analyserToShow)
{
    setWantsKeyboardFocus (false);
    setInterceptsMouseClicks (false, false);
    removeMouseListener (this);

    // The spectrum's brightness stands apart from the theme's shade it is drawn on.
    const float shade = findColour (StyleSheet::shadeColorId).getBrightness();
    float b = shade + 0.6f;
    // Adding 0.6 and wrapping at 1 keeps the distance from the shade, and the scaling holds the
    // result at 0.2 or more. A shade of 0.1 gives 0.76; 0.9 wraps to 0.5 and gives 0.6.
    b = (b - std::floor (b)) * 0.8f + 0.2f;
    const auto base = juce::Colours::purple.withSaturation (0.7f).withBrightness (b);

    gradient = juce::ColourGradient (base.withAlpha (0.0f), 0.0f, 0.0f,
                                     base.withRotatedHue (0.95f).withAlpha (0.0f), (float) trail.getWidth(), 0.0f, false);
    for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
        gradient.addColour (stop, base.withRotatedHue (stop));

    setOpaque (false);
    edgeFade.fadeAmount = 0.035f;
    // The component keeps just the pointer, so edgeFade has to stay alive as long as the effect is
    // set.
    setComponentEffect (&edgeFade);
    // Comes last because it runs resized, which sizes the band arrays and aims the gradient made
    // above.
    setSize (300, 300);
}

FFTGraphView::~FFTGraphView() = default;

// Takes over the colours and their stops; the end points of g are replaced so that the gradient
// spans the view from left to right.
void FFTGraphView::setGradient (const juce::ColourGradient& g)
{
    gradient = g;
    aimGradient();
}

void FFTGraphView::aimGradient()
{
    gradient.point1 = { 0.0f, 0.0f };
    // At least one pixel long, so that a view without width does not get a gradient whose two ends
    // coincide.
    gradient.point2 = { (float) juce::jmax (1, getWidth()), 0.0f };
    gradient.isRadial = false;
}

void FFTGraphView::lookAndFeelChanged()
{
    SyncRepaintComponent::lookAndFeelChanged();
    resized();
}

void FFTGraphView::resized()
{
    // Rescaling carries the existing trail over to the new size. Views of 20 pixels or less keep
    // the old image.
    if (getWidth() > 20 && getHeight() > 20 && (trail.getWidth() != getWidth() || trail.getHeight() != getHeight()))
        trail = trail.rescaled (getWidth(), getHeight(), juce::Graphics::mediumResamplingQuality);

    // The three arrays share one length, which update relies on when it takes n from display and
    // indexes the others with it.
    const auto n = (size_t) SpectrumRules::bandCount (getWidth());
    spectrum.resize (n, 0.0f);
    display.resize (n, 0.0f);
    work.resize (n, 0.0f);
    aimGradient();
}

// Turns the analyser's latest bands into the outline. On an early return the previous outline and
// peaks stand, so the peaks fall per completed update, not per paint.
void FFTGraphView::update()
{
    const int n = (int) display.size();

    if (analyser == nullptr || trail.getWidth() < 20 || trail.getHeight() < 20 || ! isVisible() || n <= 0
        || analyser->getNumReadyInQueue() < analyser->getFFTSize() / 4)
        return;

    const auto& bands = differenceMode ? analyser->getMelDiffSpec (n) : analyser->getMelSpectrum (n, true);

    if (bands.size() < n)
        return;

    std::copy (bands.begin(), bands.begin() + n, spectrum.begin());

    // The two steps alternate between spectrum and work, because smoothing cannot run in place.
    SpectrumRules::fillGaps (spectrum.data(), work.data(), n);
    SpectrumRules::smoothBands (work.data(), spectrum.data(), n);

    for (int k = 0; k < n; ++k)
        display[(size_t) k] = SpectrumRules::fallOff (spectrum[(size_t) k], display[(size_t) k], differenceMode);

    const float W = (float) trail.getWidth(), H = (float) trail.getHeight();
    outline.clear();
    bool started = false;

    for (int j = 0; j < n; ++j)
    {
        const float v = display[(size_t) j];

        // Values that are not finite are left out, and the line runs straight on to the next
        // usable band.
        if (! std::isfinite (v))
            continue;

        const float y = SpectrumRules::outlineY (v, H, differenceMode);

        if (! started)
        {
            // Starts at the bottom left and rises to the first usable value; together with the
            // closing line to the bottom right this makes an area that can be filled as well as
            // stroked.
            outline.startNewSubPath (0.0f, H);
            outline.lineTo (0.0f, y);
            started = true;
        }

        outline.lineTo ((float) j / (float) n * W, y);
    }

    if (started)
    {
        outline.lineTo (W, H);
        outline.closeSubPath();
        outlineBuilt = true;
    }
}

void FFTGraphView::paint (juce::Graphics& g)
{
    // A snapshot draws a view that is not on screen, so only hidden views skip their frame.
    if (getWidth() < 50 || getHeight() < 50 || ! isVisible())
        return;

    // The flag is used up here, so a repaint from another cause redraws the existing outline
    // without taking new bands or lowering the peaks again.
    if (repaintedOnVBlank)
    {
        repaintedOnVBlank = false;
        update();
    }

    if (! outlineBuilt)
        return;

    // A block within the last 100 ms counts as playing. Activity gains 10 per paint while playing
    // and loses 5 otherwise, so the drawing into the trail fades out more slowly than it came in.
    if (analyser != nullptr && milliseconds() - analyser->getLastBlockTime() < 101)
    {
        active = true;
        if (activity < maxActivity)
            activity += 10.0f;
    }
    else
    {
        active = false;
        if (activity > 0.0f)
            activity -= 5.0f;
    }

    activity = juce::jlimit (0.0f, maxActivity, activity);

    // The trail fades by a slightly random amount each frame and drifts up and to the right.
    trail.multiplyAllAlphas (fadeMultiple + 0.1f * fadeRandom());
    // The drift grows with the width: 450 pixels give 2 per frame, and below 200 the trail stays
    // in place.
    const int d = getWidth() / 200;

    if (d > 0 && trail.getWidth() > d && trail.getHeight() > d)
        trail.moveImageSection (d, 0, 0, d, trail.getWidth() - d, trail.getHeight() - d);

    // While no blocks arrive, the remaining trail turns grey as it fades.
    if (! active)
        trail.desaturate();

    const float a = activity / maxActivity;

    if (a > 0.0f)
    {
        juce::Graphics tg (trail);
        tg.setGradientFill (gradient);
        tg.setOpacity (0.125f * a);

        if (differenceMode)
        {
            tg.strokePath (outline, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }
        else
        {
            // The fill is fainter than the difference mode's stroke because it covers the whole
            // area and adds up in the trail frame after frame.
            tg.setOpacity (0.075f * a);
            tg.fillPath (outline);
            tg.setOpacity (1.0f);

            const auto shade = findColour (StyleSheet::shadeColorId);
            const int h = getHeight();
            const int strip = juce::jmin (6, h);
            // Covers the lowest six rows of the trail with the shade, stronger toward the bottom,
            // so that the filled area's base does not build up into a bright bar.
            tg.setGradientFill (juce::ColourGradient (shade.withAlpha (0.0f), 0.0f, (float) (h - 6),
                                                      shade, 0.0f, (float) h, false));
            tg.fillRect (0, h - strip, getWidth(), strip);
        }
    }

    // The outline may be empty although outlineBuilt is set, when the last update found no finite
    // value.
    const auto bounds = outline.getBounds();

    if (bounds.getWidth() > 0.0f || bounds.getHeight() > 0.0f)
    {
        g.setGradientFill (gradient);
        g.strokePath (outline, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    g.drawImageAt (trail, 0, 0);
}

//==============================================================================
namespace SpectrogramRules
{
// Looks up one value of a frame at height y, 0 at the bottom and 1 at the top. Each mode checks
// its index, so empty data and y = 1, which lands one past the end, read as 0.
float valueAt (const FFT_Frame& frame, float y, int mode)
{
    switch (mode)
    {
        case fftMagnitude:
        case fftChange:
        case fftPhase:
        {
            const float f = AudioSpectrumMel.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, y));
            // Bins are spread evenly from 20 to 20000: with 1000 bins, f = 10010 gives 1000 * 9990
            // / 19980 = bin 500.
            const int bin = (int) ((float) frame.bins.size() * (f - 20.0f) / 19980.0f);

            if (! juce::isPositiveAndBelow (bin, (int) frame.bins.size()))
                return 0.0f;

            const auto& b = frame.bins[(size_t) bin];
            if (mode == fftMagnitude)
                return b.magnitude;
            if (mode == fftChange)
                return b.magnitudeChange;
            // The deviation is raised by 1 so that values down to -1 stay visible; bins at or
            // below 0.01 in magnitude read as 0.
            return b.magnitude > 0.01f ? b.phaseDeviation + 1.0f : 0.0f;
        }

        case melChange:
        {
            const int i = (int) (y * (float) frame.melChange.size());
            return juce::isPositiveAndBelow (i, (int) frame.melChange.size()) ? frame.melChange[(size_t) i] : 0.0f;
        }

        case cepstrum:
        {
            const auto& c = frame.cepstra[0];
            const int i = (int) (y * (float) c.size());
            return juce::isPositiveAndBelow (i, (int) c.size()) ? c[(size_t) i] * 0.25f : 0.0f;
        }

        default: // the mel spectrum, and for the cepstrum's change, which has no data of its own
        {
            const int i = (int) (y * (float) frame.melSpectrum.size());
            return juce::isPositiveAndBelow (i, (int) frame.melSpectrum.size()) ? frame.melSpectrum[(size_t) i] : 0.0f;
        }
    }
}

// Row 0 is the top. Height sets the hue and the value the brightness, with 1.25 at half and 2.5 or
// more at full.
void columnColours (const float* values, int rows, juce::Colour* out)
{
    float brightness = 0.0f;

    for (int i = 0; i < rows; ++i)
    {
        const float y = 1.0f - (float) i / (float) rows;
        const float v = values[i];

        // A negative value keeps the brightness of the row above instead of turning dark.
        if (v >= 0.0f)
            brightness = juce::jlimit (0.0f, 1.0f, v / 2.5f);

        out[i] = juce::Colours::purple.withRotatedHue (y).withBrightness (brightness);
    }
}

// The pixels column c of n covers in a width of w, end exclusive. Neighbours overlap by a pixel so
// that rounding leaves no gaps: for n = 3 and w = 10, column 1 covers 3 to 6 and column 2 covers 6
// to 9.
juce::Range<int> columnSpan (int c, int n, int w) noexcept
{
    if (n <= 0 || w <= 0)
        return {};

    // Multiplied in 64 bits, since width times column can exceed an int.
    const int start = (int) ((juce::int64) w * c / n);
    const int end = juce::jmin (w - 1, (int) ((juce::int64) w * (c + 1) / n));
    return { start, juce::jmax (start, end) + 1 };
}

// Brightness factor of an edge, counted 0 top, 1 right, 2 bottom, 3 left, a quarter turn apart.
// With s at most 0.5, as paint passes it, the factor stays within 0.5 to 1.5.
float rimFactor (float a, float s, int edge) noexcept
{
    return std::cos (a - (float) edge * juce::MathConstants<float>::halfPi) * s + 1.0f;
}
} // namespace SpectrogramRules

// Builds one edge of the rim as a four-pixel strip straddling the border, with slanted ends that
// meet the neighbouring edges. Top and left are built directly; bottom is the top flipped, right
// is the left turned by half a turn.
juce::Path getBevelPath (juce::Component* component, int edge, float)
{
    juce::Path p;

    if (component == nullptr || component->getWidth() <= 0 || component->getHeight() <= 0)
        return p;

    const auto screen = component->getScreenBounds();
    const float scale = juce::jmax (0.01f, juce::Component::getApproximateScaleFactorForComponent (component));
    const float w = (float) screen.getWidth() / scale, h = (float) screen.getHeight() / scale;

    if (edge == 0 || edge == 2)
    {
        p.addQuadrilateral (-2.0f, -2.0f, w + 2.0f, -2.0f, w - 2.0f, 2.0f, 2.0f, 2.0f);
        if (edge == 2)
            p.applyTransform (juce::AffineTransform::verticalFlip (h));
    }
    else
    {
        p.addQuadrilateral (-2.0f, -2.0f, -2.0f, h + 2.0f, 2.0f, h - 2.0f, 2.0f, 2.0f);
        if (edge == 1)
            p.applyTransform (juce::AffineTransform::rotation (juce::MathConstants<float>::pi, w / 2.0f, h / 2.0f));
    }

    // Shifted toward the monitor's centre by the distance between the centres over the width.
    const auto monitor = monitorAreaFor (*component);
    const float ws = (float) screen.getWidth();
    const float mx = (float) monitor.getCentreX(), my = (float) monitor.getCentreY();
    // At scale 1, a view 400 pixels wide whose centre lies 800 to the right of the monitor's moves
    // by -800 / 400 = -2 pixels. The vertical shift is divided by the width too.
    p.applyTransform (juce::AffineTransform::translation (-((float) screen.getX() / scale + w / 2.0f - mx) / ws,
                                                          -((float) screen.getY() / scale + h / 2.0f - my) / ws));
    return p;
}

//==============================================================================
Spectrogram::Spectrogram (FFT_History* h) : history (h)
{
    // The ids count from 1 in this order and go to valueAt as the mode, so a change of order here
    // must be matched in the mode constants.
    modeCombo.addItemList ({ "FFT Mag", "FFT Phase", "FFT Change", "Mel FFT", "Mel Change", "MFCC", "MFCC Change" }, 1);
    modeCombo.setSelectedId (1, juce::dontSendNotification);
    addChildComponent (modeCombo); // the owner may show it; the next columns follow its choice

    // Without a history this gives -1, which paint rejects before it draws columns.
    writingIndex = [this] { return history != nullptr ? history->getNextFrameIndex() : -1; };
    setInterceptsMouseClicks (true, true);
    image.clear (image.getBounds(), juce::Colours::transparentBlack);
    setOpaque (true);
}

Spectrogram::~Spectrogram() = default;

float Spectrogram::getSpectralDataForY (const FFT_Frame* frame, float y) const
{
    return frame != nullptr ? SpectrogramRules::valueAt (*frame, y, modeCombo.getSelectedId()) : 0.0f;
}

void Spectrogram::resized()
{
    modeCombo.setBounds (4, 4, 100, 20);
    secondCombo.setBounds (4, modeCombo.getBottom() + 4, 100, 20);
}

// Needs a history, which paint ensures by drawing columns just when there are frames.
void Spectrogram::drawColumn (int c, int n)
{
    const int rows = image.getHeight();
    // Cleared first, so that no values of the previous column can remain.
    values.assign ((size_t) rows, 0.0f);
    colours.resize ((size_t) rows);

    // One lock for the whole column: the values are copied, the pixels written afterwards.
    history->withFrame (c, [this, rows] (const FFT_Frame& frame)
    {
        for (int i = 0; i < rows; ++i)
            values[(size_t) i] = getSpectralDataForY (&frame, 1.0f - (float) i / (float) rows);
    });

    SpectrogramRules::columnColours (values.data(), rows, colours.data());
    const auto span = SpectrogramRules::columnSpan (c, n, image.getWidth());
    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);

    for (int x = span.getStart(); x < span.getEnd(); ++x)
        for (int i = 0; i < rows; ++i)
            pixels.setPixelColour (x, i, colours[(size_t) i]);

    ++columnsDrawn;
}

void Spectrogram::paint (juce::Graphics& g)
{
    refreshColors();
    const int W = getWidth(), H = getHeight();

    // Opaque: everything is covered before the picture goes on.
    g.fillAll (findColour (StyleSheet::backgroundColorId).withAlpha (1.0f));
    g.setGradientFill (juce::ColourGradient (juce::Colours::transparentBlack, 0.0f, 0.0f,
                                             findColour (StyleSheet::panelColorId), 0.0f, (float) H, false));
    g.fillAll();

    const int n = history != nullptr ? history->getNumFrames() : 0;
    const int m = writingIndex ? writingIndex() : -1;

    if (n <= 0 || H <= 0 || ! juce::isPositiveAndBelow (m, n))
        return;

    // Made here at its real size: the frames' own length would ask for an image of gigabytes.
    if (image.getWidth() != n || image.getHeight() != H)
        image = image.rescaled (n, H, juce::Graphics::mediumResamplingQuality);

    // The position may lie outside the range after the number of frames has changed; drawing then
    // restarts at column 0.
    if (! juce::isPositiveAndBelow (drawnColumn, n))
        drawnColumn = 0;

    // Draws up to but not including m, the column still to be written, and wraps at the end: with
    // n = 500, position 498 and m = 2, columns 498, 499, 0 and 1 are drawn.
    for (int drawn = 0; drawnColumn != m && drawn < n; ++drawn)
    {
        drawColumn (drawnColumn, n);
        drawnColumn = (drawnColumn + 1) % n;
    }

    g.drawImage (image, getLocalBounds().toFloat());

    g.setColour (juce::Colours::gold.withAlpha (0.5f));
    // Marks the writing position; the columns to its right are from the previous pass.
    const float x = (float) W * (float) m / (float) n;
    g.drawLine (x, 4.0f, x, (float) H - 4.0f, 2.5f);

    paintInfo (g);
    paintShine (g, this);

    // The rim is lit from the direction of the monitor's centre.
    const auto base = findColour (StyleSheet::panelColorId);
    const auto screen = getScreenBounds();
    const auto monitor = monitorAreaFor (*this);
    const float sx = (float) screen.getX() + (float) (screen.getWidth() / 2), sy = (float) screen.getY() + (float) (screen.getHeight() / 2);
    const float mx = (float) (monitor.getX() + monitor.getWidth() / 2), my = (float) (monitor.getY() + monitor.getHeight() / 2);
    // The angle is 0 for a view straight above the monitor's centre and pi straight below. Below
    // it, the bottom edge gets 1 + s and the top edge 1 - s.
    const float a = std::atan2 (sx - mx, my - sy);
    // The contrast grows with the distance from the centre, 0.25 at 100 pixels, and stays at 0.5
    // from 200 on.
    const float s = juce::jlimit (0.0f, 1.0f, std::hypot (mx - sx, my - sy) / 200.0f) * 0.5f;

    for (int edge = 0; edge < 4; ++edge)
    {
        g.setColour (base.withMultipliedBrightness (SpectrogramRules::rimFactor (a, s, edge)));
        g.fillPath (getBevelPath (this, edge, 0.0f));
    }
}

void Spectrogram::paintInfo (juce::Graphics& g)
{
    const float W = (float) getWidth(), H = (float) getHeight();
    g.setFont (themeFont (11.0f));
    float f = 20.0f;

    while (f < 20000.0f)
    {
        // Steps of 10 up to 100, 100 up to 1000, 1000 up to 10000, then 2000 up to 20000. These
        // whole numbers are exact as floats, which the comparisons for the labels depend on.
        f += f < 100.0f ? 10.0f : f < 1000.0f ? 100.0f : f < 10000.0f ? 1000.0f : 2000.0f;
        // The same scale valueAt uses for the FFT modes, so the lines match the rows of those
        // pictures.
        const float y = H * (1.0f - AudioSpectrumMel.convertTo0to1 (juce::jmin (f, 20000.0f)));
        g.setColour (juce::Colours::white.withAlpha (0.07f));
        // Starts at 30 to leave room for the labels, which take 4 to 30.
        g.drawHorizontalLine ((int) y, 30.0f, W - 4.0f);

        if (f == 100.0f || f == 1000.0f || f == 10000.0f)
        {
            g.setColour (juce::Colours::white.withAlpha (0.3f));
            g.drawText (f >= 1000.0f ? juce::String ((int) f / 1000) + "k" : juce::String ((int) f), 4, (int) (y - 10.0f), 26, 20,
                        juce::Justification::centred, false);
        }
    }
}
