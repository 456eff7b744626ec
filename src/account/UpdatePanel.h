#pragma once

#include "services/API_Adaptor.h"
#include "ui/ColorShiftingComponent.h"

#include <functional>

/** The "GET UPDATES" page: every product of the maker that the web service lists, with the version
    installed here, the newest available, and a button saying what the user can do ("Download",
    "Install", "Get Update" or "Up To Date"). A product's name and its button open the product's
    page in the browser; the page itself downloads and installs nothing. When it is built it
    deletes installers older than three days from the Updates folder.

    It asks for the list only while it shows, and after a failed or empty answer at most once every
    five seconds. Row states are worked out when a list arrives and once a second while the page
    shows, never while painting.

    Threads: message thread only. */
class UpdatePanel : public ColorShiftingComponent,
                    private juce::Button::Listener,
                    private juce::ChangeListener,
                    private juce::Timer
{
public:
    /** What the page takes the time from (the three-day rule, the retries, the waiting dots). */
    using Clock = std::function<juce::Time()>;

    explicit UpdatePanel (juce::ValueTree userData, Clock clock = {});
    ~UpdatePanel() override;

    /** Shows a version list as if the service had sent it (the first maxRows products). */
    void setVersions (juce::ValueTree list);

    /** The installer file of a download address: the decoded last segment of its path, in the
        Updates folder; the empty file when that names nothing there. */
    static juce::File getUpdateFileForURL (const juce::URL& address);

    /** Deletes the "*.pkg" and "*.exe" files below folder (links are not followed) created more than
        three days before now. */
    static void clearOldInstallers (const juce::File& folder, juce::Time now);

    bool isInstalled (const juce::String& productName) const;
    float getInstalledVersion (const juce::String& productName) const;

    /** The product's page on the maker's web site; empty when nothing of the name is usable. */
    static juce::URL productPage (const juce::String& productName);

    /** The dots on each side of the waiting text at a time in milliseconds: 1 to 4, once a second. */
    static int waitingDots (juce::int64 milliseconds) noexcept;
    juce::String waitingText() const;

    bool isWaiting() const { return versions.getNumChildren() == 0; }

    /** Whether the last request for the list failed (no answer, or one without products). */
    bool hasFailed() const noexcept { return lastAskFailed; }

    static constexpr const char* failedText = "The service does not answer now. The list comes when it does.";
    int getNumRows() const noexcept { return buttons.size(); }
    juce::TextButton* getButton (int row) const noexcept { return buttons[row]; }
    juce::HyperlinkButton* getLink (int row) const noexcept { return links[row]; }
    API_Adaptor& getClient() noexcept { return *api; }

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int defaultWidth = 500, defaultHeight = 550;
    static constexpr int maxRows = 100;
    static constexpr int retryIntervalMs = 5000;
    static constexpr int rowRefreshMs = 1000;

private:
    /** A product's name: opens its page through the program's own launcher. */
    class ProductLink : public juce::HyperlinkButton
    {
    public:
        using juce::HyperlinkButton::HyperlinkButton;

        /** Kept as text: the framework's URL assignment copies empty post data through a null pointer. */
        void setAddress (const juce::String& newAddress) { address = newAddress; }
        const juce::String& getAddress() const noexcept { return address; }

    protected:
        void clicked() override;

    private:
        juce::String address;
    };

    struct RowState
    {
        juce::String product;
        float installed = 0.0f, available = 0.0f;
    };

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override;
    void askForList();
    juce::Colour rowColour (int row) const;
    juce::Colour cellTextColour (int row) const;
    void updateRows();
    juce::Time now() const { return clock ? clock() : juce::Time::getCurrentTime(); }

    juce::ValueTree userData;
    juce::ValueTree versions;
    juce::OwnedArray<ProductLink> links;
    juce::OwnedArray<juce::TextButton> buttons;
    juce::Array<RowState> rows;
    Clock clock;
    std::unique_ptr<API_Adaptor> api;
    juce::int64 lastAskedMs = 0;
    bool askedOnce = false;
    bool lastAskFailed = false;
    juce::int64 lastRowsMs = 0;
    int shownDots = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePanel)
};
