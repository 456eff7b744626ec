#include "services/API_Adaptor.h"

namespace
{
juce::ValueTree& sharedUserData()
{
    static juce::ValueTree tree { "userData" };
    return tree;
}
} // namespace

API_Adaptor::API_Adaptor() : juce::Thread ("API connection") {}

API_Adaptor::~API_Adaptor()
{
    stopTimer();
    stopThread (100000);
}

void API_Adaptor::setUserData (juce::ValueTree userData) { sharedUserData() = userData; }
juce::ValueTree API_Adaptor::getUserData() { return sharedUserData(); }

juce::ValueTree API_Adaptor::getUserInfo (const juce::String& email, bool sync)
{
    RecordedRequest request { "registration/get_user_info/", {}, {}, sync };
    request.fields.set ("user_email", email);
    record (std::move (request));
    return {};
}

juce::ValueTree API_Adaptor::uploadAudio (const juce::File& file, const juce::String& pack, bool sync)
{
    RecordedRequest request { "clip/upload_audio/", {}, file, sync };
    request.fields.set ("title", file.getFileNameWithoutExtension());
    request.fields.set ("pack", pack);
    record (std::move (request));
    return {};
}

void API_Adaptor::downloadAudio (const juce::String& file, const juce::String& pack)
{
    RecordedRequest request { "clip/get_audio_info/", {}, {}, true };
    request.fields.set ("file", file);
    if (pack.isNotEmpty())
        request.fields.set ("pack", pack);
    record (std::move (request));
}

void API_Adaptor::removeOldResponses()
{
    const juce::ScopedLock lock (responseLock);
    const auto now = juce::Time::getMillisecondCounter();

    for (int i = responses.size(); --i >= 0;)
        if (now - responses.getReference (i).time > 5000)
            responses.remove (i);
}

void API_Adaptor::removeResponse (const Response& response)
{
    const juce::ScopedLock lock (responseLock);
    const auto address = response.url.toString (true);

    for (int i = responses.size(); --i >= 0;)
        if (responses.getReference (i).url.toString (true).equalsIgnoreCase (address))
            responses.remove (i);
}

juce::Array<API_Adaptor::Response> API_Adaptor::getResponses() const
{
    const juce::ScopedLock lock (responseLock);
    return responses;
}

std::vector<API_Adaptor::RecordedRequest> API_Adaptor::getRecordedRequests() const
{
    const juce::ScopedLock lock (recordLock);
    return recorded;
}

void API_Adaptor::clearRecordedRequests()
{
    const juce::ScopedLock lock (recordLock);
    recorded.clear();
}

void API_Adaptor::record (RecordedRequest request)
{
    const juce::ScopedLock lock (recordLock);
    recorded.push_back (std::move (request));
}
