/*
 * Builds the pages of a widget gallery, where colours, icons, stock JUCE widgets, themed base
 * classes and parameter sliders are laid out for viewing under one of several themes. makePage
 * first rebuilds the colours of the shared style sheet for the requested theme, then matches the
 * name against the six pages defined here and after that asks the other page factories in turn.
 * The pages here derive from Page, which fixes the size, paints background and title, and hands
 * out the remaining area through content(). The sheet is shared and is read again while painting,
 * so the colours must be built before a page is created, and building for another theme also
 * affects what an existing page reads at its next paint.
 */
#include "GalleryPages.h"
#include "WidgetPages.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include "BinaryData.h"
#include "core/MidiMessageParsed.h"
#include "core/MidiParam.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ML_Slider.h"
#include "ui/Style.h"

namespace gallery
{
namespace
{
// The callers rely on getting the same sheet back each time: makePage builds the colours through
// one call, and the pages read palette and icons through later ones, some of them on every paint.
StyleSheet& sheet()
{
    return StyleSheet::installAsDefault();
}

/** A page: the theme's background and a title; the content below it. */
class Page : public ColorShiftingComponent
{
public:
    // setSize runs while only the Page part of the object exists, so the resized() of a derived
    // class is not reached from here. Derived pages therefore place their children in their own
    // constructors.
    Page (juce::String titleText, int w, int h) : title (std::move (titleText)) { setSize (w, h); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColorId));
        g.setColour (findColour (StyleSheet::textColorId));
        g.setFont (themeFont (20.0f));
        // The title strip has the same height that content() cuts off, so title and content cannot
        // overlap.
        g.drawText (title, getLocalBounds().removeFromTop (titleHeight).reduced (margin, 0),
                    juce::Justification::centredLeft);
    }

    // The area below the title, inset by the margin on all four sides. A 1000 x 700 page gives x
    // 16, y 60, width 968 and height 624.
    juce::Rectangle<int> content() const { return getLocalBounds().withTrimmedTop (titleHeight).reduced (margin); }

    // IconsPage also uses both values to work out its own size, so changing them resizes that page
    // as well.
    static constexpr int titleHeight = 44, margin = 16;

private:
    juce::String title;
};

// Clamps instead of failing, so -1 gives "default". The array needs an entry for each theme below
// numThemes, because the clamp limits the index by that constant and not by the array's length.
juce::String themeName (int theme)
{
    static const char* names[] { "default", "product", "light" };
    return names[juce::jlimit (0, numThemes - 1, theme)];
}

//==============================================================================
class PalettePage : public Page
{
public:
    explicit PalettePage (int theme) : Page ("Palette  -  theme " + juce::String (theme) + " (" + themeName (theme) + ")", 1000, 700) {}

