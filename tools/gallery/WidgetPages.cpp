/*
 * Builds gallery pages that show the plugin's widgets frozen in chosen states, so that one
 * snapshot of a page shows them side by side. A page's constructor does the work: it makes
 * parameters and widgets, forces their states by hand and places them in cells, while paint adds
 * the background and the texts around them. Widgets are child components owned by the concrete
 * page, and the base page keeps just the captions. Several widgets hold raw pointers to
 * parameters, so the parameters must outlive them. Callers pick a page by name through the two
 * functions at the end, and the theme must be current before a page is made, because the theme
 * number passed in ends up in the title alone.
 */
#include "WidgetPages.h"

#include "core/MidiMessageParsed.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "modulation_ui/WaveformComboBox.h"
#include "ui/ML_Combobox.h"
#include "ui/ML_buttons.h"
#include "ui/ParamMenus.h"
#include "editor/ParameterEditor.h"
#include "ui/Style.h"

namespace gallery
{
namespace
{
StyleSheet& widgetSheet() { return StyleSheet::installAsDefault(); }

/** A page of captioned cells: the theme's background, a title, and one caption above each widget. */
class CellPage : public ColorShiftingComponent
{
public:
    // The size is set here, before a derived constructor runs, because ButtonsPage reads
    // getWidth() while it lays out its cells.
    CellPage (juce::String titleText, int w, int h) : title (std::move (titleText)) { setSize (w, h); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColorId));
        g.setColour (findColour (StyleSheet::textColorId));
        g.setFont (themeFont (20.0f));
        g.drawText (title, 16, 0, getWidth() - 32, 44, juce::Justification::centredLeft);

        g.setFont (themeFont (12.0f));
        // Captions wrap to two lines at most and keep their full letter width (scale 1.0). They
        // sit at the bottom of their box, so a one-line caption stays close to its widget.
        for (const auto& [text, area] : captions)
            g.drawFittedText (text, area, juce::Justification::centredBottom, 2, 1.0f);
    }

    /** Places c centred in the cell below a caption; the cell is cellW x cellH at (x, y). */
    void place (juce::Component& c, const juce::String& caption, int x, int y, int w, int h)
    {
        // Eight pixels of cellW are the gap to the next cell. With cellW 112 and a widget 64 wide
        // at x = 16, the caption spans 16 to 120 and the widget starts at 16 + (104 - 64) / 2 =
        // 36. The widget's top is y + 34, four pixels under the 30 pixel caption. The step from
        // row to row is left to the caller.
        captions.add ({ caption, { x, y, cellW - 8, 30 } });
        // The page does not take ownership here: c must be a member of the derived page or sit in
        // one of its arrays.
        addAndMakeVisible (c);
        c.setBounds (x + (cellW - 8 - w) / 2, y + 34, w, h);
    }

    // Read at each place() call, so a page may change it between rows; cells already placed keep
    // their bounds.
    int cellW = 112;

private:
    juce::String title;
    juce::Array<std::pair<juce::String, juce::Rectangle<int>>> captions;
};

juce::String themeTitle (const char* name, int theme)
{
    // The name is looked up with a clamped index while the number is printed as given: theme 5
    // would read "theme 5 (light)".
    static const char* names[] { "default", "product", "light" };
    return juce::String (name) + "  -  theme " + juce::String (theme) + " (" + names[juce::jlimit (0, 2, theme)] + ")";
}

juce::Path iconPath (int index)
{
    // An index without an icon gives an empty path, so callers need no null check.
    if (auto* icon = widgetSheet().getIcon (index))
        return icon->getPath();
    return {};
}

/** An arrow stroked into an outline, as the compressor's side-chain switch draws it. */
juce::Path arrowIcon (bool withBranch)
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.startNewSubPath (20.0f, 20.0f);
    p.addArrow ({ 10.0f, 0.0f, 10.0f, 20.0f }, 1.0f, 5.0f, 4.0f);
    if (withBranch)
    {
        p.startNewSubPath (22.0f, 0.0f);
        p.lineTo (22.0f, 6.0f);
        p.addArrow ({ 22.0f, 6.0f, 14.0f, 10.0f }, 1.0f, 5.0f, 4.0f);
    }
    juce::Path stroked;
    // The strokes become a closed outline two units wide, so a fill colours the lines themselves.
    // The branch's first piece is a bare line with no area to fill otherwise.
    juce::PathStrokeType (2.0f).createStrokedPath (stroked, p);
    return stroked;
}

