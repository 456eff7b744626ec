#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The theme as the layers below the widgets see it: the look and feel's colour identifiers, the
    names of its icons and one way to fetch an icon. The look and feel itself (ui/Style.h) provides
    all three; code in core, services and the engine reaches them through this header only.

    Threads: message thread only (the icons belong to the default look and feel). */

/** The colour identifiers the look and feel publishes; StyleSheet carries them as its own. */
struct ThemeColourIds
{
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
};

/** The icons of the look and feel. The values are the icons' numbers, which stored files and menus
    carry, so they never change; several shapes come in more than one colour. */
enum class Icon : int
{
    powerOff = 0,          // grey power symbol
    powerOn = 1,           // gold power symbol
    lightning = 2,
    recordOff = 3,
    recordOn = 4,
    largeRingDim = 5,
    largeRing = 6,
    layers = 7,
    play = 8,              // green triangle, dark fill
    pause = 9,
    playLit = 10,          // green triangle, light fill
    playOutline = 11,      // light-grey outlined triangle
    rings = 12,
    stop = 13,
    cross = 14,
    skipForward = 15,
    skipBack = 16,
    square = 17,
    upload = 18,
    download = 19,
    folderPlus = 20,
    network = 21,
    arrowIntoRight = 22,
    arrowIntoLeft = 23,
    clearCross = 24,
    cycleGreen = 25,
    cycle = 26,            // palette text colour
    cycleYellowGreen = 27,
    targetWhite = 28,
    target = 29,           // palette text colour
    targetYellowGreen = 30,
    slashedCircle = 31,
    mute = 32,             // red slashed circle
    ramp = 33,
    rampGold = 34,
    swap = 35,
    chevronsRight = 36,
    chevronsRightBlue = 37,
    chevronsLeft = 38,
    chevronsLeftBlue = 39,
    window = 40,
    list = 41,             // grey
    listGold = 42,
    blocks = 43,
    keys = 44,
    menu = 45,
    copies = 46,           // grey
    copiesLemon = 47,
    arrowUp = 48,
    arrowRight = 49,
    arrowUpGold = 50,
    arrowDown = 51,
    arrowDownGold = 52,
    house = 53,            // light blue
    houseGold = 54,
    star = 55,
    keyboard = 56,
    speaker = 57,
    grid = 58,
    plus = 59,
    smallCross = 60,
    edit = 61,
    folder = 62,
    document = 63,
    metronome = 64,
    faders = 65,
    padlock = 66,
    pushpin = 67,
    disc = 68,
    pressArrow = 69,
    arrowsHorizontal = 70,
    arrowsVertical = 71,
    note = 72,
    ring = 73,
    dollar = 74,
    tick = 75,
    magnifier = 76,
    magnifierPlus = 77,
    camera = 78,
    cloud = 79,
    book = 80,
    person = 81,
    envelope = 82,
    mixer = 83,
    noise = 84,
    sine = 85,
    colourSquare = 86,
    gear = 87,
    link = 88,
    refresh = 89,
    steps = 90,
    jagged = 91,
    chart = 92,
    lowPass = 93,
    highPass = 94,
    bandPass = 95,
    notch = 96,
    lowShelf = 97,
    highShelf = 98,
    peak = 99
};

inline constexpr int numIcons = 100;

/** What carries the icons: the look and feel implements it. */
class IconSource
{
public:
    virtual ~IconSource() = default;

    /** The icon with this number (0..numIcons-1), or nullptr outside the table. */
    virtual const juce::DrawablePath* getIcon (int number) const = 0;
};

/** The icon of the framework's default look and feel, or nullptr when that carries no icons. */
const juce::DrawablePath* findIcon (Icon icon);

/** The icon of the look and feel component uses, or nullptr when that carries no icons. */
const juce::DrawablePath* findIcon (Icon icon, const juce::Component& component);

/** The path of findIcon (icon); an empty path without one. */
juce::Path findIconPath (Icon icon);

/** Makes the program's look and feel the framework's default unless it already is. Defined beside
    the look and feel, so the layers that need a theme ask for one without knowing how it draws. */
void installDefaultTheme();

/** Rebuilds the default look and feel's colours and icons from base; nothing when there is none. */
void setThemeBaseColour (juce::Colour base);