    // The left half lists the raw palette entries by index, followed by text samples; the right
    // half lists the colour ids as findColour resolves them. The two halves can so be compared to
    // see which entry an id ends up with.
    void paint (juce::Graphics& g) override
    {
        Page::paint (g);

        // Indexed in step with the palette, so the order must follow the palette's, and there must
        // be at least ColorPalette::size names or the loop below reads past the end.
        static const char* entryNames[] { "seed", "base", "background", "shade", "panel", "edge", "strongEdge", "accent",
                                          "text", "textAlt", "textAccent1", "textAccent2", "textAccent3", "textCopy",
                                          "edgeCopy" };
        static const std::pair<int, const char*> ids[] {
            { StyleSheet::backgroundColorId, "backgroundColorId" }, { StyleSheet::panelColorId, "panelColorId" },
            { StyleSheet::strongEdgeColorId, "strongEdgeColorId" }, { StyleSheet::accentColorId, "accentColorId" },
            { StyleSheet::textColorId, "textColorId" }, { StyleSheet::textAltColorId, "textAltColorId" },
            { StyleSheet::textAccent1ColorId, "textAccent1ColorId" }, { StyleSheet::textAccent2ColorId, "textAccent2ColorId" },
            { StyleSheet::textAccent3ColorId, "textAccent3ColorId" }, { StyleSheet::panelDarkColorId, "panelDarkColorId" },
            { StyleSheet::edgeColorId, "edgeColorId" }, { StyleSheet::baseColorId, "baseColorId" },
            { StyleSheet::linkColorId, "linkColorId" }, { StyleSheet::redColorId, "redColorId" },
            { StyleSheet::greenColorId, "greenColorId" }, { StyleSheet::blueColorId, "blueColorId" },
            { StyleSheet::greyColorId, "greyColorId" }, { StyleSheet::yellowColorId, "yellowColorId" },
            { StyleSheet::lightBlueColorId, "lightBlueColorId" }, { StyleSheet::orangeRedColorId, "orangeRedColorId" },
            { StyleSheet::accentTintColorId, "accentTintColorId" }, { StyleSheet::accentLightColorId, "accentLightColorId" },
            { StyleSheet::whiteColorId, "whiteColorId" }, { StyleSheet::shadeColorId, "shadeColorId" },
        };

        auto area = content();
        auto left = area.removeFromLeft (area.getWidth() / 2).reduced (0, 0);
        const auto& palette = sheet().getPalette();
        // The right column sets the limit: 24 ids at 24 pixels take 576 of the 624 pixels
        // available. Two more rows would still fit.
        const int rowHeight = 24;

        g.setFont (themeFont (14.0f));

        for (int i = 0; i < StyleSheet::ColorPalette::size; ++i)
            drawSwatch (g, left.removeFromTop (rowHeight), palette[i], juce::String (i) + "  " + entryNames[i]);

        left.removeFromTop (20);
        g.setColour (findColour (StyleSheet::textColorId));
        g.drawText ("text on panel and shade:", left.removeFromTop (rowHeight), juce::Justification::centredLeft);

        // One text colour is drawn over three different fills, which shows whether it stays
        // readable on each of them.
        for (int id : { StyleSheet::panelColorId, StyleSheet::shadeColorId, StyleSheet::edgeColorId })
        {
            auto row = left.removeFromTop (rowHeight + 4).reduced (0, 2);
            g.setColour (findColour (id));
            g.fillRect (row.withWidth (300));
            g.setColour (findColour (StyleSheet::textColorId));
            g.drawText ("The quick brown fox  0123456789", row.withWidth (300).reduced (6, 0),
                        juce::Justification::centredLeft);
        }

        area.removeFromLeft (16);

        // The area is already without the left half and the gap, so these rows start at the top
        // again, beside the palette entries.
        for (const auto& [id, name] : ids)
            drawSwatch (g, area.removeFromTop (rowHeight), findColour (id), juce::String (id) + "  " + name);
    }

private:
    // Draws the colour over a half white, half black base, so that a translucent colour shows two
    // different tones while an opaque one looks even. The label gives the hex value including
    // alpha.
    void drawSwatch (juce::Graphics& g, juce::Rectangle<int> row, juce::Colour colour, const juce::String& name)
    {
        // removeFromLeft also moves row 64 pixels to the right, and the two lines that use row
        // further down depend on that.
        auto swatch = row.removeFromLeft (64).reduced (2);
        g.setColour (juce::Colours::white);
        g.fillRect (swatch.removeFromLeft (swatch.getWidth() / 2));
        g.setColour (juce::Colours::black);
        g.fillRect (swatch);
        g.setColour (colour);
        // Goes back over the base just painted: row now starts 64 pixels in, so 62 to the left is
        // 2 pixels from the original edge, and 60 wide with 2 off top and bottom is exactly the
        // rectangle of the white and black halves.
        g.fillRect (row.withWidth (0).withX (row.getX() - 62).withWidth (60).reduced (0, 2));
        g.setColour (findColour (StyleSheet::textColorId));
        g.drawText (name + "  #" + colour.toDisplayString (true), row.reduced (8, 0), juce::Justification::centredLeft);
    }
};

//==============================================================================
class IconsPage : public Page
{
public:
    // Sized for a grid of ten by ten cells plus title and margins: 10 * 80 + 32 = 832 wide and 800
    // + 44 + 32 = 876 high. More than 100 icons would run off the bottom.
    explicit IconsPage (int theme) : Page ("Icons  -  theme " + juce::String (theme) + " (" + themeName (theme) + ")", 10 * cell + 2 * margin, 10 * cell + titleHeight + 2 * margin) {}

    void paint (juce::Graphics& g) override
    {
        Page::paint (g);
        const auto area = content();

        for (int i = 0; i < StyleSheet::numIcons; ++i)
        {
            // The remainder picks the column and the quotient the row, so icon 23 lands in column
            // 3 of row 2, both counted from zero.
            const juce::Rectangle<int> box (area.getX() + (i % 10) * cell, area.getY() + (i / 10) * cell, cell, cell);
            // Recessed cells: the named greys of several icons would vanish on a light panel.
            g.setColour (findColour (StyleSheet::shadeColorId));
            g.fillRect (box.reduced (2));
            g.setColour (findColour (StyleSheet::textColorId));
            g.setFont (themeFont (12.0f));
            g.drawText (juce::String (i), box.reduced (5, 3), juce::Justification::topLeft);

            // An index without a drawing keeps its cell and number and just stays empty. The
            // icon's box is 40 x 38 pixels, with the extra 6 taken from the top to stay clear of
            // the number.
            if (auto* icon = sheet().getIcon (i))
                icon->drawWithin (g, box.reduced (20, 18).withTrimmedTop (6).toFloat(), juce::RectanglePlacement::centred, 1.0f);
        }
    }

    static constexpr int cell = 80;
};

//==============================================================================
class TreeItem : public juce::TreeViewItem
{
public:
    // Builds the whole subtree at once, with one child fewer on each level down, which is what
    // ends the recursion. Starting from an empty text and 3, the items are "1" to "3", each with
    // two children such as "1.2", and each of those with one, such as "1.2.1". The empty root text
    // adds no leading dot.
    TreeItem (juce::String textIn, int children) : text (std::move (textIn))
    {
        // addSubItem takes ownership, so the items made here are deleted along with their parent.
        for (int i = 0; i < children; ++i)
            addSubItem (new TreeItem ((text.isEmpty() ? "" : text + ".") + juce::String (i + 1), children - 1));
    }

    bool mightContainSubItems() override { return getNumSubItems() > 0; }