//==============================================================================
class ButtonsPage : public CellPage
{
public:
    explicit ButtonsPage (int theme) : CellPage (themeTitle ("Parameter buttons", theme), 1000, 560)
    {
        int x = 16, y = 56;
        // Wraps as soon as a whole cell no longer fits. With width 1000 and cellW 112 the cells
        // start at 16, 128 and so on up to 800; the ninth would start at 912 and end at 1024, so
        // it goes to the next line.
        const auto next = [&] { x += cellW; if (x + cellW > getWidth()) { x = 16; y += 96; } };
        // Ends a group with 16 extra pixels. If next() has just wrapped, x is already 16 and no
        // second line is skipped: the eight states below fill one line, y goes from 56 to 152, and
        // row() makes it 168.
        const auto row = [&] { if (x != 16) { x = 16; y += 96; } y += 16; };

        const juce::Colour blue (0xff4a90d9), green (0xff5cb85c), amber (0xffe0a030);

        // An icon below 0 means the button has no icon; setup is the case number that applySetup()
        // takes.
        struct State { const char* caption; juce::Colour colour; int icon; float value; int setup; };
        const State states[] {
            { "off", blue, 8, 0.0f, 0 }, { "on", blue, 8, 1.0f, 0 }, { "disabled on", blue, 8, 1.0f, 1 },
            { "learning", green, 25, 0.0f, 2 }, { "mapped, learning", green, 25, 1.0f, 3 },
            { "modulated", amber, 28, 1.0f, 4 }, { "Hold", amber, -1, 0.0f, 0 },
            { "Hold", amber, -1, 1.0f, 0 },
        };

        for (const auto& s : states)
        {
            auto* b = addButton (s.caption, s.colour, s.icon, s.value);
            applySetup (*b, s.setup);
            // The caption doubles as the parameter's name. For the two iconless states that name
            // is "Hold", so the text above them is made from the value instead.
            place (*b, s.icon < 0 ? juce::String ("name only, ") + (s.value > 0.0f ? "on" : "off") : juce::String (s.caption),
                   x, y, 64, 40);
            next();
        }
        row();

        auto* square = addButton ("Square", blue, 8, 0.0f);
        // In juce::Button's edge flags 12 is top (4) plus bottom (8); the next button uses 3, left
        // (1) plus right (2).
        square->setConnectedEdges (12);
        place (*square, "square, off", x, y, 64, 40);
        next();
        auto* squareOn = addButton ("Square", blue, 8, 1.0f);
        squareOn->setConnectedEdges (3);
        place (*squareOn, "square, on", x, y, 64, 40);
        next();
        auto* always = addButton ("Always", green, 26, 0.0f);
        always->getProperties().set ("alwaysOn", false);
        place (*always, "alwaysOn (value 0)", x, y, 64, 40);
        next();

        for (bool on : { false, true })
        {
            // Not made through addButton(), because the highlight, both icon paths and their fills
            // are set on the parameter before its button exists.
            auto* p = params.add (new MidiParam ("Sidechain", { 0.0f, 1.0f }));
            p->highlightWhenOff = true;
            p->getParam()->setIconPath (arrowIcon (false));
            p->getParam()->setOnIconPath (arrowIcon (true));
            p->getParam()->setIconFills (false, juce::Colours::white, p->getParam()->getColourFill());
            p->getParam()->setIconFills (true, juce::Colours::purple, p->getParam()->getColourFill());
            p->updateValue (on ? 1.0f : 0.0f, false, 0.0);
            auto* b = buttons.add (new ML_Button (p));
            b->setAsButton (false);
            place (*b, on ? "Sidechain on" : "Sidechain off (highlight)", x, y, 64, 40);
            next();
        }

        auto* tiny = addButton ("Tiny", blue, 8, 1.0f);
        place (*tiny, "9 x 9: nothing", x, y, 9, 9);
        next();
        auto* wide = addButton ("A long parameter name", blue, -1, 1.0f);
        place (*wide, "long name", x, y, 96, 30);
        // No next() follows the wide button, so x is still 688 here and row() moves down a full
        // line.
        row();

        struct Trigger { const char* caption; bool active, triggered, path; int icon; };
        // Wider cells for the 130 pixel triggers: (150 - 8 - 130) / 2 leaves 6 pixels on either
        // side.
        cellW = 150;
        for (const auto& t : { Trigger { "trigger, inactive", false, false, false, 8 },
                               Trigger { "trigger, active", true, false, false, 8 },
                               Trigger { "trigger, triggered", true, true, false, 8 },
                               Trigger { "with trigger path", true, false, true, 8 },
                               Trigger { "no icon", true, false, false, -1 } })
        {
            auto* p = params.add (new MidiParam (t.icon < 0 ? "Retrig" : "Trigger", { 0.0f, 1.0f }));
            p->getParam()->setColor (green, false);
            if (t.icon >= 0)
            {
                p->getParam()->setIconPath (iconPath (t.icon));
                p->getParam()->setOnIconPath (iconPath (10));
            }
            auto* b = triggers.add (new TriggerButton (p));
            // Copied into locals so that the callbacks below capture plain values. They outlive
            // this loop, and a reference to t would dangle once the list is gone.
            const bool active = t.active, triggered = t.triggered;
            b->isActive = [active] { return active; };
            b->isTriggered = [triggered] { return triggered; };
            if (t.path)
            {
                juce::Path wave;
                wave.startNewSubPath (0.0f, 10.0f);
                wave.cubicTo (5.0f, 0.0f, 10.0f, 20.0f, 15.0f, 10.0f);
                b->triggerPath = wave;
            }
            b->refreshColorsByState (active);
            place (*b, t.caption, x, y, 130, 40);
            next();
        }
        row();

        cellW = 120;
        struct Tab { const char* caption; const char* name; bool on; int icon; bool tint; };
        for (const auto& t : { Tab { "tab, off", "Presets", false, -1, false }, Tab { "tab, on", "Presets", true, -1, false },
                               Tab { "icon tab, off", "Sounds", false, 18, false },
                               Tab { "icon tab, on", "Sounds", true, 18, false },
                               Tab { "tabColour, on", "Sounds", true, 18, true } })
        {
            auto* tab = tabs.add (new ML_TabButton ("tab"));
            tab->setName (t.name);
            // The state is set without notifying listeners, since no click took place.
            tab->setToggleState (t.on, juce::dontSendNotification);
            if (t.icon >= 0)
                tab->icon.setPath (iconPath (t.icon));
            if (t.tint)
                tab->tabColour = juce::Colours::orange;
            place (*tab, t.caption, x, y, 100, 28);
            next();
        }
    }

