#include "ui/NameAndValueLabel.h"

#include "core/MidiParam.h"
#include "ui/Contrast.h"
#include "ui/StyleDrawing.h"
#include "ui/ML_Slider.h"
#include "ui/OpenEditorKeys.h"
#include "ui/Style.h"

#include <cmath>

namespace
{
bool isPowerOfTwoAtLeastTwo (double r) noexcept
{
    if (r < 2.0 || r > 1.0e9)
        return false;
    const auto n = static_cast<juce::int64> (r);
    return (n & (n - 1)) == 0;
}

juce::String numberText (double v)
{
    if (v == std::floor (v))
        return juce::String (static_cast<juce::int64> (v));

    const auto magnitude = std::abs (v);
    const auto f = magnitude - std::floor (magnitude);
    const auto i = static_cast<juce::int64> (v); // toward zero

    // A truncated value loses its sign when it is -0.something.
    auto integerText = [&] { return (v < 0.0 && i == 0) ? juce::String ("0") : juce::String (i); };

    if (magnitude > 10.0)
        return integerText();
    if (magnitude > 1.0)
        return f < 0.1 ? integerText() : juce::String (v, 1);
    return f < 0.01 ? integerText() : juce::String (v, 2);
}

/** The worse of the ratios ink on its backing keeps where an owner shown at alpha lays both over a
    picture, whatever the picture: its two extremes, black and white. */
float worstThroughOwner (juce::Colour ink, juce::Colour backing, float alpha) noexcept
{
    const auto text = backing.overlaidWith (ink);
    float worst = 21.0f;
    for (const auto picture : { juce::Colours::black, juce::Colours::white })
        worst = juce::jmin (worst, Contrast::ratio (picture.overlaidWith (text.withAlpha (alpha)), picture.overlaidWith (backing.withAlpha (alpha))));
    return worst;
}

/** A caption's strokes are hardly a pixel wide: blending their edges takes this much of the ratio
    that reading through a translucent owner leaves. */
constexpr float thinStrokeMargin = 1.12f;

/** The extreme away from ink on face: where a backing moves to when the face alone does not carry it. */
juce::Colour farFrom (juce::Colour ink, juce::Colour face) noexcept
{
    return Contrast::luminance (face.overlaidWith (ink)) < Contrast::luminance (face) ? juce::Colours::white : juce::Colours::black;
}
} // namespace

NameAndValueLabel::NameAndValueLabel (ML_Slider* owner, const juce::String& n)
    : juce::Label (n, n), slider (owner), name (n)
{
    setJustificationType (juce::Justification::centred);
    setInterceptsMouseClicks (false, false);
    setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    setFont (juce::Font (12.0f));
    setColour (juce::TextEditor::textColourId, findColour (juce::TextEditor::textColourId));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    setWantsKeyboardFocus (false);
    addKeyListener (&openEditorKeys());
    setSize (50, 10);
    refreshSliderLink (owner);
}

NameAndValueLabel::~NameAndValueLabel()
{
    if (auto* p = param.get())
        p->removeChangeListener (this);
}

void NameAndValueLabel::setName (const juce::String& newName)
{
    name = newName;
    juce::Label::setName (newName);
}

void NameAndValueLabel::refreshSliderLink (ML_Slider* s)
{
    if (s == nullptr)
        return;

    if (auto* old = param.get())
        old->removeChangeListener (this);
    param = nullptr;

    if (slider != nullptr)
        if (auto* p = slider->getMidiParam())
        {
            param = p;
            p->addChangeListener (this);
        }
}