    void paintItem (juce::Graphics& g, int w, int h) override
    {
        // The colours are looked up through the owning tree view because an item is not a
        // component. A view is present here, since it is the view that asks for the painting.
        if (isSelected())
            g.fillAll (getOwnerView()->findColour (juce::TreeView::selectedItemBackgroundColourId));

        g.setColour (getOwnerView()->findColour (StyleSheet::textColorId));
        g.setFont (themeFont (14.0f));
        g.drawText ("Tree item " + text, 4, 0, w - 8, h, juce::Justification::centredLeft);
    }

private:
    juce::String text;
};

// Shows one of each stock JUCE widget in a fixed state, and acts as the model for its own list
// box. Values are set without notification where JUCE offers that, since nothing here listens for
// changes.
class StockPage : public Page,
                  private juce::ListBoxModel
{
public:
    explicit StockPage (int theme)
        : Page ("Stock widgets  -  theme " + juce::String (theme) + " (" + themeName (theme) + ")", 1000, 720),
          keyboard (keyboardState, juce::MidiKeyboardComponent::horizontalKeyboard)
    {
        buttonOn.setToggleState (true, juce::dontSendNotification);
        buttonOn.setClickingTogglesState (true);
        toggle.setToggleState (true, juce::dontSendNotification);

        rotary.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        rotary.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 70, 20);
        linear.setSliderStyle (juce::Slider::LinearHorizontal);
        linear.setTextBoxStyle (juce::Slider::TextBoxRight, false, 60, 20);
        bar.setSliderStyle (juce::Slider::LinearBar);
        vertical.setSliderStyle (juce::Slider::LinearVertical);
        vertical.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);

        // The same range and value for all four styles, so the drawings can be compared directly.
        for (auto* s : { &rotary, &linear, &bar, &vertical })
        {
            s->setRange (0.0, 100.0, 0.1);
            s->setValue (62.5, juce::dontSendNotification);
        }

        // The second argument is the id of the first item. Ids start at 1 because JUCE keeps 0 for
        // "nothing selected".
        combo.addItemList ({ "Brickyard Underpass", "Cellar Vault", "Glass Atrium" }, 1);
        combo.setSelectedId (1, juce::dontSendNotification);
        label.setText ("Label text", juce::dontSendNotification);
        editor.setText ("Text editor, selected part");
        editor.setHighlightedRegion ({ 12, 25 });
        link.setButtonText ("A hyperlink");
        group.setText ("Group");

        // The list asks the model for its row count, so the model has to be set before a row can
        // be selected. Row 1 is the second one, drawn as "List row 2".
        list.setModel (this);
        list.selectRow (1);

        // The final true hands the empty content component over to the tabs, which delete it.
        tabs.addTab ("First", juce::Colours::transparentBlack, new juce::Component(), true);
        tabs.addTab ("Second", juce::Colours::transparentBlack, new juce::Component(), true);
        tabs.addTab ("Third", juce::Colours::transparentBlack, new juce::Component(), true);

        // The view only points at the root and does not own it. The root is hidden but must still
        // be open, or its children would not be listed. Opening the first child then reveals item
        // "1.2", which is selected on its own.
        tree.setRootItem (&treeRoot);
        tree.setRootItemVisible (false);
        treeRoot.setOpen (true);
        treeRoot.getSubItem (0)->setOpen (true);
        treeRoot.getSubItem (0)->getSubItem (1)->setSelected (true, true);

        scrollBar.setRangeLimits (0.0, 100.0);
        // The arguments are start and size, so the thumb covers 30 to 55 out of 100.
        scrollBar.setCurrentRange (30.0, 25.0);

        header.addColumn ("name", 1, 150);
        header.addColumn ("USER_NAME", 2, 90);
        header.addColumn ("a", 3, 60);
        // Makes the first column the sorted one, in forward order, so the header also shows its
        // sort arrow.
        header.setSortColumnId (1, true);
        twoValue.setRange (0.0, 10.0);
        twoValue.setMinAndMaxValues (2.0, 7.0, juce::dontSendNotification);
        for (auto* c : std::initializer_list<juce::Component*> { &header, &twoValue, &password, &passwordHint })
            addAndMakeVisible (c);

        for (juce::Component* c : std::initializer_list<juce::Component*> {
                 &buttonOff, &buttonOn, &toggle, &rotary, &linear, &bar, &vertical, &combo, &label, &editor, &progress,
                 &link, &group, &list, &tabs, &tree, &scrollBar, &keyboard })
            addAndMakeVisible (c);

        // The size was set in the Page constructor, before this class's resized() could be called,
        // so without this call the children would keep empty bounds and the menu and tooltip areas
        // would stay empty too.
        resized();
    }

    // The list holds a pointer to this object and the tree one to treeRoot. Both are detached
    // while everything is still alive, so neither view can reach a model or item that is being
    // destroyed.
    ~StockPage() override
    {
        list.setModel (nullptr);
        tree.setRootItem (nullptr);
    }

    // Cuts three columns from the content area, each from the top down. Besides placing the
    // children it records menuArea and tooltipArea, which paintOverChildren draws into, so it must
    // have run before the first paint.
    void resized() override
    {
        auto area = content();
        auto column = area.removeFromLeft (300);

        buttonOff.setBounds (column.removeFromTop (30).removeFromLeft (140));
        column.removeFromTop (8);
        buttonOn.setBounds (column.removeFromTop (30).removeFromLeft (140));
        column.removeFromTop (8);
        toggle.setBounds (column.removeFromTop (26));
        column.removeFromTop (8);
        combo.setBounds (column.removeFromTop (28));
        column.removeFromTop (8);
        label.setBounds (column.removeFromTop (26));
        column.removeFromTop (8);
        editor.setBounds (column.removeFromTop (28));
        column.removeFromTop (8);
        progress.setBounds (column.removeFromTop (24));
        column.removeFromTop (8);
        link.setBounds (column.removeFromTop (24).removeFromLeft (160));
        column.removeFromTop (8);
        list.setBounds (column.removeFromTop (120));
        column.removeFromTop (8);
        scrollBar.setBounds (column.removeFromTop (16));
        column.removeFromTop (12);
        header.setBounds (column.removeFromTop (28));
        column.removeFromTop (10);
        twoValue.setBounds (column.removeFromTop (22).removeFromLeft (200));
        column.removeFromTop (6);
        auto labels = column.removeFromTop (24);
        password.setBounds (labels.removeFromLeft (150));
        passwordHint.setBounds (labels);

        area.removeFromLeft (24);
        auto middle = area.removeFromLeft (320);
        auto sliders = middle.removeFromTop (140);
        rotary.setBounds (sliders.removeFromLeft (120));
        vertical.setBounds (sliders.removeFromLeft (40));
        middle.removeFromTop (8);
        linear.setBounds (middle.removeFromTop (30));
        middle.removeFromTop (8);
        bar.setBounds (middle.removeFromTop (26));
        middle.removeFromTop (16);
        group.setBounds (middle.removeFromTop (120));
        middle.removeFromTop (16);
        tabs.setBounds (middle.removeFromTop (120));

        area.removeFromLeft (24);
        menuArea = area.removeFromTop (200);
        area.removeFromTop (16);
        tooltipArea = area.removeFromTop (40);
        area.removeFromTop (16);
        tree.setBounds (area.removeFromTop (150));

        // Placed from a fresh content() and not from what the columns left over, so nothing
        // reserves this space. At the page's 720 pixels the keyboard starts 554 pixels into the
        // content and the tallest column ends at 526; adding more than 28 pixels to that column
        // would make them overlap.
        keyboard.setBounds (content().removeFromBottom (90));
    }

    void paintOverChildren (juce::Graphics& g) override
    {
        // Menus and tooltips are windows of their own: their drawing is shown in place.
        auto& lf = getLookAndFeel();
        {
            // Restores clip and origin at the end of the block, so the tooltip block below starts
            // again from the page's own coordinates.
            const juce::Graphics::ScopedSaveState state (g);
            // The clip comes before the origin because menuArea is in page coordinates. After
            // setOrigin the same rectangle would be shifted by its own position.
            g.reduceClipRegion (menuArea);
            g.setOrigin (menuArea.getPosition());
            lf.drawPopupMenuBackground (g, menuArea.getWidth(), menuArea.getHeight());
            auto row = juce::Rectangle<int> (0, 6, menuArea.getWidth(), 26);
            lf.drawPopupMenuSectionHeader (g, row, "Section");
            row.translate (0, 26);
            // The five flags are separator, active, highlighted, ticked and has submenu, in that
            // order. This row is active and ticked; the next one is active, highlighted and has a
            // submenu arrow.
            lf.drawPopupMenuItem (g, row, false, true, false, true, false, "Ticked item", "", nullptr, nullptr);
            row.translate (0, 26);
            lf.drawPopupMenuItem (g, row, false, true, true, false, true, "Highlighted item", "", nullptr, nullptr);
            row.translate (0, 26);
            lf.drawPopupMenuItem (g, row, true, true, false, false, false, "", "", nullptr, nullptr);
            row.translate (0, 12);
            lf.drawPopupMenuItem (g, row, false, false, false, false, false, "Inactive item", "", nullptr, nullptr);
            row.translate (0, 26);
            lf.drawPopupMenuItem (g, row, false, true, false, false, false, "Item with icon",
                                  "", sheet().getIcon (Icon::magnifier), nullptr);
        }
        {
            const juce::Graphics::ScopedSaveState state (g);
            g.setOrigin (tooltipArea.getPosition());
            lf.drawTooltip (g, "A tooltip", tooltipArea.getWidth(), tooltipArea.getHeight());
        }
    }

