// Typing into the browser of the built bundle, hosted in a desktop window as a host shows a plug-in
// view: the pointer clicks the embedded search box, the keyboard types into it through the X server
// (so the keys reach only a window that really holds the input focus), and Return searches, which
// the service stand-in sees. The same in the floating browser, which stays on its overlay. And a
// dialog the bundle opens over its editor moves, hides and closes with the host's window.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <utility>

#include "content/FactoryContent.h"
#include "core/FolderLayout.h"
#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "editor/AP_Editor.h"
#include "editor/PresetBrowserLayout.h"
#include "editor/PresetSavePanel.h"
#include "editor/Screen.h"
#include "engine/Hollowtap.h"
#include "panels/HollowtapUI.h"
#include "support/FakeKeyboard.h"
#include "support/FakePointer.h"
#include "support/HostedBundle.h"
#include "support/MessagePump.h"
#include "support/ScreenPixels.h"
#include "support/ResultAssertions.h"
#include "support/StandinProcess.h"
#include "../../tools/hollowtap-host/WindowPixels.h"
#include "ui/DisplayArea.h"
#include "ui/SettingsWindow.h"
#include "ui/UiTestSupport.h"

namespace bundle_search_keys_test
{

using namespace hollowtap::test;

namespace
{
/** Where the things a user clicks lie: in the editor's own coordinates, and the floating browser's
    box in its panel, with the panel's size. Taken from this program's own copy of the editor, which
    is the bundle's code. */
struct EditorSpots
{
    juce::Rectangle<int> editorSize, browserToggle, embeddedBox, browseButton, saveButton;
    juce::Rectangle<int> floatingBoxInPanel;
    juce::Point<int> floatingPanelSize;
    juce::Rectangle<int> saveTitleInPanel; // the save form's title field, in its window
    int saveTitleTextEnd = 0;              // where the title's text ends in the field, on the screen
    juce::Point<int> savePanelSize;
};

/** A title-less desktop window around a hosted editor, as a host frames a plug-in view. */
class KeysHostFrame : public juce::Component
{
public:
    KeysHostFrame (juce::AudioProcessorEditor* editorToOwn, juce::Point<int> position) : editor (editorToOwn)
    {
        setOpaque (true);
        addAndMakeVisible (*editor);
        setBounds (position.x, position.y, editor->getWidth(), editor->getHeight());
        addToDesktop (0);
        setVisible (true);
        toFront (true);
    }

