// The account screens: the user's picture and card, the profile page, the user strip and the
// updates page, offline and against the stand-in.

#include <gtest/gtest.h>

#include <limits>

#include "account/AccountUI.h"
#include "account/NewsList.h"
#include "account/UpdatePanel.h"
#include "account/UserBox.h"
#include "account/UserLayoutStrip.h"
#include "account/UserProfileLayout.h"
#include "core/BrowserLauncher.h"
#include "core/FolderLayout.h"
#include "core/ServiceConfig.h"
#include "core/ServiceTexts.h"
#include "core/shared_state_fixture.h"
#include "services/NameHelpers.h"
#include "support/MessagePump.h"
#include "support/StandinProcess.h"
#include "ui/DisplayMessage.h"
#include "ui/SettingsWindow.h"
#include "ui/UiTestSupport.h"

#include <sys/stat.h>

namespace account_screens_test
{

using namespace hollowtap::test;

namespace
{
/** A picture of three vertical bands (red, green, blue) or, tall, three horizontal ones. */
juce::Image bands (int w, int h, bool horizontal)
{
    // The middle band is a square with the picture's shorter side: 300 x 200 gives red up to x =
    // 50, green from 50 to 250 and blue after it. A tall 200 x 301 gives the same along y, with
    // the blue band one row thicker. A centred square crop is therefore green alone.
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::green);
    g.setColour (juce::Colours::red);

    if (horizontal)
    {
        g.fillRect (0, 0, w, (h - w) / 2);
        g.setColour (juce::Colours::blue);
        // The given height runs past the lower edge and is clipped there, so the band takes all
        // that is left and an odd difference between the sides leaves no green strip.
        g.fillRect (0, (h - w) / 2 + w, w, h);
    }
    else
    {
        g.fillRect (0, 0, (w - h) / 2, h);
        g.setColour (juce::Colours::blue);
        g.fillRect ((w - h) / 2 + h, 0, w, h);
    }

    return image;
}

juce::File writePicture (const juce::File& file, const juce::Image& image)
{
    file.getParentDirectory().createDirectory();
    // A FileOutputStream on an existing file writes after its content, so a picture left from an
    // earlier case has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

/** A PNG whose header declares a size it does not hold. */
juce::File pngClaiming (const juce::File& file, int w, int h)
{
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (juce::Image (juce::Image::RGB, 4, 4, true), out);
    auto bytes = out.getMemoryBlock();
    auto* data = static_cast<juce::uint8*> (bytes.getData());

    // A PNG starts with 8 signature bytes, then 4 bytes each for the header chunk's length and
    // type. The width therefore stands at byte 16 and the height at byte 20, both with the high
    // byte first: 100000 is written as 00 01 86 a0.
    for (int i = 0; i < 4; ++i)
    {
        data[16 + i] = (juce::uint8) ((juce::uint32) w >> (24 - 8 * i));
        data[20 + i] = (juce::uint8) ((juce::uint32) h >> (24 - 8 * i));
    }

    file.replaceWithData (bytes.getData(), bytes.getSize());
    return file;
}

// Leaves alpha out, unlike ui::coloursNear. The callers pass a wide tolerance, as their pictures
// have been scaled and some stored as JPEG.
bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

// One row of a version list. Without a download address the property is left out altogether, not
// set to an empty text.
juce::ValueTree product (const juce::String& name, const juce::var& version, const juce::String& download = {})
{
    juce::ValueTree row ("object");
    row.setProperty ("product", name, nullptr).setProperty ("version", version, nullptr);
    if (download.isNotEmpty())
        row.setProperty ("download", download, nullptr);
    return row;
}

// Rows become children in the order given, which is the order in which the tests ask the page for
// its buttons and links.
juce::ValueTree listOf (std::initializer_list<juce::ValueTree> rows)
{
    juce::ValueTree list ("response");
    for (const auto& row : rows)
        list.appendChild (row, nullptr);
    return list;
}

// Signs a user in on the shared data and gathers the notices meant for the screen. The notice sink
// and the web client's account tree belong to the whole process, so the earlier ones are kept and
// put back in TearDown for the tests that follow.
class AccountScreens : public SharedStateTest
{
protected:
    // The web client reads the account from the tree the processor hands it; here there is none.
    void SetUp() override
    {
        // Read before it is replaced. A ValueTree copy refers to the same data, so this is the
        // earlier account itself and not a picture of it.
        previousAccount = API_Adaptor::getUserData();
        API_Adaptor::setUserData (shared->getUserData());
    }

    // Writes the account straight into the shared tree, with no request to the service. The id is
    // stored under two names, and both have to agree.
    void signIn (int id = 1)
    {
        shared->getUserData().setProperty ("id", id, nullptr)
                             .setProperty ("userId", id, nullptr)
                             .setProperty ("email", "test@example.org", nullptr)
                             .setProperty ("name", "Test User", nullptr);
    }

    void TearDown() override
    {
        // The sink goes back first, because it captures this fixture and must not be called once
        // the members are gone.
        setDisplayMessageSink (previousSink);
        shared->logout();
        API_Adaptor::setUserData (previousAccount);
        SharedStateTest::TearDown();
    }

    // Hands over the notices gathered so far and leaves none, so that a later check sees just what
    // came after. It holds the same lock as the sink.
    juce::StringArray takeNotices()
    {
        const juce::ScopedLock sl (noticeLock);
        return std::exchange (notices, {});
    }

    juce::SharedResourcePointer<MySharedData> shared;
    juce::ValueTree previousAccount;
    juce::CriticalSection noticeLock;
    juce::StringArray notices;
    // Must stay the last member: initialising it installs the sink, and the list and lock the sink
    // uses have to exist by then. The value it keeps is the sink that was in place before.
    DisplayMessageSink previousSink = setDisplayMessageSink ([this] (const juce::String& text)
    {
        const juce::ScopedLock sl (noticeLock);
        notices.add (text);
    });
};

/** Offline: nothing is sent anywhere. */
class AccountScreensOffline : public AccountScreens
{
protected:
    // As a member it is set before SetUp runs and lasts as long as the fixture, so a test can
    // cover it with a setting of its own for a while.
    ScopedEnvironment offline { "HOLLOWTAP_SERVICE_URL", "" };
};
} // namespace

//==============================================================================
TEST_F (AccountScreensOffline, AChosenPictureIsCroppedScaledAndCachedAndABadOneChangesNothing)
{
    signIn();
    UserImageBox box;
    const auto cache = UserImageBox::profileImageFile();
    const auto folder = root.getChildFile ("pictures");

    struct Case { const char* what; juce::Image picture; };

    // In both pictures the centred square is the green 200 x 200, which shrinks to 80 x 80 at a
    // factor of 0.4.
    for (const auto& c : { Case { "300 x 200, wide", bands (300, 200, false) }, Case { "200 x 301, tall", bands (200, 301, true) } })
    {
        SCOPED_TRACE (c.what);
        // Without this the second case could pass on the file the first one left.
        cache.deleteFile();
        box.setImage (writePicture (folder.getChildFile ("chosen.png"), c.picture));

        ASSERT_TRUE (cache.existsAsFile());
        const auto stored = juce::ImageFileFormat::loadFrom (cache);
        ASSERT_TRUE (stored.isValid());
        EXPECT_EQ (stored.getWidth(), 80);
        EXPECT_EQ (stored.getHeight(), 80);
        // What was chosen is a PNG, so the stored copy must have been encoded anew and not just
        // copied.
        EXPECT_NE (juce::JPEGImageFormat().canUnderstand (*cache.createInputStream()), false) << "a JPEG";

        // The centred square is all green: no band of the sides reaches it, not even at its edges.
        for (auto [x, y] : { std::pair { 40, 40 }, { 2, 40 }, { 77, 40 }, { 40, 2 }, { 40, 77 } })
            EXPECT_TRUE (near (stored.getPixelAt (x, y), juce::Colours::green, 40)) << x << ", " << y;

        struct stat info {};
        ASSERT_EQ (::stat (cache.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0600u) << "the user's own picture is the user's alone";
    }

    // The cache now holds the tall picture's copy. The files below have to leave it byte for byte
    // as it is.
    juce::MemoryBlock before;
    ASSERT_TRUE (cache.loadFileAsData (before));

    const auto gif = folder.getChildFile ("moving.gif");
    // PNG data under a .gif name: the picture itself can be decoded, so a failed decode cannot be
    // what turns it away.
    writePicture (gif, bands (30, 20, false));
    const auto corrupt = folder.getChildFile ("corrupt.png");
    corrupt.replaceWithText ("not a picture at all");

    // No file at all, a picture with another extension, a text, and a PNG that claims 100000 x
    // 100000 pixels. At 3 bytes a pixel, decoding the last one as claimed would take about 30 GB.
    for (const auto& file : { juce::File(), gif, corrupt, pngClaiming (folder.getChildFile ("huge.png"), 100000, 100000) })
    {
        SCOPED_TRACE (file.getFileName().toStdString());
        box.setImage (file);
        juce::MemoryBlock after;
        ASSERT_TRUE (cache.loadFileAsData (after));
        EXPECT_EQ (after, before);
    }

    EXPECT_TRUE (takeNotices().isEmpty()) << "offline, choosing a picture nags about nothing";
}

// A press opens the chooser when the box shows a user and that user is the one signed in. The last
// case has the right id, 7, and differs from the first in the kind alone.
TEST_F (AccountScreensOffline, TheChooserOpensOnlyOnTheSignedInUsersOwnPicture)
{
    signIn (7);

    struct Case { const char* what; int shown; bool producer; bool opens; };

    for (const auto& c : { Case { "own", 7, false, true }, Case { "another's", 8, false, false },
                           Case { "nobody", -1, false, false }, Case { "a producer of the same id", 7, true, false } })
    {
        SCOPED_TRACE (c.what);
        // A new box for each case, starting on nobody, so what it shows comes from the call below
        // and not from the case before.
        UserImageBox box (-1);
        int opened = 0;
        // Takes the place of the file chooser, so that a press is counted here and no dialog
        // opens.
        box.chooseFile = [&opened] { ++opened; };
        box.setBounds (0, 0, 80, 80);

        if (c.producer)
            box.set_QF_ProducerToDisplay (c.shown);
        else
            box.setUserToDisplay (c.shown);

        // The press is made by hand and given straight to the handler, so the test needs neither a
        // window nor a real pointer.
        box.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                         &box, &box, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false));
        EXPECT_EQ (opened, c.opens ? 1 : 0);
    }
}

