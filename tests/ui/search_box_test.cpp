// The browser's search box, the shared gradient frame and the preset details pane.

#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "core/shared_state_fixture.h"
#include "editor/PropertiesBox.h"
#include "editor/SearchBox.h"
#include "ui/Frames.h"
#include "support/FakeKeyboard.h"
#include "support/MessagePump.h"
#include "ui/Style.h"
#include "ui/UiTestSupport.h"

namespace search_box_test
{

namespace
{
using hollowtap::test::ui::pixelAt;

juce::MouseEvent pressAt (juce::Component& c, float x, float y)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> p (x, y);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, p, now, 1, false);
}

struct TextRecorder : juce::Label::Listener
{
    void labelTextChanged (juce::Label* label) override { seen.add (label->getText()); }
    juce::StringArray seen;
};

class SearchBoxTest : public hollowtap::test::SharedStateTest
{
protected:
    juce::SharedResourcePointer<MySharedData> shared;
};

class SearchBoxOnDesktop : public SearchBoxTest
{
};
} // namespace

TEST_F (SearchBoxTest, StartsOnThePlaceholderCentredAndEditableOnASingleClick)
{
    SearchBox box ("search", "search");
    EXPECT_EQ (box.getName(), "search");
    EXPECT_EQ (box.getText(), "search");
    EXPECT_EQ (box.getJustificationType(), juce::Justification::centred);
    EXPECT_TRUE (box.isEditableOnSingleClick());
    EXPECT_FALSE (box.isEditableOnDoubleClick());
    EXPECT_FALSE (box.doesLossOfFocusDiscardChanges());
    EXPECT_EQ (box.getBorderSize(), juce::BorderSize<int> (4));
    EXPECT_EQ (box.findColour (juce::Label::textColourId), box.findColour (StyleSheet::textColorId));
}

TEST_F (SearchBoxTest, APressOnThePlaceholderBlanksItAndThePressOnTheRightSquareClearsTheSearch)
{
    SearchBox box ("search", "search");
    box.setSize (200, 24);
    TextRecorder listener;
    box.addListener (&listener);

    box.mouseDown (pressAt (box, 20.0f, 10.0f));
    EXPECT_EQ (box.getText(), " ") << "one space, so typing starts from nothing";
    EXPECT_TRUE (listener.seen.isEmpty()) << "blanking the placeholder is not a search";
    EXPECT_TRUE (box.showsMagnifier()) << "spaces only still show the magnifier";

    box.setText ("hall", juce::sendNotification);
    listener.seen.clear();
    EXPECT_FALSE (box.showsMagnifier());
    EXPECT_EQ (box.getClearArea(), juce::Rectangle<int> (176, 0, 24, 24));

    box.mouseDown (pressAt (box, 150.0f, 10.0f));
    EXPECT_EQ (box.getText(), "hall") << "a press left of the square keeps the text";

    box.mouseDown (pressAt (box, 177.0f, 10.0f));
    EXPECT_EQ (box.getText(), "search") << "the placeholder is back";
    ASSERT_FALSE (listener.seen.isEmpty());
    for (const auto& seen : listener.seen)
        EXPECT_EQ (seen, "search") << "the listeners see the placeholder, never an empty text";

    // The release opens the editor: blank, not the placeholder selected; closed untouched, the box
    // keeps the placeholder and the search stays cleared.
    listener.seen.clear();
    box.showEditor();
    auto* editor = box.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "");
    EXPECT_TRUE (editor->getHighlightedRegion().isEmpty());
    box.hideEditor (false);
    EXPECT_EQ (box.getText(), "search");
    for (const auto& seen : listener.seen)
        EXPECT_EQ (seen, "search");

    box.removeListener (&listener);
}

