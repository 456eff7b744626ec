// The processor's side of its web client: asking for the signed-in user's details, and applying
// the replies its client caches (preset and pack details, clip details, purchases, saved presets,
// finished downloads).

#include "core/InternalPlugin.h"

#include "core/MySharedData.h"
#include "core/ServiceConfig.h"
#include "services/PresetLibrary.h"
#include "core/UserNotice.h"

namespace
{
/** The value of a request's form field, or empty text. */
juce::String fieldOf (const juce::URL& url, const juce::String& name)
{
    const auto index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

/** Whether a saved preset's reply describes the preset (a failed request leaves an empty tree). */
bool describesSavedPreset (const juce::ValueTree& tree)
{
    const auto first = tree.getChild (0);
    return first.isValid() && (first.hasProperty ("name") || first.hasProperty ("id"));
}
} // namespace

void InternalPlugin::refreshUserMeta (bool wait)
{
    const auto email = sharedData->getEmail();

    if (email.isEmpty() || email == ServiceConfig::anonymousEmail() || sharedData->getUserData().hasProperty ("userId"))
        return;

    if (wait)
        sharedData->update_ML_UserData (webClient.getUserInfo (email, true));
    else
        webClient.getUserInfo (email, false);
}

void InternalPlugin::APIAdaptorFinished()
{
    // The load/save thread may put another tree in place of "meta" meanwhile.
    const auto currentMeta = [this]
    {
        const juce::ScopedLock sl (stateTreeLock);
        return meta;
    };

    // Another listener may have taken the reply of the download a preset waits for; that it has
    // ended is what counts.
    presetLibrary->responseDownloadFinished();

    const auto replies = webClient.getResponsesForReading();

    for (int i = replies.size(); --i >= 0;)
    {
        const auto& reply = replies.getReference (i);
        const auto& tree = reply.tree;

        if (! tree.hasProperty ("error_message"))
        {
            if (webClient.isReplyTo (reply, "registration/get_user_info/"))
            {
                if (tree.hasProperty ("email"))
                    sharedData->update_ML_UserData (tree);
            }
            else if (webClient.isReplyTo (reply, "presets/get_pack/"))
            {
                // A pack without a name has no record to go into.
                if (const auto name = tree["name"].toString(); name.isNotEmpty())
                {
                    auto pack = packs.getOrCreateChildWithName (name, nullptr);

                    if ((int) tree.getProperty ("id", -1) == -1)
                        pack.setProperty ("id", -1, nullptr);
                    else
                        pack.copyPropertiesAndChildrenFrom (tree, nullptr);
                }

                API_InfoFinished (reply);
            }
            else if (webClient.isReplyTo (reply, "presets/get_preset/"))
            {
                if (tree.getNumChildren() == 0)
                {
                    // Known by an id the service no longer has: ask again by name. Older replies
                    // wait for the next pass.
                    if (auto current = currentMeta(); current.hasProperty ("id"))
                    {
                        current.removeProperty ("id", nullptr);
                        refreshPresetMeta (false);
                    }

                    return;
                }

                updateLibraryMeta (tree.getChild (0));
                API_InfoFinished (reply);
            }
            else if (webClient.isReplyTo (reply, "clip/get_audio_info/"))
            {
                if (! tree.isValid())
                    return;

                if ((int) tree.getProperty ("id", -1) == getAssetId())
                    addAssetMetaData (tree, false);

                API_InfoFinished (reply);
            }
            else if (webClient.isReplyTo (reply, "presets/purchase/") || webClient.isReplyTo (reply, "clip/purchase/"))
            {
                if (tree.hasProperty ("balance"))
                    sharedData->setUserBalance ((double) tree["balance"]);

                if (tree.hasProperty ("clip_id") && (int) tree["clip_id"] == getAssetId())
                    setAssetOwned (true);

                // The user may have moved on to another preset before the reply came.
                const auto bought = fieldOf (reply.url, "preset_id");

                if (webClient.isReplyTo (reply, "presets/purchase/") && bought.isNotEmpty()
                    && currentMeta().hasProperty ("id") && bought.getIntValue() == (int) currentMeta()["id"])
                    setPresetOwned (true);

                API_InfoFinished (reply);
            }
            else if (webClient.isReplyTo (reply, "presets/update/") || webClient.isReplyTo (reply, "presets/upload_preset/"))
            {
                if (describesSavedPreset (tree))
                {
                    updateLibraryMeta (tree.getChild (0));
                    postUserNotice ("Preset Saved", UserNoticeKind::information, this);
                }
                else
                {
                    postUserNotice ("Preset Not Saved", UserNoticeKind::failure, this);
                }
            }
            else if (API_Adaptor::isDownloadReply (reply))
            {
                PresetLibrary::presetDownloaded (juce::File (reply.text));
                API_DownloadFinished (reply);
            }
        }

        webClient.removeResponse (reply);
    }
}
