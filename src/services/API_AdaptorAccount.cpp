// The account, purchase and upload endpoints of the web client: signing in and up, the user's
// details and picture, buying presets, packs and clips, and sending the user's presets, clips and
// pictures.

#include "services/API_Adaptor.h"

#include "core/FolderLayout.h"
#include "core/MySharedData.h"
#include "services/NameHelpers.h"
#include "services/PresetFile.h"
#include "services/ServiceFields.h"
#include "services/SharedPreset.h"
#include "core/UserNotice.h"
#include "core/FileChecks.h"

using namespace ServiceFields;

namespace
{
int accountId() { return API_Adaptor::getAccountIdentity().id; }

/** Every property of tree whose name and value text are not empty and that skip does not refuse,
    attached under its own name in the tree's order. Where this machine keeps a file is nobody
    else's business: the local-only keys are never sent, and a value naming a place on the disk goes
    as its file name. */
template <typename Skip>
juce::URL withProperties (juce::URL url, const juce::ValueTree& tree, Skip&& skip)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i).toString();
        const auto value = SharedPreset::withoutFolders (tree[tree.getPropertyName (i)].toString());

        if (name.isNotEmpty() && value.isNotEmpty() && ! skip (name) && ! PresetFile::isLocalOnlyKey (tree.getPropertyName (i)))
            url = url.withParameter (name, value);
    }

    return url;
}

bool isOwnedName (const juce::String& name) { return name.equalsIgnoreCase ("owned"); }
} // namespace

bool API_Adaptor::isUploadable (const juce::File& file, juce::int64 maxBytes)
{
    return file.existsAsFile() && file.getSize() <= maxBytes;
}

//==============================================================================
juce::ValueTree API_Adaptor::customer_Login (const juce::String& email, const juce::String& password, bool sync)
{
    if (! checkOnlineForUser())
        return sync ? juce::ValueTree ("response") : juce::ValueTree();

    const auto url = endpoint (loginPath).withParameter ("email", email).withParameter ("password", password);

    if (! sync)
    {
        queueWithTimeout (url, 8000);
        return {};
    }

    return parseAs (readOwnStream (url, 8000), "response");
}

juce::ValueTree API_Adaptor::loginWithGoogle (const juce::String& code, const juce::String& redirectUri, bool sync)
{
    if (! checkOnlineForUser())
        return sync ? juce::ValueTree ("tree") : juce::ValueTree();

    const auto url = endpoint (googleLoginPath).withParameter ("code", code).withParameter ("redirect_uri", redirectUri);

    if (! sync)
    {
        queueWithTimeout (url, 8000);
        return {};
    }

    return parseAs (readOwnStream (url, 8000), "tree");
}

juce::ValueTree API_Adaptor::customerRegistration (const juce::String& email, const juce::String& userName,
                                                   const juce::String& password, bool sync)
{
    if (! checkOnlineForUser())
        return sync ? juce::ValueTree ("response") : juce::ValueTree();

    const auto url = endpoint (registrationPath)
                         .withParameter ("email", email)
                         .withParameter ("password", password)
                         .withParameter ("user_name", userName);

    if (! sync)
    {
        queueWithTimeout (url, 6000);
        return {};
    }

    return parseAs (readOwnStream (url, 6000), "response");
}

void API_Adaptor::getNews()
{
    if (! isOnline())
        return;

    queueWithTimeout (endpoint (newsPath).withParameter ("OS", "OSX"), defaultQueuedTimeoutMs);
}

void API_Adaptor::queueWithTimeout (const juce::URL& url, int timeoutMs)
{
    record (url, apiCall, false);
    addRequest (url, apiCall, {}, timeoutMs);
}

juce::ValueTree API_Adaptor::getUserInfo (int userId, bool sync)
{
    if (userId < 1)
        return {};

    const auto url = endpoint ("registration/get_user_info/").withParameter ("user_id", juce::String (userId));

    if (sync)
        return parseAs (readOwnStream (url, 5000), "userData");

    sendQueuedOrBlocking (url, false);
    return {};
}

