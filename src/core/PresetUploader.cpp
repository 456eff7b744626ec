#include "core/PresetUploader.h"

#include "core/UserNotice.h"

PresetUploader::PresetUploader (InternalPlugin& owner)
    : juce::Thread ("Preset Upload"), processor (owner), weakProcessor (&owner)
{
}

PresetUploader::~PresetUploader()
{
    stop();
}

void PresetUploader::send (Job job)
{
    {
        const juce::ScopedLock sl (jobLock);
        jobs.push_back (std::move (job));

        // A run that found the queue empty has ended or is ending: a new one takes this job.
        if (working)
            return;

        working = true;
    }

    waitForThreadToExit (-1); // a run that just gave up the queue, a matter of instructions
    startThread();
}

void PresetUploader::stop()
{
    {
        const juce::ScopedLock sl (jobLock);
        jobs.clear();
    }

    signalThreadShouldExit();

    if (getCurrentThreadId() == getThreadId())
        return;

    auto& client = processor.getWebClient();
    client.refuseBlockingRequests();
    waitForThreadToExit (-1);
    client.allowBlockingRequests();

    const juce::ScopedLock sl (jobLock);
    working = false;
}

bool PresetUploader::isBusy() const
{
    const juce::ScopedLock sl (jobLock);
    return working;
}

void PresetUploader::run()
{
    while (! threadShouldExit())
    {
        Job job;
        {
            const juce::ScopedLock sl (jobLock);

            if (jobs.empty())
            {
                working = false;
                return;
            }

            job = std::move (jobs.front());
            jobs.pop_front();
        }

        upload (job);
    }
}

void PresetUploader::upload (Job& job)
{
    auto& client = processor.getWebClient();
    const auto name = job.meta["name"].toString();

    if (job.ownSound != juce::File())
    {
        const auto clip = client.uploadAudio (job.ownSound, processor.getName(), true);

        if (threadShouldExit())
            return;

        const int clipId = clip.getProperty ("id", -1);

        if (clipId < 0 || clip.hasProperty ("error_message"))
        {
            const auto why = ! clip.isValid() ? juce::String ("it could not be sent")
                             : clip.hasProperty ("error_message") ? clip["error_message"].toString()
                                                                  : juce::String ("the service gave it no id");
            postUserNotice ("\"" + name + "\" is saved here, but its sound was not uploaded (" + why
                                + "): the preset is not uploaded without it.",
                            UserNoticeKind::failure, &processor);
            return;
        }

        // The preset names the clip the service now holds, in its description and in its document.
        auto asset = job.meta.getOrCreateChildWithName ("asset", nullptr);
        asset.removeAllProperties (nullptr);
        asset.copyPropertiesFrom (clip, nullptr);

        // Merged ahead of the preset's reply, which the message thread handles after this; over the
        // asset the preset had, which named the sound that played before.
        juce::MessageManager::callAsync ([weak = weakProcessor, clip = clip.createCopy(), name]
        {
            if (auto* owner = weak.get(); owner != nullptr && owner->getCurrentPresetName() == name)
                owner->addAssetMetaData (clip, true);
        });
    }

    client.uploadPreset (job.meta, job.fileName, job.fileBytes, true);
}