    ~ButtonsPage() override
    {
        // The buttons and triggers were built with raw pointers to the parameters, so params is
        // emptied last. The members are declared so that plain destruction would follow the same
        // order; keep params first among them.
        tabs.clear();
        triggers.clear();
        buttons.clear();
        params.clear();
    }

private:
    ML_Button* addButton (const juce::String& name, juce::Colour colour, int icon, float value)
    {
        // Both arrays own what they are given, so the returned pointer is borrowed and stays valid
        // until the page is destroyed. Colour, icon and value are set before the button is built
        // on the parameter.
        auto* p = params.add (new MidiParam (name, { 0.0f, 1.0f }));
        p->getParam()->setColor (colour, false);
        if (icon >= 0)
            p->getParam()->setIconPath (iconPath (icon));
        p->updateValue (value, false, 0.0);
        auto* b = buttons.add (new ML_Button (p));
        b->setAsButton (false);
        return b;
    }

    static void applySetup (ML_Button& b, int setup)
    {
        auto* p = b.getMidiParam();
        switch (setup)
        {
            case 1: b.setEnabled (false); break;
            case 2: p->mapNextMidi(); break;
            // The mapping is added first and learning started after it, so the button has both at
            // once.
            case 3:
                p->mapMidiCommand (MidiMessageParsed (7, "gallery"));
                p->mapNextMidi();
                break;
            case 4:
                p->getParam()->setModScalar (0, 0.5f);
                break;
            default: break;
        }
        // Runs for setup 0 too. The cases above mostly change the parameter rather than the
        // button, so the button is told to take up the new state.
        b.refreshUI();
    }

    juce::OwnedArray<MidiParam> params;
    juce::OwnedArray<ML_Button> buttons;
    juce::OwnedArray<TriggerButton> triggers;
    juce::OwnedArray<ML_TabButton> tabs;
};

