/*
 * Draws two status displays: a load meter and a busy notice laid over the editor. Each splits its
 * work between a poll, which decides whether anything has to be drawn, and a paint, which reads
 * the source again and draws what it finds then. The meter's displayed load advances in its paint
 * alone, so its poll works out the coming step without storing it. Both reach the processor
 * through weak references and cope with its disappearance.
 */
#include "editor/StatusWidgets.h"

#include "core/InternalPlugin.h"
#include "ui/DisplayArea.h"
#include "ui/ShowingPoll.h"
#include "ui/Style.h"

#include <cmath>
#include <limits>

//==============================================================================
CPU_Monitor::CPU_Monitor (InternalPlugin* processor)
    : CPU_Monitor ([weak = juce::WeakReference<InternalPlugin> (processor)]
                   {
                       // Not-a-number stands for "no load", which keeps a vanished processor
                       // distinct from an idle one at 0.
                       return weak != nullptr ? weak->getCpuLoad() : std::numeric_limits<float>::quiet_NaN();
                   })
{
}

CPU_Monitor::CPU_Monitor (std::function<float()> loadSource) : readLoad (std::move (loadSource))
{
    ShowingPoll::add (*this, [this] { poll(); }, ShowingPoll::ticksFor (repaintIntervalMs));
}

CPU_Monitor::~CPU_Monitor()
{
    // The polled callback captures this, so it must be withdrawn before the members go.
    ShowingPoll::remove (*this);
}

float CPU_Monitor::nextShownLoad (float shown, float current) noexcept
{
    // From 0.8 shown with 0.2 current, one paint gives 0.76 + 0.01 = 0.77; with 0.9 current it
    // gives 0.9 at once.
    const float next = current > shown ? current : shown * 0.95f + current * 0.05f;
    return juce::jlimit (0.0f, 1.0f, next);
}

juce::Colour CPU_Monitor::barColour (float shown, float current) noexcept
{
    const auto green = juce::Colours::green;

    if (shown <= 0.5f)
        return green;

    // The hue follows the current load, not the eased one: 0.75 gives an even mix, and after a
    // drop below 0.5 a bar still wider than half is already green.
    return green.interpolatedWith (juce::Colours::red, juce::jlimit (0.0f, 1.0f, (current - 0.5f) * 2.0f));
}

CPU_Monitor::Look CPU_Monitor::lookFor (float shown, float current) const
{
    // Must use the same rounding and alpha as paint, or poll would miss visible changes. At 0.775
    // on a 40 pixel meter this gives figure 77 and width 31.
    return { (int) (shown * 100.0f), juce::roundToInt ((float) getWidth() * shown),
             barColour (shown, current).withAlpha (shown).getARGB() };
}

void CPU_Monitor::poll()
{
    const float current = readLoad ? readLoad() : std::numeric_limits<float>::quiet_NaN();

    // Without a load, one repaint clears the old bar; paint then empties drawn, so later polls
    // stay quiet until a number returns.
    if (std::isnan (current) ? drawn.has_value() : ! drawn.has_value() || ! (lookFor (nextShownLoad (shownLoad, current), current) == *drawn))
        repaint();
}

void CPU_Monitor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::shadeColorId));

    const float current = readLoad ? readLoad() : std::numeric_limits<float>::quiet_NaN();

    // Tested before easing, as a not-a-number value would otherwise get into shownLoad and stay in
    // its later sums.
    if (std::isnan (current))
    {
        drawn.reset();
        return;
    }

    shownLoad = nextShownLoad (shownLoad, current);
    drawn = lookFor (shownLoad, current);

    const auto bar = barColour (shownLoad, current);
    g.setColour (bar.withAlpha (shownLoad));
    g.fillRect (0.0f, 0.0f, (float) getWidth() * shownLoad, (float) getHeight());

    // The bar's hue at full brightness, lightened with the load, so that the figure stays readable
    // over a bar that fills and reddens under it.
    g.setColour (bar.withBrightness (1.0f - shownLoad).withBrightness (0.95f).interpolatedWith (juce::Colours::white, shownLoad));
    g.setFont (themeFont (11.0f));
    g.drawText (juce::String ((int) (shownLoad * 100.0f)) + "%", getLocalBounds(), juce::Justification::centred, true);
}

