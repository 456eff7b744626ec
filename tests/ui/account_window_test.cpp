// The "My Account" window: its tabs and scrolling area, the news page's cards and their actions,
// the news through the stand-in, what the filled regions show in two themes, and signing in with
// Google from inside the window (browser and consent page stood in for).

#include <gtest/gtest.h>

#include "account/AccountUI.h"
#include "account/LoginLayout.h"
#include "account/NewsList.h"
#include "account/PartnerLoginManager.h"
#include "account/UpdatePanel.h"
#include "account/UserProfileLayout.h"
#include "core/BrowserLauncher.h"
#include "core/shared_state_fixture.h"
#include "support/MessagePump.h"
#include "support/RecordingDisplayMessages.h"
#include "support/RequestRecorder.h"
#include "support/StandinProcess.h"
#include "ui/DisplayMessage.h"
#include "ui/SettingsWindow.h"
#include "ui/UiTestSupport.h"

#include <thread>

namespace account_window_test
{

using namespace hollowtap::test;

namespace
{
// Only the headline is required. The body is derived from it, so "x" gives "Some words about x".
juce::ValueTree newsEntry (const juce::String& headline, const juce::String& image = {},
                           const juce::String& action = {}, const juce::String& actionUrl = {})
{
    juce::ValueTree entry ("object");
    entry.setProperty ("headline", headline, nullptr).setProperty ("body", "Some words about " + headline, nullptr);

    // The optional properties are set only when given, so a plain entry lacks them altogether
    // instead of carrying empty strings. The card tests depend on that for cards without a picture
    // or button.
    if (image.isNotEmpty())     entry.setProperty ("news_image", image, nullptr);
    if (action.isNotEmpty())    entry.setProperty ("action", action, nullptr);
    if (actionUrl.isNotEmpty()) entry.setProperty ("action_url", actionUrl, nullptr);

    return entry;
}

juce::ValueTree newsReply (int count)
{
    juce::ValueTree reply ("response");
    for (int i = 0; i < count; ++i)
        reply.appendChild (newsEntry ("News " + juce::String (i)), nullptr);
    return reply;
}

// The cast is to a reference, so it throws std::bad_cast if the default look and feel is not a
// StyleSheet. One must be installed before this is called.
StyleSheet& sheet() { return dynamic_cast<StyleSheet&> (juce::LookAndFeel::getDefaultLookAndFeel()); }

/** Offline: the window and its pages send nothing; the news are handed in. */
class AccountWindow : public SharedStateTest
{
protected:
    // Members are built in this order and destroyed in reverse, so the variable is set before this
    // fixture takes its pointer to the shared data and stays set until that pointer is released.
    ScopedEnvironment offline { "HOLLOWTAP_SERVICE_URL", "" };
    juce::SharedResourcePointer<MySharedData> shared;
};
} // namespace

TEST_F (AccountWindow, TabsAndViewportAreLaidOutAndAPressPicksTheTabUnderIt)
{
    AccountUI account (nullptr);
    EXPECT_EQ (account.getBounds(), juce::Rectangle<int> (0, 0, 640, 422));
    EXPECT_EQ (account.getSelector().getBounds(), juce::Rectangle<int> (20, 50, 200, 352));
    // The area ends at x 630 and y 412, which leaves 10 pixels to the right and bottom edges of
    // the 640 x 422 window.
    EXPECT_EQ (account.getViewport().getBounds(), juce::Rectangle<int> (250, 40, 380, 372));
    EXPECT_TRUE (account.showsOfflineNote());

    // The y values are relative to the selector and sit on both sides of each boundary. Three tabs
    // of 117 rows cover 351 of its 352, so row 351 is left over: plain division would give tab 3,
    // but it has to count as tab 2.
    for (auto [y, tab] : { std::pair { 0, 0 }, { 116, 0 }, { 117, 1 }, { 233, 1 }, { 234, 2 }, { 351, 2 } })
        EXPECT_EQ (account.getSelector().tabAt (y), tab) << "y " << y;

    // Each tab shows its own page; one without a size takes the area's, a wider one its width.
    struct Case { int tab; juce::Rectangle<int> bounds; };

    // The window opens on tab 0, so the round starts at 1 and returns to 0 last. That way each
    // select is a real change.
    for (const auto& c : { Case { 1, { 0, 0, 380, 372 } }, Case { 2, { 0, 0, 380, UpdatePanel::defaultHeight } },
                           Case { 0, { 0, 0, 380, 372 } } })
    {
        account.getSelector().select (c.tab);
        // The page change is waited for, not read straight after select, and the bounds below mean
        // nothing until it has happened.
        ASSERT_TRUE (pumpUntil ([&] { return account.getViewport().getViewedComponent() == account.getPage (c.tab); }, eventCeilingMs));
        EXPECT_EQ (account.getPage (c.tab)->getBounds(), c.bounds) << "tab " << c.tab;

        for (int other = 0; other < 3; ++other)
            EXPECT_EQ (account.getPage (other)->isVisible(), other == c.tab);
    }

    EXPECT_FALSE (account.getViewport().isHorizontalScrollBarShown());
}

TEST_F (AccountWindow, NewsCardsAreLaidOutCappedAndReplacedByTheNextReply)
{
    NewsList news;
    // The list gets the viewport's size by hand, since no window lays it out here. The cards'
    // width of 366 fits this 380, while the height grows with the reply.
    news.setSize (380, 372);
    EXPECT_EQ (news.getNumChildComponents(), 0) << "offline: an empty page";

    // Three kinds of entry: a complete one, one without a picture, and one whose picture is a
    // local path and must be treated as if it had none.
    juce::ValueTree reply ("response");
    reply.appendChild (newsEntry ("With a picture", "https://example.org/news/1.png", "view", "https://example.org/a"), nullptr);
    reply.appendChild (newsEntry ("Without a picture"), nullptr);
    reply.appendChild (newsEntry ("A picture that is a path", "/etc/passwd"), nullptr);
    news.showNews (reply);

    ASSERT_EQ (news.getNumCards(), 3);
    // Cards are 150 high with a gap of 2, so their tops are at 2, 154 and 306. The last one ends
    // at 456, and the page's 460 leaves 4 pixels below it.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (news.getCard (i)->getBounds(), juce::Rectangle<int> (2, 2 + 152 * i, 366, 150));
    EXPECT_EQ (news.getHeight(), 460);

    auto& pictured = *news.getCard (0);
    ASSERT_TRUE (pictured.hasPicture());
    // The square box ends at x 142, so the texts start 16 pixels further on, at 158. The headline
    // ends at y 50, 4 above the body.
    EXPECT_EQ (pictured.getPicture()->getBounds(), juce::Rectangle<int> (8, 8, 134, 134));
    EXPECT_EQ (pictured.headlineArea(), juce::Rectangle<int> (158, 4, 192, 46));
    EXPECT_EQ (pictured.bodyArea(), juce::Rectangle<int> (158, 54, 192, 92));
    EXPECT_EQ (pictured.getActionButton().getBounds(), juce::Rectangle<int> (256, 120, 100, 25));
    EXPECT_TRUE (pictured.getActionButton().isVisible());

    // Without a usable picture address the box stays, empty, and the texts keep their place.
    for (int i : { 1, 2 })
    {
        // hasPicture tells whether the address was usable, not whether the box exists: getPicture
        // still returns a component here.
        EXPECT_FALSE (news.getCard (i)->hasPicture());
        EXPECT_EQ (news.getCard (i)->getPicture()->getBounds(), juce::Rectangle<int> (8, 8, 134, 134));
        // The rejected path must not reach the box either, or the box could still try to load it.
        EXPECT_TRUE (news.getCard (i)->getPicture()->getURL().isEmpty());
        EXPECT_EQ (news.getCard (i)->headlineArea(), juce::Rectangle<int> (158, 4, 192, 46));
        EXPECT_FALSE (news.getCard (i)->getActionButton().isVisible());
    }

    // Going from three cards to one shows that a reply replaces the earlier cards. The child count
    // shows that the old ones also left the component tree.
    news.showNews (newsReply (1));
    EXPECT_EQ (news.getNumCards(), 1);
    EXPECT_EQ (news.getNumChildComponents(), 1);

    // The reply must hold more entries than the cap for this to prove anything, so raising
    // maxCards to 5000 or beyond needs a larger reply here.
    news.showNews (newsReply (5000));
    EXPECT_EQ (news.getNumCards(), NewsList::maxCards);

    // A reply without children: the page stays empty, in its background colour only.
    news.showNews (juce::ValueTree ("response"));
    EXPECT_EQ (news.getNumCards(), 0);
    EXPECT_EQ (news.getNumChildComponents(), 0);
    const auto picture = hollowtap::test::ui::snapshot (news);
    EXPECT_TRUE (hollowtap::test::ui::isOneColour (picture)) << "nothing drawn on an empty page";
}

TEST_F (AccountWindow, ACardsActionDownloadsArchivesOpensWebAddressesAndNothingElse)
{
    RequestRecorder recorder;
    juce::Array<juce::URL> opened;
    // Declared after the array its lambda refers to, so the replacement is destroyed first.
    // Returning true reports each launch as successful.
    BrowserLauncher::ScopedReplacement launcher ([&opened] (const juce::URL& url) { opened.add (url); return true; });
    auto& library = shared->getLibrary().api;

    struct Case { const char* url; bool download; bool browser; };

    // The table fixes the rule: a web address ending in lower-case ".zip" is downloaded and other
    // web addresses go to the browser. The match is case-sensitive, so "extras.ZIP" opens in the
    // browser. Other schemes, bare paths and an address without a host do nothing, even when they
    // end in ".zip".
    for (const auto& c : { Case { "https://example.org/files/extras.zip", true, false },
                           Case { "https://example.org/files/extras.ZIP", false, true },
                           Case { "https://example.org/packs/stone", false, true },
                           Case { "http://example.org/x", false, true },
                           Case { "file:///etc/passwd", false, false },
                           Case { "/home/someone/extras.zip", false, false },
                           Case { "javascript:alert(1)", false, false },
                           Case { "https:///no-host.zip", false, false } })
    {
        SCOPED_TRACE (c.url);
        // Recorder and array are shared by all cases, so both are emptied to make the counts below
        // belong to this case alone.
        recorder.clear (library);
        opened.clear();

        NewsList::NewsItem card (newsEntry ("x", {}, "Go", c.url));
        card.setSize (366, 150);
        card.getActionButton().triggerClick();
        bool delivered = false;
        // triggerClick only posts a message. This one is queued behind it, so once it has been
        // delivered the click has been handled too, and the cases that expect nothing need no
        // arbitrary wait.
        juce::MessageManager::callAsync ([&delivered] { delivered = true; });
        ASSERT_TRUE (pumpUntil ([&] { return delivered; }, eventCeilingMs));

        const auto downloads = recorder.of (library);
        EXPECT_EQ (downloads.size(), c.download ? 1u : 0u);
        // EXPECT_EQ does not stop the test, so the list is checked again before its first element
        // is read.
        if (c.download && ! downloads.empty())
            EXPECT_EQ (downloads[0].type, API_Adaptor::fileDownload);

        EXPECT_EQ (opened.size(), c.browser ? 1 : 0);
    }
}

TEST_F (AccountWindow, GoogleOfflineSaysSoAndBindsNothing)
{
    // With a client id set the Google button is enabled, as asserted below. Without that the click
    // could not get as far as the offline notice.
    const ScopedEnvironment id ("HOLLOWTAP_GOOGLE_CLIENT_ID", "some-client");
    RecordingDisplayMessages notices;
    juce::Array<juce::URL> opened;
    BrowserLauncher::ScopedReplacement launcher ([&opened] (const juce::URL& url) { opened.add (url); return true; });

    {
        // The panel has its own block, so it is already destroyed when the checks after it run.
        LoginLayout panel;
        panel.setSize (400, 200);
        ASSERT_TRUE (panel.getChooser().googleButton.isEnabled());
        panel.getChooser().googleButton.triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return notices.contains (API_Adaptor::offlineNotice); }, eventCeilingMs));
    }

    // getInstance would create the manager and defeat the check, so the variant that only looks is
    // used.
    EXPECT_EQ (PartnerLoginManager::getInstanceWithoutCreating(), nullptr) << "nothing was bound";
    EXPECT_TRUE (opened.isEmpty());
}