juce::ValueTree API_Adaptor::getUserInfo (const juce::String& email, bool sync)
{
    const auto url = endpoint ("registration/get_user_info/").withParameter ("user_email", email);

    if (sync)
        return parseAs (readOwnStream (url, 6000), "userData");

    sendQueuedOrBlocking (url, false);
    return {};
}

juce::ValueTree API_Adaptor::getUserInfo_FromHub (const juce::String& hubId, const juce::String& email, bool sync)
{
    const auto url = withIf (endpoint ("registration/get_user_info/").withParameter ("hub_id", hubId),
                             email.isNotEmpty(), "user_email", email);

    if (sync)
        return parseAs (readOwnStream (url, 6000), "userData");

    sendQueuedOrBlocking (url, false);
    return {};
}

void API_Adaptor::setUserInfo (const juce::ValueTree& fields, bool sync)
{
    if (! isOnline())
        return;

    auto url = endpoint (setUserInfoPath).withParameter ("user_email", accountEmail());

    // Every field goes, empty or not: clearing a headline is an edit like any other.
    for (int i = 0; i < fields.getNumProperties(); ++i)
        if (const auto name = fields.getPropertyName (i).toString(); name.isNotEmpty())
            url = url.withParameter (name, fields[fields.getPropertyName (i)].toString());

    if (sync)
    {
        readOwnStream (url, 3000);
        return;
    }

    queueWithTimeout (url, 3000);
}

juce::File API_Adaptor::getUserImageFile (int userId)
{
    return downloadDirectory().getChildFile ("API").getChildFile ("Users").getChildFile (juce::String (userId))
                              .getChildFile ("profile_image");
}

void API_Adaptor::getUserImage (int userId)
{
    const auto target = getUserImageFile (userId);

    if (! target.existsAsFile())
        addDownload (endpoint ("registration/get_profile_image/").withParameter ("user_id", juce::String (userId)), target);
}

//==============================================================================
namespace
{
enum class AlreadyOwned { isSuccess, isShown };

/** Reads a purchase reply: a balance stores it and announces the cached reply; an error is shown
    (or, for an item already owned, counts as bought where that is the rule); anything else failed. */
bool readPurchaseReply (API_Adaptor& client, const juce::ValueTree& tree, AlreadyOwned alreadyOwned)
{
    if (tree.hasProperty ("balance"))
    {
        const auto balance = (double) (float) tree["balance"];
        {
            const juce::ScopedLock sl (API_Adaptor::getUserDataLock());
            API_Adaptor::getUserData().setProperty ("balance", balance, nullptr);
        }

        postUserNotice ("Purchase Complete!");
        client.sendChangeMessage();
        return true;
    }

    if (tree.hasProperty ("error_message"))
    {
        const auto message = tree["error_message"].toString();

        if (alreadyOwned == AlreadyOwned::isSuccess && message == "Already Owned")
            return true;

        postUserNotice (message);
        return false;
    }

    postUserNotice ("Purchase Failed!");
    return false;
}
} // namespace

bool API_Adaptor::purchaseItem (const juce::String& path, const juce::String& itemField, int itemId, bool alreadyOwnedIsSuccess)
{
    // Offline, signing in cannot help: the user hears that first.
    if (! checkOnlineForUser())
        return false;

    const auto userId = accountId();

    if (userId == -1)
    {
        postUserNotice ("Not Logged In!");
        return false;
    }

    const auto url = endpoint (path).withParameter ("user_id", juce::String (userId)).withParameter (itemField, juce::String (itemId));
    const auto body = readOwnStream (url, 20000);
    forgetClipDescriptions(); // a clip's description says whether the user owns it
    saveResponse (url, body);

    return readPurchaseReply (*this, parseAs (body, "tree"), alreadyOwnedIsSuccess ? AlreadyOwned::isSuccess : AlreadyOwned::isShown);
}