private:
    // Called by the list box, together with paintListBoxItem, through the pointer set in the
    // constructor. The model has no data of its own: the text comes from the row number.
    int getNumRows() override { return 5; }

    void paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected) override
    {
        if (selected)
            g.fillAll (findColour (juce::TextEditor::highlightColourId));

        g.setColour (list.findColour (juce::ListBox::textColourId));
        g.setFont (themeFont (14.0f));
        g.drawText ("List row " + juce::String (row + 1), 8, 0, w - 16, h, juce::Justification::centredLeft);
    }

    juce::TextButton buttonOff { "Button" }, buttonOn { "Button on" };
    juce::ToggleButton toggle { "Toggle button" };
    juce::Slider rotary, linear, bar, vertical;
    juce::ComboBox combo;
    juce::Label label;
    juce::TextEditor editor;
    // The progress bar keeps a reference to this value and does not copy it, so it is declared
    // before the bar and must live as long as the bar does.
    double progressValue = 0.4;
    juce::ProgressBar progress { progressValue };
    juce::HyperlinkButton link;
    juce::GroupComponent group;
    juce::ListBox list;
    juce::TabbedComponent tabs { juce::TabbedButtonBar::TabsAtTop };
    // Declared before the tree, so it is destroyed after it.
    TreeItem treeRoot { "", 3 };
    juce::TreeView tree;
    juce::ScrollBar scrollBar { false };
    // The keyboard component refers to this state for its whole life. Members are destroyed in
    // reverse order, so the state has to stay declared above the keyboard.
    juce::MidiKeyboardState keyboardState;
    juce::MidiKeyboardComponent keyboard;
    juce::Rectangle<int> menuArea, tooltipArea;
    juce::TableHeaderComponent header;
    juce::Slider twoValue { juce::Slider::TwoValueHorizontal, juce::Slider::NoTextBox };
    juce::Label password { "password", "secret1" }, passwordHint { "password", "password" };
};

