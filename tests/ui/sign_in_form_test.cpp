// The sign-in and sign-up form against the local stand-in of the web service: what it sends, what
// it merges into the account and what the user is told, for good, refused, hostile and slow replies,
// with the editor never waiting; and where the password and tokens never end up.

#include <gtest/gtest.h>

#include "account/LoginLayout.h"
#include "core/shared_state_fixture.h"
#include "editor/Screen.h"
#include "support/BroadcastCounter.h"
#include "support/MessagePump.h"
#include "support/RecordingDisplayMessages.h"
#include "support/RequestRecorder.h"
#include "support/StandinProcess.h"
#include "ui/DisplayMessage.h"
#include "ui/SettingsWindow.h"
#include "ui/UiTestSupport.h"

#include <sys/stat.h>

namespace sign_in_form_test
{

using namespace hollowtap::test;

namespace
{
class SignInForm : public SharedStateTest
{
protected:
    void SetUp() override
    {
        // A failure here leaves notices and panel null, which the resets in TearDown accept.
        ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();
        notices = std::make_unique<RecordingDisplayMessages>();
        panel = std::make_unique<LoginLayout>();
        panel->setSize (400, 200);
    }

    void TearDown() override
    {
        // The panel goes before the recorder, so a notice raised while it closes still has
        // somewhere to land. The short pump then delivers messages already posted while the shared
        // state is still up.
        panel.reset();
        notices.reset();
        pumpMessages (50);
        SharedStateTest::TearDown();
    }

    // Taking also empties the record, so each call sees only what came since the last one. The
    // tests use this to discard old notices too.
    juce::StringArray takeNotices() { return notices->take(); }

    LoginLayout::LoginFormContainer& form() { return panel->getForm(); }

    // The synchronous notification runs the label's listeners before this returns, as if the user
    // had finished typing.
    static void type (juce::Label& label, const juce::String& text) { label.setText (text, juce::sendNotificationSync); }

    void signUpMode (bool on)
    {
        (on ? form().signUpTab : form().loginTab).triggerClick();
        // triggerClick only posts the click, so the mode changes once the loop has run. A failed
        // ASSERT in a helper leaves the helper alone, and the calling test goes on.
        ASSERT_TRUE (pumpUntil ([&] { return form().isSignUp() == on; }, eventCeilingMs));
    }

    /** Fills the login form, submits it and waits until the exchange is over. */
    void logIn (const juce::String& user, const juce::String& password)
    {
        type (form().userLabel, user);
        type (form().passwordLabel, password);
        form().submitButton.triggerClick();
        // Busy must be seen first. Right after the posted click the panel is still idle, so
        // waiting only for the end would succeed at once, before anything was sent.
        ASSERT_TRUE (pumpUntil ([&] { return panel->isBusy(); }, eventCeilingMs));
        ASSERT_TRUE (pumpUntil ([&] { return ! panel->isBusy(); }, eventCeilingMs));
    }