    ~KeysHostFrame() override
    {
        editor.reset();
        removeFromDesktop();
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    juce::Point<int> screenPointOf (juce::Point<int> editorPoint) const
    {
        return getScreenPosition() + editor->getPosition() + editorPoint;
    }

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** A small window elsewhere on the screen that takes the keyboard focus as it opens. */
class KeysFocusThief : public juce::Component
{
public:
    KeysFocusThief()
    {
        setWantsKeyboardFocus (true);
        setBounds (1500, 900, 120, 80);
        addToDesktop (0);
        setVisible (true);
        toFront (true);
        grabKeyboardFocus();
    }

    ~KeysFocusThief() override { removeFromDesktop(); }

    /** Whether the window holds the keyboard, asking again now and then: a request made before the
        window manager has mapped the window is dropped, and a loaded machine maps it late. */
    bool holdsTheKeyboard()
    {
        if (hasKeyboardFocus (false))
            return true;

        if (const auto now = juce::Time::getMillisecondCounter(); now - lastAsked > 250)
        {
            lastAsked = now;
            toFront (true);
            grabKeyboardFocus();
        }

        return hasKeyboardFocus (false);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkred); }

private:
    juce::uint32 lastAsked = juce::Time::getMillisecondCounter();
};

class BundleSearchOnDesktop : public SharedStateTest
{
protected:
    void SetUp() override
    {
        if (! ui::displayAvailable() || ! pointer.isAvailable() || ! keyboard.isAvailable())
            GTEST_SKIP() << "no display with the test extension";

        ASSERT_TRUE (standin.isRunning()) << standin.startupError();

        // Both the processor measured here and the bundle's start with the default preset, whose
        // name sizes the toolbar. The bundle's copy of the code finds its folders through the
        // environment, not through this fixture's roots: the factory content goes to both. Without
        // it each would fetch the preset from the service, the bundle's perhaps too late.
        ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install()));
        {
            const FolderRoots::ScopedOverride bundleRoots ({
                FolderRoots::fromEnvironment ("HOLLOWTAP_USER_DATA_ROOT", juce::File::userApplicationDataDirectory),
                FolderRoots::fromEnvironment ("HOLLOWTAP_MACHINE_DATA_ROOT", juce::File::commonApplicationDataDirectory),
                FolderRoots::fromEnvironment ("HOLLOWTAP_DESKTOP_DIR", juce::File::userDesktopDirectory) });
            ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install()));
        }
    }

    void TearDown() override
    {
        closeBuiltEditor();
        SettingsWindow::closeAllSettingsWindows();
        pumpMessages (30);
        SharedStateTest::TearDown();
    }

    EditorSpots measureEditor()
    {
        EditorSpots spots;
        HollowtapProcessor processor;
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
        editor->setVisible (true);

        auto& layout = dynamic_cast<AP_Editor&> (*editor).getLayout();

        // The toolbar sizes the preset's name box to the name, which arrives with the default preset's
        // scene: measure once the buttons beside it have stopped moving, as the hosted editor shows them.
        EXPECT_TRUE (waitUntilSceneApplied (processor, eventCeilingMs));
        auto settled = layout.getBrowseButton().getBounds();
        EXPECT_TRUE (pumpUntil ([&]
        {
            pumpMessages (150); // the toolbar lays out on its own tick, which announces nothing
            const auto now = std::exchange (settled, layout.getBrowseButton().getBounds());
            return now == settled;
        }, eventCeilingMs));
        auto& panel = *dynamic_cast<HollowtapUI*> (dynamic_cast<AP_Editor&> (*editor).getContent());
        const auto inEditor = [&editor] (juce::Component& c) { return editor->getLocalArea (&c, c.getLocalBounds()); };

        spots.editorSize = editor->getLocalBounds();
        spots.browserToggle = inEditor (panel.getBrowserToggle());
        spots.browseButton = inEditor (layout.getBrowseButton());
        spots.saveButton = inEditor (layout.getSaveButton());
        panel.getBrowserToggle().setToggleState (true, juce::sendNotificationSync);
        spots.embeddedBox = inEditor (panel.getBrowser().searchBox);

        // This editor is on no desktop, so its overlay takes the whole display; the panel is the same
        // wherever it lies.
        layout.openPresetBrowser();

        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* overlay = dynamic_cast<Screen*> (juce::Desktop::getInstance().getComponent (i)))
                if (auto* panelWindow = dynamic_cast<SettingsWindow*> (overlay->getContent()))
                    if (auto* browserLayout = dynamic_cast<PresetBrowserLayout*> (panelWindow->getContent()))
                    {
                        spots.floatingBoxInPanel = panelWindow->getLocalArea (&browserLayout->browser.searchBox,
                                                                              browserLayout->browser.searchBox.getLocalBounds());
                        spots.floatingPanelSize = { panelWindow->getWidth(), panelWindow->getHeight() };
                    }

        SettingsWindow::closeAllSettingsWindows();
        pumpMessages (30);

        layout.openSavePanel();

        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            if (auto* overlay = dynamic_cast<Screen*> (juce::Desktop::getInstance().getComponent (i)))
                if (auto* panelWindow = dynamic_cast<SettingsWindow*> (overlay->getContent()))
                    if (auto* form = dynamic_cast<PresetSavePanel*> (panelWindow->getContent()))
                    {
                        auto& title = form->nameEditor;
                        spots.saveTitleInPanel = panelWindow->getLocalArea (&title, title.getLocalBounds());
                        const auto shownScale = (float) spots.saveTitleInPanel.getWidth() / (float) juce::jmax (1, title.getWidth());
                        spots.saveTitleTextEnd = juce::roundToInt ((float) (title.getLeftIndent() + title.getFont().getStringWidth (title.getText())) * shownScale);
                        spots.savePanelSize = { panelWindow->getWidth(), panelWindow->getHeight() };
                    }

        SettingsWindow::closeAllSettingsWindows();
        pumpMessages (30);
        return spots;
    }

    /** Presses and releases at once, as a quick click: the framework takes a press held for more
        than 300 ms (by the server's clock) for a drag, and a box then does not open for editing. */
    void click (juce::Point<int> at)
    {
        pointer.moveTo (at.x, at.y);
        pumpUntil ([&] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt() == at; }, eventCeilingMs);
        pointer.press (1);
        pointer.release (1);
    }

    /** The built bundle's editor (checked to be the one measured) in a frame at 40, 40, once the
        plug-in has drawn its view: its panel is no longer the frame's black. */
    static std::unique_ptr<KeysHostFrame> showBuiltEditor (juce::AudioPluginInstance& plugin, const EditorSpots& spots)
    {
        auto* editor = plugin.createEditorIfNeeded();
        EXPECT_NE (editor, nullptr);
        if (editor == nullptr)
            return {};
        EXPECT_EQ (editor->getLocalBounds(), spots.editorSize) << "the bundle's editor is the one measured";

        auto frame = std::make_unique<KeysHostFrame> (editor, juce::Point<int> { 40, 40 });
        const auto panelSpot = (spots.editorSize + frame->screenPointOf ({})).withSizeKeepingCentre (8, 8);
        EXPECT_TRUE (pumpUntil ([&] { const auto p = pixelsOf (panelSpot); return ! p.empty() && countDifferentPixels (p, std::vector<std::uint32_t> (p.size(), 0u)) > 0; }, eventCeilingMs));
        return frame;
    }

    /** The built bundle's editor, as showBuiltEditor shows it, in instance and frame. */
    void hostBuiltEditor (const EditorSpots& spots)
    {
        instance = createBuiltInstance (48000.0, 256);
        ASSERT_NE (instance, nullptr) << "the bundle is built";
        frame = showBuiltEditor (*instance, spots);
        ASSERT_NE (frame, nullptr);
        ASSERT_FALSE (HasFailure()) << "the measured editor shows";
    }

    /** The host closes the editor, then lets the plug-in go. */
    void closeBuiltEditor()
    {
        if (frame == nullptr && instance == nullptr)
            return;

        frame.reset();
        instance.reset();
        pumpMessages (50);
    }

    /** An area of the hosted editor on the screen. */
    juce::Rectangle<int> onScreen (juce::Rectangle<int> r) const { return r + frame->screenPointOf ({}); }

    static std::vector<std::uint32_t> pixelsOf (juce::Rectangle<int> r)
    {
        return readScreenPixels (r.getX(), r.getY(), r.getWidth(), r.getHeight());
    }

    /** Waits until the area looks different from before. */
    static bool waitForChange (juce::Rectangle<int> area, const std::vector<std::uint32_t>& before)
    {
        return pumpUntil ([&] { return countDifferentPixels (pixelsOf (area), before) > 0; }, eventCeilingMs);
    }

    /** Whether a search for text reached the service after the log entry since. */
    bool searchArrived (const juce::String& text, int since) const
    {
        for (const auto& entry : standin.logOf ("presets/get_presets/", since))
            if (const auto* fields = entry["fields"].getArray())
                for (const auto& pair : *fields)
                    if (pair[0].toString() == "search" && pair[1].toString() == text)
                        return true;
        return false;
    }

    /** Waits until a click at the pointer has reached the window there: the window takes the
        keyboard as it handles the press, so keys typed afterwards follow the click. Under the
        pointer the box's look changes before then, and keys typed earlier would go elsewhere. */
    bool waitForClickTaken() const
    {
        return pumpUntil ([&] { return keyboard.focusIsUnderPointer(); }, eventCeilingMs);
    }

    bool waitForSearch (const juce::String& text, int since) const
    {
        return pumpUntil ([&] { return searchArrived (text, since); }, eventCeilingMs);
    }

    std::unique_ptr<juce::AudioPluginInstance> instance;
    std::unique_ptr<KeysHostFrame> frame; // goes before the instance
    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
    FakePointer pointer;
    FakeKeyboard keyboard;
};
} // namespace

