#pragma once

#include "core/MySharedData.h"
#include "services/API_Adaptor.h"
#include "services/libraryManager.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ImageBox.h"

#include <memory>

/** The "NEWS" page: asks the web service for the maker's news once, when it is made, and shows
    one card per entry, one under the other (at most maxCards). Until the reply comes, without a
    service and for a reply without entries the page stays empty.

    Threads: message thread only (the client's change messages arrive there). */
class NewsList : public ColorShiftingComponent,
                 private juce::ChangeListener
{
public:
    /** One news entry: picture, headline, body and, when the entry has one, an action button that
        downloads a content package (an address ending in ".zip"; the library's notice tells how it
        went) or opens the address in the browser. Only "http" and "https" addresses with a host are
        used, for the button and the picture alike: another picture address leaves the box empty. */
    class NewsItem : public ColorShiftingComponent,
                     private juce::Button::Listener
    {
    public:
        explicit NewsItem (juce::ValueTree entry);
        ~NewsItem() override;

        void paint (juce::Graphics&) override;
        void resized() override;

        /** Whether the picture box was given an address (a usable "news_image"). */
        bool hasPicture() const noexcept { return pictureAsked; }
        ImageBox* getPicture() noexcept { return &picture; }
        juce::TextButton& getActionButton() noexcept { return actionButton; }

        /** The entry as the card shows it: its texts cut to what the card holds. */
        const juce::ValueTree& getShownEntry() const noexcept { return news; }

        juce::Rectangle<int> headlineArea() const;
        juce::Rectangle<int> bodyArea() const;

        /** Whether an address may be downloaded or opened: "http" or "https" with a host. */
        static bool isUsableAddress (const juce::String& address);

    private:
        void buttonClicked (juce::Button*) override;

        juce::ValueTree news;
        ImageBox picture;
        bool pictureAsked = false;
        juce::TextButton actionButton;
        juce::SharedResourcePointer<MySharedData> sharedData;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsItem)
    };

    NewsList();
    ~NewsList() override;

    /** Replaces the cards with one per child of reply (the first maxCards). */
    void showNews (juce::ValueTree reply);

    int getNumCards() const noexcept { return newsItems.size(); }
    NewsItem* getCard (int index) const noexcept { return newsItems[index]; }
    API_Adaptor& getClient() noexcept { return *client; }

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int maxCards = 20;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    std::unique_ptr<API_Adaptor> client;
    juce::OwnedArray<NewsItem> newsItems;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsList)
};
