/*
 * Draws a parametric equaliser and lets the user edit it: a graph with a grabbable marker for each
 * set band, a strip of controls for one focused band, a band chooser, and mix, meter and limiter
 * beside them. The equaliser's focusedBand is the shared truth. The graph, the strip and the
 * editor each keep a copy and catch up when a change message shows a different index. Mouse
 * presses and menu choices write to the bands, then ask the equaliser to move or rebuild the
 * filter and announce it. The editor compares a text summary of what is shown with the last one,
 * so frequent announcements do not lead to endless layouts. The equaliser may be null, and must
 * otherwise outlive these components, whose destructors still use it.
 */
#include "panels/ParaEQUI.h"

#include "core/MidiParam.h"
#include "core/globals.h"
#include "engine/ParaEQ.h"
#include "panels/LimiterUI.h"
#include "ui/Contrast.h"
#include "ui/LevelIndicators.h"
#include "ui/ParamMenus.h"
#include "ui/Style.h"

#include <cmath>

namespace
{
// The pointer belongs to the style sheet, so callers must neither keep nor change it;
// paraEqIconCopy gives a drawable of one's own.
const juce::DrawablePath* paraEqIcon (int index)
{
    // The cast gives null when the application's default look is some other class, so every caller
    // has to cope with having no icon.
    auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
    return sheet != nullptr ? sheet->getIcon (index) : nullptr;
}

std::unique_ptr<juce::Drawable> paraEqIconCopy (int index)
{
    if (const auto* icon = paraEqIcon (index))
        return icon->createCopy();
    return {};
}

/** The type chooser's icon for a band type: 1..6 their own, both peaks the peak's, others none. */
int iconForBandType (int type) noexcept
{
    // Types 1 to 6 land on icons 93 to 98, so type 3 gives 95. The type chooser is filled from the
    // same run, and the two must stay in step.
    if (type >= 1 && type <= 6)
        return 92 + type;
    if (type == 7 || type == 8)
        return 99;
    return -1;
}

/** Adds offset to every item of menu and of its submenus. */
void offsetMenuIds (juce::PopupMenu& menu, int offset)
{
    // The iterator is told to descend into submenus. Id 0 is left alone because a popup menu
    // reports 0 when nothing was chosen, so it must not turn into a real result.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (auto& item = it.getItem(); item.itemID != 0)
            item.itemID += offset;
}

/** colour, or its brightness turned over where it would hardly stand out from background (a light
    theme's text on the graph's dark canvas). */
juce::Colour readableOn (juce::Colour colour, juce::Colour background)
{
    // With a background of brightness 0.1, a colour of 0.2 differs by only 0.1 and is turned over
    // to 0.8, while a colour of 0.7 is kept.
    if (std::abs (colour.getBrightness() - background.getBrightness()) >= 0.4f)
        return colour;
    return colour.withBrightness (1.0f - colour.getBrightness());
}

// The gradient runs over a unit width from x 0 to 1. It is transparent at both ends and has the
// full colour from 5 % to 95 %, so a spectrum fades out at its sides. refreshGraph adds further
// stops between those two.
juce::ColourGradient spectrumBandGradient (juce::Colour stops)
{
    juce::ColourGradient g (stops.withAlpha (0.0f), 0.0f, 0.0f, stops.withAlpha (0.0f), 1.0f, 0.0f, false);
    g.addColour (0.05, stops);
    g.addColour (0.95, stops);
    return g;
}
} // namespace

//==============================================================================
namespace ParaEQRules
{
// The frequency is limited to the spectrum's scale before conversion and the proportion once more
// after it, so a band beyond the scale sits on the graph's edge instead of outside it. The scale's
// own convertTo0to1 decides the spacing.
float xForFrequency (float hz, float width) noexcept
{
    // Limiting does not remove a NaN, so values that are not finite are caught before they can
    // reach the drawing coordinates.
    if (! std::isfinite (hz))
        return 0.0f;
    const float clamped = juce::jlimit (AudioSpectrumMel.start, AudioSpectrumMel.end, hz);
    return width * juce::jlimit (0.0f, 1.0f, AudioSpectrumMel.convertTo0to1 (clamped));
}

// Zero dB falls on half the height. With a span of 36 dB and a height of 200, a gain of 18 dB
// gives (36 - 18) / 72 * 200 = 50.
float yForGain (float dB, float height) noexcept { return (gainSpanDb - dB) / (2.0f * gainSpanDb) * height; }

// The inverse of yForGain: with the same span and height, y = 50 gives 36 - 72 * 50 / 200 = 18 dB.
// A graph without height gives 0 dB, which avoids the division by zero. The result is not limited,
// so a y outside the graph gives a gain beyond the span.
float gainForY (float y, float height) noexcept
{
    return height > 0.0f ? gainSpanDb - 2.0f * gainSpanDb * y / height : 0.0f;
}

float gainlessY (float qNormalised, float modulation, float height) noexcept
{
    return juce::jlimit (0.0f, 1.0f, 1.0f - qNormalised - modulation) * height;
}

// Choice 1 and any value outside 0 to 2 share the default of 100 ms.
float lengthMs (int choice) noexcept
{
    switch (choice)
    {
        case 0: return 50.0f;
        case 2: return 250.0f;
        default: return 100.0f;
    }
}

// Settings can hold any kind of value, so only a number that is exactly 0, 1 or 2 is taken. A
// text, a missing property, 1.5 or 3 all give the fallback.
int storedChoice (const juce::var& stored, int fallback) noexcept
{
    if (! (stored.isInt() || stored.isInt64() || stored.isDouble()))
        return fallback;

    // The finite and range tests come before the cast, because converting a double that does not
    // fit into an int is undefined.
    const double v = (double) stored;
    return std::isfinite (v) && v >= 0.0 && v <= 2.0 && v == std::floor (v) ? (int) v : fallback;
}

bool typeHasGain (int type) noexcept { return type >= 5 && type <= 8; }
} // namespace ParaEQRules

