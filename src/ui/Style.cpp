/*
 * Derives a whole theme from one base colour and serves it as the application's default
 * look-and-feel, together with its typefaces and icons. buildPalette computes the palette,
 * buildColors stores it under the sheet's own colour ids and in the framework's scheme, and
 * refreshComponentColors maps it onto the ids of the framework's components. That order matters,
 * since the later steps read what the earlier ones stored. Text colours pass through
 * Contrast::readableOn against the faces they are drawn on wherever a plain mix could become hard
 * to read. Changing the theme runs the same path again on the installed sheet.
 */
#include "ui/Style.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include "BinaryData.h"
#include "core/ScopedMessageThreadAccess.h"
#include "ui/Contrast.h"
#include "ui/OpenEditorKeys.h"

//==============================================================================
juce::Colour StyleSheet::ColorPalette::operator[] (int index) const
{
    // The order of this table is the meaning of the index: 0 is seed, 7 accent, 14 edgeCopy. A
    // negative index, or one of size or more, gives the default colour, which is transparent. The
    // constant size must not exceed the number of entries.
    const juce::Colour* entries[] { &seed, &base, &background, &shade, &panel, &edge, &strongEdge, &accent,
                                    &text, &textAlt, &textAccent1, &textAccent2, &textAccent3, &textCopy, &edgeCopy };
    return juce::isPositiveAndBelow (index, size) ? *entries[index] : juce::Colour();
}

// Both faces come from data built into the binary, so text does not depend on which fonts the
// system has installed.
StyleSheet::Typefaces::Typefaces()
    : regular (juce::Typeface::createSystemTypefaceFor (BinaryData::PoppinsSemiBold_ttf,
                                                        (size_t) BinaryData::PoppinsSemiBold_ttfSize)),
      italic (juce::Typeface::createSystemTypefaceFor (BinaryData::PoppinsSemiBoldItalic_ttf,
                                                       (size_t) BinaryData::PoppinsSemiBoldItalic_ttfSize))
{
}

//==============================================================================
StyleSheet::StyleSheet()
{
    // The icons are components: hosts may build the shared state off the framework's message thread.
    const ScopedMessageThreadAccess messageThread;

    // The slots are filled before buildColors runs, because it calls buildIcons.
    for (int i = 0; i < numIcons; ++i)
        icons.add (new juce::DrawablePath());

    buildColors (defaultBaseColour());
    buildIcons();

    setDefaultSansSerifTypeface (typefaces->regular);
}