//==============================================================================
/** One nesting level: its own derived colours, a face, an edge and its name. */
class Level : public ColorShiftingComponent
{
public:
    // Creates its child level recursively until depth + 1 reaches levels. With (0, 4) that gives
    // four nested components, depths 0 to 3, and the innermost one has no child.
    Level (int depthIn, int levels) : depth (depthIn)
    {
        if (depth + 1 < levels)
        {
            child = std::make_unique<Level> (depth + 1, levels);
            addAndMakeVisible (*child);
        }
    }

    // Goes from the outside in, so a level is refreshed only after its parent, and anything it
    // takes from the parent is already up to date.
    void refreshTree()
    {
        refreshColors();

        if (child != nullptr)
            child->refreshTree();
    }

    // Setting the child's bounds triggers the child's own resized(), which carries the layout
    // inwards. An outer level of 520 x 488 gives 464 x 408, then 408 x 328, then 352 x 248; the
    // extra 24 at the top leaves room for the name.
    void resized() override
    {
        if (child != nullptr)
            child->setBounds (getLocalBounds().reduced (28).withTrimmedTop (24));
    }

    void paint (juce::Graphics& g) override
    {
        // The colours are renewed before they are looked up, so the fill, the edge and the printed
        // hex value belong to the same set.
        refreshColors();
        const auto bounds = getLocalBounds().toFloat().reduced (1.0f);
        g.setColour (findColour (StyleSheet::panelColorId));
        g.fillRoundedRectangle (bounds, 8.0f);
        g.setColour (findColour (StyleSheet::edgeColorId));
        g.drawRoundedRectangle (bounds, 8.0f, 1.5f);
        g.setColour (findColour (StyleSheet::textColorId));
        g.setFont (themeFont (14.0f));
        g.drawText ("level " + juce::String (depth) + "  panel #" + findColour (StyleSheet::panelColorId).toDisplayString (false),
                    getLocalBounds().reduced (12, 4).removeFromTop (22), juce::Justification::centredLeft);
    }

private:
    int depth;
    std::unique_ptr<Level> child;
};

// Paints the shine over a plain shade fill, so that nothing but the shine accounts for the change
// in tone.
class ShineSample : public ColorShiftingComponent
{
public:
    void paint (juce::Graphics& g) override
    {
        refreshColors();
        g.setColour (findColour (StyleSheet::shadeColorId));
        g.fillRect (getLocalBounds());
        paintShine (g, this);
        g.setColour (findColour (StyleSheet::textColorId));
        g.setFont (themeFont (14.0f));
        g.drawText ("paintShine", getLocalBounds().reduced (8), juce::Justification::topLeft);
    }
};

// Fills itself right to its edges with a gradient and leaves the fading to the component effect,
// which JUCE applies to the finished drawing. Text and background therefore fade alike.
class FadeSample : public SyncRepaintComponent
{
public:
    FadeSample()
    {
        edgeFade.fadeAmount = 0.12f;
        // JUCE stores only the pointer and does not take ownership, so the filter has to exist for
        // as long as it is set.
        setComponentEffect (&edgeFade);
    }

    void paint (juce::Graphics& g) override
    {
        refreshColors();
        const auto area = getLocalBounds().toFloat();
        g.setGradientFill (juce::ColourGradient (findColour (StyleSheet::accentColorId), area.getTopLeft(),
                                                 findColour (StyleSheet::edgeColorId), area.getBottomRight(), false));
        g.fillAll();
        g.setColour (findColour (StyleSheet::textColorId));
        g.setFont (themeFont (14.0f));
        g.drawText ("EdgeFadeFilter", getLocalBounds().reduced (24), juce::Justification::topLeft);
    }
};

/** The embedded knob drawings: the track, the three knob layers stacked, and each layer alone. */
class KnobSample : public ColorShiftingComponent
{
public:
    KnobSample()
    {
        // The order matters to paint(): index 0 is the track and the rest are the knob layers,
        // from bottom to top.
        for (auto* name : { "knob_track_svg", "knob_svg", "knob_highlights_svg", "knob_highlights_rot_svg" })
        {
            int size = 0;
            const auto* data = BinaryData::getNamedResource (name, size);
            // Data that cannot be read as a drawing gives a null entry. It is still added, so the
            // later layers keep their index, and drawViewBox skips it.
            layers.add (juce::Drawable::createFromImageData (data, (size_t) size));
        }
    }