TEST_F (SearchBoxTest, TheEditorTakesTheThemesBackgroundAndTheBoxsEditingTextColour)
{
    SearchBox box ("search", "search");
    box.setSize (200, 24);
    juce::Image image (juce::Image::ARGB, 200, 24, true);
    {
        juce::Graphics g (image);
        box.paint (g); // sets the editing text colour
    }

    box.showEditor();
    auto* editor = box.getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->findColour (juce::TextEditor::backgroundColourId), box.findColour (StyleSheet::backgroundColorId));
    EXPECT_EQ (editor->findColour (juce::TextEditor::textColourId), box.findColour (StyleSheet::textColorId));
    box.hideEditor (true);
}

TEST_F (SearchBoxTest, EmptyingTheTextBringsThePlaceholderBackAndTheMagnifierFollowsTheText)
{
    SearchBox box ("search", "search");
    box.setText ({}, juce::sendNotification);
    EXPECT_EQ (box.getText(), "search");

    const struct
    {
        const char* text;
        bool magnifier;
    } cases[] { { "search", true }, { "   ", true }, { "Research labs", true }, { "plate", false }, { " x ", false } };

    for (const auto& c : cases)
    {
        box.setText (c.text, juce::dontSendNotification);
        EXPECT_EQ (box.showsMagnifier(), c.magnifier) << "'" << c.text << "'";
    }
}

TEST_F (SearchBoxTest, TheBoxFillsWithTheShadeAndTheClearMarkShowsOnlyWithText)
{
    SearchBox box ("search", "search");
    box.setSize (200, 24);

    box.setText ("plate", juce::dontSendNotification);
    const auto withText = hollowtap::test::ui::snapshot (box);
    box.setText ("search", juce::dontSendNotification);
    const auto blank = hollowtap::test::ui::snapshot (box);

    const auto shade = box.findColour (StyleSheet::shadeColorId);
    EXPECT_TRUE (hollowtap::test::ui::coloursNear (pixelAt (blank, 100, 3), shade, 2));

    // The red-grey "X" lies in the right square only when a text stands.
    const auto mark = juce::Colours::darkred.interpolatedWith (juce::Colours::darkgrey, 0.66f);
    const auto hasMark = [&] (const juce::Image& image)
    {
        for (int y = 4; y < 20; ++y)
            for (int x = 180; x < 196; ++x)
                if (hollowtap::test::ui::coloursNear (pixelAt (image, x, y), mark, 24))
                    return true;
        return false;
    };
    EXPECT_TRUE (hasMark (withText));
    EXPECT_FALSE (hasMark (blank));
}

TEST_F (SearchBoxTest, TheFrameIsAVerticalGradientAndSmallComponentsGetNone)
{
    const struct
    {
        int w, h;
        bool framed;
    } cases[] { { 7, 7, false }, { 7, 40, false }, { 40, 7, false }, { 8, 8, true }, { 120, 30, true } };

    for (const auto& c : cases)
    {
        juce::Component target;
        target.setSize (c.w, c.h);
        juce::Image image (juce::Image::ARGB, c.w, c.h, true);
        {
            juce::Graphics g (image);
            drawGradientFrame (g, target);
        }
        EXPECT_EQ (! hollowtap::test::ui::isOneColour (image), c.framed) << c.w << " x " << c.h;
    }

    juce::Component target;
    target.setSize (120, 30);
    juce::Image image (juce::Image::ARGB, 120, 30, true);
    {
        juce::Graphics g (image);
        drawGradientFrame (g, target);
    }

    const auto top = target.findColour (StyleSheet::edgeColorId).withMultipliedBrightness (0.5f);
    const auto bottom = target.findColour (StyleSheet::panelColorId).withRotatedHue (120.0f / 15000.0f);
    EXPECT_TRUE (hollowtap::test::ui::coloursNear (pixelAt (image, 60, 0), top, 6));
    EXPECT_TRUE (hollowtap::test::ui::coloursNear (pixelAt (image, 60, 29), bottom, 6));
    EXPECT_EQ (pixelAt (image, 60, 15).getAlpha(), 0) << "a frame, not a fill";
}

