/*
 * Turns stored state bytes into a scene tree. The leading bytes choose the reader: data with the
 * binary-XML magic is parsed as XML and converted, and everything else must parse as a binary
 * value tree.
 */
#include "core/StoredScene.h"

#include "core/SafeValueTreeReader.h"
#include "core/XmlStateReader.h"

juce::Result StoredScene::read (const void* data, size_t numBytes, StoredScene& result)
{
    // Clears what an earlier read left in a reused object, so a failure cannot leave an old scene
    // behind.
    result = {};

    if (data == nullptr || numBytes == 0)
        return juce::Result::fail ("the state is empty");

    if (XmlStateReader::hasBinaryXmlMagic (data, numBytes))
    {
        // Set before parsing, so it stays true even when the XML is then refused.
        result.olderForm = true;
        const auto xml = XmlStateReader::readBinaryXml (data, numBytes);

        if (xml == nullptr)
            return juce::Result::fail ("the state's XML is cut short, malformed or beyond the reader's limits");

        result.scene = XmlStateReader::toValueTree (*xml);

        if (! result.scene.isValid())
            return juce::Result::fail ("the state's XML nests too deep or holds too many attributes");

        return juce::Result::ok();
    }

    result.scene = SafeValueTreeReader::readFromData (data, numBytes);

    if (! result.scene.isValid())
        return juce::Result::fail ("the state is not one complete value tree within the reader's limits");

    return juce::Result::ok();
}