//==============================================================================
class ListsPage : public CellPage
{
public:
    explicit ListsPage (int theme) : CellPage (themeTitle ("Drop-down lists", theme), 1000, 360)
    {
        int x = 16, y = 56;
        cellW = 140;

        for (int i = 0; i < 3; ++i)
        {
            auto* box = iconBoxes.add (new ML_IconComboBox ("shape"));
            for (int icon : { 13, 25, 28, 31 })
            {
                // A drawable of its own, so the stroke and fill set here leave the style sheet's
                // icon untouched. The transparent fill leaves just the outline visible.
                juce::DrawablePath copy;
                copy.setPath (iconPath (icon));
                copy.setStrokeFill (juce::Colours::lightgrey);
                copy.setStrokeThickness (2.0f);
                copy.setFill (juce::Colours::transparentBlack);
                box->addIconItem (copy, -1);
            }
            // The index counts from 0 and the caption from 1: the first box has index 0 and reads
            // "choice 1". The fourth icon is in the list but is not chosen by any box.
            box->selectedIndex = i;
            place (*box, "icon drop-down, choice " + juce::String (i + 1), x, y, 80, 40);
            x += cellW;
        }

        cellW = 200;
        for (bool enabled : { true, false })
        {
            auto* combo = combos.add (new ML_ComboBox ("Mode"));
            combo->addItemList ({ "Lowpass", "Highpass", "Bandpass" }, 1);
            // Item ids start at 1, so the enabled box shows "Lowpass" and the disabled one
            // "Highpass".
            combo->setSelectedId (enabled ? 1 : 2, juce::dontSendNotification);
            combo->setEnabled (enabled);
            place (*combo, enabled ? "ML_ComboBox" : "ML_ComboBox, disabled", x, y, 170, 28);
            x += cellW;
        }

        // Popup rows are windows of their own: shown here in a mock menu.
        y += 112;
        x = 16;
        // Five rows of 25 plus a margin of 4 above and below make 133. With y = 168 the area runs
        // from 202 to 335 and the rows from 206 to 331. A sixth row needs the 5 changed as well.
        menuArea = { x, y + 34, 300, 5 * 25 + 8 };
        captionAt ("CustomMenuItem rows", { x, y, 300, 30 });

        struct Row { const char* text; bool hovered, ticked; int icon; };
        int rowY = menuArea.getY() + 4;
        for (const auto& r : { Row { "Plain row", false, false, 76 }, Row { "Hovered row", true, false, 76 },
                               Row { "Ticked row", false, true, 87 }, Row { "Hovered and ticked", true, true, 87 },
                               Row { "", false, false, 25 } })
        {
            auto* item = rows.add (new CustomMenuItem (widgetSheet().getIcon (r.icon), r.text, r.ticked ? 1 : 0));
            // No real menu runs here to track the mouse, so the hover is set by hand.
            item->setHighlighted (r.hovered);
            addAndMakeVisible (item);
            item->setBounds (menuArea.getX() + 4, rowY, 200, 25);
            rowY += 25;
        }

        x = 360;
        cellW = 140;
        wave.setSize (120, 60);
        // The preview renders on its own thread; its shapes are drawn once it has finished.
        for (int i = 0; i < 500 && ! wave.getPreview().getRenderer().isReady(); ++i)
            juce::Thread::sleep (10);
        // Must follow the wait, or the icons could be drawn from shapes that are not rendered yet.
        // The wait gives up after 500 steps of 10 ms, about five seconds, and the page is then
        // built with what there is.
        wave.redrawIcons();
        wave.selectedIndex = 0;
        place (wave, "wave drop-down (sine)", x, y, 120, 60);

        waveArea = { 520, y, 460, 160 };
        captionAt ("the six wave icons", { waveArea.getX(), y, waveArea.getWidth(), 30 });
    }

    void paint (juce::Graphics& g) override
    {
        // The base fills the whole page, so it must come first. The menu rows are child components
        // and are painted after this method, on top of the menu background.
        CellPage::paint (g);
        paintBackgroundOfMenu (g);

        g.setColour (findColour (StyleSheet::textColorId));
        g.setFont (themeFont (12.0f));
        for (const auto& [text, area] : extraCaptions)
            g.drawFittedText (text, area, juce::Justification::centredBottom, 2, 1.0f);

        // Indexed by icon number, so the order must match the icons of wave, and wave must not
        // have more icons than there are names.
        static const char* names[] { "sine", "falling saw", "rising saw", "triangle", "square", "noise" };
        for (int i = 0; i < wave.getNumIcons(); ++i)
        {
            const juce::Rectangle<int> cell (waveArea.getX() + (i % 3) * 150, waveArea.getY() + 34 + (i / 3) * 66, 140, 60);
            g.setColour (findColour (StyleSheet::shadeColorId));
            g.fillRect (cell.withHeight (44));
            wave.getIcon (i)->drawWithin (g, cell.withHeight (44).reduced (6).toFloat(),
                                          juce::RectanglePlacement::stretchToFit, 1.0f);
            g.setColour (findColour (StyleSheet::textColorId));
            g.drawText (juce::String (i + 1) + "  " + names[i], cell.withTrimmedTop (44), juce::Justification::centred);
        }
    }

private:
    // The base's captions are private and tied to a placed widget; these stand above areas that
    // paint() fills itself.
    void captionAt (const juce::String& text, juce::Rectangle<int> area) { extraCaptions.add ({ text, area }); }

