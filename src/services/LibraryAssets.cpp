// The library's clip assets (impulse-response clips and other clips of the web service, mirrored in
// "Samples") and the ownership tests of browser items.

#include "services/libraryManager.h"

#include "services/NameHelpers.h"
#include "services/PresetFile.h"

#include <cmath>

namespace
{
const juce::Identifier assetIdProperty ("id");
const juce::Identifier pathProperty ("path");
const juce::Identifier ownedProperty ("owned");

/** A description as it may be kept: where a file lies on this machine is never taken from outside. */
juce::ValueTree withoutLocalKeys (const juce::ValueTree& description)
{
    // Works on a deep copy, so the caller's tree keeps its local keys.
    auto copy = description.createCopy();

    // Runs from the last property down: removing one shifts only those after it, which have
    // already been looked at.
    for (int i = copy.getNumProperties(); --i >= 0;)
        if (const auto key = copy.getPropertyName (i); PresetFile::isLocalOnlyKey (key))
            copy.removeProperty (key, nullptr);

    for (int i = 0; i < copy.getNumChildren(); ++i)
    {
        auto child = copy.getChild (i);
        // The recursion cleans each nested level the same way, so a local key cannot survive
        // deeper in the tree.
        child.copyPropertiesAndChildrenFrom (withoutLocalKeys (child), nullptr);
    }

    return copy;
}
} // namespace

// Returns the live record with this id, not a copy. On a miss it asks the web service for the clip
// and still returns an invalid tree, so the caller must ask again later. The id -1 stands for
// "none" and never causes a request.
juce::ValueTree LibraryManager::getAsset (int id)
{
    if (id == -1)
        return {};

    {
        const juce::ScopedLock sl (libraryLock);

        if (auto asset = samplesTree.getChildWithProperty (assetIdProperty, id); asset.isValid())
            return asset;
    }

    api.getClipInfo (id, false, false);
    return {};
}

// An unknown clip counts as not owned, since an invalid tree yields the default. Asking about it
// also sends the request made by getAsset.
bool LibraryManager::isClipOwned (int id)
{
    const auto asset = getAsset (id);
    const juce::ScopedLock sl (libraryLock);
    return (bool) asset.getProperty (ownedProperty, false);
}

void LibraryManager::addOrUpdateAsset (const juce::ValueTree& description)
{
    const auto id = (int) description.getProperty (assetIdProperty, -1);

    if (id == -1)
        return;

    // Cleaned before the lock is taken, so other threads don't wait for the copying.
    const auto kept = withoutLocalKeys (description);
    const juce::ScopedLock sl (libraryLock);
    auto asset = samplesTree.getChildWithProperty (assetIdProperty, id);

    if (! asset.isValid())
    {
        asset = juce::ValueTree ("sample", { { assetIdProperty, id } });
        samplesTree.appendChild (asset, nullptr);
    }

    // Replaces the record's properties and children as a whole: what the new description lacks is
    // gone afterwards. The id stays, because the description carries it.
    asset.copyPropertiesAndChildrenFrom (kept, nullptr);
}

juce::ValueTree LibraryManager::getAssetFor (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    const auto path = file.getFullPathName();
    // Held over both the search and the append, so two threads cannot each add a record for the
    // same path.
    const juce::ScopedLock sl (libraryLock);

    if (auto asset = samplesTree.getChildWithProperty (pathProperty, path); asset.isValid())
        return asset;

    juce::ValueTree asset ("clip", { { pathProperty, path }, { "artist", file.getParentDirectory().getFileName() } });
    samplesTree.appendChild (asset, nullptr);
    return asset;
}

// The index is a position in the present order, which sorting changes; one out of range gives an
// invalid tree.
juce::ValueTree LibraryManager::getAssetNumber (int index)
{
    const juce::ScopedLock sl (libraryLock);
    return samplesTree.getChild (index);
}

void LibraryManager::addOrUpdateClip (const juce::ValueTree& clip)
{
    if (! clip.isValid())
        return;

    // The clip's file is the local file of one of its links, whatever path it claims.
    const auto link = clip.hasProperty ("preview_link") ? clip["preview_link"].toString() : clip["download_link"].toString();

    if (link.isEmpty())
        return;

    const auto local = getLocalFileForDownload (juce::URL (link));

    if (local == juce::File() || ! local.existsAsFile())
        return;

    auto record = withoutLocalKeys (clip);
    const auto path = cleanFilePath (local.getFullPathName());
    // Set after the cleaning, so the path is the one found on this disk.
    record.setProperty (pathProperty, path, nullptr);

    const auto length = (double) clip.getProperty ("length", 0.0);
    // A length that is missing, infinite or not a number puts the clip among the samples.
    const auto isTrack = std::isfinite (length) && length >= (double) trackSeconds;

    const juce::ScopedLock sl (libraryLock);
    auto list = isTrack ? tracksTree : samplesTree;

    if (auto existing = (isTrack ? trackIndex : sampleIndex)->find (path); existing.isValid())
    {
        // Lays the new values over the old ones: properties the clip doesn't mention stay, and its
        // children are not taken over.
        for (int i = 0; i < record.getNumProperties(); ++i)
        {
            const auto key = record.getPropertyName (i);
            existing.setProperty (key, record[key], nullptr);
        }
    }
    else
    {
        list.appendChild (record, nullptr);
    }
}

// Missing values count against ownership: the price defaults to 1.0, so it isn't free, and the
// producer to -11, so it matches no user id but that one.
bool LibraryManager::isPresetOwned (const juce::ValueTree& item, int userId)
{
    // A missing "dirty" counts as changed: only a clean record's price or pack can make it free.
    if (! (bool) item.getProperty ("dirty", true)
        && ((double) item.getProperty ("price", 1.0) == 0.0 || item["pack"].toString() == "Core"))
        return true;

    if ((bool) item.getProperty (ownedProperty, false))
        return true;

    const auto asset = item.getChildWithName ("asset");

    return (bool) asset.getProperty (ownedProperty, false)
        || (int) asset.getProperty ("producer_id", -11) == userId;
}