TEST_F (AccountWindow, FilledRegionsShowTheirThemeColours)
{
    for (const auto base : { StyleSheet::defaultBaseColour(), juce::Colour (0xffb8c4d6) })
    {
        SCOPED_TRACE (base.toDisplayString (true));
        // The colours are rebuilt before the window is made, so its components are created under
        // the theme being tested.
        sheet().buildColors (base);

        AccountUI account (nullptr);
        const auto image = ui::snapshot (account);
        const auto background = account.findColour (StyleSheet::backgroundColorId);
        const auto edge = account.findColour (StyleSheet::edgeColorId);
        // The point is at (190, 10) within the selector, so inside tab 0, which is selected at the
        // start. The expected colour is the edge colour at half strength over the background, with
        // a tolerance of 2 for rounding.
        EXPECT_TRUE (ui::coloursNear (ui::pixelAt (image, 210, 60), background.overlaidWith (edge.withMultipliedAlpha (0.5f)), 2))
            << "the selected tab";
        // Window x 26 is 6 pixels into the selector, and y 110 is row 60, about the middle of tab
        // 0.
        EXPECT_TRUE (ui::coloursNear (ui::pixelAt (image, 26, 110), account.findColour (StyleSheet::accentColorId), 2)) << "its bar";
        // Row 127 of the selector is 10 rows into tab 1, which starts at 117.
        EXPECT_TRUE (ui::coloursNear (ui::pixelAt (image, 210, 177), background, 2)) << "another tab";

        NewsList::NewsItem card (newsEntry ("x"));
        card.setSize (366, 150);
        // The point lies where the action button would be (256 to 356 across, 120 to 145 down). It
        // shows the bare panel only because this entry has no action, so keep it that way.
        EXPECT_TRUE (ui::coloursNear (ui::pixelAt (ui::snapshot (card), 300, 135), card.findColour (StyleSheet::panelColorId), 2))
            << "a card";

        auto& profile = dynamic_cast<UserProfileLayout&> (*account.getPage (0));
        auto& chooser = profile.getLoginLayout().getChooser();
        const auto& google = chooser.googleButton;
        ASSERT_FALSE (google.isEnabled());
        // The fill is expected to fade evenly from the top, over the button's height or half its
        // width, whichever is greater. Two rows down, a button 200 wide and 40 high would have 1 -
        // 2 / 100 = 0.98 of its strength left.
        const auto atTop = 1.0f - 2.0f / (float) juce::jmax (google.getHeight(), google.getWidth() / 2);
        // Faint by design: compared as it shows over black, where the stored pixel's rounding is small.
        const auto black = juce::Colours::black;
        EXPECT_TRUE (ui::coloursNear (black.overlaidWith (ui::pixelAt (ui::snapshot (chooser.googleButton), google.getWidth() / 2, 2)),
                                      black.overlaidWith (google.bodyColour().withMultipliedAlpha (atTop)), 2))
            << "the disabled Google button";
        EXPECT_NE (google.bodyColour(), chooser.ownAccountButton.bodyColour());

        auto& form = profile.getLoginLayout().getForm();
        // The form is given a fixed size so that the point (5, 190) lies inside it, near the
        // bottom left corner and away from its contents.
        form.setBounds (0, 0, 400, 200);
        form.busyText = "Logging in...";
        EXPECT_TRUE (ui::coloursNear (ui::pixelAt (ui::snapshot (form), 5, 190),
                                      form.findColour (StyleSheet::shadeColorId, true).withMultipliedAlpha (0.6f), 2))
            << "the busy overlay";
        form.busyText = {};
    }

    // The default look and feel is shared by the whole process, so the standard colours are put
    // back for the tests that follow.
    sheet().buildColors (StyleSheet::defaultBaseColour());
}