//==============================================================================
ParaFreqGraph::FFT_Graph_Options::FFT_Graph_Options (ParityEQAP* eq) : equaliser (eq)
{
    // The position in each row is the value that is stored: 0, 1 and 2 here are the display cases
    // of applyDisplay. Reordering the texts would change what saved settings mean.
    for (auto* text : { "Out", "In/Out", "Diff" })
        displayButtons.add (new juce::TextButton (text));

    // The outline of a small spectrum with two peaks, standing on a base line at y = 10. All three
    // colour buttons share it and differ only in the stroke's fill.
    juce::Path icon;
    icon.startNewSubPath (0.0f, 10.0f);
    for (auto p : { juce::Point<float> (1, 8), { 3, 0 }, { 5, 8 }, { 6, 8 }, { 7, 3 }, { 8, 8 }, { 12, 8 }, { 13, 10 } })
        icon.lineTo (p);

    const auto text = findColour (StyleSheet::textColorId);
    juce::ColourGradient rainbow (juce::Colours::red, 0.0f, 0.0f, juce::Colours::red, 10.0f, 0.0f, false);
    // Each stop turns red's hue by its own position, and both ends are red, so the colours run
    // once round the hue circle.
    for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
        rainbow.addColour (stop, juce::Colours::red.withRotatedHue (stop));
    juce::ColourGradient highlight (text, 0.0f, 0.0f, text, 10.0f, 0.0f, false);
    highlight.addColour (0.5, juce::Colours::orange);
    const juce::FillType fills[] = { rainbow, text, highlight };
    const char* names[] = { "Spectrum", "Mono", "Highlight" };

    for (int i = 0; i < 3; ++i)
    {
        auto drawn = std::make_unique<juce::DrawablePath>();
        drawn->setPath (icon);
        drawn->setFill (juce::Colours::transparentBlack);
        drawn->setStrokeFill (fills[i]);
        drawn->setStrokeType (juce::PathStrokeType (1.5f));
        colourIcons[i] = std::move (drawn);

        auto* b = new juce::DrawableButton (names[i], juce::DrawableButton::ImageFitted);
        b->setImages (colourIcons[i].get());
        colourButtons.add (b);
    }

    for (auto* t : { "S", "M", "L" })
        lengthButtons.add (new juce::TextButton (t));

    for (int i = 0; i < 3; ++i)
    {
        // Display and colour are matters of drawing and go to the graph through onSettings, while
        // length changes the analysis and is passed straight to the analysers. The refreshUI at
        // the end of each handler makes a row behave like radio buttons, since the buttons do not
        // switch each other off.
        displayButtons[i]->onClick = [this, i]
        {
            display = i;
            // The graph installs this callback only after the options have been built, and the
            // panel also works without one.
            if (onSettings)
                onSettings (display, colour);
            refreshUI();
        };
        colourButtons[i]->onClick = [this, i]
        {
            colour = i;
            if (onSettings)
                onSettings (display, colour);
            refreshUI();
        };
        lengthButtons[i]->onClick = [this, i]
        {
            length = i;
            applyLength();
            refreshUI();
        };
    }

    for (auto* row : { &displayButtons, &colourButtons, &lengthButtons })
        for (auto* b : *row)
            addAndMakeVisible (b);

    refreshUI();
}

ParaFreqGraph::FFT_Graph_Options::~FFT_Graph_Options() = default;

// All three analysers get the same length, including those whose view is hidden, so switching the
// display later needs no further call.
void ParaFreqGraph::FFT_Graph_Options::applyLength()
{
    if (equaliser == nullptr)
        return;

    for (auto* a : { &equaliser->getInputAnalyser(), &equaliser->getOutputAnalyser(), &equaliser->getDifferenceAnalyser() })
        a->setResMs (ParaEQRules::lengthMs (length), true);
}

void ParaFreqGraph::FFT_Graph_Options::refreshUI()
{
    for (int i = 0; i < 3; ++i)
    {
        // The states are set without notification, because a notified change would run the
        // buttons' click handlers, which call this method again.
        displayButtons[i]->setToggleState (i == display, juce::dontSendNotification);
        colourButtons[i]->setToggleState (i == colour, juce::dontSendNotification);
        lengthButtons[i]->setToggleState (i == length, juce::dontSendNotification);
    }
}

void ParaFreqGraph::FFT_Graph_Options::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // At the 166 by 200 the graph gives this panel, c is 164 / 6 = 27.3 and e is 158 / 3 = 52.7.
    // The columns start at 4, 56 and 109, and the rows at 47, 105 and 163, the last ending at 190.
    // The gap of about 31 pixels between rows is where paint puts the 15 pixel labels.
    const float c = (h - 36.0f) / 6.0f, e = (w - 8.0f) / 3.0f;
    const int xs[] = { 4, (int) (4.0f + e), (int) (2.0f * e + 4.0f) };

    const int displayY = (int) (20.0f + c);
    const int colourY = (int) ((float) displayY + (float) (int) c + c + 4.0f);
    const int lengthY = (int) ((float) colourY + (float) (int) c + c + 4.0f);
    const int ys[] = { displayY, colourY, lengthY };
    juce::OwnedArray<juce::Button>* rows[] = { &displayButtons, &colourButtons, &lengthButtons };

    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 3; ++i)
            (*rows[r])[i]->setBounds (xs[i], ys[r], (int) e, (int) c);
}

void ParaFreqGraph::FFT_Graph_Options::paint (juce::Graphics& g)
{
    refreshColors();
    const bool hovered = isMouseOverOrDragging (true);
    // The face brightens under the mouse, and more strongly when the panel is a desktop window of
    // its own; that case takes precedence over hovering.
    const float lift = isOnDesktop() ? 1.5f : (hovered ? 1.3f : 1.0f);
    const auto back = findColour (StyleSheet::panelColorId);
    const auto edge = findColour (StyleSheet::strongEdgeColorId);
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (back.withMultipliedBrightness (lift));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (edge.withMultipliedBrightness (lift));
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.0f);

    const auto text = findColour (StyleSheet::textColorId);
    g.setColour (text);
    g.setFont (themeFont (15.0f, juce::Font::italic));
    g.drawText ("Spectrum", 0, 0, getWidth(), 20, juce::Justification::centred);

    g.setColour (text.withAlpha (0.7f));
    g.setFont (themeFont (13.0f, juce::Font::italic));
    const char* labels[] = { "type", "color", "length" };
    juce::OwnedArray<juce::Button>* rows[] = { &displayButtons, &colourButtons, &lengthButtons };

    // Each label hangs on the actual position of its row's first button, so the text follows
    // whatever resized decides. At a height of 200 the first label starts at y = 32, clear of the
    // title's 20 pixels.
    for (int r = 0; r < 3; ++r)
        g.drawText (labels[r], 0, (*rows[r])[0]->getY() - 15, getWidth(), 15, juce::Justification::centred);
}

//==============================================================================
ParaFreqGraph::ParaFreqGraph (ParityEQAP* eq)
    : XY_Graph (eq, 1, 2),
      equaliser (eq),
      options (eq),
      inputView (eq != nullptr ? &eq->getInputAnalyser() : nullptr),
      outputView (eq != nullptr ? &eq->getOutputAnalyser() : nullptr),
      differenceView (eq != nullptr ? &eq->getDifferenceAnalyser() : nullptr)
{
    showIndicators = false;
    infoButton.setVisible (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    // The canvas is opaque: the spectra lie over it and, like it, take no clicks.
    addAndMakeVisible (inputView);
    addAndMakeVisible (outputView);
    addAndMakeVisible (differenceView);
    differenceView.differenceMode = true;

    // The button flips its own state before onClick runs, so the handler reads the new state and
    // simply shows or hides the options accordingly.
    fftButton.setClickingTogglesState (true);
    matchTogglesToCanvas();
    fftButton.setToggleState (false, juce::dontSendNotification);
    addAndMakeVisible (fftButton);
    fftButton.onClick = [this]
    {
        // The bounds are set on each click because resized moves the button with the canvas's
        // inset.
        options.setBounds (fftButton.getRight() + 4, fftButton.getY(), 166, 200);
        options.setVisible (fftButton.getToggleState());
        options.toFront (false);
    };

    // Added hidden: the panel appears only once the toggle is pressed.
    addChildComponent (options);
    options.onSettings = [this] (int d, int c) { applyDisplay (d, c); };

    if (equaliser != nullptr)
    {
        const auto stored = equaliser->getSettingsCopy();
        // Without usable stored values the graph starts with "In/Out", "Highlight" and "M". The
        // fields are set directly, so the refreshUI and applyLength below are needed to carry them
        // to the buttons and the analysers.
        options.display = ParaEQRules::storedChoice (stored.getProperty ("fft_display"), 1);
        options.colour = ParaEQRules::storedChoice (stored.getProperty ("fft_color"), 2);
        options.length = ParaEQRules::storedChoice (stored.getProperty ("fft_length"), 1);
        options.refreshUI();
        options.applyLength();

        // A preparation sets the analysers' length back; they announce it and the choice is applied again.
        for (auto* a : { &equaliser->getInputAnalyser(), &equaliser->getOutputAnalyser(), &equaliser->getDifferenceAnalyser() })
            a->addChangeListener (this);
    }

    // Runs without an equaliser too, so that the views get their visibility and gradients in that
    // case as well.
    applyDisplay (options.display, options.colour);
    // The spectrum views were added after the base's info button and would cover it, so both
    // toggles are raised at the end.
    infoButton.toFront (false);
    fftButton.toFront (false);
}

ParaFreqGraph::~ParaFreqGraph()
{
    // The analysers belong to the equaliser and live on, so they must forget this listener before
    // it goes. The three choices are written back only here; until the graph closes they live in
    // options alone.
    if (equaliser != nullptr)
    {
        for (auto* a : { &equaliser->getInputAnalyser(), &equaliser->getOutputAnalyser(), &equaliser->getDifferenceAnalyser() })
            a->removeChangeListener (this);

        equaliser->setSetting ("fft_display", options.display);
        equaliser->setSetting ("fft_color", options.colour);
        equaliser->setSetting ("fft_length", options.length);
    }
}

void ParaFreqGraph::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The same length announces nothing, so this settles after one round.
    if (auto* analyser = dynamic_cast<FFTProcessor*> (source))
        analyser->setResMs (ParaEQRules::lengthMs (options.length), true);
}