//==============================================================================
TEST (TagChips, OneRowThatFitsIsCentredAndALongerOneStartsAtTheMarginAndWraps)
{
    // Widths plus 10 each: 30 + 40 + 50 = 120, room 300 - 20: centred at 150 - 60.
    auto places = PropertiesBox::layoutTagChips ({ 20.0f, 30.0f, 40.0f }, 300);
    ASSERT_EQ (places.size(), 3);
    EXPECT_EQ (places[0], juce::Rectangle<float> (90.0f, 38.0f, 20.0f, 12.0f));
    EXPECT_EQ (places[1], juce::Rectangle<float> (115.0f, 38.0f, 30.0f, 12.0f));
    EXPECT_EQ (places[2], juce::Rectangle<float> (150.0f, 38.0f, 40.0f, 12.0f));

    // 3 x (60 + 10) = 210 > 200 - 20: from x 10. The third would reach 10 + 65 + 65 + 60 = 200 >= 190,
    // so it starts the next row, a chip's height and a gap (17) lower.
    places = PropertiesBox::layoutTagChips ({ 60.0f, 60.0f, 60.0f }, 200);
    EXPECT_EQ (places[0].getPosition(), juce::Point<float> (10.0f, 38.0f));
    EXPECT_EQ (places[1].getPosition(), juce::Point<float> (75.0f, 38.0f));
    EXPECT_EQ (places[2].getPosition(), juce::Point<float> (10.0f, 55.0f));

    // The wrap fires as soon as x + w reaches width - 10 exactly.
    places = PropertiesBox::layoutTagChips ({ 100.0f, 75.0f, 10.0f }, 200);
    EXPECT_EQ (places[1].getPosition(), juce::Point<float> (10.0f, 55.0f)) << "115 + 75 = 190 reaches 190";
    places = PropertiesBox::layoutTagChips ({ 100.0f, 74.0f, 10.0f }, 200);
    EXPECT_EQ (places[1].getPosition(), juce::Point<float> (115.0f, 38.0f)) << "115 + 74 stays short of it";

    // An empty tag takes no place but counts in the sum.
    places = PropertiesBox::layoutTagChips ({ 20.0f, 0.0f, 20.0f }, 300);
    EXPECT_TRUE (places[1].isEmpty());
    EXPECT_EQ (places[0].getX(), 150.0f - 35.0f) << "(20 + 10) + (0 + 10) + (20 + 10) = 70";
    EXPECT_EQ (places[2].getX(), places[0].getRight() + 5.0f);
}

TEST (TagChips, TagsSplitAtWhiteSpaceAndKeepQuotedPartsTogether)
{
    const auto tags = PropertiesBox::splitTags ("hall  \"big room\" dark");
    EXPECT_TRUE (tags.contains ("hall"));
    EXPECT_TRUE (tags.contains ("\"big room\""));
    EXPECT_TRUE (tags.contains ("dark"));
    EXPECT_FALSE (tags.contains ("room\""));
}

TEST_F (SearchBoxTest, TheDetailsPaneAsksTheCardForTheAuthorAndPlacesItInTheLowerThird)
{
    juce::ValueTree preset ("preset");
    preset.setProperty ("preset_name", "Cathedral", nullptr).setProperty ("id", 42, nullptr);
    PropertiesBox pane (preset);
    pane.setSize (300, 450);

    EXPECT_EQ (pane.getCard().getRequestedUserId(), 42);
    EXPECT_TRUE (pane.getCard().isVisible());
    const int y = (2 * 450) / 3 + 20;
    EXPECT_EQ (pane.getCard().getBounds(), juce::Rectangle<int> (4, y, 292, 450 - y - 8));

    // Nothing chosen: the pane greets instead of showing a card.
    pane.setItem (juce::ValueTree ("preset"));
    EXPECT_FALSE (pane.getCard().isVisible());
    pane.setItem (juce::ValueTree());
    EXPECT_FALSE (pane.getCard().isVisible());
}

