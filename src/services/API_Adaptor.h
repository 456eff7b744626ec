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
        juce::File file;        // a download's target or an upload's file
        bool blocking = false;
        RequestType type = apiCall;
        bool replacesExisting = false; // a download asked for although its target is on disk
    };

    API_Adaptor();
    ~API_Adaptor() override;

    /** Shares the process's account tree with every client. */
    static void setUserData (juce::ValueTree userData);
    static juce::ValueTree getUserData();

    juce::ValueTree getUserInfo (const juce::String& email, bool sync);
    juce::ValueTree uploadAudio (const juce::File& file, const juce::String& pack, bool sync);
    void downloadAudio (const juce::String& file, const juce::String& pack);

    //==============================================================================
    // Presets and clips. Any thread.

    /** Asks for a preset's description by product and name ("presets/get_preset/"). */
    Response getPreset (const juce::String& productName, const juce::String& presetName, bool sync);

    /** Asks for a preset's description by its server id ("presets/get_preset/"). */
    Response getPreset (int presetId, bool sync);

    /** Fetches a preset's file into the preset folder / product / pack / proper name + ".fx".
        Names that cannot be a file or folder name send nothing. With replaceExisting a file already
        there is fetched afresh (see addDownload). */
    void downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& packName,
                         bool replaceExisting = false);

    /** Asks for a clip's description ("clip/get_audio_info/"); ids below 1 send nothing. */
    void getClipInfo (int clipId, bool sync, bool owned);

    /** Queues one download unless target is on its way, or already on disk and not to be replaced.
        A replacing download keeps the file on disk until the new one has arrived whole and takes
        its place in one step, so a download that never comes loses nothing. */
    void addDownload (const juce::URL& address, const juce::File& target, bool replaceExisting = false);

    /** Downloads address to its local file (getLocalFileForDownload). An empty or rejected address
        does nothing. */
    void download (const juce::URL& address);

    /** True while a download into target is unfinished; an empty File asks about any download.
        This build starts no download, so the answer is always false. */
    bool isDownloading (const juce::File& target) const;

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