// Null without an equaliser and for an index out of range, including the -1 that stands for no
// focus. Callers test the result instead of the index.
FilterBand* ParaFreqGraph::bandAt (int k) const
{
    return equaliser != nullptr && juce::isPositiveAndBelow (k, equaliser->getNumBands()) ? &equaliser->getBand (k) : nullptr;
}

float ParaFreqGraph::getXforF (float hz) { return ParaEQRules::xForFrequency (hz, (float) getWidth()); }
float ParaFreqGraph::getYforGain (float dB) { return ParaEQRules::yForGain (dB, (float) getHeight()); }
float ParaFreqGraph::getGainforY (float y) { return ParaEQRules::gainForY (y, (float) getHeight()); }

// An enabled gain parameter is what marks a band as having a gain. Without one, the height shows Q
// through gainlessY, and a band lacking both parameters sits at the top.
float ParaFreqGraph::getFilterY (int k)
{
    auto* band = bandAt (k);
    if (band == nullptr)
        return 0.0f;

    if (band->gainParam != nullptr && band->gainParam->isEnabled())
        return getYforGain (band->gainParam->getParamValue());

    if (band->qParam == nullptr)
        return 0.0f;

    return ParaEQRules::gainlessY (band->qParam->getValue(), band->qParam->getVisualModValue(), (float) getHeight());
}

// A band has two points: the marker at the parameters' current values, and the handle at their own
// settings converted through their ranges. For a band without gain, Q at 0.4 modulated by 0.2 on a
// height of 200 puts the marker at y = 80 and the handle at 120. refreshGraph joins the two when
// they lie apart, and mouseDown accepts either.
juce::Point<float> ParaFreqGraph::getFilterXY (int k, bool handle)
{
    auto* band = bandAt (k);
    if (band == nullptr || band->freqParam == nullptr)
        return {};

    if (! handle)
        return { getXforF (band->freqParam->getParamValue()), getFilterY (k) };

    const float x = getXforF (band->freqParam->getNormalisableRange().convertFrom0to1 (band->freqParam->getValue()));

    if (band->gainParam != nullptr && band->gainParam->isEnabled())
        return { x, getYforGain (band->gainParam->getNormalisableRange().convertFrom0to1 (band->gainParam->getValue())) };

    const float q = band->qParam != nullptr ? band->qParam->getValue() : 0.0f;
    return { x, (float) getHeight() * (1.0f - q) };
}

juce::Colour ParaFreqGraph::bandColour (int k) const
{
    auto* band = bandAt (k);
    if (band == nullptr)
        return {};

    // The two steps add up: a disabled band loses its colour, and one out of focus fades further.
    // A disabled band that is not focused ends at an alpha of about 0.66 * 0.3 = 0.2.
    auto c = band->colour;
    if (! band->enabled.load())
        c = c.withSaturation (0.0f).withAlpha (0.66f);
    if (k != focused)
        c = c.withMultipliedAlpha (0.3f).withMultipliedSaturation (0.5f);
    return c;
}