TEST_F (AccountScreensOffline, PicturesDrawAddImageOnNavyAndAFrameOnlyWhenThereIsRoom)
{
    UserImageBox nobody (-1);
    nobody.setSize (80, 80);
    EXPECT_TRUE (nobody.showsAddImage());
    // Navy at 70 % over black: a blue of about 90 where full navy has 128, with no red or green.
    const auto navy = juce::Colours::black.overlaidWith (juce::Colours::navy.withAlpha (0.7f));
    // The snapshot keeps the box's transparency, so a pixel is laid over black before it is
    // compared with a colour worked out the same way.
    const auto overBlack = [] (juce::Colour pixel) { return juce::Colours::black.overlaidWith (pixel); };
    EXPECT_TRUE (ui::coloursNear (overBlack (ui::pixelAt (ui::snapshot (nobody), 10, 60)), navy, 2)) << "the navy box";

    // A thin box has no frame: its edge pixel is the navy fill.
    nobody.setSize (6, 80);
    EXPECT_TRUE (ui::coloursNear (overBlack (ui::pixelAt (ui::snapshot (nobody), 0, 40)), navy, 2));

    signIn();
    UserImageBox own;
    own.setSize (80, 80);
    own.setImage (writePicture (root.getChildFile ("p/g.png"), bands (300, 200, false)));
    EXPECT_FALSE (own.showsAddImage());
    EXPECT_TRUE (near (ui::pixelAt (ui::snapshot (own), 40, 40), juce::Colours::green, 40)) << "the picture's centre";
}

// One card is given several users in turn, so a text or an editable state left over from the user
// before would show. After that two heights bring out the two layouts.
TEST_F (AccountScreensOffline, ACardShowsItsFieldsIsEditableOnlyWhenOwnAndLaysOutByHeight)
{
    signIn (5);

    struct Case { const char* what; juce::ValueTree tree; const char* name; const char* headline; bool editable; };
    // The signed-in user is 5. The third tree alone carries that id: the first has 9 and the
    // others none, so neither a foreign nor a missing id makes a card editable. A text the tree
    // lacks is shown as a dash.
    const Case cases[] = {
        { "label over name", juce::ValueTree ("u").setProperty ("label_name", "Studio", nullptr).setProperty ("name", "Ann", nullptr)
                                                  .setProperty ("headline", "Rooms", nullptr).setProperty ("userId", 9, nullptr),
          "Studio", "Rooms", false },
        { "name, nothing else", juce::ValueTree ("u").setProperty ("name", "Ann", nullptr), "Ann", "-", false },
        { "own", juce::ValueTree ("u").setProperty ("name", "Me", nullptr).setProperty ("userId", 5, nullptr), "Me", "-", true },
        { "empty tree", juce::ValueTree ("u"), "-", "-", false },
    };

    UserInfoBox card (-1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        card.setUser (c.tree);
        EXPECT_EQ (card.getShownName(), c.name);
        EXPECT_EQ (card.getHeadlineEditor().getText(), c.headline);
        EXPECT_EQ (card.getWebsiteEditor().getText(), "-");
        EXPECT_EQ (card.isEditable(), c.editable);
        EXPECT_EQ (card.getNameEditor().isEnabled(), c.editable);
        EXPECT_EQ (card.getNameEditor().isVisible(), c.editable) << "another's texts are drawn, not shown in fields";
    }

    // At a height of 60 the picture fills it as a square. The name field takes the rest with a
    // margin of 4: it is 300 - 64 - 4 = 232 wide and 60 - 8 = 52 high.
    card.setSize (300, 60);
    EXPECT_EQ (card.getPicture().getBounds(), juce::Rectangle<int> (0, 0, 60, 60));
    EXPECT_EQ (card.getNameEditor().getBounds(), juce::Rectangle<int> (64, 4, 232, 52));
    EXPECT_TRUE (card.getHeadlineEditor().getBounds().isEmpty()) << "no room for a second line";

    // At 120 all three lines fit. The picture is 120 - 8 = 112 square, and the fields start at x =
    // 120, one every 25 pixels: 20 high with 5 between them.
    card.setSize (300, 120);
    EXPECT_EQ (card.getPicture().getBounds(), juce::Rectangle<int> (4, 4, 112, 112));
    for (auto [editor, y] : { std::pair { &card.getNameEditor(), 4 }, { &card.getHeadlineEditor(), 29 }, { &card.getWebsiteEditor(), 54 } })
        EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (120, y, 175, 20)) << editor->getName();

    // This point lies below the fields, which end at y = 74, and right of the picture, which ends
    // at x = 116, so it shows the card's own fill.
    EXPECT_TRUE (ui::coloursNear (ui::pixelAt (ui::snapshot (card), 290, 110), card.findColour (StyleSheet::panelColorId), 2));
}

TEST_F (AccountScreensOffline, TheProfilePageShowsThePanelSignedOutAndTheUserSignedIn)
{
    {
        // This page is gone before signIn, so the second one below shows a page built for a
        // signed-in user, not one that changed over.
        UserProfileLayout page;
        page.setSize (380, 150);
        EXPECT_EQ (page.getHeight(), 200) << "raised to its least height";
        page.setSize (380, 372);
        // The panel is 400 x 200 and centred, so on a page 380 wide it sticks out on both sides:
        // (380 - 400) / 2 = -10 and (372 - 200) / 2 = 86.
        EXPECT_EQ (page.getLoginLayout().getBounds(), juce::Rectangle<int> (-10, 86, 400, 200));
        EXPECT_TRUE (page.getLoginLayout().isVisible());
        EXPECT_FALSE (page.getNameEditor().isEnabled());
        EXPECT_FALSE (page.getNameEditor().isVisible());
        EXPECT_EQ (page.getLogoutButton().getButtonText(), "Login");
        EXPECT_TRUE (page.showsOfflineNote());
    }

    signIn();
    UserProfileLayout page;
    page.setSize (380, 372);
    EXPECT_FALSE (page.getLoginLayout().isVisible());
    EXPECT_EQ (page.getLogoutButton().getButtonText(), "Logout");
    EXPECT_EQ (page.getLogoutButton().getBounds(), juce::Rectangle<int> (253, 95, 116, 20));
    EXPECT_EQ (page.getPicture().getBounds(), juce::Rectangle<int> (10, 20, 95, 95));
    EXPECT_EQ (page.getNameEditor().getText(), "Test User");
    EXPECT_EQ (page.getNameEditor().getBounds(), juce::Rectangle<int> (215, 20, 145, 20)) << "on the bar, right of its label";
    EXPECT_EQ (page.getHeadlineEditor().getBounds(), juce::Rectangle<int> (125, 45, 245, 20));
    EXPECT_EQ (page.getWebsiteEditor().getBounds(), juce::Rectangle<int> (125, 70, 245, 20));

    // The website field ends at y = 90 and the button starts at 95. The check still holds the
    // layout together when the exact bounds above are changed.
    for (auto* child : { (juce::Component*) &page.getHeadlineEditor(), (juce::Component*) &page.getWebsiteEditor() })
        EXPECT_FALSE (child->getBounds().intersects (page.getLogoutButton().getBounds()));

    // The bar's colour is derived from the theme; FilledRegionsShowTheirColoursInTwoThemes repeats
    // the formula, so the two have to change together. The point read, x = 210, lies on the bar
    // just left of the name field, which starts at 215.
    const auto bar = page.findColour (StyleSheet::edgeColorId).withRotatedHue (0.1f).withMultipliedBrightness (0.8f);
    EXPECT_TRUE (ui::coloursNear (ui::pixelAt (ui::snapshot (page), 210, 21), bar, 2)) << "the name bar";

    // Signing out through the button: one change message, the picture cache gone, the panel back.
    const auto cache = UserImageBox::profileImageFile();
    // An empty file will do, as the test looks just at whether signing out removes it.
    ASSERT_TRUE (cache.create().wasOk());
    struct Counter : juce::ChangeListener
    {
        int count = 0;
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    } counter;
    page.addChangeListener (&counter);
    page.getLogoutButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return page.getLoginLayout().isVisible(); }, eventCeilingMs));
    // Gives a second change message time to arrive, which the count of exactly one would then
    // catch.
    pumpMessages (50);
    // The counter is declared after the page and so destroyed before it; left registered, the page
    // would keep a pointer to a dead object.
    page.removeChangeListener (&counter);
    EXPECT_EQ (counter.count, 1);
    EXPECT_FALSE (cache.exists());
    EXPECT_FALSE (shared->is_Logged_In());
}