//==============================================================================
namespace
{
/** Online, against the stand-in. */
class AccountWindowOnline : public SharedStateTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();
        notices = std::make_unique<RecordingDisplayMessages>();
    }

    // The order matters: windows go first, while the manager and the notices they may use still
    // exist. The messages left over are then run before the base class takes down the shared
    // state.
    void TearDown() override
    {
        SettingsWindow::closeAllSettingsWindows();
        PartnerLoginManager::deleteInstance();
        notices.reset();
        pumpMessages (50);
        SharedStateTest::TearDown();
    }

    juce::StringArray takeNotices() { return notices->take(); }

    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<RecordingDisplayMessages> notices;
};
} // namespace

TEST_F (AccountWindowOnline, TheNewsArriveOncePerWindowWhateverTheTabs)
{
    AccountUI account (nullptr);
    auto& news = dynamic_cast<NewsList&> (*account.getPage (1));
    // No messages have been run since the window was made, so the reply cannot have been shown
    // yet.
    EXPECT_EQ (news.getNumCards(), 0);
    ASSERT_TRUE (pumpUntil ([&] { return news.getNumCards() == 3; }, eventCeilingMs));

    for (int tab : { 1, 2, 1 })
        account.getSelector().select (tab);

    // A second request caused by the tab changes gets time to reach the log before the requests
    // are counted.
    pumpMessages (50);
    EXPECT_EQ (standin.logOf ("marketing/get_news/").size(), 1);
    EXPECT_EQ (fieldOf (standin.logOf ("marketing/get_news/")[0], "OS"), "OSX");
    EXPECT_EQ (news.getCard (0)->getBounds(), juce::Rectangle<int> (2, 2, 366, 150));

    // Each card's picture comes from the service: the stand-in's 48 x 48 pictures.
    for (int i = 0; i < news.getNumCards(); ++i)
    {
        SCOPED_TRACE (i);
        auto* box = news.getCard (i)->getPicture();
        ASSERT_NE (box, nullptr);
        // Pictures are loaded after the cards appear, so each is waited for by its width. The
        // outer getPicture returns the box, the inner one the image in it.
        ASSERT_TRUE (pumpUntil ([&] { return box->getPicture().getWidth() == 48; }, eventCeilingMs));
        EXPECT_EQ (box->getPicture().getHeight(), 48);
    }

    // Replies with nothing to show, hostile or not, leave the page empty.
    for (auto [mode, size, body] : { std::tuple { "raw", 0, "[]" }, { "notjson", 0, "" }, { "deep", 100000, "" },
                                     { "single-quoted", 100000, "" }, { "wide", 200000, "" } })
    {
        SCOPED_TRACE (mode);
        // The reply is prepared before the list exists, because a new list asks for the news by
        // itself.
        ASSERT_TRUE (standin.inject ("marketing/get_news/", mode, 1, 0, size, body));
        NewsList fresh;
        ASSERT_TRUE (pumpUntil ([&] { return fresh.getClient().getNumQueuedRequests() == 0 && ! fresh.getClient().isThreadRunning(); }, eventCeilingMs));
        // A new list has no cards anyway, so the checks below would pass at once. They say
        // something only after the reply has been handled and its messages have run.
        hollowtap::test::pumpMessages (100); // the reply's broadcast
        EXPECT_EQ (fresh.getNumCards(), 0);
        EXPECT_EQ (fresh.getNumChildComponents(), 0);
    }
}