// The two choices are independent: the first switch decides which views show and how strongly, the
// second how they are coloured. An unknown value leaves the respective part as it was.
void ParaFreqGraph::applyDisplay (int display, int colour)
{
    switch (display)
    {
        case 0:
            outputView.setVisible (true);
            outputView.setFadeMultiple (0.9f);
            inputView.setVisible (false);
            differenceView.setVisible (false);
            break;
        case 1:
            inputView.setVisible (true);
            inputView.setFadeMultiple (0.0f);
            outputView.setVisible (true);
            outputView.setFadeMultiple (0.5f);
            differenceView.setVisible (false);
            break;
        case 2:
            differenceView.setVisible (true);
            differenceView.setFadeMultiple (0.85f);
            inputView.setVisible (false);
            outputView.setVisible (false);
            break;
        default: break;
    }

    const auto m = findColour (StyleSheet::edgeColorId).withMultipliedSaturation (0.66f).withBrightness (0.6f);
    const auto dim = spectrumBandGradient (m.withMultipliedBrightness (0.5f));

    switch (colour)
    {
        case 0:
        {
            const auto base = juce::Colours::purple.withSaturation (0.7f).withBrightness (0.45f);
            juce::ColourGradient g (base.withAlpha (0.0f), 0.0f, 0.0f, base.withRotatedHue (0.95f).withAlpha (0.0f), 1.0f, 0.0f, false);
            for (float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
                g.addColour (stop, base.withRotatedHue (stop));
            outputView.setGradient (g);
            differenceView.setGradient (g);
            highlight = false;
            break;
        }
        case 1:
            inputView.setGradient (dim);
            differenceView.setGradient (dim);
            outputView.setGradient (spectrumBandGradient (m));
            highlight = false;
            break;
        case 2:
            for (auto* v : { &inputView, &outputView, &differenceView })
                v->setGradient (dim);
            // The dim gradients are only the starting state here. With this flag set, refreshGraph
            // replaces those of the visible output and difference views on every pass, brightening
            // the region round the focused band.
            highlight = true;
            break;
        default: break;
    }
}

void ParaFreqGraph::resized()
{
    // The base lays itself out first, so the bounds given to the toggles below are the ones that
    // hold.
    XY_Graph::resized();

    for (auto* v : { &inputView, &outputView, &differenceView })
        v->setBounds (getLocalBounds());

    // The toggles lie inside the canvas's faded border: over the border the face shows through,
    // pale in a light theme, and no ink reads both on it and on the canvas.
    const int inset = EdgeFadeFilter::cornerSize (getWidth(), getHeight(), canvas.edgeFade.fadeAmount);
    infoButton.setBounds (inset, inset, 20, 20);
    fftButton.setBounds (inset, infoButton.getBottom(), 20, 20);
    // A graph of 100 pixels or less has no room for the options panel, so its toggle disappears.
    fftButton.setVisible (getHeight() > 100);
}

juce::Colour ParaFreqGraph::canvasColour() const
{
    // Alpha is forced to full because the button colours are derived from this, and refreshGraph
    // fills the image with the same opaque shade.
    return findColour (StyleSheet::shadeColorId).withAlpha (1.0f);
}

void ParaFreqGraph::matchTogglesToCanvas()
{
    // The toggles lie on the dark canvas, not on the theme's face (pale in a light theme): their
    // bodies are lighter shades of the canvas and their text is measured against it.
    const auto canvas = canvasColour();

    for (auto* b : { &fftButton, &infoButton })
    {
        // The button's own background colour records which canvas it was last matched to. paint
        // calls this on every frame, so an unchanged theme costs one comparison for each button
        // and sets no colours, which could ask for another repaint.
        if (b->findColour (StyleSheet::backgroundColorId) == canvas)
            continue;

        b->setColour (StyleSheet::backgroundColorId, canvas);
        b->setColour (juce::TextButton::buttonColourId, canvas.brighter (0.6f));
        b->setColour (juce::TextButton::buttonOnColourId, canvas.brighter (1.6f));
    }
}

void ParaFreqGraph::paint (juce::Graphics&)
{
    // The theme may have changed since the last frame.
    matchTogglesToCanvas();
}

// Redraws the graph's image from scratch: canvas, then each set band's marker, handle and curve,
// then the total curve on top. The spectra are separate components and are not drawn here.
void ParaFreqGraph::refreshGraph()
{
    auto& image = graphImages[0];
    if (! image.isValid() || equaliser == nullptr)
        return;

    const float W = (float) image.getWidth(), H = (float) image.getHeight();
    juce::Graphics g (image);
    g.fillAll (findColour (StyleSheet::shadeColorId).withAlpha (1.0f));

    // The curves are computed for the image's width before any path is fetched; the order matters,
    // as the paths read below are the result of this call.
    equaliser->refreshResponseCurves (image.getWidth());
    const auto total = equaliser->getFreqResponse (-1);
    const auto extent = total.getBounds();
    // An empty response has no width to divide by. The curves are then skipped, while markers and
    // handles are still drawn. Otherwise, in an image 600 wide and 200 high, the middle of the
    // path at 0 dB maps to x = 300 and y = (0 - 36) * (-200 / 72) = 100.
    const bool mappable = extent.getWidth() > 0.0f;

    // Point index across the width, +36 dB at the top and -36 dB at the bottom.
    const auto toGraph = mappable ? juce::AffineTransform::translation (-extent.getX(), -ParaEQRules::gainSpanDb)
                                        .scaled (W / extent.getWidth(), -H / (2.0f * ParaEQRules::gainSpanDb))
                                  : juce::AffineTransform();

    for (int k = 0; k < equaliser->getNumBands(); ++k)
    {
        auto& band = equaliser->getBand (k);
        // A band that is not set is free for reuse and has no marker. One that is set but disabled
        // keeps its marker and handle, and only its curve is left out further down.
        if (! band.set.load())
            continue;

        auto c = bandColour (k);
        const bool isFocused = k == focused;

        if (isFocused && highlight)
        {
            const auto h = findColour (StyleSheet::edgeColorId).withMultipliedSaturation (0.66f).withBrightness (0.6f);
            const bool hasGain = band.gainParam != nullptr && band.gainParam->isEnabled();
            const float qn = band.qParam != nullptr ? band.qParam->getValue() : 0.0f;
            // The colour strengthens with the band's effect. A gain parameter at its centre of 0.5
            // gives a saturation of 0.5 and either extreme gives 0.95; without gain, Q runs over
            // the same range from 0 to 1.
            const float s = hasGain ? std::abs (band.gainParam->getValue() - 0.5f) * 0.9f + 0.5f : qn * 0.45f + 0.5f;
            // A higher Q lights a narrower stretch: half the width is 0.3 of the graph at a Q of 0
            // and 0.03 at a Q of 1.
            const float w = 0.3f - 0.27f * qn;
            const float r = getFilterXY (k, false).x / juce::jmax (1.0f, W);
            auto grad = spectrumBandGradient (h);

            // Stops close to the sides are dropped so they do not disturb the fades at 0.05 and
            // 0.95. For a marker at 0.2 with a Q of 0, the left stop at -0.1 is left out, while
            // those at 0.2 and 0.5 are added.
            for (auto [at, colour] : { std::pair<float, juce::Colour> { r - w, h }, { r, c.withSaturation (s) }, { r + w, h } })
                if (at > 0.06f && at < 0.94f)
                    grad.addColour (at, colour);

            for (auto* v : { &outputView, &differenceView })
                if (v->isVisible())
                    v->setGradient (grad);
        }

        const auto marker = getFilterXY (k, false);
        const auto handle = getFilterXY (k, true);

        const auto ring = juce::Rectangle<float> (12.0f, 12.0f).withCentre (marker);
        g.setColour (c.withMultipliedAlpha (0.5f));
        g.fillEllipse (ring);
        g.setColour (c);
        g.drawEllipse (ring, 1.6f);

        const auto c2 = c.withRotatedHue (0.07f).withMultipliedAlpha (0.5f);
        const auto knob = juce::Rectangle<float> (8.0f, 8.0f).withCentre (handle);
        g.setColour (c2.withMultipliedAlpha (0.66f));
        g.fillEllipse (knob);
        g.setColour (c2);
        g.drawEllipse (knob, 1.2f);

        const float d = marker.getDistanceFrom (handle);
        // When marker and handle coincide there is no direction to draw in, and dividing by the
        // distance would fail.
        if (d > 0.0f && std::isfinite (d))
        {
            const auto step = (handle - marker) / d;
            // The line starts at the ring's edge, 6 pixels from its centre, and stops 14 short of
            // the handle's centre. At a distance of 30 it runs from 6 to 16; at 20 or less both
            // ends meet and nothing is left of it.
            g.drawLine ({ marker + step * 6.0f, marker + step * juce::jmax (6.0f, d - 14.0f) }, 1.0f);
        }

        if (band.enabled.load() && mappable)
        {
            // Dimmed only now, because marker and handle above use the colour as bandColour gave
            // it.
            if (! isFocused)
                c = c.withMultipliedAlpha (0.33f).withMultipliedBrightness (0.66f);

            // A copy is transformed, which leaves the equaliser's own path in its original units.
            auto response = equaliser->getFreqResponse (k);
            response.applyTransform (toGraph);

            if (isFocused)
            {
                g.setColour (c.withAlpha (0.5f));
                g.strokePath (response, juce::PathStrokeType (1.0f));
            }

            g.setColour (c.withAlpha (0.1f));
            g.fillPath (response);
        }
    }

    if (mappable)
    {
        auto mapped = total;
        mapped.applyTransform (toGraph);
        g.setColour (readableOn (findColour (StyleSheet::textColorId), findColour (StyleSheet::shadeColorId)).withAlpha (0.66f));
        g.strokePath (mapped, juce::PathStrokeType (1.3f));
    }
}

// Brings everything in line with a new focus: the equaliser, the owner through onFocusChanged, the
// parameters a drag moves, and the listeners. -1 means no band.
void ParaFreqGraph::setFocusedFilter (int k)
{
    // The mouse handlers set focused to -1 beforehand when they need the steps below to run even
    // for the band that already had the focus.
    if (k == focused)
        return;

    focused = k;

    // When the editor calls this to follow the equaliser, the indices already agree and this block
    // is skipped. So following neither sets up a band nor sends another message.
    if (equaliser != nullptr && k != equaliser->focusedBand)
    {
        // Focusing a band that is not set brings it into use, enabled and with its frequency
        // parameter in the middle of its range.
        if (auto* band = bandAt (k); band != nullptr && ! band->set.load())
        {
            if (band->freqParam != nullptr)
                band->freqParam->setValue (0.5f);
            band->enabled = true;
            band->set = true;
        }

        equaliser->focusedBand = k;
        if (k >= 0)
            equaliser->moveFilter (k);
        // Tells the control strip and the editor. Change messages are delivered later from the
        // message loop, so onFocusChanged below has already let the editor note the new focus by
        // then.
        equaliser->sendChangeMessage();
    }

    if (onFocusChanged)
        onFocusChanged();

    // Horizontal drags move the frequency; vertical ones move the gain, or Q where the gain is not
    // enabled. With no band the old links stay in place, which is why mouseDrag tests focused
    // itself.
    if (auto* band = bandAt (k))
        linkXY (band->freqParam, band->gainParam != nullptr && band->gainParam->isEnabled() ? band->gainParam : band->qParam);

    sendChangeMessage();
}

// Uses the parameters linked at this moment, so the band has to be focused first. The offsets
// shift the two parameters' item ids, which start out from the same kind of menu, so that a result
// can be traced to its axis. Ids 1 and 2 belong to the submenu entries themselves.
juce::PopupMenu ParaFreqGraph::buildBandMenu()
{
    juce::PopupMenu menu;
    auto* x = getXParam();
    auto* y = getYParam();

    if (x != nullptr)
    {
        auto sub = getMidiParamMenu (x, false);
        offsetMenuIds (sub, ParaEQRules::xMenuOffset);
        menu.addSubMenu (x->getName (10), sub, true, nullptr, false, 1);
    }

    if (y != nullptr)
    {
        auto sub = getMidiParamMenu (y, false);
        offsetMenuIds (sub, ParaEQRules::yMenuOffset);
        menu.addSubMenu (y->getName (10), sub, true, nullptr, false, 2);
    }

    return menu;
}

void ParaFreqGraph::mouseDown (const juce::MouseEvent& e)
{
    options.setVisible (false);
    fftButton.setToggleState (false, juce::dontSendNotification);
    // Assigned directly instead of through setFocusedFilter: a press on empty space unfocuses the
    // graph alone and leaves the equaliser's focus and the control strip as they are. It also lets
    // a press on the same band pass the early return in setFocusedFilter.
    focused = -1;

    if (equaliser == nullptr)
        return;

    const auto at = e.position;
    int chosen = -1;

    // The search stops at the first match, so where bands overlap the one with the lowest index is
    // taken.
    for (int k = 0; k < equaliser->getNumBands() && chosen < 0; ++k)
        if (equaliser->getBand (k).set.load()
            && (getFilterXY (k, true).getDistanceFrom (at) <= ParaEQRules::grabRadius
                || getFilterXY (k, false).getDistanceFrom (at) <= ParaEQRules::grabRadius))
            chosen = k;

    if (chosen < 0)
        return;

    setFocusedFilter (chosen);

    // This has to follow setFocusedFilter, which links the chosen band's parameters; before it,
    // the getters could still return those of the previous band.
    for (auto* p : { getXParam(), getYParam() })
        if (p != nullptr)
            p->startGesture();

    if (e.mods.isPopupMenu())
    {
        // The menu returns at once and its result arrives later, when the graph or the parameters
        // may be gone, hence the weak references. They are taken now, so a choice applies to the
        // band that was clicked even if the focus has moved since.
        const juce::Component::SafePointer<juce::Component> self (this);
        const juce::WeakReference<MidiParam> first (getXParam()), second (getYParam());
        buildBandMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                       [self, first, second] (int result)
                                       {
                                           if (self != nullptr)
                                               FreqGraphMenuCallback (result, self.getComponent(), first, second);
                                       });
    }

    sendChangeMessage();
}

