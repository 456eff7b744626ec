// The pages of the account window: the sign-in panel in its states, the window on each tab signed out
// and signed in, and the news page's cards.

#include "GalleryPages.h"
#include "StatesPage.h"

#include "account/AccountUI.h"
#include "account/LoginLayout.h"
#include "account/NewsList.h"
#include "account/UpdatePanel.h"
#include "account/UserBox.h"
#include "account/UserLayoutStrip.h"
#include "account/UserProfileLayout.h"
#include "core/FolderLayout.h"
#include "core/MySharedData.h"
#include "services/NameHelpers.h"
#include "ui/DisplayWindow.h"
#include "ui/Style.h"

#include <cstdlib>

namespace gallery
{
namespace
{
/** A notice shown fully at once and held there: its timer is stopped, so it never fades or reaches
    the desktop of its own accord. */
class SteadyAccountNotice : public DisplayWindow
{
public:
    // Stopping the timer in the body comes after the base constructor has run, so a timer started
    // there is caught as well.
    explicit SteadyAccountNotice (const juce::String& text) : DisplayWindow (text, true) { stopTimer(); }

protected:
    // The same value at each call keeps the drawing independent of when the page is painted.
    float shownTick() const noexcept override { return 0.0f; }
};

/** Sets an environment variable while it lives (the panels read their configuration when made). */
struct ScopedVariable
{
    // Objects of this type belong in a block of their own: the variable holds until the block
    // ends, and whatever should read it has to be constructed inside.
    ScopedVariable (const char* variableName, const char* value) : name (variableName)
    {
        // Copied into a String before setenv runs, since the pointer from getenv may no longer be
        // valid once the variable changes.
        if (const auto* old = std::getenv (name))
            previous = old;

        // The 1 lets the new value replace one that is already there.
        setenv (name, value, 1);
    }