TEST_F (AccountWindowOnline, GoogleSignInHidesTheWindowTakesOnlyItsOwnRedirectAndEndsWithTheWindowGone)
{
    if (! ui::displayAvailable())
        GTEST_SKIP() << "needs a display";

    const ScopedEnvironment id ("HOLLOWTAP_GOOGLE_CLIENT_ID", "standin-client");
    const auto consentPage = standin.address() + "o/oauth2/v2/auth";
    const ScopedEnvironment auth ("HOLLOWTAP_GOOGLE_AUTH_URL", consentPage.toRawUTF8());

    juce::Array<juce::URL> opened;
    BrowserLauncher::ScopedReplacement launcher ([&opened] (const juce::URL& url) { opened.add (url); return true; });

    juce::Component host;
    host.setBounds (100, 100, 900, 700);
    host.addToDesktop (0);
    host.setVisible (true);

    struct Case { const char* what; bool throughConsentPage; bool signedIn; const char* fault; };

    for (const auto& c : { Case { "unknown code", false, false, "" },
                           Case { "hostile exchange reply", true, false, "deep" },
                           Case { "consent given", true, true, "" } })
    {
        SCOPED_TRACE (c.what);
        // Each case starts signed out, so a sign-in seen at the end can only come from this round.
        shared->logout();

        if (*c.fault != 0)
            ASSERT_TRUE (standin.inject ("customer/google_login/", c.fault, 1, 0, 100000));

        opened.clear();
        // Earlier notices are dropped, because the list is compared as a whole at the end of the
        // round.
        takeNotices();
        // The log runs on through all cases. Its length now lets the later count cover only this
        // round's exchanges.
        const int before = standin.log().size();

        // The window is deleted by the sign-in and not by this test. The safe pointer turns null
        // when that happens, which is what the wait further down looks for.
        juce::Component::SafePointer<SettingsWindow> window (new SettingsWindow ("My Account", new AccountUI (nullptr), 1.25f));
        host.addAndMakeVisible (*window);
        auto& account = dynamic_cast<AccountUI&> (*window->getContent());
        auto& login = dynamic_cast<UserProfileLayout&> (*account.getPage (0)).getLoginLayout();
        ASSERT_TRUE (login.getChooser().googleButton.isEnabled());

        login.getChooser().googleButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return opened.size() == 1; }, eventCeilingMs));
        EXPECT_FALSE (window->isVisible()) << "the window stands aside for the browser";
        EXPECT_TRUE (opened[0].toString (false).startsWith (consentPage));

        auto& manager = *PartnerLoginManager::getInstance();
        const auto port = manager.getBoundPort();
        // The state ties a redirect to this attempt. It is needed for the direct redirect below
        // and for asking the manager about the outcome.
        const auto state = manager.getState();
        ASSERT_GT (port, 0);

        // A page elsewhere on the machine sends its own code first: closed, nothing exchanged.
        std::string forged;
        std::thread forger ([&]
        {
            juce::StreamingSocket s;
            if (s.connect ("127.0.0.1", port, 5000))
            {
                // Only the state is wrong in this request, so that alone has to be enough for the
                // listener to refuse it.
                const std::string request = "GET /?code=standin-google-code&state=forged HTTP/1.1\r\n\r\n";
                s.write (request.data(), (int) request.size());
                char buffer[256];
                // Reads until the other side closes the connection, or gives up when nothing
                // arrives within the time limit.
                while (s.waitUntilReady (true, eventCeilingMs) == 1)
                {
                    const auto got = s.read (buffer, sizeof (buffer), false);
                    if (got <= 0) break;
                    forged.append (buffer, (size_t) got);
                }
            }
        });
        // Joining blocks the message thread, so the listener has to deal with the forged request
        // without any help from the message loop.
        forger.join();
        EXPECT_EQ (forged, "");
        // The refused request must not use up the attempt: the manager still waits for the genuine
        // redirect.
        EXPECT_EQ (manager.getOutcome (state), PartnerLoginManager::Outcome::waiting);

        // The browser: through the consent page, which sends it back with the code, or straight
        // to the listener with a code the service does not know.
        const auto target = c.throughConsentPage ? opened[0]
                                                 : juce::URL ("http://127.0.0.1:" + juce::String (port) + "/?code=unknown-code&state=" + state);
        juce::String page;
        // Fetching the page blocks, while the sign-in needs the message loop to finish, so the
        // browser's part runs on its own thread as the test pumps messages.
        std::thread browser ([&]
        {
            if (auto stream = target.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                            .withConnectionTimeoutMs (10000).withNumRedirectsToFollow (2)))
                page = stream->readEntireStreamAsString();
        });

        EXPECT_TRUE (pumpUntil ([&] { return window == nullptr; }, eventCeilingMs)) << "the hidden window is gone for good";
        // The page text is written by the other thread, so it may be read only after this join.
        browser.join();
        // The page reads the same in all three cases, even when the sign-in fails. It only
        // confirms that the redirect was accepted; the real outcome is in the checks below.
        EXPECT_TRUE (page.contains ("Login Successful!")) << page;

        // Exactly one exchange means that the genuine code was sent on once and the forged one not
        // at all.
        EXPECT_EQ (standin.logOf ("customer/google_login/", before).size(), 1);
        EXPECT_EQ (shared->is_Logged_In(), c.signedIn);
        EXPECT_EQ (takeNotices(), c.signedIn ? juce::StringArray() : juce::StringArray { "Login Failed" });

        if (c.signedIn)
            EXPECT_EQ (shared->getUserId(), 3);
    }
}
} // namespace account_window_test