void ParaFreqGraph::mouseDrag (const juce::MouseEvent& e)
{
    // The parameters of the last focused band remain linked after a press on empty space, and the
    // base would go on moving them.
    if (focused < 0)
        return;

    XY_Graph::mouseDrag (e);
    sendChangeMessage();
}

// A double click near a set band's marker focuses that band; anywhere else it puts the first unset
// band under the mouse. When all bands are set it changes none of them.
void ParaFreqGraph::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (equaliser == nullptr)
        return;

    const float W = (float) juce::jmax (1, getWidth());
    // The position across the width is used directly as a normalised frequency parameter, both for
    // finding a band and for placing a new one.
    const float p = juce::jlimit (0.0f, 1.0f, e.position.x / W);
    focused = -1;

    for (int k = 0; k < equaliser->getNumBands(); ++k)
    {
        auto& band = equaliser->getBand (k);

        // Near means within 5 % of the range across, about 30 pixels on a graph 600 wide, and
        // within 10 pixels vertically. The height compared is that of the marker.
        if (band.set.load() && band.freqParam != nullptr && std::abs (band.freqParam->getValue() - p) < 0.05f
            && std::abs (e.position.y - getFilterY (k)) < 10.0f)
        {
            // The equaliser's focus follows, so the editor does not take the graph back to the old band.
            setFocusedFilter (k);
            return;
        }
    }

    for (int k = 0; k < equaliser->getNumBands(); ++k)
    {
        auto& band = equaliser->getBand (k);
        if (band.set.load())
            continue;

        band.enabled = true;
        band.set = true;

        if (band.freqParam != nullptr)
            band.freqParam->updateValue (p, true, 0.0);
        // The height clicked becomes the gain, so a click a quarter of the way down with a span of
        // 36 dB gives +18 dB.
        if (band.gainParam != nullptr)
            band.gainParam->setParamValue (getGainforY (e.position.y));

        focused = -1; // lets setFocusedFilter run its whole course for the new band
        setFocusedFilter (k);
        // setFocusedFilter moves the filter only when the equaliser's focus changes. A band that
        // was removed while focused can be the first free one again, with the same index, and then
        // only this call passes the new values on.
        equaliser->moveFilter (k);
        return;
    }
}

