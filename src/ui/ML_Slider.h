#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <cmath>

#include "core/MySharedData.h"
#include "core/ParamLinkableComponent.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/NameAndValueLabel.h"

class MidiParam;
class ParameterValueObject;

/** The shape-and-range rules of the parameter slider, kept apart so that they can be checked without
    a component. */
namespace SliderRules
{
enum class Drawing
{
    button,
    rotary,
    horizontalBar,
    verticalBar,
    linear
};

/** The drawing for a slider of the given size: button needs the 0..1 range and the button flag. */
Drawing chooseDrawing (bool isButtonRangeAndFlag, int style, int width, int height, bool alwaysKnob) noexcept;

/** The proportion a press or drag asks for, clamped, before fine mode: the position-mapped styles
    read the pointer, the rest add (dx - dy) / 300 (dy positive downwards) to the value at the press. */
float dragProportion (int style, int width, int height, bool alwaysKnob, juce::Point<int> position,
                      juce::Point<int> offsetFromPress, float dragStartValue) noexcept;

/** Fine mode moves one tenth as far from the value at the press. */
float applyFineMode (float proportion, float dragStartValue, bool fine) noexcept;

/** Where the caption sits inside a slider of the given size; empty for an empty slider. */
juce::Rectangle<int> captionBounds (int style, int width, int height, bool alwaysKnob) noexcept;

/** The SVG text with every grey of white's brightness scale (upper-case six-digit form) and every
    "white" moved to the same brightness of tint. */
juce::String tintSvg (juce::String svg, juce::Colour tint);

/** The plain value a typed text sets, or nothing for text outside "0123456789.-" or a result that is
    not finite (a ratio of 0). */
std::optional<float> typedValue (const juce::String& text, const juce::String& prefix);

/** What choosing item (1-based) of a value-name menu sets: a plain value when the names are values,
    else a normalised one; a single name sets the normalised value 0. */
struct NameChoice
{
    bool plain = false;
    float value = 0.0f;
};
std::optional<NameChoice> valueNameChoice (const juce::StringArray& names, bool namesAreValues, int item);

/** Whether a value differs from the one last painted, so that the slider must paint again. A value
    that is not a number stays the same value: it draws nothing, and painting it again changes
    nothing. */
inline bool valueMovedSincePaint (float now, float painted) noexcept
{
    if (std::isnan (now) || std::isnan (painted))
        return std::isnan (now) != std::isnan (painted);
    return now != painted;
}

/** The value angle in radians (0 at twelve o'clock, clockwise) of a normalised value. */
inline float valueAngle (float v) noexcept { return juce::degreesToRadians (225.0f) + v * juce::degreesToRadians (270.0f); }
/** The property (true) with which an owner marks a slider it lays over a dark graph: the caption
    then reads on the theme's shade rather than on the owner's face. */
inline const juce::Identifier captionOnShadeKey { "captionOnShade" };
} // namespace SliderRules

/** The one control through which panels show and edit a parameter: a themed knob, bar, linear slider
    or icon button (chosen from its shape and the parameter's range) with a caption child, turning
    mouse gestures into the parameter's gesture and value calls. Message thread only; it never owns
    its parameter and goes inert once the parameter is destroyed. */
class ML_Slider : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public ParamLinkableComponent,
                  public juce::SettableTooltipClient,
                  public juce::Label::Listener
{
public:
    struct KnobLayer
    {
        bool dirty = true;
        juce::String svg;
        std::unique_ptr<juce::Drawable> drawing;
        juce::Image image { juce::Image::ARGB, 50, 50, true };
        juce::Path outline;
    };

    explicit ML_Slider (MidiParam* p);
    ~ML_Slider() override;

    void setMidiParam (MidiParam* p, bool takeName);
    MidiParam* getMidiParam() const { return param.get(); }

    void refreshUI();
    void refreshLabel();
    void toggleInverted();
    bool isButtonMode() const;

    double valueToProportionOfLength (double value) const;
    double proportionOfLengthToValue (double proportion) const;
    double snapValue (double value, juce::Slider::DragMode);
    void setSkewFactor (double skew);
    juce::String getUnits() const;
    juce::String getCustomPrefix() const;

    void hideLabels();
    void setVisible (bool shouldBeVisible) override;
    void enablementChanged() override;
    void lookAndFeelChanged() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void moved() override;

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    void focusLost (FocusChangeType cause) override;

    void labelTextChanged (juce::Label*) override {}
    void editorHidden (juce::Label*, juce::TextEditor& editor) override;

    /** The poll for a value that moved without a broadcast (host automation, modulation), called
        while the slider is showing (ShowingPoll). */
    void timerCallback();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** The drawing paint would choose at the current size. */
    SliderRules::Drawing currentDrawing() const;

    /** What a bar's caption lies on: the bar's empty part over the owner's face, and the value's
        fill over it, at rest and under the pointer. */
    std::array<juce::Colour, 3> barBackdrops() const;

    /** The value-name menu (items 1..n) and applying its choice; 0 or a gone parameter changes nothing. */
    juce::PopupMenu getValueNameMenu() const;
    void applyValueNameChoice (int item);

    /** The parameter context menu of this slider and its answer. */
    juce::PopupMenu getContextMenu() const;
    static void myMenuCallback (int result, ML_Slider* slider);

    NameAndValueLabel& getLabel() noexcept { return label; }


    juce::GlowEffect glow;
    int style = juce::Slider::RotaryHorizontalVerticalDrag;
    /** Drawn as a knob with its caption below whatever its proportions (else a wide or tall slider
        becomes a bar). */
    bool alwaysKnob = false;
    juce::SharedResourcePointer<MySharedData> sharedData;
    bool labelVisible = true;

protected:
    /** Whether the slider draws itself brighter as under the pointer: while the pointer is over it
        or drags it. */
    virtual bool looksHovered() const { return isMouseOverOrDragging(); }

private:
    void referTo (ParameterValueObject* object);
    void applyMousePosition (const juce::MouseEvent& e);
    void refreshSVGs();
    void copyColoursToLabel();
    void showValueNameMenu();

    void paint_button (juce::Graphics& g);
    void paint_bar_horizontal (juce::Graphics& g);
    void paint_bar_vertical (juce::Graphics& g);
    void paint_bar (juce::Graphics& g, int length, int thickness);
    void paint_linear (juce::Graphics& g);
    void paint_rotary_SVG (juce::Graphics& g);
    void paint_rotary (juce::Graphics& g) { paint_rotary_SVG (g); }
    void paint_render_layer (int index, juce::Rectangle<float> box);
    /** The slider's colour: its parameter's, else the theme's edge, at a fixed brightness. */
    juce::Colour tint() const;

    static constexpr float hoverLift = 1.3f;  // a hovered slider is drawn this much brighter
    static constexpr float barFillDim = 0.9f; // a bar's value fill against its track colour

    KnobLayer layers[4];
    float lastAngle = 0.0f;
    float lastScreenX = 0.0f;
    juce::WeakReference<MidiParam> param;
    MidiParam* listenedParam = nullptr;
    float dragStartValue = 0.0f;
    bool pressGesture = false; // a press here began the parameter's gesture and no release ended it
    float lastPaintedValue = -1.0f;
    NameAndValueLabel label;
    juce::Colour tintColour { 0 };
    juce::Colour shadowColour { 0 }, trackColour { 0 }, knobColour { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ML_Slider)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ML_Slider)
};
