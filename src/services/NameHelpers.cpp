/*
 * Maps names and web addresses to files on disk, and answers with an empty File when one would
 * land outside its folder. An address's path is unescaped first, then walked segment by segment
 * through isAcceptableFileName and childFileWithin; a preset download takes its file from the
 * address's fields instead. The empty File passes on through the helpers as a refusal. User
 * folders are searched before the installation's, and the disk is only looked at, not changed.
 */
#include "services/NameHelpers.h"

#include "core/FolderLayout.h"
#include "core/ServiceConfig.h"
#include "core/globals.h"

namespace
{
bool isSeparator (juce::juce_wchar c) noexcept
{
    return c == '_' || juce::CharacterFunctions::isWhitespace (c);
}

juce::String parameterValue (const juce::URL& address, const juce::String& name)
{
    const auto index = address.getParameterNames().indexOf (name);
    return index >= 0 ? address.getParameterValues()[index] : juce::String();
}
} // namespace

juce::String toProperName (const juce::String& name)
{
    juce::String result;
    // Input and output are followed apart: separators are not written, so after "my_" the previous
    // character is "_" while the result still ends in "y".
    juce::juce_wchar previousInName = 0;
    bool first = true;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        auto last = result.getLastCharacter(); // 0 while the result is empty

        // Splits "coolPreset" into "Cool Preset". last moves on to the blank, so that in "ab_C"
        // the separator branch below does not add a second one.
        if (juce::CharacterFunctions::isUpperCase (c) && last != 0 && juce::CharacterFunctions::isLowerCase (last))
        {
            result << ' ';
            last = ' ';
        }

        if (! isSeparator (c))
        {
            if (first)
            {
                result << juce::CharacterFunctions::toUpperCase (c);
            }
            else if (isSeparator (previousInName))
            {
                // A name that opens with a separator gets here with an empty result: "_ab" becomes
                // " Ab". Separators at the end leave no trace, since a blank is written only ahead
                // of another character.
                if (last == 0 || ! juce::CharacterFunctions::isWhitespace (last))
                    result << ' ';

                result << juce::CharacterFunctions::toUpperCase (c);
            }
            else
            {
                result << c;
            }
        }

        previousInName = c;
        first = false;
    }

    return result;
}

juce::String cleanFilePath (const juce::String& path)
{
    if (! path.containsChar ('\\'))
        return path;

    const juce::String separator (juce::File::getSeparatorString());
    auto result = path.replaceCharacter ('\\', juce::File::getSeparatorChar());

    if (result.startsWith ("C:"))
        result = result.replace ("C:" + separator, separator);

    return result;
}

bool isAcceptableFileName (const juce::String& name)
{
    if (name.isEmpty() || name == "." || name == ".." || name.startsWithChar ('~'))
        return false;

    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;

        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == '*' || c == '?')
            return false;
    }

    return true;
}

juce::File childFileWithin (const juce::File& folder, const juce::String& name)
{
    // An empty folder is what an earlier refusal leaves behind, so calls can be chained without a
    // test in between.
    if (folder == juce::File() || ! isAcceptableFileName (name))
        return {};

    const auto child = folder.getChildFile (name);
    // getChildFile takes an absolute name as a whole path of its own; comparing the parent catches
    // a name that passed the character check and still leads elsewhere.
    return child.getParentDirectory() == folder ? child : juce::File();
}

juce::File descendantWithin (const juce::File& folder, const juce::String& relativePath)
{
    // Empty segments are skipped below, so without this test "/etc/a" would be read as "etc/a"
    // inside folder.
    if (relativePath.startsWithChar ('/'))
        return {};

    auto result = folder;
    bool any = false;

    for (const auto& segment : juce::StringArray::fromTokens (relativePath, "/", {}))
    {
        if (segment.isEmpty())
            continue;

        result = childFileWithin (result, segment);

        if (result == juce::File())
            return {};

        any = true;
    }

    return any ? result : juce::File();
}