//==============================================================================
ParityEditor::FilterBandControls::FilterBandControls (ParityEQAP* eq) : equaliser (eq)
{
    const char* names[] = { "Freq", "Gain", "Q" };

    // Parameters 0 and 1 go to the editor's mix slider and meter, so the first three sliders start
    // at 2, 3 and 4. A shorter list gives sliders without a parameter, and refreshUI binds them to
    // the focused band's own.
    for (int i = 0; i < 3; ++i)
        sliders[i] = std::make_unique<ML_Slider> (eq != nullptr && eq->getNumParams() > i + 2 ? eq->getControlParameter (i + 2) : nullptr);

    enableImages[0] = paraEqIconCopy (0);
    enableImages[1] = paraEqIconCopy (1);
    enableButton.setImages (enableImages[0].get(), nullptr, nullptr, nullptr, enableImages[1].get());
    enableButton.setClickingTogglesState (true);

    // Icons 93 to 98 get the band types 1 to 6 as their ids, and icon 99 gets 8. Type 7 has no
    // item of its own, which is why typeChosen and refreshUI treat the two peaks as one. Without
    // the style sheet the chooser stays empty.
    for (int i = 0; i < 7; ++i)
        if (const auto* icon = paraEqIcon (93 + i))
            typeChooser.addIconItem (*icon, i < 6 ? i + 1 : 8);

    // The ids are the order values themselves, each step counting 12 dB per octave, so orderChosen
    // can store the selected id unchanged.
    orderCombo.addItem ("12 dB/Oct", 1);
    orderCombo.addItem ("24 dB/Oct", 2);
    orderCombo.addItem ("48 dB/Oct", 4);
    orderCombo.addItem ("96 dB/Oct", 8);

    for (auto* b : { &leftButton, &rightButton })
        b->setClickingTogglesState (true);

    setRepaintsOnMouseActivity (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);

    for (int i = 0; i < 3; ++i)
    {
        if (sliders[i]->getName() != names[i])
        {
            sliders[i]->setName (names[i]);
            sliders[i]->refreshLabel();
        }
        addAndMakeVisible (*sliders[i]);
    }

    // The handlers look the focused band up on each click, so they stay right when the focus moves
    // and do nothing when there is none.
    enableButton.onClick = [this]
    {
        if (auto* band = focusedBand())
        {
            band->enabled = enableButton.getToggleState();
            if (band->enabled.load())
                equaliser->moveFilter (equaliser->focusedBand);
            equaliser->refreshResponseCurves (juce::jmax (1, getWidth()));
        }
    };
    removeButton.onClick = [this]
    {
        if (auto* band = focusedBand())
        {
            // Removing only clears the flag. The band's parameters, type and order stay as they
            // are, and its index becomes free for the next double click on the graph.
            band->set = false;
            equaliser->refreshResponseCurves (juce::jmax (1, getWidth()));
        }
    };
    leftButton.onClick = [this]
    {
        if (auto* band = focusedBand())
            band->use_L = leftButton.getToggleState();
    };
    rightButton.onClick = [this]
    {
        if (auto* band = focusedBand())
            band->use_R = rightButton.getToggleState();
    };
    typeChooser.onChange = [this] { typeChosen(); };
    orderCombo.onChange = [this] { orderChosen(); };

    for (juce::Component* c : { (juce::Component*) &enableButton, (juce::Component*) &typeChooser, (juce::Component*) &orderCombo,
                                (juce::Component*) &leftButton, (juce::Component*) &rightButton, (juce::Component*) &removeButton })
        addAndMakeVisible (c);

    refreshUI();

    if (equaliser != nullptr)
        equaliser->addChangeListener (this);
}

ParityEditor::FilterBandControls::~FilterBandControls()
{
    if (equaliser != nullptr)
        equaliser->removeChangeListener (this);
}

// Reads the equaliser's focus at the moment of the call, not shownBand, which may lag behind until
// the change message arrives.
FilterBand* ParityEditor::FilterBandControls::focusedBand() const
{
    if (equaliser == nullptr || ! juce::isPositiveAndBelow (equaliser->focusedBand, equaliser->getNumBands()))
        return nullptr;
    return &equaliser->getBand (equaliser->focusedBand);
}

void ParityEditor::FilterBandControls::typeChosen()
{
    auto* band = focusedBand();
    const int chosen = typeChooser.getSelectedId();

    // Only a user's choice that differs is written (both peaks are one item), and never "none".
    if (refreshing || band == nullptr || chosen == 0)
        return;

    const int current = band->filterType.load();
    // Without the second test, choosing the peak item again on a band of type peak would rewrite
    // it as defaultPeak and move the filter for nothing.
    if (chosen == current || (chosen == FilterBand::defaultPeak && current == FilterBand::peak))
        return;

    band->filterType = chosen;
    // The equaliser is given only the index, so the type has to be stored in the band before this
    // call.
    equaliser->moveFilter (equaliser->focusedBand);
    // The controls are bound again because the gain slider is shown only while the band's gain
    // parameter is enabled.
    refreshUI();
}

void ParityEditor::FilterBandControls::orderChosen()
{
    auto* band = focusedBand();
    const int chosen = orderCombo.getSelectedId();

    if (refreshing || band == nullptr || chosen == 0 || chosen == band->order.load())
        return;

    band->order = chosen;
    equaliser->rebuildFilter (equaliser->focusedBand);
    refreshUI();
}

void ParityEditor::FilterBandControls::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The equaliser announces every frame of its curves; only a new focus binds the controls again.
    if (equaliser != nullptr && equaliser->focusedBand != shownBand)
        refreshUI();
}

void ParityEditor::FilterBandControls::refreshUI()
{
    // While this is set, typeChosen and orderChosen return early, so filling the choosers is not
    // taken for the user's move. The old value comes back on every way out.
    const juce::ScopedValueSetter<bool> quiet (refreshing, true);
    shownBand = equaliser != nullptr ? equaliser->focusedBand : -1;

    if (auto* band = focusedBand())
    {
        const auto c = band->colour;
        enableButton.setColour (juce::TextButton::buttonColourId, c.withMultipliedBrightness (0.5f));
        enableButton.setColour (juce::TextButton::buttonOnColourId, c);
        enableButton.setColour (juce::TextButton::textColourOnId, c.withMultipliedBrightness (2.5f));
        enableButton.setColour (juce::TextButton::textColourOffId, c);
        enableButton.setToggleState (band->enabled.load(), juce::dontSendNotification);

        MidiParam* params[] = { band->freqParam, band->gainParam, band->qParam };
        // A slider that already has the right parameter is left alone, so a refresh that changes
        // no band does not bind it again.
        for (int i = 0; i < 3; ++i)
            if (params[i] != nullptr && sliders[i]->getMidiParam() != params[i])
                sliders[i]->setMidiParam (params[i], false);

        for (auto* b : { &leftButton, &rightButton })
        {
            b->setColour (juce::TextButton::buttonColourId, c.withMultipliedBrightness (0.5f));
            b->setColour (juce::TextButton::buttonOnColourId, c.withMultipliedBrightness (0.9f));
            b->setColour (juce::TextButton::textColourOnId, c.withMultipliedBrightness (2.5f));
            b->setColour (juce::TextButton::textColourOffId, c);
        }
        leftButton.setToggleState (band->use_L.load(), juce::dontSendNotification);
        rightButton.setToggleState (band->use_R.load(), juce::dontSendNotification);

        const int type = band->filterType.load();
        // A type without an item gives -1, which leaves the chooser with nothing selected. Index
        // and repaint are set directly below, so onChange does not run.
        const int index = typeChooser.getIds().indexOf (type == FilterBand::peak ? FilterBand::defaultPeak : type);
        if (index != typeChooser.selectedIndex)
        {
            typeChooser.selectedIndex = index;
            typeChooser.repaint();
        }

        orderCombo.setSelectedId (band->order.load(), juce::dontSendNotification);

        // The strip takes dark shades of the band's colour and hands the same three to the sliders
        // further down; they have to be set here first, because the loop reads them back with
        // findColour.
        setColour (StyleSheet::backgroundColorId, c.withMultipliedBrightness (0.25f));
        setColour (StyleSheet::edgeColorId, c.withMultipliedBrightness (0.7f));
        setColour (StyleSheet::panelColorId, c.withMultipliedBrightness (0.5f));

        const bool gain = band->gainParam != nullptr && band->gainParam->isEnabled();
        // resized reads this visibility to share out the width, and showing or hiding a child does
        // not lay out its parent, hence the explicit call at the end of this block.
        sliders[1]->setVisible (gain);

        for (auto& s : sliders)
            for (int id : { (int) StyleSheet::backgroundColorId, (int) StyleSheet::edgeColorId, (int) StyleSheet::panelColorId })
                s->setColour (id, findColour (id));

        resized();
    }

    repaint();
}