// The field keeps the whole name for editing, while nameAsWritten gives what the page paints in
// its place. The same long name is cut at a width of 380 and whole at 900, so it is the room that
// decides and not the number of letters.
TEST_F (AccountScreensOffline, AProfileNameLongerThanItsFieldIsWrittenCutWithAnEllipsis)
{
    signIn();
    const juce::String longName = "Maximiliana Wilhelmina Fortescue-Abernethy of Lower Marrowlake";

    struct Case { const char* what; int width; juce::String name; bool cut; };

    for (const auto& c : { Case { "a short name, whole", 380, "Test User", false },
                           Case { "a long name in the window's width", 380, longName, true },
                           Case { "the same name in a wide page, whole", 900, longName, false } })
    {
        SCOPED_TRACE (c.what);
        shared->getUserData().setProperty ("name", c.name, nullptr);
        UserProfileLayout page;
        page.setSize (c.width, 372);
        ASSERT_EQ (page.getNameEditor().getText(), c.name) << "the field keeps the whole name to edit";

        const auto written = page.nameAsWritten();

        if (! c.cut)
        {
            EXPECT_EQ (written, c.name);
            continue;
        }

        // Three dots and the single ellipsis character are both accepted. Either is then trimmed
        // off, which leaves the part of the name that was kept.
        EXPECT_TRUE (written.endsWith ("...") || written.endsWith (juce::String::charToString (0x2026))) << written;
        const auto kept = written.trimCharactersAtEnd (juce::String ("." + juce::String::charToString (0x2026)));
        // Catches a cut that leaves little more than the dots, which would pass the checks around
        // it.
        EXPECT_GT (kept.length(), 10) << written;
        EXPECT_TRUE (c.name.startsWith (kept)) << written;

        const auto& field = page.getNameEditor();
        EXPECT_LE (field.getFont().getStringWidthFloat (written), (float) field.getWidth()) << written;

        // What the page writes over the field reads like the field showing that shortened text
        // itself, at the field's own place: the name does not jump when the field takes the focus.
        const auto drawn = ui::snapshot (page);
        // The shortened text becomes the name itself, so the page now writes it without cutting
        // anything. The first snapshot has to be taken before this, as the page shows the shared
        // data.
        shared->getUserData().setProperty ("name", written, nullptr);
        page.refreshUI();
        ASSERT_EQ (page.nameAsWritten(), written) << "the shortened text fits whole";
        const auto plain = ui::snapshot (page);

        const auto area = page.getNameEditor().getBounds();
        int differing = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (! ui::coloursNear (ui::pixelAt (drawn, x, y), ui::pixelAt (plain, x, y), 24))
                    ++differing;

        // A fiftieth of the field may differ: at 145 x 20 = 2900 pixels that is fewer than 58, and
        // a pixel counts when a channel is off by more than 24 steps.
        EXPECT_LT (differing, area.getWidth() * area.getHeight() / 50) << "pixels of the field that differ";
    }
}

