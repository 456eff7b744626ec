#pragma once

#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

/** Client of the maker's web service.

    This build carries no network layer yet: the worker thread never starts, every request is
    recorded (so callers and tests can see what would be asked) and answered with nothing. The
    interface is the one the processors use, so the real client drops in behind it.

    Threads: every operation on the message thread unless it says otherwise. */
class API_Adaptor : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Thread,
                    public juce::Timer
{
public:
    enum RequestType
    {
        apiCall = 1,
        fileDownload = 3,
        fileUpload = 4
    };

    /** One cached reply. */
    struct Response
    {
        int status = 0;
        juce::String text;
        juce::Image image;
        juce::ValueTree tree { "response" };
        juce::uint32 time = 0;
        juce::URL url;
    };

    /** What a caller asked of the client, kept for inspection. */
    struct RecordedRequest
    {
        juce::String endpoint;
        juce::StringPairArray fields;
        juce::File file;
        bool blocking = false;
    };

    API_Adaptor();
    ~API_Adaptor() override;

    /** Shares the process's account tree with every client. */
    static void setUserData (juce::ValueTree userData);
    static juce::ValueTree getUserData();

    juce::ValueTree getUserInfo (const juce::String& email, bool sync);
    juce::ValueTree uploadAudio (const juce::File& file, const juce::String& pack, bool sync);
    void downloadAudio (const juce::String& file, const juce::String& pack);

    void removeOldResponses();
    void removeResponse (const Response& response);
    juce::Array<Response> getResponses() const;

    /** Every request made so far, oldest first. Any thread. */
    std::vector<RecordedRequest> getRecordedRequests() const;
    void clearRecordedRequests();

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void run() override {}
    void timerCallback() override {}

protected:
    void record (RecordedRequest request);

private:
    mutable juce::CriticalSection responseLock, recordLock;
    juce::Array<Response> responses;
    std::vector<RecordedRequest> recorded;

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};