namespace
{
/** The file a download from address lands in below downloads (the presets' downloads aside). */
juce::File fileBelowDownloads (const juce::File& downloads, const juce::String& subPath)
{
    const auto file = descendantWithin (downloads, subPath);

    if (file == juce::File())
        return {};

    // "kick_p.mp3" gives the stem "kick"; the first extension in audio_exts with a file beside the
    // preview wins, and without one the preview itself is the answer.
    if (file.getFullPathName().endsWith ("_p.mp3"))
    {
        const auto stem = file.getFileNameWithoutExtension().dropLastCharacters (2);

        for (const auto& extension : audio_exts)
        {
            const auto fullQuality = file.getSiblingFile (stem + extension);

            if (fullQuality.existsAsFile())
                return fullQuality;
        }
    }

    return file;
}

/** The address's path unescaped. The pictures of packs and producers all come from one endpoint
    that tells them apart by their "id" field, so each id keeps a file of its own below it. */
juce::String pictureSubPath (const juce::URL& address)
{
    // Decoding comes before every check, so "%2e%2e/" and "%2F" are judged as what they become.
    const auto subPath = juce::URL::removeEscapeChars (cleanFilePath (address.getSubPath (false)));
    const auto base = ServiceConfig::serviceAddress();
    const auto withoutFields = address.toString (false);

    // Both endpoints end in "/", so id 12 gives a path ending in "get_pack_image/12". The id is
    // joined on before the callers' descendantWithin, which judges it like the rest of the path.
    for (const auto* endpoint : { "presets/get_pack_image/", "producer/get_producer_image/" })
        if (base.isNotEmpty() && withoutFields == base + endpoint)
            return subPath + parameterValue (address, "id");

    return subPath;
}

/** The address's path as the downloads folder keeps it: unescaped, "/5462/" read as "/1/". */
juce::String downloadSubPath (const juce::URL& address)
{
    // Only a whole segment with a slash on both sides is replaced. The user's and the
    // installation's look-ups both come through here, so they agree on the path.
    return pictureSubPath (address).replace ("/5462/", "/1/");
}

bool isPresetDownload (const juce::URL& address)
{
    return address.toString (false) == ServiceConfig::serviceAddress() + "presets/download_preset/";
}
} // namespace

juce::File getLocalFileForDownload (const juce::URL& address)
{
    if (address.isEmpty())
        return {};

    if (isPresetDownload (address))
    {
        const auto productFolder = childFileWithin (presetDir(), parameterValue (address, "product_name"));
        const auto presetName = parameterValue (address, "preset_name");

        // The bare name is checked before the ending goes on: an empty name or ".." would pass as
        // ".fx" or "...fx".
        if (productFolder == juce::File() || ! isAcceptableFileName (presetName))
            return {};

        return childFileWithin (productFolder, presetName + ".fx");
    }

    return fileBelowDownloads (downloadDirectory(), downloadSubPath (address));
}

juce::File getDownloadedPictureFile (const juce::URL& address)
{
    if (address.isEmpty())
        return {};

    return descendantWithin (downloadDirectory(), pictureSubPath (address));
}

juce::File localPackArtwork (const juce::String& product, const juce::String& packName)
{
    if (! isAcceptableFileName (packName))
        return {};

    for (const auto& media : { mediaDirectory(), factoryMediaDirectory() })
    {
        const auto folder = childFileWithin (media.getChildFile ("Packs"), product);

        if (const auto file = childFileWithin (folder, packName + ".png"); folder != juce::File() && file.existsAsFile())
            return file;
    }

    return {};
}

juce::File getFactoryFileForDownload (const juce::URL& address)
{
    if (address.isEmpty() || isPresetDownload (address))
        return {};

    return fileBelowDownloads (factoryDownloadsDir(), downloadSubPath (address));
}

juce::File findLocalCopyOfDownload (const juce::URL& address)
{
    const auto userCopy = getLocalFileForDownload (address);

    if (userCopy == juce::File() || userCopy.existsAsFile())
        return userCopy;

    if (const auto factoryCopy = getFactoryFileForDownload (address); factoryCopy.existsAsFile())
        return factoryCopy;

    // No file was found at this path, so callers still have to test existsAsFile, as the pack
    // downloader's run does.
    return userCopy;
}