// Two steps are tested apart: isMergeable decides whether a reply may be used at all, and merge
// takes over its properties and leaves its children out.
TEST_F (AccountScreensOffline, AUserInfoReplyIsMergedOnlyForTheSignedInUserAndOnlyItsProperties)
{
    signIn (1);
    // Gives the running product a known version, which the merge below has to leave alone.
    shared->getProductNode().setProperty ("version", 0.2, nullptr);

    // Builds a reply as the client would hold it. Whose details they are stands in the user_id of
    // the address and not in the body, so the reply for user 2 can be told from user 1's by that
    // alone.
    const auto reply = [] (int id, std::function<void (juce::ValueTree&)> fill)
    {
        API_Adaptor::Response response;
        response.url = juce::URL ("http://127.0.0.1:9/registration/get_user_info/").withParameter ("user_id", juce::String (id));
        response.tree = juce::ValueTree ("userData");
        fill (response.tree);
        return response;
    };

    struct Case { const char* what; API_Adaptor::Response response; bool mergeable; };
    // Just the first one may pass. The two large ones are well formed, with a text of 100000
    // characters and with 2000 properties, so it is their size that rules them out.
    const Case cases[] = {
        { "own", reply (1, [] (auto& t) { t.setProperty ("userHeadline", "Rooms", nullptr); }), true },
        { "an error", reply (1, [] (auto& t) { t.setProperty ("error_message", "Unknown User", nullptr); }), false },
        { "another user's", reply (2, [] (auto& t) { t.setProperty ("userHeadline", "Other", nullptr); }), false },
        { "empty", reply (1, [] (auto&) {}), false },
        { "a huge value", reply (1, [] (auto& t) { t.setProperty ("headline", juce::String::repeatedString ("x", 100000), nullptr); }), false },
        { "too many members", reply (1, [] (auto& t) { for (int i = 0; i < 2000; ++i) t.setProperty ("k" + juce::String (i), i, nullptr); }), false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (AccountDetails::isMergeable (c.response, *shared), c.mergeable) << c.what;

    // Properties only: a child named like this product would rewrite its installed version.
    auto withChild = reply (1, [] (auto& t)
    {
        t.setProperty ("label_name", "Merged", nullptr);
        t.appendChild (juce::ValueTree (MySharedData::getCurrentProductName()).setProperty ("version", 9.0, nullptr), nullptr);
    });
    // Called without asking isMergeable first, so merge has to leave the child out by itself:
    // label_name arrives and version 9.0 does not.
    AccountDetails::merge (withChild, *shared);
    EXPECT_EQ (shared->getUserData()["label_name"].toString(), "Merged");
    EXPECT_FLOAT_EQ ((float) shared->getProductNode()["version"], 0.2f);

    // From here on nobody is signed in, so the reply that passed as the first case has to be
    // refused.
    shared->logout();
    EXPECT_FALSE (AccountDetails::isMergeable (cases[0].response, *shared)) << "a late reply after signing out";
}

// These replies are for the right user, but their bodies try to change who that is. The loop is
// content whether a reply is refused whole or merged without those fields. The last check needs
// the fourth reply's headline to arrive, so refusing everything would fail.
TEST_F (AccountScreensOffline, AUserInfoReplyNeverChangesWhoIsSignedIn)
{
    signIn (1);
    // Read before any reply comes in, as the value that each round is compared with.
    const auto email = shared->getEmail();

    const auto reply = [] (std::function<void (juce::ValueTree&)> fill)
    {
        API_Adaptor::Response response;
        // The address names the signed-in user in all cases, so none of them is turned away as
        // somebody else's reply.
        response.url = juce::URL ("http://127.0.0.1:9/registration/get_user_info/").withParameter ("user_id", "1");
        response.tree = juce::ValueTree ("userData");
        fill (response.tree);
        return response;
    };

    struct Case { const char* what; API_Adaptor::Response response; };
    const Case cases[] = {
        { "an id that is no number", reply ([] (auto& t) { t.setProperty ("id", "abc", nullptr); }) },
        { "another user with an administrator's e-mail",
          reply ([] (auto& t) { t.setProperty ("id", 2, nullptr).setProperty ("email", "admin@marrowlake-software.com", nullptr); }) },
        { "the signed-out id", reply ([] (auto& t) { t.setProperty ("id", -1, nullptr); }) },
        { "the own id with another e-mail and partner id",
          reply ([] (auto& t)
          {
              t.setProperty ("id", 1, nullptr).setProperty ("email", "admin@marrowlake-software.com", nullptr)
               .setProperty ("hub_id", "hub-9", nullptr).setProperty ("userHeadline", "Rooms", nullptr);
          }) },
    };

    // Nothing is put back between the rounds, so damage done by one reply would show in the rounds
    // after it too.
    for (const auto& c : cases)
    {
        // As the account screens handle a reply.
        if (AccountDetails::isMergeable (c.response, *shared))
            AccountDetails::merge (c.response, *shared);

        EXPECT_TRUE (shared->is_Logged_In()) << c.what;
        EXPECT_EQ (shared->getUserId(), 1) << c.what;
        EXPECT_EQ (shared->getEmail(), email) << c.what;
        EXPECT_FALSE (shared->getUserData().hasProperty ("hub_id")) << c.what;
        EXPECT_FALSE (shared->isUserAdmin()) << c.what << ": no administrator's menus";
    }

    EXPECT_EQ (shared->getUserData()["userHeadline"].toString(), "Rooms") << "the details of a reply for the own id still arrive";
}

// Paints the same three screens under the default theme and a light one. The expected colours are
// looked up anew in each round, so a colour fixed in the painting code would fail in at least one
// of them.
TEST_F (AccountScreensOffline, FilledRegionsShowTheirColoursInTwoThemes)
{
    // The cast to a reference throws when the default look is of another class, so the test ends
    // here and does not compare colours of a foreign theme.
    auto& sheet = dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel());
    signIn();

    for (const auto base : { StyleSheet::defaultBaseColour(), juce::Colour (0xffb8c4d6) })
    {
        SCOPED_TRACE (base.toDisplayString (true));
        // Recolours the look that the whole process shares, which is why the last line of the test
        // puts the default base back.
        sheet.buildColors (base);

        UserProfileLayout page;
        page.setSize (380, 372);
        const auto bar = page.findColour (StyleSheet::edgeColorId).withRotatedHue (0.1f).withMultipliedBrightness (0.8f);
        EXPECT_TRUE (ui::coloursNear (ui::pixelAt (ui::snapshot (page), 210, 21), bar, 2)) << "the name bar";

        UserLayoutStrip strip;
        strip.setSize (400, 60);
        // TheStripLaysOutBySizeShowsMoneyTruncatedAndItsButtonsAct derives the same shade; the two
        // go together.
        const auto shade = strip.findColour (StyleSheet::edgeColorId).withMultipliedBrightness (0.55f);
        EXPECT_TRUE (ui::coloursNear (ui::pixelAt (ui::snapshot (strip), 200, 50), shade, 2)) << "a table cell";

        UpdatePanel updates (shared->getUserData());
        updates.setVersions (listOf ({ product ("A", "1") }));
        // The cell is the panel colour at 90 % over the window's background. That background is
        // missing from the snapshot, so the pixel is laid over it below before the two are
        // compared.
        const auto cell = updates.findColour (StyleSheet::backgroundColorId)
                              .overlaidWith (updates.findColour (StyleSheet::panelColorId).withAlpha (0.9f));
        // The snapshot starts transparent; the page paints no background of its own.
        EXPECT_TRUE (ui::coloursNear (updates.findColour (StyleSheet::backgroundColorId)
                                          .overlaidWith (ui::pixelAt (ui::snapshot (updates), 150, 36)), cell, 3)) << "an installed cell";
    }

    // Reached after a failed check too, since the loop uses EXPECT and does not return early.
    sheet.buildColors (StyleSheet::defaultBaseColour());
}

TEST_F (AccountScreensOffline, OversizedServiceTextsReachNoticesCardsAndNewsCut)
{
    const auto huge = [] (int characters) { return juce::String::repeatedString ("w", characters); };
    // The ellipsis is part of the limit and not added to it: a limit of 10 means nine letters and
    // the character U+2026.
    const auto isCutTo = [] (const juce::String& shown, int most)
    {
        return shown.length() == most && shown.startsWith ("www") && shown.getLastCharacter() == 0x2026;
    };

    // An upload's error message of a million characters: the notice holds one screen's width.
    API_Adaptor client;
    client.reportProfileUpload (juce::ValueTree ("response", { { "errorMessage", huge (1000000) } }), false);
    const auto shown = takeNotices();
    // Asserted, because the next line reads the first entry.
    ASSERT_EQ (shown.size(), 1);
    EXPECT_TRUE (isCutTo (shown[0], ServiceTexts::noticeCharacters)) << shown[0].length();

    // A card and a news entry of 4 MB texts show their starts, and paint.
    UserInfoBox card (-1);
    card.setUser (juce::ValueTree ("userData", { { "name", huge (4000000) }, { "headline", huge (4000000) }, { "url", huge (4000000) } }));
    for (auto* editor : { &card.getNameEditor(), &card.getHeadlineEditor(), &card.getWebsiteEditor() })
        EXPECT_TRUE (isCutTo (editor->getText(), ServiceTexts::cardFieldCharacters))
            << editor->getName() << ": " << editor->getText().length() << " " << editor->getText().substring (0, 8)
            << " " << (int) editor->getText().getLastCharacter();
    card.setSize (300, 120);
    // The image is not looked at: what counts is that painting comes to an end with these texts.
    ui::snapshot (card);

    NewsList::NewsItem news (juce::ValueTree ("object", { { "headline", huge (4000000) }, { "body", huge (4000000) },
                                                          { "action", huge (100000) } }));
    EXPECT_TRUE (isCutTo (news.getShownEntry()["headline"].toString(), ServiceTexts::newsHeadlineCharacters));
    EXPECT_TRUE (isCutTo (news.getShownEntry()["body"].toString(), ServiceTexts::newsTextCharacters));
    // The button's text has no limit of its own and shares the headline's.
    EXPECT_TRUE (isCutTo (news.getActionButton().getButtonText(), ServiceTexts::newsHeadlineCharacters));
    news.setSize (400, 120);
    ui::snapshot (news);
}

TEST_F (AccountScreensOffline, TheStripLaysOutBySizeShowsMoneyTruncatedAndItsButtonsAct)
{
    // The fraction is dropped towards zero: 12.9 gives $12, and -3.5 gives $-3 and not $-4.
    for (auto [balance, text] : { std::pair { 12.9, "$12" }, { -3.5, "$-3" }, { 0.0, "$0" } })
        EXPECT_EQ (UserLayoutStrip::moneyText (balance), text);

    // Beyond any account, and values with no integer at all: unknown, never a wrapped number.
    for (const auto balance : { 1e300, -1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN() })
        EXPECT_EQ (UserLayoutStrip::moneyText (balance), UserLayoutStrip::unknownMoneyText) << balance;

    {
        UserLayoutStrip strip;
        EXPECT_EQ (strip.getAccountButton().getButtonText(), "Login") << "the anonymous e-mail counts";
        EXPECT_EQ (strip.getAccountButton().getBounds(), juce::Rectangle<int> (100, 90, 100, 20));
        EXPECT_FALSE (strip.getPicture().isVisible());
        EXPECT_FALSE (strip.getAddCashButton().isVisible());

        // The check after this does not pump, so the button has to have its new text as soon as
        // the shared data has changed.
        shared->getUserData().setProperty ("email", "", nullptr);
        EXPECT_EQ (strip.getAccountButton().getButtonText(), "Sign Up");
        strip.getAccountButton().triggerClick(); // no editor above: nothing happens
    }

    signIn();
    shared->setUserBalance (12.9);
    UserLayoutStrip strip;
    // No size has been set here, so these are the places at the size the strip gives itself. The
    // two buttons are 96 square and stand one above the other, at y = 4 and y = 101.
    EXPECT_EQ (strip.getPicture().getBounds(), juce::Rectangle<int> (4, 4, 192, 192));
    EXPECT_EQ (strip.getAccountButton().getButtonText(), "X");
    EXPECT_EQ (strip.getAccountButton().getBounds(), juce::Rectangle<int> (200, 4, 96, 96));
    EXPECT_EQ (strip.getAddCashButton().getBounds(), juce::Rectangle<int> (200, 101, 96, 96));
    EXPECT_FALSE (strip.drawsTable());

    // The same strip, made wide and low, goes over to drawing a table; the two points below lie in
    // a label cell and a value cell.
    strip.setSize (400, 60);
    ASSERT_TRUE (strip.drawsTable());
    const auto image = ui::snapshot (strip);
    const auto shade = strip.findColour (StyleSheet::edgeColorId).withMultipliedBrightness (0.55f);
    EXPECT_TRUE (ui::coloursNear (ui::pixelAt (image, 58, 26), shade, 2)) << "a label cell";
    EXPECT_TRUE (ui::coloursNear (ui::pixelAt (image, 200, 50), shade, 2)) << "a value cell";

    // Drops earlier notices, so the one waited for below has to come from this click.
    takeNotices();
    strip.getAddCashButton().triggerClick();
    EXPECT_TRUE (pumpUntil ([&] { const juce::ScopedLock sl (noticeLock); return notices.contains (API_Adaptor::offlineNotice); }, eventCeilingMs))
        << "offline, the plus button says why it does nothing";

    // While a user is signed in this button signs out, after which its text goes from X back to
    // Login.
    strip.getAccountButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return ! shared->is_Logged_In(); }, eventCeilingMs));
    EXPECT_EQ (strip.getAccountButton().getButtonText(), "Login");
}

TEST_F (AccountScreensOffline, AddCashOpensTheServicesCustomerPage)
{
    // Covers the fixture's offline setting until the end of this test, since the page's address is
    // built from the service's.
    const ScopedEnvironment service ("HOLLOWTAP_SERVICE_URL", "http://127.0.0.1:9/");
    juce::Array<juce::URL> opened;
    // Catches the addresses that would go to the user's browser. It is declared after the list it
    // writes to and so is destroyed first.
    BrowserLauncher::ScopedReplacement launcher ([&opened] (const juce::URL& url) { opened.add (url); return true; });

    signIn();
    UserLayoutStrip strip;
    strip.getAddCashButton().triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return opened.size() == 1; }, eventCeilingMs));
    EXPECT_EQ (opened[0].toString (true), "http://127.0.0.1:9/customer/view");
}