TEST_F (BundleSearchOnDesktop, TypedTextReachesTheEmbeddedAndTheFloatingSearchBoxAndReturnSearches)
{
    const auto spots = measureEditor();
    ASSERT_FALSE (spots.embeddedBox.isEmpty());
    ASSERT_FALSE (spots.floatingBoxInPanel.isEmpty());

    ASSERT_NO_FATAL_FAILURE (hostBuiltEditor (spots));

    {
        SCOPED_TRACE ("the browser inside the plug-in window");
        const auto box = onScreen (spots.embeddedBox);
        const int shown = standin.log().size();
        click (onScreen (spots.browserToggle).getCentre());
        ASSERT_TRUE (pumpUntil ([&] { return ! standin.logOf ("presets/get_presets/", shown).isEmpty(); }, eventCeilingMs))
            << "the browser shows and searches";

        // Inside its frame, which brightens under the pointer: the editor that opens covers it all.
        const auto inside = box.reduced (5);
        const auto idle = pixelsOf (inside);
        click (box.getCentre());
        ASSERT_TRUE (waitForChange (inside, idle)) << "the box opens for typing";
        ASSERT_TRUE (waitForClickTaken());

        const int since = standin.log().size();
        keyboard.type ("nave");
        keyboard.pressReturn();
        EXPECT_TRUE (waitForSearch ("nave", since)) << "the typed text arrives and Return searches";

        // Another window takes the keyboard (the host's own, say); a click into the box brings it back.
        {
            KeysFocusThief thief;
            ASSERT_TRUE (pumpUntil ([&] { return thief.holdsTheKeyboard(); }, eventCeilingMs));
            click (box.getCentre());
            ASSERT_TRUE (waitForClickTaken());
            const int again = standin.log().size();
            keyboard.type ("apse");
            keyboard.pressReturn();
            EXPECT_TRUE (waitForSearch ("apse", again)) << "a click into the box takes the keyboard back";
        }
    }

    {
        SCOPED_TRACE ("the floating browser on its overlay");
        // The overlay of an editor on the screen lies where the product's rule puts it for this desktop.
        const auto editorWindow = onScreen (spots.editorSize);
        const auto placed = Screen::place (desktopShowsTranslucentWindows(), editorWindow, spots.floatingPanelSize,
                                           monitorAreaAt (editorWindow.getCentre()));
        // A panel larger than an opaque backdrop's editor is shown smaller on it.
        const auto box = (spots.floatingBoxInPanel.toFloat() * placed.scale).toNearestInt() + placed.window.getPosition();
        // A spot of the backdrop over the editor, off the panel.
        const auto backdrop = editorWindow.withSize (12, 12);
        ASSERT_FALSE (backdrop.intersects (placed.window)) << "the spot shows the backdrop, not the panel";
        const auto underneath = pixelsOf (backdrop);

        const int opened = standin.log().size();
        click (onScreen (spots.browseButton).getCentre());
        ASSERT_TRUE (waitForChange (backdrop, underneath)) << "the overlay darkens the editor";
        ASSERT_TRUE (pumpUntil ([&] { return ! standin.logOf ("presets/get_presets/", opened).isEmpty(); }, eventCeilingMs))
            << "the floating browser searches as it opens";
        const auto dark = pixelsOf (backdrop);

        const auto inside = box.reduced (6);
        const auto idle = pixelsOf (inside);
        click (box.getCentre());
        ASSERT_TRUE (waitForChange (inside, idle)) << "the box opens for typing";
        ASSERT_TRUE (waitForClickTaken());

        const int since = standin.log().size();
        keyboard.type ("crypt");
        keyboard.pressReturn();
        EXPECT_TRUE (waitForSearch ("crypt", since)) << "the typed text arrives and Return searches";

        // The panel's own check looks every 100 ms whether it should leave the overlay: a fixed spell,
        // as the point is that it stays.
        pumpMessages (600);
        EXPECT_EQ (countDifferentPixels (pixelsOf (backdrop), dark), 0) << "the backdrop is still up: the browser stayed on its overlay";
    }

    closeBuiltEditor();
}