    // A ValueTree is a handle on shared data, so what this returns follows later changes. A test
    // that needs the earlier state must take a copy.
    juce::ValueTree user() { return shared->getUserData(); }

    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<LoginLayout> panel;
    std::unique_ptr<RecordingDisplayMessages> notices;
};

/** Counts its ticks: the message thread is free while they keep coming. */
struct TickCounter : juce::Timer
{
    // One tick per 100 ms on the message thread, so ten ticks stand for about a second in which
    // that thread was not blocked.
    TickCounter() { startTimer (100); }
    ~TickCounter() override { stopTimer(); }
    void timerCallback() override { ++ticks; }
    int ticks = 0;
};
} // namespace

// One login per row. Each refused row must leave the same traces: one request, one broadcast, one
// notice and no account data.
TEST_F (SignInForm, OwnAccountRepliesSignInOnlyWhenTheyNameAnAccount)
{
    struct Case
    {
        const char* what;
        const char* password;
        const char* mode;   // an injected fault for the login, or nothing
        const char* body;
        int size;
        bool signedIn;
    };

    // The row with id 5 and an error message shows that a valid id alone is not enough: any reply
    // that also carries the error must be refused. The size matters only to the four rows that ask
    // for an oversized or deeply nested reply.
    const Case cases[] = {
        { "right password", "secret", "", "", 0, true },
        { "wrong password", "nope", "", "", 0, false },
        { "status 500", "secret", "status500", "", 0, false },
        { "id that is no number", "secret", "raw", R"({"id":"abc","email":"x@example.org"})", 0, false },
        { "id -1 with an error", "secret", "raw", R"({"id":-1,"error_message":"Invalid Credentials"})", 0, false },
        { "a valid id with an error", "secret", "raw", R"({"id":5,"email":"x@example.org","error_message":"Account Locked"})", 0, false },
        { "not json", "secret", "notjson", "", 0, false },
        { "huge", "secret", "big", "", 7000000, false },
        { "deep", "secret", "deep", "", 100000, false },
        { "single-quoted nesting", "secret", "single-quoted", "", 100000, false },
        { "wide", "secret", "wide", "", 200000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starts every row signed out and without notices; otherwise the account from the first
        // row would make the later refusals look signed in.
        shared->logout();
        takeNotices();
        // The log keeps growing over the rows, so its length now marks where this row's requests
        // begin.
        const int before = standin.log().size();

        if (*c.mode != 0)
            ASSERT_TRUE (standin.inject ("customer/login/", c.mode, 1, 0, c.size, c.body));

        // Attached after the logout and just before the login, so that it counts for this attempt
        // alone.
        BroadcastCounter changes (*panel);
        logIn ("tester", c.password);

        EXPECT_EQ (shared->is_Logged_In(), c.signedIn);
        EXPECT_EQ (standin.logOf ("customer/login/", before).size(), 1);
        EXPECT_TRUE (pumpUntil ([&] { return changes.count >= 1; }, eventCeilingMs));
        // The wait above ends at the first broadcast; the exact count then catches a second one
        // that has arrived by now.
        EXPECT_EQ (changes.count, 1);

        if (c.signedIn)
        {
            EXPECT_TRUE (takeNotices().isEmpty());
            EXPECT_EQ (user()["email"].toString(), "test@example.org");
        }
        else
        {
            EXPECT_EQ (takeNotices(), juce::StringArray { LoginLayout::failedNotice });
            EXPECT_EQ (user().getNumProperties(), 0) << "nothing of a refused reply is merged";
        }

        // Every field shows its placeholder again, whatever came of it.
        EXPECT_EQ (form().userLabel.getText(), c.signedIn ? "username or email" : "tester");
        // The password is wiped after success and refusal alike, while a refused user keeps the
        // typed name and need only enter the password again.
        EXPECT_EQ (form().passwordLabel.getText(), "password");
        EXPECT_TRUE (form().isEnabled());

        // The reply held the password in its address: it left the client's cache.
        for (const auto& reply : panel->getClient().getResponses())
            EXPECT_FALSE (panel->getClient().isReplyTo (reply, "customer/login/"));
    }
}

TEST_F (SignInForm, SignUpSendsEachFieldAsTypedAndADuplicateChangesNothing)
{
    signUpMode (true);
    EXPECT_EQ (form().submitButton.getButtonText(), "Register");
    EXPECT_TRUE (form().confirmLabel.isVisible());

    // Types the same password into both fields so that the confirmation check passes and the
    // request really goes out.
    const auto fill = [this] (const juce::String& email, const juce::String& name, const juce::String& password)
    {
        type (form().emailLabel, email);
        type (form().userLabel, name);
        type (form().passwordLabel, password);
        type (form().confirmLabel, password);
        form().submitButton.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return panel->isBusy(); }, eventCeilingMs));
        // Read between the two waits, while the exchange is still running.
        EXPECT_EQ (form().busyText, "Registering...");
        ASSERT_TRUE (pumpUntil ([&] { return ! panel->isBusy(); }, eventCeilingMs));
    };

    fill ("newcomer@example.org", "Newcomer", "Pw-7f3k!");
    const auto sent = standin.logOf ("customer/register/");
    ASSERT_EQ (sent.size(), 1);
    EXPECT_EQ (fieldOf (sent[0], "email"), "newcomer@example.org");
    EXPECT_EQ (fieldOf (sent[0], "user_name"), "Newcomer");
    EXPECT_EQ (fieldOf (sent[0], "password"), "***") << "the stand-in saw a password";
    EXPECT_TRUE (shared->is_Logged_In());
    EXPECT_TRUE (takeNotices().isEmpty());

    // A real copy is needed: the handle itself would change along with the account, and the
    // comparison below could never fail.
    const auto before = user().createCopy();
    fill ("test@example.org", "tester", "another");
    // The second request did go out, so it was the service that refused the duplicate and not the
    // form.
    EXPECT_EQ (standin.logOf ("customer/register/").size(), 2);
    EXPECT_TRUE (user().isEquivalentTo (before));
    EXPECT_EQ (takeNotices(), juce::StringArray { LoginLayout::failedNotice });
}

