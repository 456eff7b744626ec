#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The system's look and feel (a stand-in until the full theme is built): it publishes the
    program's own colour identifiers 10000 to 10034, derived from one base colour, and carries the
    table of 100 icons the processors copy their parameter icons from.

    One instance, created by the shared state, is the framework's default look and feel; the
    framework deletes it at shut-down. Other code may own private instances.

    Threads: message thread only. */
class StyleSheet : public juce::LookAndFeel_V4,
                   public juce::DeletedAtShutdown
{
public:
    enum ColorIds
    {
        backgroundColorId = 10000,
        panelColorId = 10001,
        strongEdgeColorId = 10002,
        accentColorId = 10005,
        textColorId = 10006,
        textAltColorId = 10007,
        textAccent1ColorId = 10008,
        textAccent2ColorId = 10009,
        textAccent3ColorId = 10010,
        panelDarkColorId = 10017,
        edgeColorId = 10020,
        baseColorId = 10021,
        linkColorId = 10023,
        redColorId = 10024,
        greenColorId = 10025,
        blueColorId = 10026,
        greyColorId = 10027,
        yellowColorId = 10028,
        lightBlueColorId = 10029,
        orangeRedColorId = 10030,
        accentTintColorId = 10031,
        accentLightColorId = 10032,
        whiteColorId = 10033,
        shadeColorId = 10034
    };

    static constexpr int numIcons = 100;

    StyleSheet();
    ~StyleSheet() override;

    /** Recomputes the colour identifiers from a base colour. */
    void buildColors (juce::Colour base);

    /** The icon at index (0..99), or nullptr outside the table. */
    const juce::DrawablePath* getIcon (int index) const;

    /** Makes a new StyleSheet the framework's default look and feel unless the default already is
        one; returns the default. */
    static StyleSheet& installAsDefault();

    /** The default base colour: skyblue at brightness 0.1 and saturation 0.25. */
    static juce::Colour defaultBaseColour();

private:
    juce::OwnedArray<juce::DrawablePath> icons;
    bool installedAsDefault = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};