    /** Draws a drawing's whole view box (not just what it covers) centred in box. */
    static void drawViewBox (juce::Graphics& g, juce::Drawable* d, juce::Rectangle<float> viewBox, juce::Rectangle<int> box)
    {
        if (d != nullptr)
            d->draw (g, 1.0f, juce::RectanglePlacement (juce::RectanglePlacement::centred).getTransformToFit (viewBox, box.toFloat()));
    }

    void paint (juce::Graphics& g) override
    {
        refreshColors();
        g.setColour (findColour (StyleSheet::shadeColorId));
        g.fillRect (getLocalBounds());

        auto area = getLocalBounds().reduced (8);
        const auto cell = area.getHeight();
        // The knob layers share one view box, and the track has its own. Fitting the view box
        // instead of the drawn shapes keeps the stacked layers aligned, even where a layer covers
        // only part of it. A box of 116 pixels scales a layer by 116 / 133, about 0.87.
        const juce::Rectangle<float> knobBox (0, 0, 133, 133);
        auto draw = [&g, knobBox] (juce::Drawable* d, juce::Rectangle<int> box) { drawViewBox (g, d, knobBox, box); };

        drawViewBox (g, layers[0], { 0, 0, 161, 160 }, area.removeFromLeft (cell).reduced (4));
        const auto stacked = area.removeFromLeft (cell).reduced (4);

        // Every layer goes into the same box, in array order, so later ones cover earlier ones.
        // The second loop takes a new box for each layer.
        for (int i = 1; i < layers.size(); ++i)
            draw (layers[i], stacked);

        for (int i = 1; i < layers.size(); ++i)
            draw (layers[i], area.removeFromLeft (cell).reduced (4));
    }

private:
    juce::OwnedArray<juce::Drawable> layers;
};

// Lays out its samples in the constructor, which is enough because the page size is fixed there
// too. The knobs take the bottom strip, the nested levels the left, and the shine and fade samples
// share the right.
class BasesPage : public Page
{
public:
    explicit BasesPage (int theme)
        : Page ("Themed bases  -  theme " + juce::String (theme) + " (" + themeName (theme) + ")", 1000, 720),
          levels (0, 4)
    {
        addAndMakeVisible (levels);
        addAndMakeVisible (shine);
        addAndMakeVisible (fade);
        addAndMakeVisible (knobs);

        auto area = content();
        knobs.setBounds (area.removeFromBottom (140));
        area.removeFromBottom (16);
        levels.setBounds (area.removeFromLeft (520));
        area.removeFromLeft (24);
        shine.setBounds (area.removeFromTop (230));
        area.removeFromTop (24);
        fade.setBounds (area);
        // Gives all nested levels their colours up front, without waiting for each one's first
        // paint.
        levels.refreshTree();
    }

private:
    Level levels;
    ShineSample shine;
    FadeSample fade;
    KnobSample knobs;
};

/** The parameter slider's five drawings in each of its states, one row per state. */
/** A slider that draws as under the pointer when asked: the page shows that state without a pointer. */
class HoverableSlider : public ML_Slider
{
public:
    using ML_Slider::ML_Slider;

    // Set by SliderPage for its "hovered" row. It only adds to the real check, so a slider left at
    // false still reacts to the actual pointer.
    bool hovered = false;

protected:
    bool looksHovered() const override { return hovered || ML_Slider::looksHovered(); }
};

// A grid with one row per state and one column per drawing, where each cell has its own parameter
// and slider, so a state set in one cell cannot show up in another.
class SliderPage : public Page
{
public:
    explicit SliderPage (int theme)
        : Page ("Parameter sliders  -  theme " + juce::String (theme) + " (" + themeName (theme) + ")", 1000, 1000)
    {
        // These texts are both the row labels and the keys that applyState compares with. Renaming
        // one here without changing it there would leave that row looking normal.
        const char* states[] { "normal", "hovered", "disabled", "learning", "mapped learning", "modulated",
                               "narrowed", "recording", "inverted" };
        const char* drawings[] { "knob", "bar", "vertical bar", "linear", "button" };

        auto area = content();
        header = area.removeFromTop (20);
        // Integer division: the content is 924 high, minus 20 for the header leaves 904, and nine
        // rows get 100 each with 4 pixels unused.
        const int rowHeight = area.getHeight() / (int) std::size (states);

        for (int row = 0; row < (int) std::size (states); ++row)
        {
            auto line = area.removeFromTop (rowHeight);
            rowLabels.add ({ states[row], line.removeFromLeft (labelWidth) });
            const int cellWidth = line.getWidth() / (int) std::size (drawings);

            for (int column = 0; column < (int) std::size (drawings); ++column)
            {
                const auto cell = line.removeFromLeft (cellWidth).reduced (6);
                // The column headings need each cell's horizontal position, so they are collected
                // on the first row only.
                if (row == 0)
                    columnLabels.add ({ drawings[column], juce::Rectangle<int> (cell.getX(), header.getY(), cell.getWidth(), 20) });

                auto* param = params.add (makeParam (column, row));
                auto* slider = new HoverableSlider (param);
                sliders.add (slider);
                // Only the linear column sets a style. The others are told apart by the bounds
                // from boundsFor and, for the button, by the parameter itself.
                if (column == 3)
                    slider->style = juce::Slider::LinearVertical;
                addAndMakeVisible (slider);
                slider->setBounds (boundsFor (column, cell));
                applyState (*param, *slider, states[row]);
            }
        }
    }

