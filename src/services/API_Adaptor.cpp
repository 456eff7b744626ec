#include "services/API_Adaptor.h"

#include "core/FolderLayout.h"
#include "core/ServiceConfig.h"
#include "services/NameHelpers.h"

namespace
{
juce::ValueTree& sharedUserData()
{
    static juce::ValueTree tree { "userData" };
    return tree;
}

/** The fields that say who asks: the e-mail of a signed-in user, else the hub id, else nothing. */
void addAccountIdentity (juce::StringPairArray& fields)
{
    const auto userData = sharedUserData();
    const auto email = userData["email"].toString();
    const auto hubId = userData["hub_id"].toString();

    if (email.isNotEmpty() && email != ServiceConfig::anonymousEmail())
        fields.set ("user_email", email);
    else if (hubId.isNotEmpty())
        fields.set ("hub_id", hubId);
}

/** Product names that carry the old "ML " prefix are sent without it to the catalogue endpoints. */
juce::String withoutLegacyPrefix (const juce::String& productName)
{
    return productName.startsWith ("ML ") ? productName.substring (3) : productName;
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

API_Adaptor::Response API_Adaptor::getPreset (const juce::String& productName, const juce::String& presetName, bool sync)
{
    RecordedRequest request { "presets/get_preset/", {}, {}, sync };
    request.fields.set ("preset_name", presetName);
    request.fields.set ("product_name", productName);
    addAccountIdentity (request.fields);
    record (std::move (request));
    return {};
}

API_Adaptor::Response API_Adaptor::getPreset (int presetId, bool sync)
{
    RecordedRequest request { "presets/get_preset/", {}, {}, sync };
    request.fields.set ("preset_id", juce::String (presetId));
    addAccountIdentity (request.fields);
    record (std::move (request));
    return {};
}

void API_Adaptor::downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& packName,
                                  bool replaceExisting)
{
    const auto properName = toProperName (presetName);
    const auto product = withoutLegacyPrefix (productName);

    // The pack folder is optional; every name that is given must stay one folder or file name.
    auto folder = childFileWithin (presetDir(), product);
    if (packName.isNotEmpty())
        folder = childFileWithin (folder, packName);

    const auto target = childFileWithin (folder, properName + ".fx");

    if (target == juce::File())
        return;

    const auto address = juce::URL (ServiceConfig::serviceAddress() + "presets/download_preset/")
                             .withParameter ("preset_name", properName)
                             .withParameter ("product_name", product);
    addDownload (address, target, replaceExisting);
}

void API_Adaptor::getClipInfo (int clipId, bool sync, bool owned)
{
    if (clipId < 1)
        return;

    RecordedRequest request { "clip/get_audio_info/", {}, {}, sync };
    request.fields.set ("id", juce::String (clipId));

    if (owned)
        request.fields.set ("owned", "1");

    if (const auto email = sharedUserData()["email"].toString(); email.isNotEmpty())
        request.fields.set ("email", email);

    record (std::move (request));
}

void API_Adaptor::addDownload (const juce::URL& address, const juce::File& target, bool replaceExisting)
{
    if (target == juce::File() || isDownloading (target) || (target.existsAsFile() && ! replaceExisting))
        return;

    RecordedRequest request { address.toString (false), {}, target, false, fileDownload, replaceExisting };
    const auto names = address.getParameterNames();
    const auto values = address.getParameterValues();

    for (int i = 0; i < names.size(); ++i)
        request.fields.set (names[i], values[i]);

    record (std::move (request));
}

void API_Adaptor::download (const juce::URL& address)
{
    if (address.isEmpty())
        return;

    addDownload (address, getLocalFileForDownload (address));
}

bool API_Adaptor::isDownloading (const juce::File&) const
{
    return false;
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