//==============================================================================
TEST_F (AccountScreensOffline, UpdateRowsSayWhatTheUserCanDo)
{
    // The copy refers to the same data, so the children added and removed through it below are the
    // account's own.
    auto userData = shared->getUserData();
    // This is the last part of the download address used below, with each %20 turned into a space;
    // the page finds an installer by that name.
    const auto installer = updateDir().getChildFile ("Reverb Kit Setup.pkg");

    struct Case
    {
        const char* what;
        std::optional<double> installedVersion; // of the product "Reverb Kit"
        juce::var listed;
        bool installerThere;
        const char* button;
        bool enabled;
        // Whether an installer that was put there survives. Without one the value has no effect,
        // as the check below combines the two.
        bool installerKept;
        const char* shownInstalled;
    };

    // The installed version, the listed one and the file on disk decide together. With 0.2
    // installed, a listed 0.3 offers the update, while a listed 0.2 disables the button and
    // deletes the installer, which is of no more use. With nothing installed, an installer on disk
    // turns Download into Install. A listed version that is no number leaves Download.
    const Case cases[] = {
        { "an update", 0.2, "0.3", true, "Get Update", true, true, "0.20" },
        { "up to date, as shown", 0.2, "0.2", true, "Up To Date", false, false, "0.20" },
        { "newer than listed", 1.5, "1.2", false, "Download", true, true, "1.50" },
        { "not installed, installer here", std::nullopt, "0.3", true, "Install", true, true, "0.00" },
        { "not installed", std::nullopt, "0.3", false, "Download", true, true, "0.00" },
        { "a version that is no number", 0.2, "abc", false, "Download", true, true, "0.20" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // As a child name the product loses its space: Reverb Kit is stored as ReverbKit. The
        // child of the round before has to go first, or the cases without an installed version
        // would still find one.
        userData.removeChild (userData.getChildWithName ("ReverbKit"), nullptr);
        if (c.installedVersion)
            userData.appendChild (juce::ValueTree ("ReverbKit").setProperty ("version", *c.installedVersion, nullptr), nullptr);

        installer.deleteFile();
        if (c.installerThere)
            ASSERT_TRUE (installer.create().wasOk());

        // Built once the account and the folder are ready, as setVersions works out the row from
        // both.
        UpdatePanel page (userData);
        page.setVersions (listOf ({ product ("Reverb Kit", c.listed, "https://example.org/files/Reverb%20Kit%20Setup.pkg") }));
        ASSERT_EQ (page.getNumRows(), 1);
        EXPECT_EQ (page.getButton (0)->getButtonText(), c.button);
        EXPECT_EQ (page.getButton (0)->isEnabled(), c.enabled);
        // True when the file was put there and may stay: the first case has true and true, the
        // second true and false.
        EXPECT_EQ (installer.existsAsFile(), c.installerThere && c.installerKept);
        EXPECT_EQ (page.getLink (0)->getButtonText(), "Reverb Kit");
        // Two decimals, so 0.2 reads 0.20; a product that is not installed has version 0.
        EXPECT_EQ (juce::String (page.getInstalledVersion ("Reverb Kit"), 2), c.shownInstalled);
    }

    // Signed out the user data hold nothing, yet the running product is installed.
    shared->logout();
    UpdatePanel page (shared->getUserData());
    page.setVersions (listOf ({ product (MySharedData::getCurrentProductName(), "0.2") }));
    EXPECT_EQ (page.getButton (0)->getButtonText(), "Up To Date");
    EXPECT_EQ (juce::String (page.getInstalledVersion (MySharedData::getCurrentProductName()), 2), "0.20");
    EXPECT_FALSE (page.isInstalled ("???")) << "a name that keeps nothing";
    EXPECT_FALSE (page.isInstalled ("Other"));
    EXPECT_FALSE (shared->getUserData().getChildWithName ("Other").isValid()) << "asking creates nothing";
}

TEST_F (AccountScreensOffline, TheUpdatesPageGrowsForItsRowsCapsThemAndAButtonOpensItsPage)
{
    UpdatePanel page (shared->getUserData());
    page.setSize (380, 100);
    // Three rows need more than the 100 pixels given, so the page raises its own height to 145.
    page.setVersions (listOf ({ product ("A", "1"), product ("B", "1"), product ("C", "1") }));
    EXPECT_EQ (page.getHeight(), 145);
    page.setSize (500, 550);
    page.setVersions (listOf ({ product ("A", "1"), product ("B", "1"), product ("C", "1") }));
    EXPECT_EQ (page.getHeight(), 550) << "never shrinks";

    // Four columns share the width less 40: (500 - 40) / 4 = 115. The third row's button is in the
    // last column, at x = 3 * 115 + 20 = 365, and rows are 22 apart from y = 34, which puts this
    // one at 34 + 44 = 78.
    const auto c = (500 - 40) / 4;
    EXPECT_EQ (page.getButton (2)->getBounds(), juce::Rectangle<int> (3 * c + 20, 34 + 44, c - 2, 20));
    EXPECT_EQ (page.getLink (2)->getBounds(), juce::Rectangle<int> (20, 78, c - 2, 20));

    juce::ValueTree many ("response");
    for (int i = 0; i < 5000; ++i)
        many.appendChild (product ("P" + juce::String (i), "1"), nullptr);
    // The service decides how long its list is, so the page stops at maxRows and the number of its
    // components stays bounded.
    page.setVersions (many);
    EXPECT_EQ (page.getNumRows(), UpdatePanel::maxRows);

    juce::ValueTree objectVersion ("response");
    // The version is an object where a text or a number is expected, and the page has to get
    // through it. The rows made for the long list stay, so the count is the same and the second
    // button is merely hidden.
    objectVersion.appendChild (juce::ValueTree ("object").setProperty ("product", "Odd", nullptr)
                                   .setProperty ("version", juce::var (new juce::DynamicObject()), nullptr), nullptr);
    page.setVersions (objectVersion);
    EXPECT_EQ (page.getNumRows(), UpdatePanel::maxRows) << "rows are kept, only hidden";
    EXPECT_FALSE (page.getButton (1)->isVisible());

    juce::Array<juce::URL> opened;
    BrowserLauncher::ScopedReplacement launcher ([&opened] (const juce::URL& url) { opened.add (url); return true; });
    // The spaces and the exclamation mark drop out of the page's address, so the first product
    // opens the one that ends in ReverbKit2.
    page.setVersions (listOf ({ product ("Reverb Kit 2!", "1"), product ("B", "1") }));
    page.setVisible (true);
    // The link is tried before the button because it leaves the page open, while the button hides
    // it.
    page.getLink (1)->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return opened.size() == 1; }, eventCeilingMs));
    EXPECT_EQ (opened[0].toString (false), ServiceConfig::productsPage().toString (false) + "B") << "a name opens its page";
    EXPECT_TRUE (page.isVisible());

    page.getButton (0)->triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return opened.size() == 2; }, eventCeilingMs));
    EXPECT_EQ (opened[1].toString (false), ServiceConfig::productsPage().toString (false) + "ReverbKit2");
    EXPECT_FALSE (page.isVisible()) << "the page stands aside for the browser";
    // When nothing of a name is left there is no page to open, and the bare products address is
    // not given in its place.
    EXPECT_TRUE (UpdatePanel::productPage ("!!!").isEmpty());
}

TEST_F (AccountScreensOffline, TheWaitingTextHasOneToFourDotsOnEachSide)
{
    // One more dot every 250 ms, starting again each second: 1 + (ms % 1000) / 250. So 249 still
    // gives one, 250 gives two, 999 gives 1 + 3 = 4, and 1000 is back at one.
    for (auto [ms, dots] : { std::pair { 0, 1 }, { 249, 1 }, { 250, 2 }, { 999, 4 }, { 1000, 1 } })
        EXPECT_EQ (UpdatePanel::waitingDots (ms), dots) << ms;

    // 600 ms past a full second, which gives 1 + 600 / 250 = 3 dots.
    juce::Time fixed (1000 * 1000 + 600);
    {
        // Online at an address nobody answers; the page is not shown, so it asks nothing anyway.
        const ScopedEnvironment service ("HOLLOWTAP_SERVICE_URL", "http://127.0.0.1:9/");
        // The page takes the time from this function, so its text does not depend on when the test
        // runs.
        UpdatePanel page (shared->getUserData(), [&fixed] { return fixed; });
        EXPECT_TRUE (page.isWaiting());
        EXPECT_EQ (page.waitingText(), "... Checking Online ...");
    }

    // Made after the scope above has ended, when the fixture's offline setting is in force again.
    UpdatePanel offlinePage (shared->getUserData(), [&fixed] { return fixed; });
    EXPECT_EQ (offlinePage.waitingText(), API_Adaptor::offlineNotice) << "offline no list will come: no waiting for ever";
}

TEST_F (AccountScreensOffline, OldInstallersGoAndNothingElseDoes)
{
    const auto updates = updateDir();
    const auto outside = root.getChildFile ("elsewhere");
    ASSERT_TRUE (outside.createDirectory().wasOk());

    // Lies in a subfolder, so the clearing has to look below Updates too, which is also how it
    // could come to the link made below.
    const auto oldPkg = updates.getChildFile ("sub/Old.pkg");
    const auto text = updates.getChildFile ("notes.txt");
    const auto outsidePkg = outside.getChildFile ("Theirs.pkg");
    for (const auto& f : { oldPkg, text, outsidePkg })
        ASSERT_TRUE (f.create().wasOk());
    // The link stands inside Updates and leads to a folder with a .pkg made at the same time, so
    // the place of that file is all that sets it apart from the one to be deleted.
    ASSERT_TRUE (outside.createSymbolicLink (updates.getChildFile ("linked"), true));

    // Creation times cannot be set here: the clock is set from the file's own time instead.
    const auto created = oldPkg.getCreationTime();
    struct Case { double days; bool kept; };

    // Exactly three days still counts as recent. The case that deletes has to come last, as the
    // file is not made again.
    for (const auto& c : { Case { 2.0, true }, Case { 3.0, true }, Case { 4.0, false } })
    {
        SCOPED_TRACE (c.days);
        UpdatePanel::clearOldInstallers (updates, created + juce::RelativeTime::days (c.days));
        EXPECT_EQ (oldPkg.existsAsFile(), c.kept);
        EXPECT_TRUE (text.existsAsFile());
        EXPECT_TRUE (outsidePkg.existsAsFile()) << "a link out of Updates is not followed";
    }

    struct Address { const char* url; const char* file; };

    // The last part of the decoded address becomes a name inside Updates, so ../../etc gives just
    // etc. When that part is a dot, two dots or nothing at all, there is no file.
    for (const auto& a : { Address { "https://example.org/files/Product%20Setup.pkg", "Product Setup.pkg" },
                           Address { "https://example.org/files/..", nullptr },
                           Address { "https://example.org/files/%2E%2E", nullptr },
                           Address { "https://example.org/files/.", nullptr },
                           Address { "https://example.org/", nullptr },
                           Address { "https://example.org/a/%2E%2E%2F%2E%2E%2Fetc", "etc" } })
    {
        SCOPED_TRACE (a.url);
        const auto file = UpdatePanel::getUpdateFileForURL (juce::URL (a.url));
        EXPECT_EQ (file, a.file == nullptr ? juce::File() : updates.getChildFile (a.file));
    }

    // A folder where an installer would be stays as it is.
    const auto folder = updates.getChildFile ("Setup.pkg");
    ASSERT_TRUE (folder.getChildFile ("inside").create().wasOk());
    UpdatePanel page (shared->getUserData());
    // The listed version is the running one, 0.2, which is when an installer of that name is
    // deleted. Here a folder has the name, and it must stay with what is in it.
    page.setVersions (listOf ({ product (MySharedData::getCurrentProductName(), "0.2", "https://example.org/Setup.pkg") }));
    EXPECT_TRUE (folder.getChildFile ("inside").existsAsFile());
}