    ~ScopedVariable()
    {
        // previous stays empty when there was no variable to save, so empty here means the
        // variable is removed again.
        if (previous.isNotEmpty())
            setenv (name, previous.toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    // Only the pointer is kept, so the name has to outlive this object; the callers pass string
    // literals.
    const char* name;
    juce::String previous;
};

// Makes a 400 x 200 panel on the given view, where 0 is the chooser and 1 the form. signUp picks
// which of the form's two tabs is on; the chooser pages pass false.
std::unique_ptr<LoginLayout> signInPanel (int view, bool signUp)
{
    auto panel = std::make_unique<LoginLayout>();
    panel->setSize (400, 200);
    panel->showView (view);

    auto& form = panel->getForm();
    // Both tabs are set, one the opposite of the other, and without notifications, so no click
    // handler runs.
    form.signUpTab.setToggleState (signUp, juce::dontSendNotification);
    form.loginTab.setToggleState (! signUp, juce::dontSendNotification);
    // As the tabs changed silently, the form is laid out by hand to match the tab that is now on.
    form.resized();
    return panel;
}

// Lays out the panel's states on a grid of three columns, with the notices stacked below. Panels
// that need text typed in are filled after show has returned them; size and busy text are set
// before.
std::unique_ptr<juce::Component> signInPage (int theme)
{
    auto page = std::make_unique<StatesPage> ("Sign-in panel", theme, 1300, 1180);

    {
        // The panel reads the client id when it is made, so it is built inside this block. The
        // next one is built after the block and finds the variable as it was before.
        const ScopedVariable id ("HOLLOWTAP_GOOGLE_CLIENT_ID", "gallery-client");
        page->show (signInPanel (0, false), { 16, 80, 400, 200 }, "chooser, Google set up");
    }
    page->show (signInPanel (0, false), { 450, 80, 400, 200 }, "chooser, Google not set up");

    // Shown first: a panel that becomes visible puts its placeholders back.
    auto* login = page->show (signInPanel (1, false), { 884, 80, 400, 200 }, "login, password as stars");
    login->getForm().userLabel.setText ("tester", juce::dontSendNotification);
    login->getForm().passwordLabel.setText ("Pw-7f3k!", juce::dontSendNotification);

    page->show (signInPanel (1, true), { 16, 340, 400, 200 }, "sign-up, placeholders");

    // The page takes over the panel, and show returns a plain pointer to it through which the
    // fields can still be filled.
    auto* signUp = page->show (signInPanel (1, true), { 450, 340, 400, 200 }, "sign-up, long e-mail, stars");
    auto& form = signUp->getForm();
    form.emailLabel.setText ("a.very.long.address.for.someone@subdomain.example-company.org", juce::dontSendNotification);
    form.userLabel.setText ("Someone With A Long Name", juce::dontSendNotification);
    form.passwordLabel.setText ("Pw-7f3k!", juce::dontSendNotification);
    form.confirmLabel.setText ("Pw-7f3k!", juce::dontSendNotification);

    auto narrow = signInPanel (1, false);
    // Resized before it is shown, to the same 300 x 200 as the place it gets on the page.
    narrow->setSize (300, 200);
    page->show (std::move (narrow), { 884, 340, 300, 200 }, "login at 300 wide");

    auto busy = signInPanel (1, false);
    busy->getForm().busyText = "Logging in...";
    page->show (std::move (busy), { 16, 600, 400, 200 }, "logging in");

    auto registering = signInPanel (1, true);
    registering->getForm().busyText = "Registering...";
    page->show (std::move (registering), { 450, 600, 400, 200 }, "registering");

    // Each notice is as high as its text needs, so y moves on by that height plus 40 for the gap
    // and caption: one 60 high at 870 puts the next at 970.
    int y = 870;
    for (const auto* text : { LoginLayout::failedNotice, LoginLayout::mismatchNotice, API_Adaptor::offlineNotice })
    {
        auto notice = std::make_unique<SteadyAccountNotice> (text);
        // Measured before the move below, which leaves notice empty.
        const auto size = DisplayWindow::sizeForText (notice->getText());
        page->show (std::move (notice), { 16, y, size.x, size.y }, "notice");
        y += size.y + 40;
    }

    return page;
}

/** A component drawn once, as it looks now: the account screens follow the shared user data, and
    one page shows them signed in and signed out side by side. */
std::unique_ptr<juce::Component> frozen (juce::Component& live, int w, int h)
{
    // The size comes first, as the snapshot covers the local bounds. At scale 1 the image is w x h
    // pixels, so it fills a place of that size without scaling. The picture keeps no link to live,
    // which may be destroyed right after.
    live.setSize (w, h);
    auto picture = std::make_unique<juce::ImageComponent>();
    picture->setImage (live.createComponentSnapshot (live.getLocalBounds(), true, 1.0f));
    picture->setImagePlacement (juce::RectanglePlacement::stretchToFit);
    return picture;
}

// Shows the three tabs twice, signed out on the left and signed in on the right. The left column
// expects the shared data to hold no user when the page is made.
std::unique_ptr<juce::Component> accountPage (int theme)
{
    auto page = std::make_unique<StatesPage> ("Account window", theme, 1340, 1420);
    juce::SharedResourcePointer<MySharedData> shared;
    const char* tabs[] = { "MY ACCOUNT", "NEWS", "GET UPDATES" };

    // The order matters: signing in changes the shared data, so the signed-out windows have to be
    // drawn first.
    for (const bool signedIn : { false, true })
    {
        if (signedIn)
        {
            // setProperty returns the tree, which allows the chain; the nullptr means that no undo
            // manager records the change.
            shared->getUserData().setProperty ("id", 1, nullptr)
                                 .setProperty ("email", "test@example.org", nullptr)
                                 .setProperty ("name", "Test User", nullptr);
        }

        // Drawn as they look now: the windows follow the user data, which the page changes.
        for (int tab = 0; tab < 3; ++tab)
        {
            // A new window for each tab, made after the user data was set and gone before it
            // changes again.
            AccountUI window (nullptr);
            window.getSelector().select (tab);
            window.refreshUI();
            // The right column starts at 16 + 640 + 24 = 680. The rows start at 80, 530 and 980,
            // so the last ends at 1402, inside the page's 1420.
            page->show (frozen (window, 640, 422), { signedIn ? 680 : 16, 80 + tab * 450, 640, 422 },
                        juce::String (tabs[tab]) + (signedIn ? ", signed in" : ", signed out (offline)"));
        }
    }

    // The data is shared with the other pages, so the test user must not stay signed in.
    shared->logout();
    return page;
}

// Builds one news entry in the form showNews is given. Headline and body are set even when empty;
// the other three are optional.
juce::ValueTree newsEntry (const juce::String& headline, const juce::String& body, const juce::String& image,
                           const juce::String& action, const juce::String& actionUrl)
{
    juce::ValueTree entry ("object");
    entry.setProperty ("headline", headline, nullptr).setProperty ("body", body, nullptr);

    // Empty arguments leave the property out altogether, so the card meets a missing field and not
    // an empty one.
    if (image.isNotEmpty())     entry.setProperty ("news_image", image, nullptr);
    if (action.isNotEmpty())    entry.setProperty ("action", action, nullptr);
    if (actionUrl.isNotEmpty()) entry.setProperty ("action_url", actionUrl, nullptr);

    return entry;
}

/** Puts a picture where a download of address would land, so that the card shows it at once. */
juce::String cachedPicture (const juce::String& address, juce::Colour colour)
{
    // The same lookup that names a download's local file, so the card finds this picture under its
    // address.
    const auto file = getLocalFileForDownload (juce::URL (address));

    // An existing file is kept, whatever colour is asked for. An address without a local file is
    // passed over, and the card then has no prepared picture.
    if (file != juce::File() && ! file.existsAsFile())
    {
        juce::Image image (juce::Image::RGB, 256, 256, true);
        {
            // The inner block ends the drawing context before the image is encoded.
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (colour, 0.0f, 0.0f, colour.darker (0.8f), 256.0f, 256.0f, false));
            g.fillAll();
            g.setColour (juce::Colours::white.withAlpha (0.6f));
            g.fillEllipse (64.0f, 64.0f, 128.0f, 128.0f);
        }

        // The stream does not create missing folders, so the parent is made first. If the file
        // still cannot be opened, no picture is written and the page is built all the same.
        file.getParentDirectory().createDirectory();
        juce::FileOutputStream out (file);
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, out);
    }