TEST_F (SignInForm, NothingIsSentForADifferingConfirmationAClickWhileBusyOrOffline)
{
    RequestRecorder recorder;
    auto& client = panel->getClient();

    signUpMode (true);
    type (form().emailLabel, "a@example.org");
    type (form().userLabel, "a");
    type (form().passwordLabel, "one");
    type (form().confirmLabel, "two");
    form().submitButton.triggerClick();
    // Each poll empties the record, so the one expected notice has to be the whole content of a
    // single take. Two notices taken together would never match.
    EXPECT_TRUE (pumpUntil ([&] { return takeNotices() == juce::StringArray { LoginLayout::mismatchNotice }; }, eventCeilingMs));
    EXPECT_TRUE (recorder.of (client).empty());
    EXPECT_EQ (form().passwordLabel.getText(), "password");
    EXPECT_EQ (form().confirmLabel.getText(), "password (confirm)");

    // A login that hangs: the form is covered and takes no second submission.
    signUpMode (false);
    ASSERT_TRUE (standin.inject ("customer/login/", "hang"));
    type (form().userLabel, "tester");
    type (form().passwordLabel, "secret");
    form().submitButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return panel->isBusy(); }, eventCeilingMs));
    EXPECT_EQ (form().busyText, "Logging in...");
    EXPECT_FALSE (form().isEnabled());

    // The password is filled in again so that the second click has a complete form behind it and
    // can be turned down only because the panel is busy.
    type (form().passwordLabel, "secret");
    form().submitButton.triggerClick();
    bool clickDelivered = false; // posted after the click, so handled after it
    juce::MessageManager::callAsync ([&clickDelivered] { clickDelivered = true; });
    ASSERT_TRUE (pumpUntil ([&] { return clickDelivered; }, eventCeilingMs));
    EXPECT_EQ (recorder.of (client).size(), 1u);
    // Closes the panel while its login still hangs; the reset in TearDown then finds nothing left
    // to do.
    panel.reset();
    standin.reset();

    // Offline: the client's notice and nothing sent.
    {
        // Declared before the panel, so the setting is in place when the panel is built and lasts
        // until it is gone.
        const ScopedEnvironment offline ("HOLLOWTAP_SERVICE_URL", "");
        LoginLayout offlinePanel;
        offlinePanel.setSize (400, 200);
        recorder.clear (offlinePanel.getClient()); // a client gone before may have lived at its address
        auto& offlineForm = offlinePanel.getForm();
        type (offlineForm.userLabel, "tester");
        type (offlineForm.passwordLabel, "secret");
        offlineForm.submitButton.triggerClick();
        EXPECT_TRUE (pumpUntil ([&] { return takeNotices() == juce::StringArray { API_Adaptor::offlineNotice }; }, eventCeilingMs));
        EXPECT_FALSE (offlinePanel.isBusy());
        EXPECT_TRUE (recorder.of (offlinePanel.getClient()).empty());
    }
}

TEST_F (SignInForm, AnUnansweredLoginFailsAfterItsPatienceWhileTheEditorKeepsRunning)
{
    ASSERT_TRUE (standin.inject ("customer/login/", "hang"));
    TickCounter ticker;
    type (form().userLabel, "tester");
    type (form().passwordLabel, "secret");
    form().submitButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return panel->isBusy(); }, eventCeilingMs));
    const int ticksWhenSent = ticker.ticks;

    ASSERT_TRUE (pumpUntil ([&] { return ! panel->isBusy(); }, eventCeilingMs));
    EXPECT_GT (ticker.ticks, ticksWhenSent + 10) << "the message thread never waited on the request";
    EXPECT_EQ (takeNotices(), juce::StringArray { LoginLayout::failedNotice });
    EXPECT_FALSE (shared->is_Logged_In());
    standin.reset();

    // The panel's next attempt goes through a client of its own again.
    logIn ("tester", "secret");
    // A login that timed out must not leave the panel unusable: the same one signs in here.
    EXPECT_TRUE (shared->is_Logged_In());
}