//==============================================================================
namespace
{
/** Online, against the stand-in. */
class AccountScreensOnline : public AccountScreens
{
protected:
    void SetUp() override
    {
        AccountScreens::SetUp();
        ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();
    }

    // Leaves the notices in the list, unlike takeNotices, so an earlier notice with the same text
    // would satisfy it at once.
    bool waitForNotice (const juce::String& text)
    {
        return pumpUntil ([&] { const juce::ScopedLock sl (noticeLock); return notices.contains (text); }, eventCeilingMs);
    }

    StandinProcess standin;
    // Must stay after standin: members are initialised in the order they are declared, and this
    // one asks it for its address.
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
};
} // namespace

TEST_F (AccountScreensOnline, AChosenPictureIsUploadedOnceAndItsOutcomeTold)
{
    signIn();
    UserImageBox box (-1);
    const auto cache = UserImageBox::profileImageFile();
    const auto chosen = writePicture (root.getChildFile ("p/me.png"), bands (300, 200, false));

    box.setImage (chosen);
    // Checked before anything is pumped, so setImage itself has to mark the upload as begun.
    EXPECT_TRUE (box.isUploading());
    ASSERT_TRUE (waitForNotice ("Profile Updated")) << takeNotices().joinIntoString (" | ");
    const auto uploads = standin.logOf ("registration/upload_profile_image/");
    ASSERT_EQ (uploads.size(), 1);
    // Compared with the cached copy and not with the chosen file: what goes to the service is the
    // cropped and scaled picture.
    EXPECT_EQ (uploads[0]["files"][0]["sha1"].toString(), StandinProcess::sha1Of (cache));
    EXPECT_FALSE (box.isUploading());

    // A failed upload says so, reports it, and keeps the picture here.
    ASSERT_TRUE (standin.inject ("registration/upload_profile_image/", "status500"));
    // The same file is sent again although it has been uploaded before, so this meets the error
    // just injected.
    box.setImage (chosen);
    // The text differs from that of the first upload, so an earlier notice cannot end this wait.
    ASSERT_TRUE (waitForNotice ("connection error"));
    EXPECT_TRUE (standin.waitForLogOf ("send_error_email/", 1, 0, eventCeilingMs));
    EXPECT_TRUE (cache.existsAsFile());
}

TEST_F (AccountScreensOnline, AHangingUploadEndsInAConnectionErrorWithoutHoldingTheMessageThread)
{
    signIn();
    UserImageBox box (-1);
    box.setSize (80, 80);
    // With no answer coming, the upload can end just by the client giving up, which is the
    // connection error waited for below.
    ASSERT_TRUE (standin.inject ("registration/upload_profile_image/", "hang"));

    // Timer callbacks run on the message thread, so a growing count shows that the upload does not
    // block it.
    int ticks = 0;
    struct Ticker : juce::Timer
    {
        int& count;
        explicit Ticker (int& c) : count (c) { startTimer (100); }
        void timerCallback() override { ++count; }
    } ticker (ticks);

    box.setImage (writePicture (root.getChildFile ("p/me.png"), bands (300, 200, false)));
    ASSERT_TRUE (box.isUploading());
    EXPECT_TRUE (pumpUntil ([&] { return ticks >= 3; }, eventCeilingMs)) << "the message thread goes on";

    int opened = 0;
    box.chooseFile = [&opened] { ++opened; };
    // User 1 is signed in, and a press on that picture would otherwise open the chooser. This
    // makes the upload the reason for the count of 0.
    box.setUserToDisplay (1);
    box.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                     &box, &box, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false));
    EXPECT_EQ (opened, 0) << "no chooser while the upload is under way";

    ASSERT_TRUE (waitForNotice ("connection error"));
    EXPECT_FALSE (box.isUploading());
    standin.reset();
}

TEST_F (AccountScreensOnline, PicturesAreFetchedOnceAndShown)
{
    signIn();
    // The colour a box's image has until its picture arrives, so a pixel of another colour shows
    // that the picture is in.
    const juce::Colour cleared (juce::Colours::darkgrey);
    {
        UserImageBox box;
        ASSERT_TRUE (pumpUntil ([&] { return box.getImage().isValid() && box.getImage().getPixelAt (5, 5) != cleared; }, eventCeilingMs));
        EXPECT_FALSE (box.showsAddImage());
        // This user is shown already, so the call must not lead to another request.
        box.setUserToDisplay (1);
        pumpMessages (50);
        EXPECT_EQ (standin.logOf ("registration/get_user_info/").size(), 1) << "the same user again asks nothing";
    }

    // The log's length so far. Reading it from here on leaves out the requests of the first box.
    const int before = standin.log().size();
    {
        UserImageBox again;
        ASSERT_TRUE (standin.waitForLogOf ("registration/get_user_info/", 1, before, eventCeilingMs));
        ASSERT_TRUE (pumpUntil ([&] { return again.getImage().isValid() && again.getImage().getPixelAt (5, 5) != cleared; }, eventCeilingMs));
        pumpMessages (100); // A fixed spell, as the point is that nothing more comes: no download.
        // The one entry is the request for the user's details; a second one would be the picture's
        // download.
        EXPECT_EQ (standin.log (before).size(), 1) << "a cached picture is not downloaded again";
    }

    UserImageBox first (-1), second (-1);
    first.set_QF_ProducerToDisplay (901);
    second.set_QF_ProducerToDisplay (902);
    // An image can be valid and still be blank, so the alpha is looked at too before the two are
    // compared.
    ASSERT_TRUE (pumpUntil ([&] { return first.getImage().isValid() && second.getImage().isValid()
                                      && first.getImage().getPixelAt (10, 10).getAlpha() > 0
                                      && second.getImage().getPixelAt (10, 10).getAlpha() > 0; }, eventCeilingMs));
    // Were both kept under one name in the cache, the boxes could end up with the same picture.
    EXPECT_NE (first.getImage().getPixelAt (10, 10), second.getImage().getPixelAt (10, 10)) << "a picture per producer";
}

TEST_F (AccountScreensOnline, APictureAddressThatIsNoWebAddressIsIgnoredAndOnlyPictureNoticesAreTaken)
{
    const juce::Colour cleared (juce::Colours::darkgrey);

    // A local file given as an address and as a bare path, and a script: none of them is something
    // to fetch from the web.
    for (const auto* address : { "file:///etc/passwd", "/etc/hosts", "javascript:alert(1)" })
    {
        SCOPED_TRACE (address);
        // Empties the log as well, which is what lets the count below be exactly 1 in each round.
        ASSERT_TRUE (standin.reset());
        // Apart from the address this is an ordinary reply for user 1, so the address is what must
        // keep the picture from being fetched.
        ASSERT_TRUE (standin.inject ("registration/get_user_info/", "raw", 1, 0, 0,
                                     juce::String (R"({"userId":1,"profile_image":")") + address + "\"}"));
        UserImageBox box (1);
        ASSERT_TRUE (standin.waitForLogOf ("registration/get_user_info/", 1, 0, eventCeilingMs));
        // A fetch that the reply led to would keep the client busy, so the wait is for its thread
        // to end with nothing left in the queue.
        ASSERT_TRUE (pumpUntil ([&] { return ! box.getClient().isThreadRunning() && box.getClient().getNumQueuedRequests() == 0; },
                                eventCeilingMs));
        pumpMessages (100); // A fixed spell, as the point is that nothing more comes: no fetch.
        EXPECT_EQ (standin.log().size(), 1) << "nothing fetched";
        EXPECT_EQ (box.getImage().getPixelAt (5, 5), cleared);
    }

    // Download notices: a picture's (any case of its extension) is taken off the client, another file's stays.
    UserImageBox box (-1);
    const auto picture = writePicture (root.getChildFile ("d/Picture.PNG"), bands (30, 20, false));
    const auto text = root.getChildFile ("d/notes.txt");
    ASSERT_TRUE (text.replaceWithText ("words"));
    // Puts finished downloads into the client directly, with no transfer, so the box finds them
    // among the replies.
    box.getClient().storeFinishedDownload (picture);
    box.getClient().storeFinishedDownload (text);

    // Tells whether the client still holds the notice of this file; a finished download carries
    // the full path as its text.
    const auto has = [&] (const juce::File& f)
    {
        for (const auto& r : box.getClient().getResponses())
            if (r.text == f.getFullPathName())
                return true;
        return false;
    };

    // The wait for the picture's notice to go gives the box time to look through the replies; the
    // text file's has to be there afterwards.
    ASSERT_TRUE (pumpUntil ([&] { return ! has (picture); }, eventCeilingMs));
    EXPECT_TRUE (has (text));
}