void ParityEditor::FilterBandControls::paint (juce::Graphics& g)
{
    const auto* band = focusedBand();
    g.setColour ((band != nullptr ? band->colour : juce::Colours::darkgrey).withBrightness (0.5f).withAlpha (0.33f));
    g.fillAll();
}

void ParityEditor::FilterBandControls::resized()
{
    const int W = getWidth(), H = getHeight();
    // In a strip of 748 by 20, s is 17 and m is 1. The combo box ends at 127, so three sliders get
    // (748 - 127 - 6 - 51) / 3 = 188 each, and two get 565 / 2 = 282. With three, Q ends at 694
    // and the remove button at 747.
    const int s = juce::jmax (H - 8, 17);
    const int m = (H - s) / 2;

    enableButton.setBounds (m, m, s, s);
    typeChooser.setBounds (enableButton.getRight(), m, 2 * s, s);
    orderCombo.setBounds (typeChooser.getRight(), m, 75, s);

    const int o = orderCombo.getRight();
    const bool gain = sliders[1]->isVisible();
    const int f = gain ? (W - o - 6 * m - 3 * s) / 3 : (W - o - 5 * m - 3 * s) / 2;
    int x = o + m;

    for (int i = 0; i < 3; ++i)
    {
        if (i == 1 && ! gain)
            continue;
        // In a narrow strip the shared width turns negative, so it is held at 0.
        sliders[i]->setBounds (x, m, juce::jmax (0, f), s);
        x += f + m;
    }

    // Q is the last slider and is placed in both layouts, so the buttons can line up from its
    // right edge.
    const int q = sliders[2]->getRight();
    leftButton.setBounds (q + m, m, s, s);
    rightButton.setBounds (q + s + m, m, s, s);
    removeButton.setBounds (q + 2 * s + 2 * m, m, s, s);
}

//==============================================================================
ParityEditor::FilterSelectorCombo::FilterSelectorCombo (ParityEQAP* eq) : ML_ComboBox ("Filter Select"), equaliser (eq) {}

// Lists every band, including those not set, since choosing one of these is a way to bring it into
// use.
juce::PopupMenu ParityEditor::FilterSelectorCombo::buildMenu() const
{
    juce::PopupMenu menu;
    if (equaliser == nullptr)
        return menu;

    for (int k = 0; k < equaliser->getNumBands(); ++k)
    {
        const auto& band = equaliser->getBand (k);
        auto colour = band.colour;
        // A disabled band turns nearly grey but can still be chosen, as isEnabled below concerns
        // the menu item alone.
        if (! band.enabled.load())
            colour = colour.withMultipliedSaturation (0.05f);

        juce::PopupMenu::Item item (juce::String (k + 1));
        // Ids start at 1 because 0 is the result of a dismissed menu; menuChosen takes the 1 off
        // again.
        item.itemID = k + 1;
        item.colour = colour;
        item.isEnabled = true;
        item.isTicked = k == equaliser->focusedBand;

        if (const auto* icon = paraEqIcon (iconForBandType (band.filterType.load())))
        {
            // Only the shape is taken from the shared icon, so it can be coloured for this band
            // without altering the style sheet's drawing.
            auto copy = std::make_unique<juce::DrawablePath>();
            copy->setPath (icon->getPath());
            copy->setStrokeFill (colour);
            copy->setStrokeType (juce::PathStrokeType (1.5f));
            copy->setFill (colour.withAlpha (0.2f));
            item.image = std::move (copy);
        }

        menu.addItem (std::move (item));
    }

    return menu;
}

// Moves the equaliser's focus without knowing the graph: the message sent at the end reaches the
// control strip and the editor, and the editor takes the graph along. A band not yet set is
// brought into use as setFocusedFilter does it, because by the time the graph follows, the indices
// agree and it skips that step.
void ParityEditor::FilterSelectorCombo::menuChosen (int result)
{
    if (result != 0 && equaliser != nullptr && result - 1 != equaliser->focusedBand
        && juce::isPositiveAndBelow (result - 1, equaliser->getNumBands()))
    {
        const int k = result - 1;
        auto& band = equaliser->getBand (k);

        if (! band.set.load())
        {
            if (band.freqParam != nullptr)
                band.freqParam->setValue (0.5f);
            band.enabled = true;
            band.set = true;
        }

        equaliser->focusedBand = k;
        equaliser->moveFilter (k);
        equaliser->sendChangeMessage();
    }

    // Also needed when the menu was dismissed: the combo box regards its popup as open until this
    // is called, and would not open it again on the next click.
    hidePopup();
    repaint();
}

void ParityEditor::FilterSelectorCombo::showPopup()
{
    // The result comes after this method has returned, when the box may already have been deleted.
    const juce::Component::SafePointer<FilterSelectorCombo> self (this);
    buildMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                               [self] (int result)
                               {
                                   if (self != nullptr)
                                       self->menuChosen (result);
                               });
}

juce::Colour ParityEditor::FilterSelectorCombo::placeholderBackdrop() const
{
    const auto face = getParentComponent() != nullptr ? getParentComponent()->findColour (StyleSheet::backgroundColorId)
                                                      : findColour (StyleSheet::backgroundColorId);
    // The box's own colour may be translucent, so it is laid over the parent's face made opaque.
    // That yields the colour actually seen behind the text, which a contrast measurement needs.
    return face.withAlpha (1.0f).overlaidWith (findColour (juce::ComboBox::backgroundColourId));
}

juce::Colour ParityEditor::FilterSelectorCombo::placeholderInk() const
{
    // A placeholder recedes, yet still reads on the box in every theme.
    return Contrast::readableOn (findColour (StyleSheet::textColorId).withMultipliedAlpha (0.7f), { placeholderBackdrop() });
}