TEST_F (SignInForm, PasswordsAndTokensReachNoFileAndTheAccountFileIsTheUsersAlone)
{
    const auto userFile = shared->getUserDataFile();
    // The file exists beforehand and is readable by all, so the mode check below proves that
    // saving tightens an old file too, not just a new one.
    ASSERT_TRUE (userFile.replaceWithText ("old"));
    ASSERT_EQ (::chmod (userFile.getFullPathName().toRawUTF8(), 0644), 0);
    const auto writesBefore = shared->getUserFileWriteCount();

    ASSERT_TRUE (standin.inject ("customer/login/", "raw", 1, 0, 0,
                                 R"({"id":5,"email":"tok@example.org","access_token":"tok-9Q7x-secret","refresh_token":"tok-9Q7x-again"})"));
    logIn ("tok@example.org", "Pw-7f3k!");
    ASSERT_TRUE (shared->is_Logged_In());
    EXPECT_FALSE (user().hasProperty ("access_token"));

    // Without this wait the checks could still see the old file, as the write may come after the
    // login has ended.
    ASSERT_TRUE (pumpUntil ([&] { return shared->getUserFileWriteCount() > writesBefore; }, eventCeilingMs));

    struct stat info {};
    ASSERT_EQ (::stat (userFile.getFullPathName().toRawUTF8(), &info), 0);
    // The mask strips the file type bits: a regular file's 0100600 becomes 0600, read and write
    // for the owner only.
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    for (const auto& file : root.findChildFiles (juce::File::findFiles, true))
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const auto text = juce::String::fromUTF8 ((const char*) bytes.getData(), (int) bytes.getSize());
        EXPECT_FALSE (text.contains ("Pw-7f3k!")) << file.getFullPathName();
        // Both tokens begin with this text, so one search finds either of them.
        EXPECT_FALSE (text.contains ("tok-9Q7x")) << file.getFullPathName();
    }
}