    ~SliderPage() override
    {
        // The sliders were given raw pointers to the parameters, so they go first and none
        // outlives its parameter.
        sliders.clear();
        params.clear();
    }

    void paint (juce::Graphics& g) override
    {
        Page::paint (g);
        g.setColour (findColour (StyleSheet::textColorId));
        g.setFont (themeFont (14.0f));
        for (const auto& [text, box] : rowLabels)
            g.drawText (text, box, juce::Justification::centredLeft, true);
        for (const auto& [text, box] : columnLabels)
            g.drawText (text, box, juce::Justification::centred, true);
    }

private:
    static constexpr int labelWidth = 130;

    // The caller takes ownership. Column 4 is the button: its range is 0 to 1 and it gets two
    // icons, a circle for off and a star for on. The other columns are percentages from 0 to 100.
    static MidiParam* makeParam (int column, int row)
    {
        static const char* names[] { "Decay", "Mix", "Width", "Pre Delay", "Freeze" };
        auto* p = new MidiParam (names[column], juce::NormalisableRange<float> (0.0f, column == 4 ? 1.0f : 100.0f));
        p->setUnits (column == 4 ? "" : "%");
        // Spreads the hue with the column, from 0.08 for the first to 0.68 for the last, so
        // neighbouring columns differ clearly.
        p->getParam()->setColor (juce::Colour::fromHSV (0.08f + 0.15f * (float) column, 0.6f, 0.9f, 1.0f), true);
        if (column == 4)
        {
            p->getParam()->isButton = true;
            juce::Path off, on;
            off.addEllipse (2.0f, 2.0f, 20.0f, 20.0f);
            on.addStar ({ 12.0f, 12.0f }, 5, 5.0f, 11.0f);
            p->getParam()->setIconPath (off);
            p->getParam()->setOnIconPath (on);
        }
        // The value is a 0 to 1 proportion, not a percentage. It rises from 0.35 in the first row
        // to 0.75 in the ninth, while the button alternates between off and on from row to row.
        p->updateValue (column == 4 ? (float) (row % 2) : 0.35f + 0.05f * (float) row, false, 0.0);
        return p;
    }

    // Shapes the slider for its column, centred in the cell. The 90 pixel limit keeps the knob
    // from spreading across a wide cell.
    static juce::Rectangle<int> boundsFor (int column, juce::Rectangle<int> cell)
    {
        switch (column)
        {
            case 0: return cell.withSizeKeepingCentre (juce::jmin (cell.getWidth(), 90), cell.getHeight());
            case 1: return cell.withSizeKeepingCentre (cell.getWidth(), 24);
            case 2: return cell.withSizeKeepingCentre (24, cell.getHeight());
            case 3: return cell.withSizeKeepingCentre (34, cell.getHeight());
            default: return cell.withSizeKeepingCentre (60, cell.getHeight());
        }
    }

    // Some states belong to the parameter and one to the slider. "normal" matches no branch and
    // falls through to the refresh, which runs for every state because the parameter has changed
    // after the slider was built.
    static void applyState (MidiParam& p, HoverableSlider& slider, const juce::String& state)
    {
        if (state == "hovered")
            slider.hovered = true;
        else if (state == "disabled")
            p.setEnabled (false);
        else if (state == "learning")
            p.mapNextMidi();
        else if (state == "mapped learning")
        {
            // The mapping is made first and the learning started after it, so the parameter has a
            // command and is waiting for a new one at the same time. The plain "learning" state
            // has no mapping.
            p.mapMidiCommand (MidiMessageParsed (7, "gallery"));
            p.mapNextMidi();
        }
        else if (state == "modulated")
        {
            p.setModValue (0.2f);
            p.getParam()->commitVisualModulation (0);
        }
        else if (state == "narrowed")
            p.setRange (p.getMaxRange().start + 0.2f * (p.getMaxRange().end - p.getMaxRange().start), p.getMaxRange().end * 0.8f);
        else if (state == "recording")
            p.getParam()->setRecording (true);
        else if (state == "inverted")
            p.setInverted (true);
        slider.refreshUI();
    }

    juce::OwnedArray<MidiParam> params;
    juce::OwnedArray<ML_Slider> sliders;
    juce::Array<std::pair<juce::String, juce::Rectangle<int>>> rowLabels, columnLabels;
    juce::Rectangle<int> header;
};