void ParityEditor::FilterSelectorCombo::paint (juce::Graphics& g)
{
    g.fillAll (findColour (juce::ComboBox::backgroundColourId));
    // The number comes straight from the equaliser's focus, not from a selected item of the combo
    // box, so a repaint is enough to bring it up to date.
    const int k = equaliser != nullptr ? equaliser->focusedBand : -1;

    if (equaliser == nullptr || ! juce::isPositiveAndBelow (k, equaliser->getNumBands()))
    {
        g.setColour (placeholderInk());
        g.setFont (themeFont (juce::jmin (14.0f, (float) getHeight() * 0.6f)));
        g.drawText ("filter", getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    const auto c = equaliser->getBand (k).colour;
    const auto inner = getLocalBounds().toFloat().reduced (2.0f);
    g.setColour (c.withAlpha (0.3f));
    g.fillEllipse (inner);
    g.setColour (c);
    g.drawEllipse (inner, 1.5f);
    g.setFont (themeFont (juce::jmax (8.0f, inner.getHeight() * 0.7f)));
    g.drawText (juce::String (k + 1), inner, juce::Justification::centred, false);
}

//==============================================================================
ParityEditor::ParityEditor (ParityEQAP* eq)
    : equaliser (eq),
      displayUse (eq),
      graph (eq),
      mixSlider (std::make_unique<ML_Slider> (eq != nullptr && eq->getNumParams() > 0 ? eq->getControlParameter (0) : nullptr)),
      chooser (eq),
      limiter (std::make_unique<LimiterControl> (eq != nullptr ? &eq->getLimiter() : nullptr)),
      bandControls (eq),
      meter (std::make_unique<AudioLevelIndicator> (eq != nullptr ? &eq->getOutputNode() : nullptr, "Gain"))
{
    setName ("Para EQ UI");
    getProperties().set ("miniview", 1);

    if (equaliser != nullptr)
        equaliser->addChangeListener (this);

    setRepaintsOnMouseActivity (true);
    setFocusContainerType (juce::Component::FocusContainerType::focusContainer);
    setWantsKeyboardFocus (true);

    addAndMakeVisible (*mixSlider);
    addAndMakeVisible (bandControls);
    addAndMakeVisible (graph);
    expandButton.setClickingTogglesState (true);
    expandButton.setToggleState (false, juce::dontSendNotification);
    // The toggle state is the only record of the wide layout, and resized reads it.
    expandButton.onClick = [this] { resized(); };
    addAndMakeVisible (expandButton);
    chooser.setTextWhenNothingSelected ("filter");
    addAndMakeVisible (chooser);

    if (equaliser != nullptr && equaliser->getNumParams() > 1)
        meter->addSliderParam (equaliser->getControlParameter (1), false);
    addAndMakeVisible (*meter);
    addAndMakeVisible (*limiter);

    // Graph and equaliser report to the same callback, which ignores the sender and compares
    // states instead.
    graph.addChangeListener (this);

    if (equaliser != nullptr)
    {
        // A focus the graph gave the equaliser itself is one the graph already follows.
        graph.onFocusChanged = [this] { followedBand = equaliser->focusedBand; };
        // Because the index passed on is the equaliser's own, the graph takes up the focus without
        // setting up a band or announcing anything.
        followedBand = equaliser->focusedBand;
        graph.setFocusedFilter (followedBand);
    }

    setSize (800, 400);
    bandControls.refreshUI();
    limiter->refreshUI();
    // Recorded after everything has been brought up to date, so that a first announcement without
    // a real change does not lay the editor out again.
    lastShown = shownState();
    resized();
    repaint();
}

ParityEditor::~ParityEditor()
{
    graph.removeChangeListener (this);
    if (equaliser != nullptr)
        equaliser->removeChangeListener (this);
}

juce::Component& ParityEditor::getLimiterPanel() noexcept { return *limiter; }
juce::Component& ParityEditor::getMeter() noexcept { return *meter; }

// A summary in text of what decides layout and colours. Focus 2 in both places, set, enabled, left
// and right on, type 3, order 1, no gain and opaque red give "2/2/1111/3/1/0/4294901760". Whatever
// else should trigger a refresh has to be added here, or changeListenerCallback will not notice
// it.
juce::String ParityEditor::shownState() const
{
    if (equaliser == nullptr)
        return {};

    juce::String s (equaliser->focusedBand);
    s << "/" << graph.getFocusedFilter();

    if (juce::isPositiveAndBelow (equaliser->focusedBand, equaliser->getNumBands()))
    {
        const auto& b = equaliser->getBand (equaliser->focusedBand);
        s << "/" << (int) b.set.load() << (int) b.enabled.load() << (int) b.use_L.load() << (int) b.use_R.load()
          << "/" << b.filterType.load() << "/" << b.order.load()
          << "/" << (int) (b.gainParam != nullptr && b.gainParam->isEnabled()) << "/" << (juce::int64) b.colour.getARGB();
    }

    return s;
}

void ParityEditor::refreshUI()
{
    bandControls.refreshUI();
    limiter->refreshUI();
    resized();
    repaint();
}

void ParityEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The graph follows the equaliser's focus when that moves (the band chooser, a scene), not on
    // every announcement: the response curves announce every frame, and a press on empty space leaves
    // the graph unfocused on purpose, so that the drag after it moves nothing.
    if (equaliser != nullptr && equaliser->focusedBand != followedBand)
    {
        // Noted before the graph is told, so that messages caused by the call find nothing left to
        // follow.
        followedBand = equaliser->focusedBand;
        graph.setFocusedFilter (followedBand);
    }

    // Only a change of what is shown lays out again, or the editor and the graph would keep each
    // other repainting.

    const auto now = shownState();
    if (now == lastShown)
        return;

    // Stored before the refresh, so that a callback arising from it compares equal and ends there.
    lastShown = now;
    refreshUI();
}

void ParityEditor::resized()
{
    const int W = getWidth(), H = getHeight();

    // Compact, the graph is all there is: the rest would show through its faded edges.
    const bool compact = W < 800 || H < 400;

    for (juce::Component* c : { (juce::Component*) mixSlider.get(), (juce::Component*) &chooser, (juce::Component*) limiter.get(),
                                (juce::Component*) &bandControls, (juce::Component*) meter.get(), (juce::Component*) &expandButton })
        c->setVisible (! compact);

    if (compact)
    {
        graph.setBounds (0, 0, W, H);
        graph.toFront (false);
        return;
    }

    const bool expanded = expandButton.getToggleState();
    expandButton.setButtonText (expanded ? ">>" : "<<");
    // At 800 by 400 the narrow column leaves the graph 772 by 372 and starts at x = 776. The wide
    // one leaves 726 and starts at 730.
    const int side = expanded ? 70 : 24;
    const float k = (float) H * 0.05f;

    // The chooser is a square of a twentieth of the height, 20 pixels at a height of 400, at the
    // bottom left. The band controls take its top edge and height, so it has to be placed first.
    chooser.setBounds (0, (int) ((float) H - k - 4.0f), (int) k, (int) k);
    const int x = chooser.getRight() + 4;
    bandControls.setBounds (x, chooser.getY(), (int) ((float) W - (float) x - 20.0f - 8.0f), (int) k);
    graph.setBounds (0, 0, W - side - 4, (int) ((float) H - k - 8.0f));

    const int g = graph.getRight() + 4, G = graph.getHeight();

    if (expanded)
    {
        mixSlider->setBounds (W - 60, graph.getY() + 10, 50, 50);
        // With a graph 372 high the meter runs from 78 to 226 and the limiter from 230 to 348,
        // just above the expand button at 352.
        meter->setBounds (W - 50, G / 5 + 4, 30, 2 * G / 5);
        limiter->setBounds (g, meter->getBottom() + 4, W - g - 4, 2 * G / 5 - 30);
    }
    else
    {
        // The column is stacked from the top, each part starting 4 below the one before. With a
        // graph 372 high the mix slider ends at 74, the meter at 226 and the limiter at 350. The
        // 28 taken off the limiter's height make room for the expand button.
        mixSlider->setBounds (g, graph.getY(), W - g, G / 5);
        meter->setBounds (g, mixSlider->getBottom() + 4, W - g, 2 * G / 5);
        limiter->setBounds (g, meter->getBottom() + 4, W - g, 2 * G / 5 - 28);
    }

    expandButton.setBounds (g, graph.getY() + G - 20, 20, 20);
}