TEST_F (SignInForm, TheFormLaysItselfOutForItsWidthAndMode)
{
    // As used below, c is the left edge, b the full row width and e half of it. At 300 the row is
    // 240 wide, at 400 it is 320, and at 600 it stays 320 and is centred: (600 - 320) / 2 = 140.
    struct Case { int width; int b, c, e; };

    for (const auto& k : { Case { 300, 240, 30, 120 }, Case { 400, 320, 40, 160 }, Case { 600, 320, 140, 160 } })
    {
        SCOPED_TRACE (k.width);
        panel->setSize (k.width, 200);
        auto& f = form();
        f.setBounds (0, 0, k.width, 200);

        for (const bool signUp : { false, true })
        {
            // The tabs are switched silently, so no click handler lays the form out; resized() is
            // called by hand for that.
            f.signUpTab.setToggleState (signUp, juce::dontSendNotification);
            f.loginTab.setToggleState (! signUp, juce::dontSendNotification);
            f.resized();

            EXPECT_EQ (f.signUpTab.getBounds(), juce::Rectangle<int> (k.c, 35, k.e, 25));
            EXPECT_EQ (f.loginTab.getBounds(), juce::Rectangle<int> (k.c + k.e, 35, k.e, 25));
            EXPECT_EQ (f.submitButton.getBounds(), juce::Rectangle<int> (k.c, 150, k.b, 25));

            if (signUp)
            {
                EXPECT_EQ (f.emailLabel.getBounds(), juce::Rectangle<int> (k.c, 70, k.e - 5, 25));
                // The columns leave a gap of 10 in the middle. At width 400 the left one runs from
                // 40 to 195 and the right one from 205 to 360, where the full row ends.
                EXPECT_EQ (f.confirmLabel.getBounds(), juce::Rectangle<int> (k.c + k.e + 5, 105, k.e - 5, 25));
                EXPECT_EQ (f.userLabel.getText(), "username");
            }
            else
            {
                EXPECT_FALSE (f.emailLabel.isVisible());
                EXPECT_EQ (f.userLabel.getBounds(), juce::Rectangle<int> (k.c, 70, k.b, 25));
                EXPECT_EQ (f.userLabel.getText(), "username or email");
            }
        }
    }

    // The chooser: three buttons in a row, the one for Quillhub never enabled; Google off without a client id.
    panel->setSize (400, 200);
    auto& chooser = panel->getChooser();
    // Margins of 20 and two gaps of 10 leave 340 of the 400 pixels; a third is 113 rounded down,
    // so the buttons start at 20, 143 and 266.
    EXPECT_EQ (chooser.ownAccountButton.getBounds(), juce::Rectangle<int> (20, 42, 113, 40));
    EXPECT_EQ (chooser.googleButton.getBounds(), juce::Rectangle<int> (143, 42, 113, 40));
    EXPECT_EQ (chooser.quillhubButton.getBounds(), juce::Rectangle<int> (266, 42, 113, 40));
    EXPECT_FALSE (chooser.quillhubButton.isEnabled());
}
TEST_F (SignInForm, ReturnGoesFromTheNameToThePasswordAndThenSignsInWithThePanelStayingInItsOverlay)
{
    if (! ui::displayAvailable())
        GTEST_SKIP() << "needs a display";

    // The account page as the editor shows it: a floating panel on its overlay, which pops out onto
    // the desktop as soon as nothing holds the keyboard.
    auto* login = new LoginLayout();
    login->setSize (400, 200);
    login->showView (1);
    auto* window = new SettingsWindow ("Account", login, 1.25f);
    juce::Component::SafePointer<Screen> screen (new Screen (window, {}));
    // Safe pointers turn null when their component is deleted, so the checks below can tell a
    // closed window from a live one. This panel hides the fixture's member of the same name.
    juce::Component::SafePointer<SettingsWindow> panel (window);
    auto& f = login->getForm();
    ASSERT_FALSE (f.isSignUp());

    const auto pressReturn = [&]
    {
        ASSERT_NE (screen, nullptr);
        ASSERT_NE (screen->getPeer(), nullptr);
        // The key enters at the native window, so it takes the usual route to whatever holds the
        // keyboard focus.
        screen->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    };
    const auto stillInItsOverlay = [&]
    {
        return screen != nullptr && panel != nullptr && panel->getParentComponent() == screen.getComponent() && ! panel->isOnDesktop();
    };

    f.userLabel.showEditor();
    ASSERT_NE (f.userLabel.getCurrentTextEditor(), nullptr);
    // The text is set without a notification, so only the Return that follows can commit it to the
    // label.
    f.userLabel.getCurrentTextEditor()->setText ("someone", false);
    pressReturn();

    EXPECT_EQ (f.userLabel.getText(), "someone") << "the name is kept";
    EXPECT_EQ (f.userLabel.getCurrentTextEditor(), nullptr);
    auto* passwordEditor = f.passwordLabel.getCurrentTextEditor();
    ASSERT_NE (passwordEditor, nullptr) << "Return went on to the password";
    EXPECT_TRUE (passwordEditor->hasKeyboardFocus (false));

    pumpMessages (500); // a fixed spell over several of the panel's checks, as the point is that it stays
    EXPECT_TRUE (stillInItsOverlay()) << "the panel popped out";

    const int before = standin.log().size();
    passwordEditor->setText ("secret", false);
    pressReturn();
    EXPECT_TRUE (pumpUntil ([&] { return standin.logOf ("customer/login/", before).size() == 1; }, eventCeilingMs))
        << "Return in the password signs in";
    EXPECT_NE (juce::Component::getCurrentlyFocusedComponent(), nullptr);
    EXPECT_TRUE (pumpUntil ([&] { return ! login->isBusy(); }, eventCeilingMs));
    pumpMessages (300);
    EXPECT_TRUE (stillInItsOverlay()) << "the panel popped out";

    SettingsWindow::closeAllSettingsWindows();
    // Lets the deletion finish before the fixture tears down the shared state; the result is
    // ignored because this is cleanup.
    pumpUntil ([&] { return screen == nullptr; }, eventCeilingMs);
}

} // namespace sign_in_form_test
