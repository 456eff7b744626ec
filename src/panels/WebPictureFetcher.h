#pragma once

#include "services/API_Adaptor.h"
#include "ui/ImageBox.h"

/** An image box's pictures from the web service: its own web client downloads them, and a finished
    download with a picture's extension is announced to the box and taken off the client's replies;
    other replies stay. Message thread only (the client's change messages arrive there). */
class WebPictureFetcher : public PictureFetcher,
                          public juce::ChangeListener
{
public:
    WebPictureFetcher();
    ~WebPictureFetcher() override;

    juce::File localFileFor (const juce::URL& address) const override;
    void fetch (const juce::String& address) override;
    bool isFetching() const override { return api.isThreadRunning(); }

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    API_Adaptor& getClient() noexcept { return api; }

private:
    API_Adaptor api;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WebPictureFetcher)
};
