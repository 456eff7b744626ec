/*
 * Passes finished picture downloads to an image box: a fetch goes to the client, whose change
 * message starts a scan of its replies for absolute paths with a picture's extension.
 */
#include "panels/WebPictureFetcher.h"

#include "core/globals.h"
#include "services/NameHelpers.h"

WebPictureFetcher::WebPictureFetcher()
{
    api.addChangeListener (this);
}

WebPictureFetcher::~WebPictureFetcher()
{
    api.removeChangeListener (this);
}

juce::File WebPictureFetcher::localFileFor (const juce::URL& address) const
{
    return getLocalFileForDownload (address);
}

void WebPictureFetcher::fetch (const juce::String& address)
{
    api.getImageAtUrl (address);
}

void WebPictureFetcher::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &api)
        return;

    // The list is a copy, so removing a reply from the client inside the loop does not disturb the
    // iteration.
    for (const auto& reply : api.getResponsesForReading())
    {
        if (! API_Adaptor::isDownloadReply (reply) || ! juce::File::isAbsolutePath (reply.text))
            continue;

        const juce::File file (reply.text);

        if (image_exts.contains (file.getFileExtension(), true))
        {
            api.removeResponse (reply);

            if (onFetched)
                onFetched (file);
        }
    }
}
