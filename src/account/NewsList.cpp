/*
 * Fills the news page from a single request. The page registers with its client and then asks, and
 * the client's change message leads to the reply being taken out and handed to showNews, which
 * replaces all cards. Each card works on its own copy of an entry and checks web addresses before
 * using them. Layout runs from width to height: the card height follows from the page width, and
 * the page grows until the last card fits.
 */
#include "account/NewsList.h"

#include "core/BrowserLauncher.h"
#include "core/ServiceTexts.h"
#include "panels/WebPictureFetcher.h"
#include "services/NameHelpers.h"
#include "services/libraryManager.h"

// The entry is copied because its texts are cut below; the reply's own tree keeps the full texts.
NewsList::NewsItem::NewsItem (juce::ValueTree entry) : news (entry.createCopy())
{
    // Texts from the service, cut to what a card shows before anything lays them out.
    for (const auto& [key, most] : { std::pair { "headline", ServiceTexts::newsHeadlineCharacters },
                                     { "action", ServiceTexts::newsHeadlineCharacters },
                                     { "body", ServiceTexts::newsTextCharacters } })
        if (news.hasProperty (key))
            news.setProperty (key, ServiceTexts::cut (news[key].toString(), most), nullptr);

    addAndMakeVisible (picture);

    if (const auto address = news["news_image"].toString(); isUsableAddress (address))
    {
        // Without a fetcher the box takes every web address for a picture that is not there.
        picture.setPictureFetcher (std::make_unique<WebPictureFetcher>());
        picture.setImageURL (address);
        // Tells only that an address was handed over, not that a picture arrived.
        pictureAsked = true;
    }

    const auto action = news["action"].toString();
    actionButton.setButtonText (action);
    actionButton.addListener (this);
    addChildComponent (actionButton);
    actionButton.setVisible (action.isNotEmpty());
}

NewsList::NewsItem::~NewsItem()
{
    actionButton.removeListener (this);
}

// The scheme must be http or https, "://" must follow it directly and a host must be present. An
// ftp or file address is refused, and so is an empty one.
bool NewsList::NewsItem::isUsableAddress (const juce::String& address)
{
    const juce::URL url (address);
    const auto scheme = url.getScheme();
    return (scheme == "http" || scheme == "https") && address.startsWithIgnoreCase (scheme + "://")
        && url.getDomain().isNotEmpty();
}

juce::Rectangle<int> NewsList::NewsItem::headlineArea() const
{
    // The left h by h square belongs to the picture. A card 400 wide and 90 high gives x 98, width
    // 286 and height 26, which leaves 16 pixels free on the right.
    const int h = getHeight();
    return { h + 8, 4, juce::jmax (0, getWidth() - h - 24), juce::jmax (0, h / 3 - 4) };
}

juce::Rectangle<int> NewsList::NewsItem::bodyArea() const
{
    const int h = getHeight();
    const auto headline = headlineArea();
    // At height 90 the body runs from 34 to 86, just below the headline's third.
    return { headline.getX(), h / 3 + 4, headline.getWidth(), juce::jmax (0, 2 * h / 3 - 8) };
}

void NewsList::NewsItem::resized()
{
    const int w = getWidth(), h = getHeight();

    picture.setBounds (8, 8, juce::jmax (0, h - 16), juce::jmax (0, h - 16));

    actionButton.setBounds (w - 110, h - 30, 100, 25);
}

void NewsList::NewsItem::paint (juce::Graphics& g)
{
    refreshColors();
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto base = findColour (StyleSheet::panelColorId);

    g.setColour (base);
    g.fillRoundedRectangle (1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f), 4.0f);

    // The two outlines use the same pair of colours in opposite order, so one is light where the
    // other is dark. The hue turn grows with the width: 300 pixels give 0.02 of the circle.
    const auto c1 = base.withMultipliedBrightness (1.35f);
    const auto c2 = base.withMultipliedBrightness (0.75f).withRotatedHue (w / 15000.0f);
    g.setGradientFill (juce::ColourGradient (c1, 0.2f * w, 0.2f * h, c2, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (1.5f, 1.5f, juce::jmax (0.0f, w - 3.0f), juce::jmax (0.0f, h - 3.0f), 4.0f, 1.5f);
    g.setGradientFill (juce::ColourGradient (c2, 0.2f * w, 0.2f * h, c1, 0.9f * w, 0.9f * h, true));
    g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (0.0f, w - 1.5f), juce::jmax (0.0f, h - 1.5f), 4.0f, 1.5f);

    g.setColour (findColour (StyleSheet::textColorId));
    g.setFont (themeFont (15.0f));
    g.drawText (news["headline"].toString(), headlineArea(), juce::Justification::centredLeft, true);

    // The button's row is kept free of text.
    auto body = bodyArea();
    // At height 90 the button starts at 60, so the body's bottom moves from 86 to 58.
    if (actionButton.isVisible())
        body.setBottom (juce::jmin (body.getBottom(), actionButton.getY() - 2));

    g.setFont (themeFont (12.5f));
    g.drawFittedText (news["body"].toString(), body, juce::Justification::topLeft, 5);
}

void NewsList::NewsItem::buttonClicked (juce::Button*)
{
    const auto address = news["action_url"].toString();

    // Judged at the click, since the constructor checks only the picture's address.
    if (! isUsableAddress (address))
        return;

    // The comparison is case-sensitive and looks at the very end, so an address with a query after
    // ".zip" goes to the browser.
    if (address.endsWith (".zip"))
        sharedData->getLibrary().downloadFile (juce::URL (address));
    else
        BrowserLauncher::open (juce::URL (address));
}

//==============================================================================
NewsList::NewsList() : client (std::make_unique<API_Adaptor>())
{
    // Registered before the request goes out, so that its reply cannot be missed.
    client->addChangeListener (this);
    client->getNews();
}

NewsList::~NewsList()
{
    client->removeChangeListener (this);
    removeAllChildren();
    newsItems.clear();
    client.reset();
}

void NewsList::changeListenerCallback (juce::ChangeBroadcaster*)
{
    for (const auto& response : client->getResponsesForReading())
    {
        if (client->isReplyTo (response, API_Adaptor::newsPath))
        {
            client->removeResponse (response);
            showNews (response.tree);
            return;
        }
    }
}

void NewsList::showNews (juce::ValueTree reply)
{
    // The cards leave the component tree before the array deletes them. A reply without children
    // just empties the page.
    removeAllChildren();
    newsItems.clear();

    for (int i = 0; i < reply.getNumChildren() && newsItems.size() < maxCards; ++i)
        addAndMakeVisible (newsItems.add (new NewsItem (reply.getChild (i))));

    // Adding cards does not change the page's size, so the layout has to be called by hand.
    resized();
    repaint();
}

void NewsList::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::backgroundColorId));
}

void NewsList::resized()
{
    if (newsItems.isEmpty())
        return;

    const int w = getWidth();
    // A width of 500 gives a pitch of 200: cards start at 2, 202 and 402, each 198 high.
    const float pitch = (float) w / 2.5f;

    for (int i = 0; i < newsItems.size(); ++i)
        newsItems[i]->setBounds (2, (int) ((float) i * pitch + 2.0f), w - 14, (int) (pitch - 2.0f));

    const int needed = newsItems.getLast()->getBottom() + 4;

    // setSize calls resized again, but the width is unchanged, so the same height comes out and
    // the second pass stops here.
    if (needed > getHeight())
        setSize (w, needed);
}
