#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/Theme.h"

/** The system's one look and feel. From one base colour it derives a palette of 15 colours,
    publishes them under the program's own colour identifiers 10000 to 10034 and maps them onto the
    framework's identifiers of every stock component kind; it sets every text in the embedded Poppins
    SemiBold faces and carries the 100 icons drawn in code.

    One instance, created by the shared state, is the framework's default look and feel; the
    framework deletes it at shut-down. Other code may own private instances for a subtree.

    Threads: message thread only. */
class StyleSheet : public juce::LookAndFeel_V4,
                   public juce::DeletedAtShutdown,
                   public ThemeColourIds,
                   public IconSource
{
public:
    /** The colours derived from one base colour, in the order the palette is indexed. */
    struct ColorPalette
    {
        juce::Colour seed, base, background, shade, panel, edge, strongEdge, accent,
                     text, textAlt, textAccent1, textAccent2, textAccent3, textCopy, edgeCopy;

        static constexpr int size = 15;

        /** Entry i (0..14) in index order. */
        juce::Colour operator[] (int index) const;
    };

    /** The SemiBold pair every StyleSheet of the process shares through a SharedResourcePointer. */
    struct Typefaces
    {
        Typefaces();

        juce::Typeface::Ptr regular, italic;
    };

    static constexpr int numIcons = ::numIcons;

    StyleSheet();
    ~StyleSheet() override;

    /** Recomputes palette, own identifiers, six colour-scheme entries and icons from a base colour,
        then the framework identifiers. Repaints nothing: callers send the look-and-feel change. */
    void buildColors (juce::Colour base);

    /** The palette of a base colour; a pure function. */
    static ColorPalette buildPalette (juce::Colour base);

    /** The palette of the last buildColors. */
    const ColorPalette& getPalette() const noexcept { return palette; }

    /** Sets the framework's colour identifiers of the stock components from the stored palette. */
    void refreshComponentColors();

    /** A combo box's face: its background colour at this alpha over what lies under the box. */
    static constexpr float comboBoxFillAlpha = 0.5f;

    /** ink moved until it reads on a combo box's face over face (what lies under the box). */
    static juce::Colour comboBoxTextOn (juce::Colour ink, juce::Colour face, juce::Colour boxBackground);

    /** Rebuilds the paths, colours and stroke widths of all 100 icons. */
    void buildIcons();

    /** The icon at index (0..99), or nullptr outside the table. */
    const juce::DrawablePath* getIcon (int index) const override;

    /** The named icon, or nullptr outside the table. */
    const juce::DrawablePath* getIcon (Icon icon) const { return getIcon (static_cast<int> (icon)); }

    /** Italic fonts get the italic face, every other font (any family, weight or height) the regular. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    const Typefaces& getTypefaces() const noexcept { return *typefaces; }

    //==============================================================================
    // The own drawing of the stock components (flat, translucent, hue-shifted by position).
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isVertical,
                        int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override { return 10; }
    void playAlertSound() override {}
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour&, bool isMouseOver, bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isMouseOver, bool isDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isMouseOver, bool isDown) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool isMouseOver, bool isDown) override;
    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area, juce::Colour background,
                                   bool isOpen, bool isMouseOver) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area, const juce::String& name) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    /** The framework's text field, which also takes keys that reach it while its open editor lacks
        the focus (openEditorKeys). */
    juce::Label* createComboBoxTextBox (juce::ComboBox&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle,
                                     juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float startAngle,
                           float endAngle, juce::Slider&) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isDragging) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;
    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;
    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& name, int columnId,
                                int width, int height, bool isMouseOver, bool isMouseDown, int flags) override;

    /** For labels that show numbers: a rounded box and the first four characters. */
    void drawLabelRoundingNumeric (juce::Graphics&, juce::Label&);

    /** Makes a new StyleSheet the framework's default look and feel unless the default already is
        one; returns the default. */
    static StyleSheet& installAsDefault();

    /** The default base colour: skyblue at brightness 0.1 and saturation 0.25. */
    static juce::Colour defaultBaseColour();

    float contrast = 0.0f, sat = 0.0f;

private:
    juce::SharedResourcePointer<Typefaces> typefaces;
    juce::OwnedArray<juce::DrawablePath> icons;
    ColorPalette palette;
    bool installedAsDefault = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};

/** The one way the program makes a font: the framework's own resolves it through the default look
    and feel, so it comes out in the embedded faces. */
inline juce::Font themeFont (float height, int styleFlags = juce::Font::plain)
{
    return juce::Font (height, styleFlags);
}
