// The pages of the account window: the sign-in panel in its states, the window on each tab signed out
// and signed in, and the news page's cards.

#include "GalleryPages.h"
#include "StatesPage.h"

#include "account/AccountUI.h"
#include "account/LoginLayout.h"
#include "account/NewsList.h"
#include "account/UserProfileLayout.h"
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
    explicit SteadyAccountNotice (const juce::String& text) : DisplayWindow (text, true) { stopTimer(); }

protected:
    float shownTick() const noexcept override { return 0.0f; }
};

/** Sets an environment variable while it lives (the panels read their configuration when made). */
struct ScopedVariable
{
    ScopedVariable (const char* variableName, const char* value) : name (variableName)
    {
        if (const auto* old = std::getenv (name))
            previous = old;

        setenv (name, value, 1);
    }

    ~ScopedVariable()
    {
        if (previous.isNotEmpty())
            setenv (name, previous.toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    const char* name;
    juce::String previous;
};

std::unique_ptr<LoginLayout> signInPanel (int view, bool signUp)
{
    auto panel = std::make_unique<LoginLayout>();
    panel->setSize (400, 200);
    panel->showView (view);

    auto& form = panel->getForm();
    form.signUpTab.setToggleState (signUp, juce::dontSendNotification);
    form.loginTab.setToggleState (! signUp, juce::dontSendNotification);
    form.resized();
    return panel;
}

std::unique_ptr<juce::Component> signInPage (int theme)
{
    auto page = std::make_unique<StatesPage> ("Sign-in panel", theme, 1300, 1180);

    {
        const ScopedVariable id ("HOLLOWTAP_GOOGLE_CLIENT_ID", "gallery-client");
        page->show (signInPanel (0, false), { 16, 80, 400, 200 }, "chooser, Google set up");
    }
    page->show (signInPanel (0, false), { 450, 80, 400, 200 }, "chooser, Google not set up");

    // Shown first: a panel that becomes visible puts its placeholders back.
    auto* login = page->show (signInPanel (1, false), { 884, 80, 400, 200 }, "login, password as stars");
    login->getForm().userLabel.setText ("tester", juce::dontSendNotification);
    login->getForm().passwordLabel.setText ("Pw-7f3k!", juce::dontSendNotification);

    page->show (signInPanel (1, true), { 16, 340, 400, 200 }, "sign-up, placeholders");

    auto* signUp = page->show (signInPanel (1, true), { 450, 340, 400, 200 }, "sign-up, long e-mail, stars");
    auto& form = signUp->getForm();
    form.emailLabel.setText ("a.very.long.address.for.someone@subdomain.example-company.org", juce::dontSendNotification);
    form.userLabel.setText ("Someone With A Long Name", juce::dontSendNotification);
    form.passwordLabel.setText ("Pw-7f3k!", juce::dontSendNotification);
    form.confirmLabel.setText ("Pw-7f3k!", juce::dontSendNotification);

    auto narrow = signInPanel (1, false);
    narrow->setSize (300, 200);
    page->show (std::move (narrow), { 884, 340, 300, 200 }, "login at 300 wide");

    auto busy = signInPanel (1, false);
    busy->getForm().busyText = "Logging in...";
    page->show (std::move (busy), { 16, 600, 400, 200 }, "logging in");

    auto registering = signInPanel (1, true);
    registering->getForm().busyText = "Registering...";
    page->show (std::move (registering), { 450, 600, 400, 200 }, "registering");

    int y = 870;
    for (const auto* text : { LoginLayout::failedNotice, LoginLayout::mismatchNotice, API_Adaptor::offlineNotice })
    {
        auto notice = std::make_unique<SteadyAccountNotice> (text);
        const auto size = DisplayWindow::sizeForText (notice->getText());
        page->show (std::move (notice), { 16, y, size.x, size.y }, "notice");
        y += size.y + 40;
    }

    return page;
}

std::unique_ptr<juce::Component> accountPage (int theme)
{
    auto page = std::make_unique<StatesPage> ("Account window", theme, 1340, 1420);
    juce::SharedResourcePointer<MySharedData> shared;
    const char* tabs[] = { "MY ACCOUNT", "NEWS", "GET UPDATES" };

    for (const bool signedIn : { false, true })
    {
        if (signedIn)
        {
            shared->getUserData().setProperty ("id", 1, nullptr)
                                 .setProperty ("email", "test@example.org", nullptr)
                                 .setProperty ("name", "Test User", nullptr);
        }

        for (int tab = 0; tab < 3; ++tab)
        {
            auto window = std::make_unique<AccountUI> (nullptr);
            window->getSelector().select (tab);
            window->refreshUI();
            page->show (std::move (window), { signedIn ? 680 : 16, 80 + tab * 450, 640, 422 },
                        juce::String (tabs[tab]) + (signedIn ? ", signed in" : ", signed out (offline)"));
        }
    }

    shared->logout();
    return page;
}

juce::ValueTree newsEntry (const juce::String& headline, const juce::String& body, const juce::String& image,
                           const juce::String& action, const juce::String& actionUrl)
{
    juce::ValueTree entry ("object");
    entry.setProperty ("headline", headline, nullptr).setProperty ("body", body, nullptr);

    if (image.isNotEmpty())     entry.setProperty ("news_image", image, nullptr);
    if (action.isNotEmpty())    entry.setProperty ("action", action, nullptr);
    if (actionUrl.isNotEmpty()) entry.setProperty ("action_url", actionUrl, nullptr);

    return entry;
}

/** Puts a picture where a download of address would land, so that the card shows it at once. */
juce::String cachedPicture (const juce::String& address, juce::Colour colour)
{
    const auto file = getLocalFileForDownload (juce::URL (address));

    if (file != juce::File() && ! file.existsAsFile())
    {
        juce::Image image (juce::Image::RGB, 256, 256, true);
        {
            juce::Graphics g (image);
            g.setGradientFill (juce::ColourGradient (colour, 0.0f, 0.0f, colour.darker (0.8f), 256.0f, 256.0f, false));
            g.fillAll();
            g.setColour (juce::Colours::white.withAlpha (0.6f));
            g.fillEllipse (64.0f, 64.0f, 128.0f, 128.0f);
        }

        file.getParentDirectory().createDirectory();
        juce::FileOutputStream out (file);
        if (out.openedOk())
            juce::PNGImageFormat().writeImageToStream (image, out);
    }

    return address;
}

std::unique_ptr<juce::Component> newsPage (int theme)
{
    auto page = std::make_unique<StatesPage> ("News page", theme, 1250, 900);

    juce::ValueTree reply ("response");
    reply.appendChild (newsEntry ("Stone Chapels is out", "Eight sacred spaces, from crypt to bell tower.",
                                  cachedPicture ("https://example.org/gallery/news/1.png", juce::Colour (0xff7a5c3e)),
                                  "view", "https://example.org/packs/stone-chapels"), nullptr);
    reply.appendChild (newsEntry ("Free extras", "Two more rooms, installed with one click.", {},
                                  "Install", "https://example.org/extras.zip"), nullptr);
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
    const auto height = news->getHeight();
    page->show (std::move (news), { 16, 80, 380, height }, "four cards (picture, none, no action, long texts)");

    {
        // "online" at an address nobody answers: the page's own states, not the offline one.
        const ScopedVariable service ("HOLLOWTAP_SERVICE_URL", "http://127.0.0.1:9/");
        auto loading = std::make_unique<NewsList>();
        page->show (std::move (loading), { 430, 80, 380, 200 }, "waiting for the reply");

        auto empty = std::make_unique<NewsList>();
        empty->showNews (juce::ValueTree ("response"));
        page->show (std::move (empty), { 430, 320, 380, 200 }, "a reply without news");
    }

    page->show (std::make_unique<NewsList>(), { 430, 560, 380, 200 }, "offline");

    NewsList::NewsItem* single = nullptr;
    auto card = std::make_unique<NewsList::NewsItem> (newsEntry ("One card alone", "At 366 x 150, as the window lays it out.",
                                                                 cachedPicture ("https://example.org/gallery/news/1.png", juce::Colour (0xff7a5c3e)),
                                                                 "view", "https://example.org/x"));
    single = card.get();
    page->show (std::move (card), { 850, 80, 366, 150 }, "a card");
    single->resized();
    return page;
}
} // namespace

juce::StringArray accountPageNames()
{
    return { "sign-in", "account", "news" };
}

std::unique_ptr<juce::Component> makeAccountPage (const juce::String& name, int theme)
{
    if (name == "sign-in") return signInPage (theme);
    if (name == "account") return accountPage (theme);
    if (name == "news") return newsPage (theme);
    return nullptr;
}
} // namespace gallery