bool API_Adaptor::purchase_preset (int presetId)     { return purchaseItem ("presets/purchase/", "preset_id", presetId, true); }
bool API_Adaptor::purchasePresetPack (int packId)    { return purchaseItem ("presets/purchase_pack/", "pack_id", packId, false); }
bool API_Adaptor::purchaseAudioPack (int packId)     { return purchaseItem ("clip/purchase_pack/", "pack_id", packId, true); }

void API_Adaptor::purchaseAudioClip (int clipId)
{
    if (clipId == -1 || ! checkOnlineForUser())
        return;

    const auto userId = accountId();

    if (userId == -1)
    {
        postUserNotice ("Not Logged In!");
        return;
    }

    forgetClipDescriptions(); // a clip's description says whether the user owns it
    sendQueuedOrBlocking (endpoint ("clip/purchase/").withParameter ("user_id", juce::String (userId))
                                                      .withParameter ("clip_id", juce::String (clipId)),
                          false);
}

void API_Adaptor::setPresetPurchased (int id)
{
    sendQueuedOrBlocking (endpoint ("presets/QF_asset_purchased/").withParameter ("user_id", juce::String (accountId()))
                                                                  .withParameter ("id", juce::String (id)),
                          false);
}

void API_Adaptor::setClipPurchased (int clipId)
{
    forgetClipDescriptions(); // a clip's description says whether the user owns it
    sendQueuedOrBlocking (endpoint ("audioclip/set_audio_owned/").withParameter ("email", accountEmail())
                                                                 .withParameter ("clip_id", juce::String (clipId)),
                          false);
}

void API_Adaptor::getCustomerPurchases()
{
    sendQueuedOrBlocking (endpoint ("customer/get_purchases/").withParameter ("email", accountEmail()), false);
}

//==============================================================================
API_Adaptor::Response API_Adaptor::uploadPreset (juce::ValueTree meta, const juce::File& presetFile, bool sync)
{
    // The file's bytes are taken now: the name list's refresh may bring the file's name to its proper
    // form before a queued request would have read it.
    // Anything but a regular file is never read, and its upload carries no document.
    const auto content = FileChecks::readRegular (presetFile, PresetFile::maxFileBytes);
    const auto bytes = content.outcome == FileChecks::Outcome::opened ? content.bytes : juce::MemoryBlock();

    return uploadPreset (meta, presetFile.getFileName(), bytes, sync);
}

API_Adaptor::Response API_Adaptor::uploadPreset (juce::ValueTree meta, const juce::String& fileName,
                                                 const juce::MemoryBlock& fileBytes, bool sync)
{
    // Runs for whole batches (the administrator's refresh): offline it is skipped without a notice
    // per preset; the forms that upload one say so themselves.
    if (! isOnline())
        return {};

    meta.setProperty ("product_version", juce::String (MySharedData::getCurrentProductVersion(), 2), nullptr);

    auto url = withProperties (endpoint ("presets/upload_preset/"), meta, [] (const juce::String& name)
    {
        return name.equalsIgnoreCase ("state") || isOwnedName (name);
    });

    const auto asset = meta.getChildWithName ("asset");

    if (const int assetId = asset.getProperty ("id", -1); assetId != -1)
        url = url.withParameter ("asset_id", juce::String (assetId));

    // Whoever downloads the preset gets this document: it names the response by its asset and file
    // name, never by where it lies here. A file that cannot be read as a preset is not sent at all.
    url = url.withDataToUpload ("preset_file", fileName, SharedPreset::documentFor (fileBytes.getData(), fileBytes.getSize(), asset), "txt");
    url = url.withParameter ("user_email", accountEmail());
    return sendQueuedOrBlocking (url, sync);
}

