#pragma once

#include "core/InternalPlugin.h"

#include <deque>

/** Sends the presets the user saves to the web service, one after another on its own thread
    ("Preset Upload"), so that neither the form nor the host waits on the service. A preset whose
    sound is the user's own goes up after that sound: the clip first, then the preset naming the
    clip the service made of it. A clip the service did not take is said in a notice, and its preset
    is not sent without its sound.

    Threads: send and stop on the message thread (stop on any thread but the uploader's own); the
    uploads block on the uploader's thread through the processor's web client, whose reply handling
    (on the message thread) takes the preset's reply as it takes every other. The clip the service
    made is recorded as the current preset's asset on the message thread, through a weak reference,
    before the preset is sent. A stop breaks off the request in flight and drops what waits. */
class PresetUploader : private juce::Thread
{
public:
    /** One saved preset: its description as it goes up, the file's bytes as written and its name,
        and the sound of the user's own to send first (none when the sound came from the service or
        with the product). */
    struct Job
    {
        juce::ValueTree meta;
        juce::String fileName;
        juce::MemoryBlock fileBytes;
        juce::File ownSound;
    };

    explicit PresetUploader (InternalPlugin& owner);
    ~PresetUploader() override;

    /** Queues job behind the uploads under way. Message thread. */
    void send (Job job);

    /** Drops what waits, breaks off the upload in flight and waits for the thread. */
    void stop();

    /** Whether an upload is under way or waits. Any thread. */
    bool isBusy() const;

private:
    void run() override;
    void upload (Job& job);

    InternalPlugin& processor;
    juce::WeakReference<InternalPlugin> weakProcessor;
    mutable juce::CriticalSection jobLock;
    std::deque<Job> jobs;
    bool working = false;

    JUCE_DECLARE_NON_COPYABLE (PresetUploader)
};