juce::String NameAndValueLabel::formatValueText (const ValueTextInput& in)
{
    double v = in.plain;
    auto prefix = in.prefix;
    auto units = in.units;

    if (in.beatGrid == 6)
        v = std::round (v);

    if (! in.valueNames.isEmpty() && ! in.valueNamesAreNumbers)
    {
        const auto p = juce::jlimit (0.0f, 1.0f, in.proportion);
        return in.valueNames[static_cast<int> (static_cast<float> (in.valueNames.size() - 1) * p)];
    }

    if (units == "meas")
        prefix = in.beatGrid != 0 ? "1/" : "";

    bool skipThousands = false;

    if (prefix == "1/" || prefix == "1:")
    {
        bool negative = false;
        if (v < 0.0)
        {
            negative = true;
            prefix = "-" + prefix;
            v = -v;
        }

        if (v < 0.0001 || v + 0.0001 > 1.0)
        {
            // Shown as a plain number: the sign goes back onto the number with the prefix gone.
            prefix = {};
            if (negative)
                v = -v;
        }
        else
        {
            units = {};
            v = 1.0 / v;

            if (isPowerOfTwoAtLeastTwo (std::round (v / 3.0)))
            {
                units = "trip";
                v = std::round (2.0 * v / 3.0);
            }
            if (isPowerOfTwoAtLeastTwo (std::round (3.0 * v)))
            {
                units = "dot";
                v = std::round (3.0 * v / 2.0);
            }
        }
    }
    else if (prefix == ":1")
    {
        const auto t = 1.0 / (1.0 - v);
        prefix = std::isinf (t) ? juce::String (juce::CharPointer_UTF8 ("\xe2\x88\x9e:"))
                                : juce::String (t, 1) + ":";
        v = 1.0;
        skipThousands = true;
    }

    if (! skipThousands && v >= 1000.0)
    {
        units = units == "ms" ? juce::String ("s") : "k" + units;
        v /= 1000.0;
    }

    {
        const auto magnitude = std::abs (v);
        if (magnitude - std::floor (magnitude) > 0.999)
            v = std::round (v);
    }

    if (units == "semis" && in.maxRangeStart >= 0.0f && in.maxRangeEnd > 24.0f)
        return juce::MidiMessage::getMidiNoteName (static_cast<int> (v), false, true, 4);

    return prefix + numberText (v) + " " + units;
}

juce::String NameAndValueLabel::getCurrentValueString()
{
    auto* p = param.get();
    if (p == nullptr)
        return {};

    lastValue = p->getValue();

    ValueTextInput in;
    in.plain = p->getParamValue();
    const auto& full = p->getNormalisableRange();
    in.proportion = juce::jlimit (0.0f, 1.0f, full.convertTo0to1 (juce::jlimit (full.start, full.end, in.plain)));
    if (auto* object = p->getParam())
    {
        in.prefix = p->customPrefix;
        in.units = p->getUnits();
        in.beatGrid = object->getBeatGrid();
    }
    in.valueNames = p->valueNames;
    in.valueNamesAreNumbers = p->valueNamesAreNumbers;
    in.maxRangeStart = p->getMaxRange().start;
    in.maxRangeEnd = p->getMaxRange().end;
    return formatValueText (in);
}

void NameAndValueLabel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto* p = param.get();
    if (p == nullptr || p->getValue() == lastValue)
        return;

    setText (getCurrentValueString(), juce::dontSendNotification);
    startTimer (1000);
}

void NameAndValueLabel::showValue()
{
    setText (getCurrentValueString(), juce::dontSendNotification);
    startTimer (500);
}

void NameAndValueLabel::timerCallback()
{
    if (isBeingEdited())
        return;

    setText (name, juce::sendNotification);
    stopTimer();
}