    void paintBackgroundOfMenu (juce::Graphics& g)
    {
        // The look-and-feel call takes a width and height but no position, so the origin is moved
        // to the menu's corner. The saved state puts it back on return; without it the captions
        // and wave icons would shift too.
        const juce::Graphics::ScopedSaveState state (g);
        g.setOrigin (menuArea.getPosition());
        getLookAndFeel().drawPopupMenuBackground (g, menuArea.getWidth(), menuArea.getHeight());
    }

    juce::OwnedArray<ML_IconComboBox> iconBoxes;
    juce::OwnedArray<ML_ComboBox> combos;
    juce::OwnedArray<CustomMenuItem> rows;
    WaveformComboBox wave { "wave" };
    juce::Rectangle<int> menuArea, waveArea;
    juce::Array<std::pair<juce::String, juce::Rectangle<int>>> extraCaptions;
};

//==============================================================================
class RangeEditorPage : public CellPage
{
public:
    explicit RangeEditorPage (int theme) : CellPage (themeTitle ("Parameter range editor", theme), 900, 480)
    {
        // The parameter and the MIDI ring are filled before the editor is built. Nothing here
        // refreshes the editor afterwards, so whatever it reads while being built must already be
        // there.
        param.setRange (2.0f, 7.0f);
        param.mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 21, 64), juce::String()));
        param.mapMidiCommand (MidiMessageParsed (juce::MidiMessage::noteOn (2, 60, 0.8f), juce::String()));
        param.mapMidiCommand (MidiMessageParsed (juce::MidiMessage::controllerEvent (1, 74, 10), juce::String()));
        // Names the same controller message as the mapping just added, to mark that mapping as
        // fine.
        param.setAsFineMessage (juce::MidiMessage::controllerEvent (1, 74, 10), true);

        auto& ring = sharedData->getMidiRing();
        for (const auto& m : { juce::MidiMessage::noteOn (1, 48, 0.5f), juce::MidiMessage::noteOff (1, 48),
                               juce::MidiMessage::pitchWheel (1, 9000), juce::MidiMessage::controllerEvent (3, 7, 100),
                               juce::MidiMessage::programChange (1, 4) })
            ring.store (m);

        editor = std::make_unique<ParameterEditor> (&param);
        addAndMakeVisible (*editor);
        editor->setTopLeftPosition (16, 56);

        // The user's click on the second row selects that message.
        const juce::Point<float> at (10.0f, 22.0f + 5.0f);
        // The handler is called directly, so no window or real mouse is needed. The position is
        // relative to the monitor: 22 passes the first row and 5 more lands inside the second.
        // With the newest message on top, that is controller 7 on channel 3, stored just before
        // the program change.
        editor->monitor.mouseDown ({ juce::Desktop::getInstance().getMainMouseSource(), at, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &editor->monitor, &editor->monitor, juce::Time(), at, juce::Time(), 1, false });
    }

    // The editor was given a pointer to param, so it goes first.
    ~RangeEditorPage() override { editor.reset(); }

    void paint (juce::Graphics& g) override
    {
        CellPage::paint (g);
        g.setColour (findColour (StyleSheet::textColorId));
        g.setFont (themeFont (13.0f));
        const juce::Rectangle<int> notes (460, 60, 420, 200);
        // Fixed text that repeats what the constructor sets up; change the two together.
        g.drawFittedText ("Decay: range 0 .. 10, narrowed to 2 .. 7.\n"
                          "Monitor: newest message first; the second row is selected.\n"
                          "Mappings: CC 21, note 60, CC 74 (fine, green).",
                          notes, juce::Justification::topLeft, 6, 1.0f);
    }

private:
    // Declared first, so the shared data exists before the parameter and the editor and is
    // released after both.
    juce::SharedResourcePointer<MySharedData> sharedData;
    MidiParam param { "Decay", juce::NormalisableRange<float> (0.0f, 10.0f) };
    std::unique_ptr<ParameterEditor> editor;
};
} // namespace

juce::StringArray widgetPageNames()
{
    // Each name needs a matching branch in makeWidgetPage(), or a caller that walks this list gets
    // a null page.
    return { "buttons", "lists", "range-editor" };
}

std::unique_ptr<juce::Component> makeWidgetPage (const juce::String& name, int theme)
{
    // The comparison is exact, including case.
    if (name == "buttons")      return std::make_unique<ButtonsPage> (theme);
    if (name == "lists")        return std::make_unique<ListsPage> (theme);
    if (name == "range-editor") return std::make_unique<RangeEditorPage> (theme);
    return nullptr;
}
} // namespace gallery