API_Adaptor::Response API_Adaptor::updatePreset (int presetId, const juce::ValueTree& meta, bool sync)
{
    auto url = withAccountIdentity (endpoint ("presets/update/").withParameter ("preset_id", juce::String (presetId)));
    url = withProperties (url, meta, [] (const juce::String& name) { return name == "state" || isOwnedName (name); });
    return sendQueuedOrBlocking (url, sync);
}

void API_Adaptor::addPresetToPack (int presetId, int packId)
{
    readOwnStream (endpoint ("presets/add_preset_to_pack/").withParameter ("preset_id", juce::String (presetId))
                                                          .withParameter ("pack_id", juce::String (packId)),
                   4000);
}

juce::ValueTree API_Adaptor::uploadAudio (const juce::File& audio, const juce::String& pack, bool sync)
{
    const auto userId = accountId();

    if (! isUploadable (audio, maxAudioUploadBytes) || userId == -1 || ! checkOnlineForUser())
        return {};

    auto url = endpoint ("clip/upload_audio/")
                   .withParameter ("user_id", juce::String (userId))
                   .withParameter ("title", toProperName (audio.getFileNameWithoutExtension()));
    url = withIf (url, pack.isNotEmpty(), "pack", pack).withFileToUpload ("audio_file", audio, "audio/wav");

    if (! sync)
    {
        record (url, fileUpload, false, audio);
        addRequest (url, fileUpload);
        return {};
    }

    auto reply = keepOwnReply (url, readOwnStream (url, 40000)).tree;
    forgetClipDescriptions();
    return reply;
}

void API_Adaptor::uploadAudioThumb (int clipId, const juce::File& image, bool sync)
{
    if (! isUploadable (image, maxPictureUploadBytes) || ! checkOnlineForUser())
        return;

    const auto url = endpoint ("clip/set_audio_thumbnail/").withParameter ("id", juce::String (clipId))
                                                           .withFileToUpload ("thumb_file", image, "image/png");

    if (sync)
    {
        readOwnStream (url, 20000);
        forgetClipDescriptions(); // the description carries the picture's link
        return;
    }

    record (url, fileUpload, false, image);
    addRequest (url, fileUpload);
}

void API_Adaptor::uploadProfileImage (const juce::File& image, bool sync)
{
    // A picture that is missing or too large for the service is not sent.
    if (! isUploadable (image, maxPictureUploadBytes) || ! checkOnlineForUser())
        return;

    auto url = endpoint (uploadProfileImagePath).withFileToUpload ("profile_image", image, "image/jpeg");
    {
        const auto user = getUserData();
        const juce::ScopedLock sl (getUserDataLock());
        url = url.withParameter ("user_email", user.hasProperty ("email") ? user["email"].toString() : juce::String ("none"));
    }

    if (! sync)
    {
        record (url, fileUpload, false, image);
        addRequest (url, fileUpload, {}, 10000);
        return;
    }

    reportProfileUpload (parseAs (readOwnStream (url, 10000), "response"), true);
}

void API_Adaptor::reportProfileUpload (const juce::ValueTree& reply, bool syncReport)
{
    // An empty body parses without error: no connection is not a success.
    if (reply.getNumProperties() == 0)
    {
        postUserNotice ("connection error");
        sendEmail ("ERROR", "connection error trying to upload preset", syncReport);
    }
    else if (reply.hasProperty ("errorMessage"))
    {
        const auto message = reply["errorMessage"].toString();
        postUserNotice (message);
        sendEmail ("ERROR", "connection error " + message, syncReport);
    }
    else
    {
        postUserNotice ("Profile Updated");
    }
}

void API_Adaptor::sendEmail (const juce::String& subject, const juce::String& message, bool sync)
{
    const auto url = endpoint ("send_error_email/").withParameter ("subject", subject).withParameter ("message", message);

    if (! sync)
    {
        if (isOnline())
            queueWithTimeout (url, 5000);
        return;
    }

    readOwnStream (url, 5000);
}