void NameAndValueLabel::paint (juce::Graphics& g)
{
    // Once the parameter is gone the slider shows only its shade.
    if (param.get() == nullptr)
        return;

    auto colour = captionColour();
    if (isBeingEdited())
    {
        colour = juce::Colours::transparentBlack;
        g.setFont (getFont());
    }

    const auto text = getText();
    const int w = getWidth(), h = getHeight();
    const int sw = slider != nullptr ? slider->getWidth() : w;
    const int sh = slider != nullptr ? juce::jmax (1, slider->getHeight()) : juce::jmax (1, h);
    const auto ratio = static_cast<float> (sw) / static_cast<float> (sh);
    const bool below = slider != nullptr && slider->alwaysKnob;

    g.setColour (colour);

    if (below || (ratio > 0.5f && ratio < 2.0f))
    {
        paintCaption (g, colour);
        return;
    }

    if (ratio >= 2.0f)
    {
        if (w < 20 || h < 10)
            return;
        g.setFont (getFont());
        g.drawFittedText (text, getLocalBounds().reduced (3), getJustificationType(), juce::jmax (1, h - 6),
                          getMinimumHorizontalScale());
        return;
    }

    if (slider != nullptr && slider->style == juce::Slider::RotaryHorizontalVerticalDrag)
    {
        const auto cx = static_cast<float> (w) / 2.0f;
        const auto cy = static_cast<float> (h) - static_cast<float> (w) / 2.0f;
        juce::Graphics::ScopedSaveState save (g);
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, cx, cy));
        g.setFont (getFont());
        g.drawFittedText (text, juce::Rectangle<int> (0, h - w, h, w), juce::Justification::centred, 1);
        return;
    }

    g.setFont (juce::Font (static_cast<float> (juce::jmin (12, h))));
    g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
}

float NameAndValueLabel::captionMinRatio() const
{
    return slider == nullptr || slider->isEnabled() ? Contrast::forText : Contrast::forDisabled;
}

const juce::Component* NameAndValueLabel::translucentOwner() const
{
    if (slider == nullptr || slider->getParentComponent() == nullptr || slider->currentDrawing() != SliderRules::Drawing::rotary
        || (bool) slider->getProperties()[SliderRules::captionOnShadeKey])
        return nullptr;

    const auto* owner = slider->getParentComponent();
    return owner->getAlpha() < 1.0f ? owner : nullptr;
}

juce::Colour NameAndValueLabel::captionColour() const
{
    auto colour = findColour (juce::Label::textColourId);

    // A disabled slider's caption is meant to recede, but stays legible.
    const bool enabled = slider == nullptr || slider->isEnabled();
    if (! enabled)
        colour = colour.withMultipliedSaturation (0.5f).withAlpha (0.4f);
    const float minRatio = captionMinRatio();

    // A caption filling a bar lies on the bar's empty part and its value's fill, one filling a
    // button-like slider on its recessed fill; a knob's, like a linear slider's (above its track,
    // the level meter's gain), on the face around the slider.
    const auto drawing = slider != nullptr ? slider->currentDrawing() : SliderRules::Drawing::rotary;
    const bool fillsSlider = slider != nullptr && getBounds() == slider->getLocalBounds();
    const bool overBar = fillsSlider && (drawing == SliderRules::Drawing::horizontalBar || drawing == SliderRules::Drawing::verticalBar);
    const bool overButton = fillsSlider && drawing == SliderRules::Drawing::button;

    // A knob its owner laid over a graph (which marks it) has the graph's dark fill under its value.
    const bool overGraph = slider != nullptr && (bool) slider->getProperties()[SliderRules::captionOnShadeKey];

    // The graph moves under the value (its traces pass behind it): the ink is opaque, and a hue too
    // strong to reach the ratio by brightness alone is paled until it does.
    if (overGraph)
    {
        const auto shade = slider->getParentComponent() != nullptr ? slider->getParentComponent()->findColour (StyleSheet::shadeColorId)
                                                                   : findColour (StyleSheet::shadeColorId);
        auto ink = Contrast::textOn (colour.withAlpha (1.0f), { shade }, minRatio);

        for (int step = 0; step < 4 && Contrast::worstRatio (ink, { shade }) < minRatio; ++step)
            ink = Contrast::readableOn (ink.withMultipliedSaturation (0.5f), { shade }, minRatio);

        return ink;
    }

    if (overBar)
    {
        const auto under = slider->barBackdrops();
        return Contrast::textOn (colour, { under[0], under[1], under[2] }, minRatio);
    }

    if (overButton)
        return Contrast::textOn (colour, { findColour (StyleSheet::shadeColorId) }, minRatio);

    // Under a knob's caption lies what the slider's owner painted: its face, not the slider's own
    // (a little darker) colours.
    const juce::Component& around = slider != nullptr && slider->getParentComponent() != nullptr ? *slider->getParentComponent()
                                                                                                  : static_cast<const juce::Component&> (*this);
    const auto face = StyleRules::backdropOf (around);
    auto ink = Contrast::textOn (colour, { face }, minRatio);

    // A translucent owner shows whatever lies behind it through the caption: the caption gets a backing
    // (captionBacking), and only where even a backing at its extreme does not carry the ink is the ink
    // moved toward the other extreme.
    if (const auto* owner = translucentOwner())
    {
        const auto far = farFrom (ink, face);
        for (int step = 1; step <= 20 && worstThroughOwner (ink, far, owner->getAlpha()) < minRatio * thinStrokeMargin; ++step)
            ink = colour.withAlpha (1.0f).interpolatedWith (far.contrasting (1.0f), (float) step / 20.0f);
    }

    return ink;
}