// The address test leaves the default alone when another look-and-feel has replaced this sheet
// meanwhile. The thread test comes first, so the default is not even asked for when the message
// thread is gone or is another one.
StyleSheet::~StyleSheet()
{
    // The framework deletes the default one at shut-down, while the desktop still points at it.
    // At shut-down inside a plug-in this may run on the host's thread after the framework's message
    // thread has gone; the desktop's reference to its default is allowed to outlive it then.
    if (installedAsDefault && juce::MessageManager::existsAndIsCurrentThread()
        && &juce::LookAndFeel::getDefaultLookAndFeel() == this)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

juce::Colour StyleSheet::defaultBaseColour()
{
    // A brightness of about 0.1 puts the default theme on the dark branch of buildPalette, where
    // the background gets a brightness of about 0.1 + 0.1 * 0.3 = 0.13.
    return juce::Colours::skyblue.withBrightness (0.1f).withSaturation (0.25f);
}

// Can be called repeatedly: a sheet that is already the default is returned as it is, with its
// present colours. The framework stores a pointer without taking ownership, so a new sheet must
// live as long as it is the default; the installedAsDefault flag lets the destructor clear that
// pointer.
StyleSheet& StyleSheet::installAsDefault()
{
    if (auto* current = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        return *current;

    auto* styleSheet = new StyleSheet();
    styleSheet->installedAsDefault = true;
    juce::LookAndFeel::setDefaultLookAndFeel (styleSheet);

    // Fonts resolved through the previous default stay cached under their names otherwise.
    juce::Typeface::clearTypefaceCache();
    return *styleSheet;
}

void installDefaultTheme()
{
    StyleSheet::installAsDefault();
}

// Does nothing while the default look-and-feel is not a StyleSheet, so installAsDefault has to
// come first. Setting a look-and-feel's colours stores them without repainting components that are
// already on screen.
void setThemeBaseColour (juce::Colour base)
{
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
    {
        sheet->buildColors (base);
        sheet->refreshComponentColors();
    }
}

// The font's family name and weight are ignored: a bold font gets the same face as a plain one,
// and italic alone makes a difference.
juce::Typeface::Ptr StyleSheet::getTypefaceForFont (const juce::Font& font)
{
    return font.isItalic() ? typefaces->italic : typefaces->regular;
}

// An index out of range gives null, so callers must check. The icon stays the sheet's and must not
// be deleted by the caller.
const juce::DrawablePath* StyleSheet::getIcon (int index) const
{
    return juce::isPositiveAndBelow (index, numIcons) ? icons[index] : nullptr;
}

//==============================================================================
juce::Label* StyleSheet::createComboBoxTextBox (juce::ComboBox& box)
{
    // The box takes ownership of the label, but the label holds the key listener by plain pointer,
    // so the object behind openEditorKeys must outlive every such label.
    auto* label = juce::LookAndFeel_V4::createComboBoxTextBox (box);
    label->addKeyListener (&openEditorKeys());
    return label;
}

// Works in three passes: brightness steps from the background outwards, then saturation and hue,
// then text. The text comes last because it is checked against the finished background and panel.
StyleSheet::ColorPalette StyleSheet::buildPalette (juce::Colour colour)
{
    ColorPalette p;
    p.seed = colour.withAlpha (1.0f);
    p.base = colour.withAlpha (1.0f);

    // Read from the stored 8-bit colour: a largest channel of 128 is light, 127 dark.
    const double b = p.base.getBrightness();
    const float s = p.base.getSaturation();
    const bool light = b >= 0.5;

    // Squeezes the brightness into two separate bands: a light base gives 0.5 to 0.665, a dark one
    // 0.1 to just under 0.25. So 128 (0.502) gives about 0.50 while 127 (0.498) gives about 0.25,
    // and no background falls between the bands.
    const auto background = p.base.withBrightness ((float) (light ? 0.5 + (b - 0.5) * 0.33 : 0.1 + b * 0.3));
    const auto shade = light ? background.withMultipliedBrightness (0.3f) : background.darker (0.25f);
    // Panel, edge and strong edge each step away from the one before, darker in a light theme and
    // brighter in a dark one, so they stay distinct from the background in both.
    const auto panel = light ? background.darker (0.1f) : background.brighter (0.1f);
    const auto edge = light ? panel.darker (0.25f) : panel.brighter (0.25f);
    const auto strongEdge = light ? edge.darker (0.4f) : edge.brighter (0.1f);
    p.text = edge.withLightness (0.95f).withAlpha (0.9f);

    // Brightening pulls a colour towards white and washes it out, so each face gets its saturation
    // anew from the base. With s at 0.25 the strong edge has 0.25, edge and panel 0.2, background
    // and shade 0.15. The small hue turns (0.02 is about 7 degrees) set the faces apart.
    p.strongEdge = strongEdge.withSaturation (s);
    p.edge = edge.withSaturation (0.8f * s).withRotatedHue (0.02f);
    p.panel = panel.withSaturation (0.8f * s).withRotatedHue (0.02f);
    p.background = background.withSaturation (0.6f * s).withRotatedHue (0.04f);
    p.shade = shade.withSaturation (0.6f * s).withRotatedHue (0.04f);

    // Takes the hue opposite the base. The lower limit of 0.5 keeps the accent coloured even for a
    // grey base, whose faces all have a saturation of 0.
    p.accent = p.base.withRotatedHue (0.5f)
                   .withSaturation (juce::jlimit (0.5f, 1.0f, s))
                   .withBrightness (0.8f)
                   .interpolatedWith (juce::Colours::goldenrod, 0.15f);
    // The rules above give near-white text: on a light background it darkens until it reads on the
    // two faces text mostly sits on.
    p.text = Contrast::readableOn (p.text, { p.background, p.panel });
    p.textAlt = p.text;
    // Each mix moves the text a further quarter towards the accent, which can cost contrast, so
    // every one is checked again instead of relying on the check of p.text.
    p.textAccent1 = Contrast::readableOn (p.text.interpolatedWith (p.accent, 0.25f), { p.background, p.panel });
    p.textAccent2 = Contrast::readableOn (p.text.interpolatedWith (p.accent, 0.5f), { p.background, p.panel });
    p.textAccent3 = Contrast::readableOn (p.text.interpolatedWith (p.accent, 0.75f), { p.background, p.panel });
    p.edgeCopy = p.edge;
    p.textCopy = p.text;
    return p;
}

// Replaces the palette and everything derived from it, so a new base colour leaves no colour of
// the previous theme under these ids.
void StyleSheet::buildColors (juce::Colour baseColour)
{
    palette = buildPalette (baseColour);
    const auto& p = palette;

    setColour (baseColorId, p.base);
    setColour (backgroundColorId, p.background);
    setColour (panelColorId, p.panel);
    setColour (edgeColorId, p.edge);
    setColour (strongEdgeColorId, p.strongEdge);
    setColour (accentColorId, p.accent);
    setColour (textColorId, p.text);
    setColour (textAltColorId, p.textAlt);
    setColour (textAccent1ColorId, p.textAccent1);
    setColour (textAccent2ColorId, p.textAccent2);
    setColour (textAccent3ColorId, p.textAccent3);
    setColour (whiteColorId, juce::Colours::white);
    // A fixed light blue is drawn 30 percent towards the text colour, then checked against the
    // background alone, not against the panel.
    setColour (linkColorId, Contrast::readableOn (juce::Colour (0xffaaaaee).interpolatedWith (p.text, 0.3f), { p.background }));
    setColour (shadeColorId, p.shade);
    setColour (redColorId, juce::Colours::red);
    setColour (orangeRedColorId, juce::Colours::orangered);
    setColour (greenColorId, juce::Colours::green);
    setColour (blueColorId, juce::Colours::blue);
    setColour (greyColorId, juce::Colours::grey);
    setColour (yellowColorId, juce::Colours::yellow);
    setColour (lightBlueColorId, juce::Colours::lightblue);
    setColour (accentTintColorId, p.textAccent1.withAlpha (0.15f));
    setColour (accentLightColorId, p.textAccent2.withLightness (0.9f));
    setColour (panelDarkColorId, p.panel.darker (0.4f));

    // Entry by entry: replacing the whole scheme would reset every framework colour to it.
    using UI = ColourScheme::UIColour;
    auto& scheme = getCurrentColourScheme();
    scheme.setUIColour (UI::windowBackground, p.background);
    scheme.setUIColour (UI::widgetBackground, p.background);
    scheme.setUIColour (UI::menuText, p.text);
    scheme.setUIColour (UI::defaultText, juce::Colours::yellow);
    scheme.setUIColour (UI::defaultFill, juce::Colours::green);
    scheme.setUIColour (UI::menuBackground, juce::Colours::green);

    buildIcons();
    // Has to follow the setColour calls above, because it reads linkColorId back through
    // findColour.
    refreshComponentColors();
}

namespace
{
/** A tab's text is drawn at alpha 0.8 until the mouse is over it: it must read at that alpha. */
juce::Colour tabTextOn (juce::Colour ink, std::initializer_list<juce::Colour> faces)
{
    // Checks the colour as it will be seen, then undoes the fading: opaque ink is tested at 0.8
    // and returned at 1. Ink at alpha 0.9 is tested at 0.72 and, if the check leaves its alpha
    // alone, returned at 0.9. The limit of 1 applies when the check raises the alpha above 0.8.
    const auto shown = Contrast::readableOn (ink.withMultipliedAlpha (0.8f), faces);
    return shown.withAlpha (juce::jmin (1.0f, shown.getFloatAlpha() / 0.8f));
}
} // namespace

// Tests the ink against what lies behind it: the box's fill blended over an opaque face. The alpha
// that boxBackground brings along is replaced by comboBoxFillAlpha, so callers may pass the
// translucent box colour unchanged.
juce::Colour StyleSheet::comboBoxTextOn (juce::Colour ink, juce::Colour face, juce::Colour boxBackground)
{
    return Contrast::readableOn (ink, { face.withAlpha (1.0f).overlaidWith (boxBackground.withAlpha (comboBoxFillAlpha)) });
}

void StyleSheet::refreshComponentColors()
{
    using namespace juce;
    const auto& p = palette;
    const auto clear = Colours::transparentBlack;

    // A menu's face is a gradient from the panel colour to the background darkened
    // (drawPopupMenuBackground); its rows lie mostly on the middle of it.
    const auto menuFace = p.panel.interpolatedWith (p.background.darker (0.4f), 0.5f);
    // The list is named so that its array lives until the end of the function and the rows below
    // can share it.
    const std::initializer_list<Colour> menuFaces { menuFace };

    // The table is built in full before any entry is stored, so the findColour call in it sees the
    // link colour set by buildColors. A new row whose text sits on a face of its own needs
    // Contrast::readableOn with that face, as the menu and list rows have; a translucent highlight
    // is first laid over the face beneath it, as for the highlighted menu text.
    const std::initializer_list<std::pair<int, Colour>> colours {
        { ResizableWindow::backgroundColourId, p.edge },
        { DocumentWindow::textColourId, p.text },

        { AlertWindow::backgroundColourId, p.background },
        { AlertWindow::textColourId, p.text },
        { AlertWindow::outlineColourId, p.edge },

        { TooltipWindow::backgroundColourId, p.background },
        { TooltipWindow::textColourId, p.text },
        { TooltipWindow::outlineColourId, p.text },

        { FileChooserDialogBox::titleTextColourId, p.text },
        { FileSearchPathListComponent::backgroundColourId, p.edge },
        { DirectoryContentsDisplayComponent::highlightColourId, p.panel },
        { DirectoryContentsDisplayComponent::textColourId, p.text.withBrightness (0.8f) },

        { ProgressBar::backgroundColourId, p.background },

        { TextButton::buttonColourId, p.edge.withAlpha (0.5f) },
        { TextButton::buttonOnColourId, p.edge },
        { TextButton::textColourOffId, p.text },
        { TextButton::textColourOnId, p.text.withMultipliedBrightness (1.3f) },

        { HyperlinkButton::textColourId, findColour (linkColorId) },

        { Label::backgroundColourId, clear },
        { Label::textColourId, p.text },
        { Label::outlineColourId, clear },

        { TextEditor::backgroundColourId, p.background },
        { TextEditor::textColourId, p.text },
        { TextEditor::highlightColourId, p.text.withAlpha (0.4f) },
        { TextEditor::highlightedTextColourId, p.text },
        { TextEditor::outlineColourId, p.edge },
        { TextEditor::focusedOutlineColourId, p.strongEdge },
        { CaretComponent::caretColourId, p.text },

        { ComboBox::backgroundColourId, p.shade.withAlpha (0.66f) },
        { ComboBox::textColourId, comboBoxTextOn (p.text.withBrightness (0.8f), p.background, p.shade.withAlpha (0.66f)) },
        { ComboBox::outlineColourId, p.strongEdge },
        { ComboBox::buttonColourId, p.strongEdge },
        { ComboBox::arrowColourId, p.edge },

        { PopupMenu::backgroundColourId, p.shade.withAlpha (0.99f) },
        { PopupMenu::textColourId, Contrast::readableOn (p.text, menuFaces) },
        { PopupMenu::headerTextColourId, Contrast::readableOn (p.text.brighter (0.4f), menuFaces) },
        { PopupMenu::highlightedBackgroundColourId, p.strongEdge.withAlpha (0.5f) },
        { PopupMenu::highlightedTextColourId, Contrast::readableOn (p.text.brighter (0.4f), { menuFace.overlaidWith (p.strongEdge.withAlpha (0.5f)) }) },

        { Slider::backgroundColourId, p.shade },
        { Slider::thumbColourId, p.background.withBrightness (0.8f) },
        { Slider::trackColourId, p.background.withBrightness (0.66f) },
        { Slider::rotarySliderFillColourId, p.panel.brighter (0.4f) },
        { Slider::rotarySliderOutlineColourId, p.panel.brighter (0.4f) },
        { Slider::textBoxTextColourId, p.text.darker (0.4f).withAlpha (0.85f) },
        { Slider::textBoxHighlightColourId, p.text.darker (0.4f).withAlpha (0.85f) },
        { Slider::textBoxBackgroundColourId, p.background.darker (0.4f).withAlpha (0.85f) },
        { Slider::textBoxOutlineColourId, p.edge.darker (0.4f).withAlpha (0.85f) },

        { ScrollBar::backgroundColourId, clear },
        { ScrollBar::thumbColourId, p.edge },
        { ScrollBar::trackColourId, clear },

        { ListBox::backgroundColourId, p.shade },
        { ListBox::outlineColourId, p.strongEdge },
        { ListBox::textColourId, Contrast::readableOn (p.text, { p.shade }) },

        { TreeView::backgroundColourId, p.panel },
        { TreeView::oddItemsColourId, p.panel.withRotatedHue (0.02f) },
        { TreeView::evenItemsColourId, p.panel.withRotatedHue (-0.02f) },
        { TreeView::selectedItemBackgroundColourId, p.edge },

        { TabbedButtonBar::tabOutlineColourId, p.panel },
        { TabbedButtonBar::tabTextColourId, tabTextOn (p.text, { p.panel }) },
        { TabbedButtonBar::frontOutlineColourId, p.panel.withMultipliedBrightness (1.3f) },
        { TabbedButtonBar::frontTextColourId, tabTextOn (p.accent, { p.panel.withMultipliedBrightness (1.3f), p.panel }) },

        { GroupComponent::outlineColourId, Contrast::readableOn (p.edge, { p.background, p.panel }) },
        { GroupComponent::textColourId, p.text },
        { TabbedComponent::backgroundColourId, clear },
        { TabbedComponent::outlineColourId, clear },

        { MidiKeyboardComponent::whiteNoteColourId, p.edge.withBrightness (0.75f) },
        { MidiKeyboardComponent::blackNoteColourId, p.edge.withBrightness (0.1f) },
        { MidiKeyboardComponent::keySeparatorLineColourId, p.shade.withAlpha (0.5f) },
        { MidiKeyboardComponent::shadowColourId, p.shade.withAlpha (0.5f) },
        { MidiKeyboardComponent::mouseOverKeyOverlayColourId, p.accent.withAlpha (0.4f) },
        { MidiKeyboardComponent::keyDownOverlayColourId, p.accent.withAlpha (0.7f) },
        { KeyboardComponentBase::upDownButtonBackgroundColourId, p.panel },
        { KeyboardComponentBase::upDownButtonArrowColourId, p.text },
    };

    // These are defaults of the look-and-feel: a component that has had its own colour set for an
    // id keeps that colour.
    for (const auto& [id, colour] : colours)
        setColour (id, colour);
}