/** The slider's caption on each shape: name, value after a change, and the small slider's split. */
class CaptionPage : public Page
{
public:
    explicit CaptionPage (int theme)
        : Page ("Slider captions  -  theme " + juce::String (theme) + " (" + themeName (theme) + ")", 1000, 420)
    {
        auto area = content();
        auto top = area.removeFromTop (170);
        auto bottom = area;

        // Both rows hold the same five sliders. The first pass keeps the captions on the names,
        // the second switches them to the values.
        for (int showValue = 0; showValue < 2; ++showValue)
        {
            auto row = showValue == 0 ? top : bottom;
            add ("Decay", "ms", 1250.0f, { 0.0f, 5000.0f }, row.removeFromLeft (160).withSizeKeepingCentre (90, 120), true, showValue);
            row.removeFromLeft (20);
            add ("Freq", "Hz", 2500.0f, { 20.0f, 20000.0f }, row.removeFromLeft (80).withSizeKeepingCentre (24, 24), false, showValue);
            row.removeFromLeft (20);
            add ("Semitones", "semis", 60.0f, { 0.0f, 127.0f }, row.removeFromLeft (80).withSizeKeepingCentre (40, 40), false, showValue);
            row.removeFromLeft (20);
            add ("Wet Level", "dB", -6.5f, { -60.0f, 6.0f }, row.removeFromLeft (260).withSizeKeepingCentre (240, 26), false, showValue);
            row.removeFromLeft (20);
            add ("Width", "%", 75.0f, { 0.0f, 100.0f }, row.removeFromLeft (60).withSizeKeepingCentre (26, 150), false, showValue);
        }
    }

    ~CaptionPage() override
    {
        sliders.clear();
        params.clear();
    }

private:
    // Creates one parameter with its slider; the two arrays own them. Here plain is in the
    // parameter's own units, and showValue is used as a flag.
    void add (const char* name, const char* units, float plain, juce::Range<float> range, juce::Rectangle<int> bounds,
              bool below, int showValue)
    {
        auto* p = params.add (new MidiParam (name, juce::NormalisableRange<float> (range.getStart(), range.getEnd())));
        p->setUnits (units);
        p->getParam()->setColor (juce::Colour (0xff4a90d9), true);
        // Quietly, so that the first row keeps showing the names.
        p->updateValue (p->getNormalisableRange().convertTo0to1 (plain), false, 0.0);
        auto* slider = sliders.add (new ML_Slider (p));
        // Set before the bounds, so the flag is already in place when the slider is laid out.
        slider->alwaysKnob = below;
        addAndMakeVisible (slider);
        slider->setBounds (bounds);
        if (showValue != 0)
            slider->getLabel().showValue();
    }

    juce::OwnedArray<MidiParam> params;
    juce::OwnedArray<ML_Slider> sliders;
};
} // namespace

// The first six names must match those makePage compares with. The rest come from the other page
// sources, so a new page there appears without a change here.
juce::StringArray pageNames()
{
    juce::StringArray names { "palette", "icons", "stock", "bases", "slider", "caption" };
    names.addArray (widgetPageNames());
    names.addArray (panelPageNames());
    names.addArray (editorPageNames());
    names.addArray (browserPageNames());
    names.addArray (browserWindowPageNames());
    names.addArray (browserColumnPageNames());
    names.addArray (productPageNames());
    names.addArray (compressorPageNames());
    names.addArray (analyserPageNames());
    names.addArray (accountPageNames());
    names.addArray (modulationPageNames());
    names.addArray (modToolbarPageNames());
    return names;
}

// The one colour from which makePage has the sheet build a theme's palette. Theme 0 and any
// unknown number get the default.
juce::Colour themeBase (int theme)
{
    switch (theme)
    {
        // withBrightness replaces the brightness and keeps hue and saturation, so the result is a
        // darker version of the same blue-grey.
        case 1:  return juce::Colour (0xff202530).withBrightness (0.1f);
        case 2:  return juce::Colour (0xffb8c4d6);
        default: return StyleSheet::defaultBaseColour();
    }
}

std::unique_ptr<juce::Component> makePage (const juce::String& name, int theme)
{
    // Has to come before any page is constructed, because constructors may already look up
    // colours; BasesPage, for one, refreshes its nested levels there.
    sheet().buildColors (themeBase (theme));

    if (name == "palette") return std::make_unique<PalettePage> (theme);
    if (name == "icons")   return std::make_unique<IconsPage> (theme);
    if (name == "stock")   return std::make_unique<StockPage> (theme);
    if (name == "bases")   return std::make_unique<BasesPage> (theme);
    if (name == "slider")  return std::make_unique<SliderPage> (theme);
    if (name == "caption") return std::make_unique<CaptionPage> (theme);
    // A factory answers null for a name it does not know, and the next one is tried, so the first
    // match wins if two share a name.
    if (auto page = makeWidgetPage (name, theme)) return page;
    if (auto page = makeEditorPage (name, theme)) return page;
    if (auto page = makeBrowserPage (name, theme)) return page;
    if (auto page = makeBrowserWindowPage (name, theme)) return page;
    if (auto page = makeBrowserColumnPage (name, theme)) return page;
    if (auto page = makeProductPage (name, theme)) return page;
    if (auto page = makeCompressorPage (name, theme)) return page;
    if (auto page = makeAnalyserPage (name, theme)) return page;
    if (auto page = makeAccountPage (name, theme)) return page;
    if (auto page = makeModulationPage (name, theme)) return page;
    if (auto page = makeModToolbarPage (name, theme)) return page;
    // The last factory has no check after it: whatever it returns, null included, goes to the
    // caller, who should be ready for an unknown name.
    return makePanelPage (name, theme);
}
} // namespace gallery