juce::Colour NameAndValueLabel::captionBacking (juce::Colour ink) const
{
    // Only a knob's caption in a translucent owner (a column laid over the picture of a space) has one.
    const auto* owner = translucentOwner();
    if (owner == nullptr)
        return juce::Colours::transparentBlack;

    // The owner's face, moved from the ink as little as reading through the owner over any picture needs.
    const auto face = StyleRules::backdropOf (*owner);
    const auto far = farFrom (ink, face);
    const float needed = captionMinRatio() * thinStrokeMargin;
    for (int step = 0; step < 40; ++step)
        if (const auto backing = face.interpolatedWith (far, (float) step / 40.0f); worstThroughOwner (ink, backing, owner->getAlpha()) >= needed)
            return backing;
    return far;
}

void NameAndValueLabel::paintCaption (juce::Graphics& g, juce::Colour colour)
{
    const auto text = getText();
    if (text.isEmpty())
        return;

    const int w = getWidth(), h = getHeight();
    const bool large = slider == nullptr || (slider->getWidth() >= 26 && slider->getHeight() >= 26);

    if (const auto backing = captionBacking (colour); ! backing.isTransparent())
    {
        g.setColour (backing);
        g.fillRoundedRectangle (juce::Rectangle<int> (0, 0, w, large ? juce::jmin (h, 13) : h).toFloat(), 3.0f);
        g.setColour (colour);
    }

    if (large)
    {
        g.setFont (juce::Font (12.0f));
        g.drawText (text, juce::Rectangle<int> (0, 0, w, 12), juce::Justification::centredTop, false);
        return;
    }

    float fontHeight = static_cast<float> (juce::jmin (12, h / 2) - 2);
    juce::Font font (juce::jmax (1.0f, fontHeight));
    while (font.getStringWidthFloat (name) > static_cast<float> (w) && fontHeight > 7.0f)
    {
        fontHeight -= 1.0f;
        font.setHeight (fontHeight);
    }

    if (h >= 18)
    {
        g.setColour (colour.withMultipliedAlpha (0.7f));
        g.setFont (font);
        // Squeezed rather than cut when even the smallest font is too wide.
        g.drawFittedText (name, juce::Rectangle<int> (0, 0, w, h / 2), juce::Justification::centred, 1, 0.5f);
    }

    g.setColour (colour);
    g.setFont (juce::Font (juce::jmax (1.0f, fontHeight + 2.0f)));
    g.drawText (text.upToFirstOccurrenceOf (" ", false, false), juce::Rectangle<int> (0, h / 2, w, h / 2),
                juce::Justification::centred, true);
}