TEST_F (SearchBoxTest, ThePaneShowsCommentsUnlessTheyAreTheWordCommentsItself)
{
    const auto paint = [] (const juce::String& comments)
    {
        juce::ValueTree preset ("preset");
        preset.setProperty ("name", "Plate", nullptr).setProperty ("comments", comments, nullptr);
        PropertiesBox pane (preset);
        pane.setSize (300, 300);
        pane.getCard().setVisible (false);
        return hollowtap::test::ui::snapshot (pane);
    };

    const auto none = paint ({});
    const auto placeholder = paint ("comments");
    const auto written = paint ("A long tail for slow pads.");

    // Below the tags and above the card, only real comments draw anything.
    const auto region = [] (const juce::Image& image) { return image.getClippedImage ({ 10, 100, 280, 60 }); };
    EXPECT_TRUE (hollowtap::test::ui::isOneColour (region (none)));
    EXPECT_TRUE (hollowtap::test::ui::isOneColour (region (placeholder)));
    EXPECT_FALSE (hollowtap::test::ui::isOneColour (region (written)));
}

// A window that hears late that the keyboard came back gives the focus to what held it when it lost
// it, even when a label's editor took it meanwhile (this happens inside a host's window on a busy
// machine). Keys typed then still reach the open editor: the box's, and the text field of an
// editable combo box (the save panel's pack name). The window's own handlers of the system's focus
// play the late news here, in the order the system's events bring it.
TEST_F (SearchBoxOnDesktop, KeysReachAnOpenEditorAfterTheWindowGaveTheFocusBackToAnotherComponent)
{
    hollowtap::test::FakeKeyboard keyboard;

    if (! hollowtap::test::ui::displayAvailable() || ! keyboard.isAvailable())
        GTEST_SKIP() << "no display with the test extension";

    using hollowtap::test::eventCeilingMs;
    using hollowtap::test::pumpUntil;

    SearchBox box ("search", "search");
    juce::ComboBox combo ("pack");
    combo.setEditableText (true);

    // The combo box makes its text field anew whenever its look may have changed, as on joining a
    // window: the field is looked up once it is in place.
    const auto textOf = [] (juce::Component& c) -> juce::Label*
    {
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            return label;

        for (auto* child : c.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;

        return nullptr;
    };

    for (auto [name, component] : { std::pair<const char*, juce::Component*> { "the search box", &box },
                                    std::pair<const char*, juce::Component*> { "a combo box's text", &combo } })
    {
        SCOPED_TRACE (name);
        juce::Component window;
        juce::TextButton button ("button");
        window.addAndMakeVisible (button);
        window.addAndMakeVisible (*component);
        button.setBounds (10, 10, 80, 24);
        component->setBounds (100, 10, 200, 24);
        window.setBounds (100, 100, 320, 44);
        window.addToDesktop (0);
        window.setVisible (true);
        auto* peer = window.getPeer();
        ASSERT_NE (peer, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { window.toFront (true); return peer->isFocused(); }, eventCeilingMs));
        hollowtap::test::pumpMessages (100); // fixed: the focus events the window manager sends after it announce no end

        auto* field = textOf (*component);
        ASSERT_NE (field, nullptr);

        button.grabKeyboardFocus();
        ASSERT_TRUE (button.hasKeyboardFocus (false));

        // The window hears that it lost the keyboard and remembers the button; the field opens as
        // the keyboard comes back, before the window has heard of that.
        peer->handleFocusLoss();
        field->showEditor();
        auto* editor = field->getCurrentTextEditor();
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (editor->hasKeyboardFocus (false));

        peer->handleFocusGain();
        ASSERT_TRUE (button.hasKeyboardFocus (false)) << "the window gives the focus to the button again";
        ASSERT_EQ (field->getCurrentTextEditor(), editor) << "and the editor stays open";

        keyboard.type ("nave");
        ASSERT_TRUE (pumpUntil ([&] { return editor->getText().trim() == "nave"; }, eventCeilingMs)) << editor->getText();
        EXPECT_TRUE (editor->hasKeyboardFocus (false)) << "the editor has the focus back, and shows its caret";

        keyboard.pressReturn();
        EXPECT_TRUE (pumpUntil ([&] { return field->getCurrentTextEditor() == nullptr; }, eventCeilingMs));
        EXPECT_EQ (field->getText().trim(), "nave");

        window.removeFromDesktop();
    }
}

} // namespace search_box_test