TEST_F (BundleSearchOnDesktop, TypedTextReachesTheSaveFormsTitleInsideTheEditorsWindow)
{
    ASSERT_FALSE (desktopShowsTranslucentWindows()) << "the test desktop runs no compositing manager";
    const auto spots = measureEditor();
    ASSERT_FALSE (spots.saveTitleInPanel.isEmpty());

    ASSERT_NO_FATAL_FAILURE (hostBuiltEditor (spots));

    const auto editorWindow = onScreen (spots.editorSize);
    const auto placed = Screen::place (false, editorWindow, spots.savePanelSize, monitorAreaAt (editorWindow.getCentre()));
    const auto title = (spots.saveTitleInPanel.toFloat() * placed.scale).toNearestInt() + placed.window.getPosition();
    const auto textEnd = juce::roundToInt ((float) spots.saveTitleTextEnd * placed.scale);
    ASSERT_LT (textEnd + 12, title.getWidth()) << "room in the field after the title's text";

    const auto backdrop = editorWindow.withSize (12, 12);
    const auto underneath = pixelsOf (backdrop);
    click (onScreen (spots.saveButton).getCentre());
    ASSERT_TRUE (waitForChange (backdrop, underneath)) << "the save form opens over the editor";

    // The caret goes to the end of the title's text; what is typed shows after it, where the field
    // was empty and no caret blinks.
    const auto afterText = title.withTrimmedLeft (textEnd + 6).reduced (2, 3);
    click ({ title.getRight() - 4, title.getCentreY() });
    ASSERT_TRUE (waitForClickTaken()) << "the click gives the editor's window the keyboard";
    const auto empty = pixelsOf (afterText);

    keyboard.type ("wwww");
    EXPECT_TRUE (waitForChange (afterText, empty)) << "the typed text shows in the title";

    closeBuiltEditor();
}