//==============================================================================
NotificationScreen::NotificationScreen (InternalPlugin* shown) : processor (shown)
{
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (false, false);
    // Leads straight into resized(), which replaces this size with the monitor's, as there is no
    // parent yet.
    setSize (10, 10);
}

NotificationScreen::~NotificationScreen() = default;

NotificationScreen::Activity NotificationScreen::activityOf (InternalPlugin& p)
{
    auto& client = p.getWebClient();
    return { client.isDownloading (juce::File()), client.isUploading(), p.isLoading(), p.isSaving() };
}

juce::String NotificationScreen::textFor (const Activity& activity, int dots)
{
    // Counts 0 to 3 give one to four dots; a count of 2 gives "... Uploading ...".
    const auto dotText = juce::String::repeatedString (".", 1 + juce::jlimit (0, 3, dots));

    // The order sets the precedence: a download silences the text even during an upload, while an
    // upload is named even during a load.
    if (activity.downloading)
        return {};
    if (activity.uploading)
        return dotText + " Uploading " + dotText;
    if (activity.loading)
        return {};
    if (activity.saving)
        return dotText + " Saving " + dotText;
    return {};
}

void NotificationScreen::poll()
{
    if (processor == nullptr)
        return;

    if (! shouldShow (activityOf (*processor)))
    {
        setVisible (false);
        return;
    }

    setVisible (true);
    repaint();
    // The repaint is only queued above, so the coming paint already sees the advanced count.
    dotCount = (dotCount + 1) % 4;
}

void NotificationScreen::resized()
{
    // A box without a parent covers the monitor it lies on (through the guarded look-up: without a
    // display the framework has no monitor to give).
    const auto* parent = getParentComponent();
    const auto size = parent != nullptr ? parent->getLocalBounds() : monitorAreaFor (*this);
    // This calls resized() again when the size changes; the second pass finds the same size and
    // ends there.
    setSize (size.getWidth(), size.getHeight());
}

void NotificationScreen::paint (juce::Graphics& g)
{
    if (processor == nullptr)
        return;

    refreshColors();

    const auto text = textFor (activityOf (*processor), dotCount);

    if (text.isEmpty())
        return;

    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleSheet::backgroundColorId).withAlpha (0.5f));

    // Small layouts shrink the box to half their size: 300 pixels of width give 150, not 210.
    const int bw = juce::jmin (210, w / 2), bh = juce::jmin (90, h / 2);
    const juce::Point<float> o ((float) (w / 2 - bw / 2), (float) (h / 2 - bh / 2));
    const auto panel = findColour (StyleSheet::panelColorId);

    g.setColour (panel);
    g.fillRoundedRectangle (o.x + 1.0f, o.y + 1.0f, juce::jmax (0.0f, (float) bw - 2.0f), juce::jmax (0.0f, (float) bh - 2.0f), 4.0f);

    const auto c1 = panel.withMultipliedBrightness (1.35f).withRotatedHue (o.x / 15000.0f);
    const auto c2 = panel.withMultipliedBrightness (0.75f).withRotatedHue (((float) bw + o.x) / 15000.0f);
    juce::ColourGradient rim (c1, 0.2f * (float) bw, 0.2f * (float) bh, c2, 0.9f * (float) bw, 0.9f * (float) bh, true);
    g.setGradientFill (rim);
    g.drawRoundedRectangle (o.x + 1.5f, o.y + 1.5f, juce::jmax (0.0f, (float) bw - 3.0f), juce::jmax (0.0f, (float) bh - 3.0f), 4.0f, 1.5f);

    juce::ColourGradient swapped (c2, 0.2f * (float) bw, 0.2f * (float) bh, c1, 0.9f * (float) bw, 0.9f * (float) bh, true);
    g.setGradientFill (swapped);
    // Overlaps the first stroke by 0.75 pixels, leaving a thin inner line of it beside this one
    // with the colours reversed.
    g.drawRoundedRectangle (o.x + 0.75f, o.y + 0.75f, juce::jmax (0.0f, (float) bw - 1.5f), juce::jmax (0.0f, (float) bh - 1.5f), 4.0f, 1.5f);

    g.setColour (findColour (StyleSheet::textColorId));
    g.setFont (themeFont (14.0f));
    g.drawText (text, w / 2 - bw / 2, h / 2 - 10, bw, 20, juce::Justification::centred, true);
}