    // Returned unchanged, so that the call can stand in place of the address among the arguments
    // of newsEntry.
    return address;
}

// Shows a filled list, the list's waiting, empty and offline states, and a single card. Which
// state a list takes depends on the service variable at the time it is made.
std::unique_ptr<juce::Component> newsPage (int theme)
{
    auto page = std::make_unique<StatesPage> ("News page", theme, 1250, 900);

    juce::ValueTree reply ("response");
    reply.appendChild (newsEntry ("Stone Chapels is out", "Eight sacred spaces, from crypt to bell tower.",
                                  cachedPicture ("https://example.org/gallery/news/1.png", juce::Colour (0xff7a5c3e)),
                                  "view", "https://example.org/packs/stone-chapels"), nullptr);
    reply.appendChild (newsEntry ("Free extras", "Two more rooms, installed with one click.", {},
                                  "Install", "https://example.org/extras.zip"), nullptr);
    // No action and no address, so this card has nothing to offer but its text and picture.
    reply.appendChild (newsEntry ("Field Kit", "Rain, creeks and crickets for your convolver.",
                                  cachedPicture ("https://example.org/gallery/news/3.png", juce::Colour (0xff3e6a7a)), {}, {}), nullptr);
    reply.appendChild (newsEntry ("A headline that goes on and on well past the width of its card",
                                  "A body text long enough to need every one of its five lines: rooms recorded in "
                                  "winter and summer, near and far, with the doors open and shut, and the notes "
                                  "on each of them that tell where the microphones stood and why.",
                                  {}, "Read", "https://example.org/news/long"), nullptr);

    auto news = std::make_unique<NewsList>();
    news->setSize (380, 372);
    news->showNews (reply);
    // Read after showNews, as the list's height follows its cards, and before the move, after
    // which news is null.
    const auto height = news->getHeight();
    page->show (std::move (news), { 16, 80, 380, height }, "four cards (picture, none, no action, long texts)");

    {
        // "online" at an address nobody answers: the page's own states, not the offline one.
        const ScopedVariable service ("HOLLOWTAP_SERVICE_URL", "http://127.0.0.1:9/");
        // It is never given a reply, so it stays in its waiting state.
        auto loading = std::make_unique<NewsList>();
        page->show (std::move (loading), { 430, 80, 380, 200 }, "waiting for the reply");

        auto empty = std::make_unique<NewsList>();
        // A reply without children: the answer has come but holds no entries.
        empty->showNews (juce::ValueTree ("response"));
        page->show (std::move (empty), { 430, 320, 380, 200 }, "a reply without news");
    }

    // Made after the block has put the variable back, so this list does not see the local service
    // address.
    page->show (std::make_unique<NewsList>(), { 430, 560, 380, 200 }, "offline");

    NewsList::NewsItem* single = nullptr;
    auto card = std::make_unique<NewsList::NewsItem> (newsEntry ("One card alone", "At 366 x 150, as the window lays it out.",
                                                                 cachedPicture ("https://example.org/gallery/news/1.png", juce::Colour (0xff7a5c3e)),
                                                                 "view", "https://example.org/x"));
    // Taken before the move below empties card; the page owns the item from then on.
    single = card.get();
    page->show (std::move (card), { 850, 80, 366, 150 }, "a card");
    // Laid out once more, now that it has its 366 x 150 on the page.
    single->resized();
    return page;
}
// Draws a simple head and shoulders in proportion to side. At 80 the head is a 32-pixel circle at
// (24, 12), and the shoulders start at y 48 and run to 96, so the lower edge cuts them off.
juce::Image userPicture (juce::Colour colour, int side)
{
    juce::Image image (juce::Image::RGB, side, side, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (colour.brighter (0.3f), 0.0f, 0.0f, colour.darker (0.6f), (float) side, (float) side, false));
    g.fillAll();
    g.setColour (juce::Colours::white.withAlpha (0.75f));
    g.fillEllipse ((float) side * 0.3f, (float) side * 0.15f, (float) side * 0.4f, (float) side * 0.4f);
    g.fillEllipse ((float) side * 0.15f, (float) side * 0.6f, (float) side * 0.7f, (float) side * 0.6f);
    return image;
}

// Puts either a real JPEG or a plain text file where the profile picture is looked for, so that
// the layouts can be shown with a good picture and with one that fails to decode.
void writeProfilePicture (bool valid)
{
    const auto file = UserImageBox::profileImageFile();
    file.getParentDirectory().createDirectory();
    // A FileOutputStream opened on an existing file writes at its end, so an older picture has to
    // go first.
    file.deleteFile();

    if (! valid)
    {
        file.replaceWithText ("not a picture");
        return;
    }

    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::JPEGImageFormat().writeImageToStream (userPicture (juce::Colour (0xff3e7a5c), 80), out);
}

// Fills in the user by hand, without any request to a service. Fields not named here, such as
// headline and url, keep what they had, so callers set or remove those themselves.
void signInAs (MySharedData& shared, const juce::String& name, double balance)
{
    shared.getUserData().setProperty ("id", 1, nullptr)
                        .setProperty ("userId", 1, nullptr)
                        .setProperty ("email", "test@example.org", nullptr)
                        .setProperty ("name", name, nullptr)
                        .setProperty ("balance", balance, nullptr);
}

// Steps through the profile's states by changing the shared user data and the picture file. Each
// layout is made after the change it should show, drawn to a picture, and destroyed before the
// next change.
std::unique_ptr<juce::Component> profilePage (int theme)
{
    auto page = std::make_unique<StatesPage> ("Profile page", theme, 1250, 960);
    juce::SharedResourcePointer<MySharedData> shared;
    shared->logout();

    {
        UserProfileLayout signedOut;
        page->show (frozen (signedOut, 380, 372), { 16, 80, 380, 372 }, "signed out (offline)");
    }

    signInAs (*shared, "Test User", 12.5);
    shared->getUserData().setProperty ("headline", "Rooms recorded in winter", nullptr)
                         .setProperty ("url", "https://example.org/test-user", nullptr);
    // Written before the layout is made, so the file is there whenever the layout looks for it.
    writeProfilePicture (true);
    {
        UserProfileLayout signedIn;
        page->show (frozen (signedIn, 380, 372), { 430, 80, 380, 372 }, "signed in, picture, headline, website");
    }

    // The removal has to come last in the chain, as removeProperty returns nothing to go on with;
    // that is also why url gets a statement of its own.
    shared->getUserData().setProperty ("name", "Someone With A Really Long Name That Goes On And On", nullptr)
                         .removeProperty ("headline", nullptr);
    shared->getUserData().removeProperty ("url", nullptr);
    UserImageBox::profileImageFile().deleteFile();
    {
        UserProfileLayout longName;
        page->show (frozen (longName, 380, 372), { 844, 80, 380, 372 }, "long name, no picture, empty fields");
    }

    shared->getUserData().setProperty ("name", "Test User", nullptr);
    // The file exists but holds text, which is a different case from the missing file above.
    writeProfilePicture (false);
    {
        UserProfileLayout refused;
        page->show (frozen (refused, 380, 372), { 16, 520, 380, 372 }, "a picture that cannot be read");
    }
    {
        // The unreadable picture is still in place here; only the width differs from the layout
        // before.
        UserProfileLayout wide;
        page->show (frozen (wide, 500, 372), { 430, 520, 500, 372 }, "500 wide");
    }

    // The file lies outside the page, so it is removed before another page or a later run can pick
    // it up.
    UserImageBox::profileImageFile().deleteFile();
    shared->logout();
    return page;
}

// Covers three components in turn: the picture box, the user card and the strip. The boxes are
// drawn signed out, the cards signed in, and the strips in both conditions, so the sign-in and
// logout calls between them must keep their places.
std::unique_ptr<juce::Component> userPage (int theme)
{
    auto page = std::make_unique<StatesPage> ("User picture, card and strip", theme, 1300, 1010);
    juce::SharedResourcePointer<MySharedData> shared;
    shared->logout();

    // Pictures.
    {
        // -1 is the id for no user.
        UserImageBox nobody (-1);
        page->show (frozen (nobody, 100, 100), { 16, 80, 100, 100 }, "nobody");
    }
    {
        UserImageBox user (7);
        // The picture is handed over directly, so this state does not wait for a download.
        user.showImage (userPicture (juce::Colour (0xff7a5c3e), 80));
        page->show (frozen (user, 100, 100), { 150, 80, 100, 100 }, "a user");
    }
    {
        UserImageBox producer (-1);
        // The box has no user of its own; the producer's id is set before the picture is given.
        producer.set_QF_ProducerToDisplay (901);
        producer.showImage (userPicture (juce::Colour (0xff3e6a7a), 48));
        page->show (frozen (producer, 100, 100), { 284, 80, 100, 100 }, "a producer");
    }
    {
        // A user id without a picture, which leaves the box as it looks before one arrives.
        UserImageBox waiting (7);
        page->show (frozen (waiting, 100, 100), { 418, 80, 100, 100 }, "a user, not fetched yet");
    }
    {
        UserImageBox thin (-1);
        page->show (frozen (thin, 6, 100), { 552, 80, 6, 100 }, "6 wide: no frame");
    }

    signInAs (*shared, "Test User", 12.9);

    // Cards.
    const auto own = [] { return juce::ValueTree ("user").setProperty ("userId", 1, nullptr).setProperty ("id", 1, nullptr)
                                                         .setProperty ("name", "Test User", nullptr)
                                                         .setProperty ("headline", "Rooms recorded in winter", nullptr)
                                                         .setProperty ("url", "https://example.org/test-user", nullptr); };
    // userId 2 differs from the signed-in user's 1, which makes this another's card. It has no
    // headline or url, the fields that the caption shows as "-".
    const auto other = [] { return juce::ValueTree ("user").setProperty ("userId", 2, nullptr).setProperty ("id", 2, nullptr)
                                                           .setProperty ("label_name", "Studio Nine", nullptr)
                                                           .setProperty ("name", "Ann", nullptr); };
    const auto lengthy = [] { return juce::ValueTree ("user").setProperty ("userId", 3, nullptr)
                                                             .setProperty ("name", "A Producer With A Name Far Too Long For Any Card", nullptr)
                                                             .setProperty ("headline", "A headline that keeps going well beyond the width of the card it is on", nullptr)
                                                             .setProperty ("url", "https://example.org/a/very/long/address/that/does/not/fit", nullptr); };

    // tree is a function because a ValueTree copy refers to the same node: each call builds a new
    // one, so two cards made from own share nothing.
    struct CardCase { std::function<juce::ValueTree()> tree; int w, h; const char* caption; };
    const CardCase cards[] = {
        { own, 300, 60, "own card, 60 high" },
        { other, 300, 60, "another's card, 60 high" },
        { own, 400, 120, "own card, 120 high" },
        { other, 400, 120, "another's, \"-\" fields" },
        { lengthy, 400, 120, "long texts" },
    };

    // The cards run left to right with 40 between them. The first three start at 16, 356 and 696;
    // the next x would be 1136, past 900, so the row wraps to x 16 and y 240 + 170 = 410. The last
    // two stand at 16 and 456.
    int x = 16, y = 240;
    for (const auto& c : cards)
    {
        UserInfoBox card (-1);
        card.setSize (c.w, c.h);
        card.setUser (c.tree());
        page->show (frozen (card, c.w, c.h), { x, y, c.w, c.h }, c.caption);
        x += c.w + 40;
        if (x > 900) { x = 16; y += 170; }
    }

    // Strips.
    {
        UserLayoutStrip big;
        page->show (frozen (big, 300, 200), { 16, 600, 300, 200 }, "signed in, 300 x 200");
    }
    {
        UserLayoutStrip low;
        page->show (frozen (low, 400, 60), { 350, 600, 400, 60 }, "signed in, 400 x 60");
    }
    // A negative balance for the debt case, together with a name too long for the strip.
    shared->getUserData().setProperty ("balance", -3.5, nullptr)
                         .setProperty ("name", "Someone With A Really Long Name That Goes On", nullptr);
    {
        UserLayoutStrip longName;
        page->show (frozen (longName, 400, 60), { 350, 700, 400, 60 }, "long name, a debt");
    }

    shared->logout();
    {
        UserLayoutStrip login;
        page->show (frozen (login, 300, 200), { 790, 600, 300, 200 }, "signed out: \"Login\"");
    }
    // Set after the logout: with an empty e-mail the strip offers "Sign Up" where the one before
    // it offers "Login".
    shared->getUserData().setProperty ("email", "", nullptr);
    {
        UserLayoutStrip signUp;
        page->show (frozen (signUp, 300, 120), { 790, 850, 300, 120 }, "no e-mail: \"Sign Up\"");
    }

    shared->logout();
    return page;
}

// Sets up installed products, one downloaded installer and a list of offered versions, so that the
// rows show the panel's different outcomes side by side.
std::unique_ptr<juce::Component> updatesPage (int theme)
{
    auto page = std::make_unique<StatesPage> ("Updates page", theme, 1000, 820);
    juce::SharedResourcePointer<MySharedData> shared;
    shared->logout();

    // A ValueTree is a handle, so the children added here appear in the shared user data as well.
    auto data = shared->getUserData();
    // These are the versions held here. Against the list below, Stone Rooms has 0.2 for 0.2 and is
    // up to date, while Tape Echo has 1.5 for 1.2 and is newer here.
    data.appendChild (juce::ValueTree ("StoneRooms").setProperty ("version", 0.2, nullptr), nullptr);
    data.appendChild (juce::ValueTree ("TapeEcho").setProperty ("version", 1.5, nullptr), nullptr);
    // An empty file is enough, as only its presence matters. The name is the last part of Field
    // Kit's download address with %20 read as a space, which gives that row "install" in place of
    // "download".
    updateDir().getChildFile ("Field Kit Setup.pkg").create();

    const auto row = [] (const juce::String& name, const juce::String& version, const juce::String& download)
    {
        return juce::ValueTree ("object").setProperty ("product", name, nullptr).setProperty ("version", version, nullptr)
                                         .setProperty ("download", download, nullptr);
    };

    juce::ValueTree list ("response");
    // The first row carries the running product's own name.
    list.appendChild (row (MySharedData::getCurrentProductName(), "0.21", "https://example.org/files/Hollowtap%20Setup.pkg"), nullptr);
    list.appendChild (row ("Stone Rooms", "0.2", "https://example.org/files/Stone%20Rooms%20Setup.pkg"), nullptr);
    list.appendChild (row ("Tape Echo", "1.2", "https://example.org/files/Tape%20Echo%20Setup.pkg"), nullptr);
    list.appendChild (row ("Field Kit", "1.0", "https://example.org/files/Field%20Kit%20Setup.pkg"), nullptr);
    // A version that is not a number, for a product that is neither installed nor downloaded.
    list.appendChild (row ("Night Garden", "abc", "https://example.org/files/Night%20Garden%20Setup.pkg"), nullptr);
    list.appendChild (row ("A Product With A Name Much Too Long For Its Column", "2.5", "https://example.org/files/Long.pkg"), nullptr);

    {
        const ScopedVariable service ("HOLLOWTAP_SERVICE_URL", "http://127.0.0.1:9/");
        // The panel gets a clock that stands still, so whatever it draws from the time comes out
        // the same in each run.
        UpdatePanel waiting (data, [] { return juce::Time (1000 * 1000 + 600); });
        page->show (frozen (waiting, 380, 120), { 16, 80, 380, 120 }, "waiting (also after an error)");
    }
    {
        // Made after the block, with the service variable back as it was, and with the usual
        // clock.
        UpdatePanel offline (data);
        page->show (frozen (offline, 380, 120), { 16, 240, 380, 120 }, "offline");
    }
    {
        UpdatePanel rows (data);
        rows.setSize (500, 200);
        // The width is set first and the height is read after this call, since the panel grows to
        // fit its rows. frozen then sets the same size again, so the picture cuts nothing off.
        rows.setVersions (list);
        page->show (frozen (rows, 500, rows.getHeight()), { 430, 80, 500, rows.getHeight() },
                    "update, up to date, newer here, install, download, long name");
    }
    {
        UpdatePanel narrow (data);
        narrow.setSize (380, 200);
        narrow.setVersions (list);
        page->show (frozen (narrow, 380, narrow.getHeight()), { 16, 400, 380, narrow.getHeight() }, "380 wide");
    }

    // Left behind, this file would make Field Kit look downloaded to the next panel that checks
    // the folder.
    updateDir().getChildFile ("Field Kit Setup.pkg").deleteFile();
    shared->logout();
    return page;
}
} // namespace

// The names here must match the comparisons in makeAccountPage: a name added only here yields a
// null page, and a page added only there is not listed.
juce::StringArray accountPageNames()
{
    return { "sign-in", "account", "news", "profile", "user", "updates" };
}

// Builds the page anew at each call and hands it to the caller. The comparison is case-sensitive,
// and an unknown name gives nullptr, so the caller has to check. The pages change shared user data
// and files while being built, so they are to be made one after another.
std::unique_ptr<juce::Component> makeAccountPage (const juce::String& name, int theme)
{
    if (name == "sign-in") return signInPage (theme);
    if (name == "account") return accountPage (theme);
    if (name == "news") return newsPage (theme);
    if (name == "profile") return profilePage (theme);
    if (name == "user") return userPage (theme);
    if (name == "updates") return updatesPage (theme);
    return nullptr;
}
} // namespace gallery