TEST_F (AccountScreensOnline, TheProfilePageAsksOnceAndMergesOnlyASaneReplyForTheSignedInUser)
{
    {
        UserProfileLayout signedOut;
        pumpMessages (100); // a fixed spell, as the point is that no request comes
    }
    EXPECT_EQ (standin.logOf ("registration/get_user_info/").size(), 0) << "nobody signed in: no request";

    signIn();
    {
        UserProfileLayout page;
        page.setSize (380, 372);
        // signIn sets no label_name, so its presence shows that the page's reply has been merged.
        ASSERT_TRUE (pumpUntil ([&] { return shared->getUserData().hasProperty ("label_name"); }, eventCeilingMs));
        EXPECT_EQ (fieldOf (standin.logOf ("registration/get_user_info/")[0], "user_id"), "1");
    }

    struct Case { const char* mode; int size; const char* body; };

    // Each of these replies has to leave the account exactly as it was. The last one has a
    // label_name beside its error message, which must not slip in with it.
    for (const auto& c : { Case { "big", 200000, "" }, Case { "deep", 100000, "" }, Case { "wide", 200000, "" },
                           Case { "raw", 0, R"({"profile_image":{"a":1}})" }, Case { "notjson", 0, "" },
                           Case { "raw", 0, R"({"error_message":"Unknown User","label_name":"Nobody"})" } })
    {
        SCOPED_TRACE (c.mode);
        // The page above has merged a label_name. With it removed, one merged by mistake shows up
        // as a difference.
        shared->getUserData().removeProperty ("label_name", nullptr);
        // Has to be a deep copy: a plain copy of a ValueTree refers to the same data and would be
        // equal whatever happened.
        const auto before = shared->getUserData().createCopy();
        ASSERT_TRUE (standin.reset());
        // Good for ten requests, so a page that asked again would not be given a proper reply the
        // second time.
        ASSERT_TRUE (standin.inject ("registration/get_user_info/", c.mode, 10, 0, c.size, c.body));

        UserProfileLayout page;
        ASSERT_TRUE (standin.waitForLogOf ("registration/get_user_info/", 1, 0, eventCeilingMs));
        ASSERT_TRUE (pumpUntil ([&] { return ! page.getClient().isThreadRunning() && page.getClient().getNumQueuedRequests() == 0; },
                                eventCeilingMs));
        pumpMessages (50);
        EXPECT_TRUE (shared->getUserData().isEquivalentTo (before));
    }
}

TEST_F (AccountScreensOnline, AnOwnCardSavesAFieldOnFocusLossEmptiedTooAndAnothersNothing)
{
    // Keyboard focus needs a real window, and that needs a display.
    if (! ui::displayAvailable())
        GTEST_SKIP() << "needs a display";

    signIn();
    juce::Component host;
    host.setBounds (100, 100, 400, 200);
    host.addToDesktop (0);
    host.setVisible (true);

    // Somewhere for the focus to go: when this field takes it, the card's field loses it, and that
    // is the moment a card saves.
    juce::TextEditor elsewhere;
    host.addAndMakeVisible (elsewhere);
    elsewhere.setBounds (0, 150, 100, 20);
    ASSERT_TRUE (ui::focusWhenItsWindowCan (elsewhere));

    UserInfoBox card (-1);
    host.addAndMakeVisible (card);
    card.setBounds (0, 0, 400, 120);

    struct Case { const char* what; int userId; const char* text; int saves; };

    for (const auto& c : { Case { "own", 1, "New headline", 1 }, Case { "own, emptied", 1, "", 1 }, Case { "another's", 2, "Theirs", 0 } })
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (standin.reset());
        card.setUser (juce::ValueTree ("u").setProperty ("name", "Someone", nullptr).setProperty ("userId", c.userId, nullptr));
        // Set without a notification, so that the loss of focus is what sends the text.
        card.getHeadlineEditor().setText (c.text, false);
        card.getHeadlineEditor().grabKeyboardFocus();
        // On another's card the field is hidden and disabled and cannot take the focus, so the
        // wait must not insist on it there.
        ASSERT_TRUE (pumpUntil ([&] { return card.getHeadlineEditor().hasKeyboardFocus (false) || c.userId != 1; }, eventCeilingMs));
        elsewhere.grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([&] { return elsewhere.hasKeyboardFocus (false); }, eventCeilingMs));

        if (c.saves > 0)
        {
            ASSERT_TRUE (standin.waitForLogOf ("registration/set_user_info/", 1, 0, eventCeilingMs));
            const auto saves = standin.logOf ("registration/set_user_info/");
            ASSERT_EQ (saves.size(), 1);
            EXPECT_EQ (fieldOf (saves[0], "headline"), c.text);
            // The service calls this field headline, while the account keeps it as userHeadline.
            EXPECT_EQ (shared->getUserData()["userHeadline"].toString(), c.text);
        }
        else
        {
            pumpMessages (200); // a fixed spell, as the point is that no request comes
            EXPECT_EQ (standin.logOf ("registration/set_user_info/").size(), 0);
        }
    }
}

TEST_F (AccountScreensOnline, TheProfilePageShowsWhatTheServiceHoldsAndAFieldOnlyPassedThroughSendsNothing)
{
    if (! ui::displayAvailable())
        GTEST_SKIP() << "needs a display";

    // Signed in with only what a sign-in keeps: the page fills its fields from the service's reply.
    signIn();
    juce::Component host;
    host.setBounds (100, 100, 400, 420);
    host.addToDesktop (0);
    host.setVisible (true);

    juce::TextEditor elsewhere;
    host.addAndMakeVisible (elsewhere);
    elsewhere.setBounds (0, 390, 100, 20);
    ASSERT_TRUE (ui::focusWhenItsWindowCan (elsewhere));

    UserProfileLayout page;
    host.addAndMakeVisible (page);
    page.setBounds (0, 0, 380, 372);

    // signIn sets neither a website nor a headline, so both texts have to come from the service's
    // reply.
    ASSERT_TRUE (pumpUntil ([&] { return page.getWebsiteEditor().getText() == "https://example.org/tester"; }, eventCeilingMs));
    EXPECT_EQ (page.getHeadlineEditor().getText(), "Listens in stairwells");

    // Gives a field the focus and takes it away again without touching its text, and waits for
    // both steps, since the focus changes while messages are pumped.
    const auto passThrough = [&] (juce::TextEditor& editor)
    {
        editor.grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([&] { return editor.hasKeyboardFocus (false); }, eventCeilingMs));
        elsewhere.grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([&] { return elsewhere.hasKeyboardFocus (false); }, eventCeilingMs));
    };

    for (auto* editor : { &page.getNameEditor(), &page.getHeadlineEditor(), &page.getWebsiteEditor() })
        passThrough (*editor);

    pumpMessages (300); // a fixed spell, as the point is that no request comes
    EXPECT_EQ (standin.logOf ("registration/set_user_info/").size(), 0) << "no field was changed";

    // A field emptied by the user is an edit, and only that field goes.
    page.getWebsiteEditor().setText ({}, false);
    passThrough (page.getWebsiteEditor());
    ASSERT_TRUE (standin.waitForLogOf ("registration/set_user_info/", 1, 0, eventCeilingMs));
    const auto saves = standin.logOf ("registration/set_user_info/");
    ASSERT_EQ (saves.size(), 1);
    EXPECT_EQ (fieldOf (saves[0], "url"), "");
    // The request's fields are searched as text. A headline or name sent along would overwrite
    // what the service holds, although the user changed neither.
    const auto fields = juce::JSON::toString (saves[0]["fields"], true);
    EXPECT_FALSE (fields.contains ("\"headline\"") || fields.contains ("\"name\"")) << fields;
    // Asks the service directly and not through the page, to see that the headline was left as it
    // was.
    EXPECT_EQ (standin.post ("registration/get_user_info/", { { "user_id", "1" } }).json["headline"].toString(),
               "Listens in stairwells");
}

