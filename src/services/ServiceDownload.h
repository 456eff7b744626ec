#pragma once

#include "services/ServiceStream.h"

#include <juce_core/juce_core.h>

#include <atomic>

/** One file download on a thread of its own: a GET whose body goes to "<target>.part", moved onto
    the target only when the status is 2xx and the whole body arrived, was not empty, stayed within
    the cap of the target's kind and, for audio, is audio of the kind the target's name says (a
    service's error page sent with status 200 is not); otherwise the part file is deleted and the
    target is left as it was, so that the next load asks for it again. The listener hears progress and, in every case, the finish, both on the download's
    thread. Deleting the task breaks the transfer off and waits for its thread (never kills it).

    Threads: made, started and deleted by its owner; isDone() from any thread. */
class ServiceDownload : public juce::URL::DownloadTask,
                        private juce::Thread
{
public:
    ServiceDownload (const juce::URL& address, const juce::File& target, juce::URL::DownloadTaskListener& listener);
    ~ServiceDownload() override;

    void start();

    /** Breaks the transfer off without waiting; the destructor then waits for the thread. Lets an
        owner break off many downloads at once instead of one after another. */
    void cancel();

    /** True once the finish has been announced (or the download was broken off). */
    bool isDone() const noexcept { return done.load(); }

    /** Whether the download still counts as under way for its owner: until the listener, inside
        finished(), marks its announcement out (markAnnounced), or until it is done. */
    bool isUnderWay() const noexcept { return ! announced.load() && ! done.load(); }

    /** Called by the listener from inside finished() once its announcement of the finish is out,
        before this thread runs on: whoever acts on the announcement finds the download over. */
    void markAnnounced() noexcept { announced = true; }

    const juce::File& getTarget() const noexcept { return target; }

    /** The largest file accepted into target, by its kind: presets 8 MiB, pictures (and the
        service's pictures saved without an extension) 20000000 bytes, audio 200000000 bytes,
        archives and anything else 500 MB. */
    static juce::int64 maxBytesFor (const juce::File& target);

    static juce::File partFileFor (const juce::File& target) { return target.withFileExtension (target.getFileExtension() + ".part"); }

    /** Whether part holds what target's name promises: audio the response loader opens, a picture
        that decodes, a preset document, an archive with entries; true for any other kind. A download
        that does not is dropped, and fetched again next time. */
    static bool holdsWhatItsNamePromises (const juce::File& part, const juce::File& target);

private:
    void run() override;
    static bool makeFolder (const juce::File& folder);

    const juce::URL address;
    const juce::File target;
    juce::URL::DownloadTaskListener& listener;
    ServiceStream stream;
    std::atomic<bool> announced { false }, done { false };
};
