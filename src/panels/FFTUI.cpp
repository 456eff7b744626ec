#include "panels/FFTUI.h"

#include "engine/FFT.h"

#include <cmath>

namespace SpectrumRules
{
int bandCount (int width) noexcept { return juce::jlimit (minBands, maxBands, width); }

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

void smoothBands (const float* in, float* out, int n) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const int from = juce::jmax (0, k - 2), to = juce::jmin (n - 1, k + 2);
        float sum = 0.0f;

        for (int i = from; i <= to; ++i)
            sum += in[i];

        out[k] = sum / (float) (to - from + 1);
    }
}

float fallOff (float s, float o, bool difference) noexcept
{
    if (! difference)
        return s > o ? s : juce::jmax (o - fallPerFrame, 0.0f);

    if (std::abs (s) > std::abs (o))
        return s;

    if (o > 0.0f)
        return juce::jmax (o - fallPerFrame, 0.0f);

    if (o < 0.0f)
        return juce::jmin (o + fallPerFrame, 0.0f);

    return 0.0f;
}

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
    b = (b - std::floor (b)) * 0.8f + 0.2f;
    const auto base = juce::Colours::purple.withSaturation (0.7f).withBrightness (b);

    gradient = juce::ColourGradient (base.withAlpha (0.0f), 0.0f, 0.0f,
                                     base.withRotatedHue (0.95f).withAlpha (0.0f), (float) trail.getWidth(), 0.0f, false);
    for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
        gradient.addColour (stop, base.withRotatedHue (stop));

    setOpaque (false);
    edgeFade.fadeAmount = 0.035f;
    setComponentEffect (&edgeFade);
    setSize (300, 300);
}

FFTGraphView::~FFTGraphView() = default;

void FFTGraphView::setGradient (const juce::ColourGradient& g)
{
    gradient = g;
    aimGradient();
}

void FFTGraphView::aimGradient()
{
    gradient.point1 = { 0.0f, 0.0f };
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
    if (getWidth() > 20 && getHeight() > 20 && (trail.getWidth() != getWidth() || trail.getHeight() != getHeight()))
        trail = trail.rescaled (getWidth(), getHeight(), juce::Graphics::mediumResamplingQuality);

    const auto n = (size_t) SpectrumRules::bandCount (getWidth());
    spectrum.resize (n, 0.0f);
    display.resize (n, 0.0f);
    work.resize (n, 0.0f);
    aimGradient();
}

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

        if (! std::isfinite (v))
            continue;

        const float y = SpectrumRules::outlineY (v, H, differenceMode);

        if (! started)
        {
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

    if (repaintedOnVBlank)
    {
        repaintedOnVBlank = false;
        update();
    }

    if (! outlineBuilt)
        return;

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
    trail.multiplyAllAlphas (fadeMultiple + 0.1f * juce::Random::getSystemRandom().nextFloat());
    const int d = getWidth() / 200;

    if (d > 0 && trail.getWidth() > d && trail.getHeight() > d)
        trail.moveImageSection (d, 0, 0, d, trail.getWidth() - d, trail.getHeight() - d);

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
            tg.setOpacity (0.075f * a);
            tg.fillPath (outline);
            tg.setOpacity (1.0f);

            const auto shade = findColour (StyleSheet::shadeColorId);
            const int h = getHeight();
            const int strip = juce::jmin (6, h);
            tg.setGradientFill (juce::ColourGradient (shade.withAlpha (0.0f), 0.0f, (float) (h - 6),
                                                      shade, 0.0f, (float) h, false));
            tg.fillRect (0, h - strip, getWidth(), strip);
        }
    }

    const auto bounds = outline.getBounds();

    if (bounds.getWidth() > 0.0f || bounds.getHeight() > 0.0f)
    {
        g.setGradientFill (gradient);
        g.strokePath (outline, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
    }

    g.drawImageAt (trail, 0, 0);
}