namespace
{
/** The windows the screen shows at its top level, in no particular order. */
std::vector<unsigned long> shownWindows()
{
    auto windows = host::shownTopLevelWindows();
    std::sort (windows.begin(), windows.end());
    return windows;
}

/** The one window shown now that was not among before, or 0. */
unsigned long newWindow (const std::vector<unsigned long>& before)
{
    std::vector<unsigned long> added;
    const auto now = shownWindows();
    std::set_difference (now.begin(), now.end(), before.begin(), before.end(), std::back_inserter (added));
    return added.size() == 1 ? added.front() : 0;
}

juce::Rectangle<int> areaOf (unsigned long window)
{
    const auto a = host::windowArea (window);
    return { a[0], a[1], a[2], a[3] };
}
} // namespace

TEST_F (BundleSearchOnDesktop, ADialogOverTheEditorFollowsTheHostsWindowAsItMovesAndGoesWithTheEditor)
{
    ASSERT_FALSE (desktopShowsTranslucentWindows()) << "the test desktop runs no compositing manager";
    const auto spots = measureEditor();
    ASSERT_FALSE (spots.saveButton.isEmpty());
    const auto withoutEditor = shownWindows();

    ASSERT_NO_FATAL_FAILURE (hostBuiltEditor (spots));
    const auto withEditor = shownWindows();

    // The frame only moves, the editor inside it stays where it is in the frame: the plug-in's window
    // does not move in its parent, as in a host whose own window the user drags.
    struct Case
    {
        const char* dialog;
        juce::Rectangle<int> button;
        juce::Point<int> move;
    };

    for (const auto& c : { Case { "the save form", spots.saveButton, { 90, 70 } },
                           Case { "the presets window", spots.browseButton, { -50, 40 } } })
    {
        SCOPED_TRACE (c.dialog);
        click (onScreen (c.button).getCentre());
        unsigned long overlay = 0;
        ASSERT_TRUE (pumpUntil ([&] { overlay = newWindow (withEditor); return overlay != 0 && ! areaOf (overlay).isEmpty(); }, eventCeilingMs))
            << "the dialog opens in a window of its own";
        const auto opened = areaOf (overlay);
        const auto editorWindow = onScreen (spots.editorSize);
        EXPECT_TRUE (editorWindow.contains (opened)) << "over the editor only";

        const auto from = frame->getScreenPosition();
        frame->setTopLeftPosition (frame->getPosition() + c.move);
        ASSERT_TRUE (pumpUntil ([&] { return frame->getScreenPosition() == from + c.move; }, eventCeilingMs)) << "the host's window moved";
        EXPECT_TRUE (pumpUntil ([&] { return areaOf (overlay) == opened + c.move; }, eventCeilingMs))
            << "the dialog went along: it lies at " << areaOf (overlay).toString() << ", was at " << opened.toString();

        // A press on the backdrop, off the dialog, closes it.
        const auto corner = onScreen (spots.editorSize).withSize (6, 6).getCentre();
        ASSERT_TRUE (areaOf (overlay).contains (corner)) << "the backdrop covers the moved editor";
        if (c.button == spots.saveButton)
        {
            click (corner);
            EXPECT_TRUE (pumpUntil ([&] { return shownWindows() == withEditor; }, eventCeilingMs)) << "the dialog closed";
        }
    }

    // The host hides its window with the presets window open, then closes the editor: nothing of ours
    // is left either time.
    frame->setVisible (false);
    EXPECT_TRUE (pumpUntil ([&] { return shownWindows() == withoutEditor; }, eventCeilingMs)) << "no window is left on the screen";
    closeBuiltEditor();
    EXPECT_EQ (shownWindows(), withoutEditor);
}

} // namespace bundle_search_keys_test