TEST_F (AccountScreensOnline, AProfileChangeShowsAtOnceOnThePageAndOnTheSavePanelsCard)
{
    if (! ui::displayAvailable())
        GTEST_SKIP() << "needs a display";

    signIn();
    juce::Component host;
    host.setBounds (100, 100, 800, 420);
    host.addToDesktop (0);
    host.setVisible (true);

    juce::TextEditor elsewhere;
    host.addAndMakeVisible (elsewhere);
    elsewhere.setBounds (0, 390, 100, 20);
    ASSERT_TRUE (ui::focusWhenItsWindowCan (elsewhere));

    UserProfileLayout page;
    host.addAndMakeVisible (page);
    page.setBounds (0, 0, 380, 372);
    // The page's own reply is waited for first, so that it does not arrive in the midst of the
    // edits.
    ASSERT_TRUE (pumpUntil ([&] { return shared->getUserData().hasProperty ("label_name"); }, eventCeilingMs));

    // The save panel's "Preset by" card stands on the shared user data, as the panel makes it.
    UserInfoBox card (-1);
    host.addAndMakeVisible (card);
    card.setBounds (400, 0, 380, 120);
    // The card is given the shared tree itself and not a copy, so the page's edits are changes to
    // the data the card stands on.
    card.setUser (shared->getUserData());
    ASSERT_TRUE (pumpUntil ([&] { return card.getShownName() == "Test User"; }, eventCeilingMs));

    // sent is the name under which the service receives the field; for the website that is url.
    struct Edit { juce::TextEditor* editor; const char* text; const char* sent; };
    const Edit edits[] = { { &page.getNameEditor(), "Online Tester", "name" },
                           { &page.getHeadlineEditor(), "Hears rooms", "headline" },
                           { &page.getWebsiteEditor(), "https://example.org/online", "url" } };
    // The log is not emptied between the edits, so this is the running total: 1 after the name, 2
    // after the headline and 3 after the website. The last entry is then the current edit's.
    int sent = 0;

    for (const auto& edit : edits)
    {
        SCOPED_TRACE (edit.sent);
        edit.editor->grabKeyboardFocus();
        ASSERT_TRUE (pumpUntil ([&] { return edit.editor->hasKeyboardFocus (false); }, eventCeilingMs));
        edit.editor->setText (edit.text, true);
        elsewhere.grabKeyboardFocus();
        ASSERT_TRUE (standin.waitForLogOf ("registration/set_user_info/", ++sent, 0, eventCeilingMs));
        EXPECT_EQ (fieldOf (standin.logOf ("registration/set_user_info/").getLast(), edit.sent), edit.text);
    }

    // The card shows the last edit once the posted refreshes have come; whatever was posted with them
    // is delivered before the page is looked at.
    EXPECT_TRUE (pumpUntil ([&] { return card.getWebsiteEditor().getText() == "https://example.org/online"; }, eventCeilingMs));
    EXPECT_TRUE (drainPostedMessages());
    EXPECT_EQ (page.getNameEditor().getText(), "Online Tester") << "the page keeps what was saved";
    EXPECT_EQ (page.getHeadlineEditor().getText(), "Hears rooms");
    EXPECT_EQ (page.getWebsiteEditor().getText(), "https://example.org/online");
    EXPECT_EQ (shared->getUserName(), "Online Tester");
    EXPECT_EQ (card.getShownName(), "Online Tester");
    EXPECT_EQ (card.getHeadlineEditor().getText(), "Hears rooms");
    EXPECT_EQ (card.getWebsiteEditor().getText(), "https://example.org/online");

    // The service holds the same.
    const auto stored = standin.post ("registration/get_user_info/", { { "user_id", "1" } }).json;
    EXPECT_EQ (stored["name"].toString(), "Online Tester");
    EXPECT_EQ (stored["headline"].toString(), "Hears rooms");
    EXPECT_EQ (stored["url"].toString(), "https://example.org/online");
}

TEST_F (AccountScreensOnline, TheUpdatesPageEndsItsWaitWhenTheServiceDoesNotAnswer)
{
    if (! ui::displayAvailable())
        GTEST_SKIP() << "needs a display";

    struct Case { const char* what; const char* mode; int ms; };

    for (const auto& c : { Case { "refused", "status500", 0 }, Case { "broken off", "drop", 0 } })
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (standin.reset());
        // Injected for one request, so that the next one is given the real list.
        ASSERT_TRUE (standin.inject ("updates/get_all_current_versions/", c.mode, 1, c.ms));
        // The page reads this variable through the function it is given, so the test moves the
        // time on by assigning to it and need not wait.
        juce::Time clock = juce::Time::getCurrentTime();
        UpdatePanel page (shared->getUserData(), [&clock] { return clock; });
        page.addToDesktop (0);
        page.setVisible (true);
        EXPECT_TRUE (page.waitingText().contains ("Checking Online"));

        ASSERT_TRUE (pumpUntil ([&] { return page.hasFailed(); }, eventCeilingMs));
        EXPECT_EQ (page.waitingText(), UpdatePanel::failedText);
        // A page can have failed and be waiting at once: waiting stands for the missing list,
        // whatever the reason.
        EXPECT_TRUE (page.isWaiting()) << "no list came";

        // Asked again later, quietly; the list ends the page's failure.
        clock = clock + juce::RelativeTime::seconds (5.0);
        // The clock now stands five seconds later, so the page asks again, and the one product
        // listed makes one row.
        ASSERT_TRUE (pumpUntil ([&] { return page.getNumRows() == 1; }, eventCeilingMs));
        EXPECT_FALSE (page.hasFailed());
        page.removeFromDesktop();
    }
}

TEST_F (AccountScreensOnline, TheUpdatesPageAsksOnlyWhileShownAndAgainAfterAnErrorOnlyLater)
{
    if (! ui::displayAvailable())
        GTEST_SKIP() << "needs a display";

    juce::Time clock = juce::Time::getCurrentTime();
    UpdatePanel page (shared->getUserData(), [&clock] { return clock; });
    pumpMessages (300); // a fixed spell, as the point is that no request comes
    EXPECT_EQ (standin.logOf ("updates/get_all_current_versions/").size(), 0) << "hidden: no request";

    // Injected while the page is still hidden, so its first request is sure to meet the error.
    ASSERT_TRUE (standin.inject ("updates/get_all_current_versions/", "status500"));
    page.addToDesktop (0);
    page.setVisible (true);
    ASSERT_TRUE (standin.waitForLogOf ("updates/get_all_current_versions/", 1, 0, eventCeilingMs));
    // Waits until the failed request is over, since the quiet after this has to show that the page
    // does not ask again by itself.
    ASSERT_TRUE (pumpUntil ([&] { return ! page.getClient().isThreadRunning(); }, eventCeilingMs));
    pumpMessages (300); // A fixed spell, as the point is that nothing more comes: no second request.
    EXPECT_EQ (standin.logOf ("updates/get_all_current_versions/").size(), 1) << "an error is not asked again at once";
    EXPECT_TRUE (page.isWaiting());

    // Just the page's clock moves, so this step, and not the time spent pumping, is what brings
    // the second request.
    clock = clock + juce::RelativeTime::seconds (5.0);
    // Counts from the start of the log: the request that failed and the one made after the clock
    // moved on.
    ASSERT_TRUE (standin.waitForLogOf ("updates/get_all_current_versions/", 2, 0, eventCeilingMs));
    ASSERT_TRUE (pumpUntil ([&] { return page.getNumRows() == 1; }, eventCeilingMs));
    EXPECT_EQ (page.getButton (0)->getButtonText(), "Get Update") << "0.21 listed against the running 0.2";
    page.removeFromDesktop();
}
TEST_F (AccountScreensOnline, ASignInThroughThePagesPanelSwitchesItsView)
{
    // Built while nobody is signed in and kept to the end, so this same page has to change over
    // when the sign-in succeeds.
    UserProfileLayout page;
    page.setSize (380, 372);
    ASSERT_TRUE (page.getLoginLayout().isVisible());

    auto& form = page.getLoginLayout().getForm();
    // The labels notify at once, so the form knows both texts before the click that sends them.
    form.userLabel.setText ("tester", juce::sendNotificationSync);
    form.passwordLabel.setText ("secret", juce::sendNotificationSync);
    form.submitButton.triggerClick();

    // The sign-in goes through the service, so its result reaches the page while messages are
    // pumped.
    ASSERT_TRUE (pumpUntil ([&] { return page.getLogoutButton().isVisible(); }, eventCeilingMs));
    EXPECT_FALSE (page.getLoginLayout().isVisible());
    EXPECT_EQ (page.getLogoutButton().getButtonText(), "Logout");
    EXPECT_EQ (page.getNameEditor().getText(), "Test User");
    EXPECT_TRUE (page.getNameEditor().isEnabled());
    EXPECT_EQ (page.getPicture().getShownId(), 1) << "the picture follows the new user";
}

TEST_F (AccountScreensOnline, TheAccountWindowOpensAndClosesWhileAnotherThreadIsStillAsking)
{
    signIn();
    // Replies are held back for 200 ms, much longer than a round pumps, so windows close while
    // requests are still under way.
    ASSERT_TRUE (standin.inject ("*", "delay", 1000, 200));

    // The three pages and the pause in every fourth round fall together differently each time:
    // page 0 gets its pause in round 0, page 1 in round 4 and page 2 in round 8. Twenty rounds
    // thus close each page both after 30 ms and with hardly any time to start.
    for (int round = 0; round < 20; ++round)
    {
        SCOPED_TRACE (round);
        std::unique_ptr<SettingsWindow> window (new SettingsWindow ("My Account", new AccountUI (nullptr), 1.25f));
        auto& account = dynamic_cast<AccountUI&> (*window->getContent());
        account.getSelector().select (round % 3);
        pumpMessages (round % 4 == 0 ? 30 : 0);
        // Destroys the window while its pages may still be waiting for a reply. A late reply must
        // not reach a dead component, and closing must not sign the user out, which the check
        // after the loop looks at.
        window.reset();
    }

    EXPECT_TRUE (shared->is_Logged_In());
    standin.reset();
}
} // namespace account_screens_test
