// The browser's link functions: which link stands for an item's sound, where that link's download
// lands on disk, and what the administrators' tree inspector lists.

#include <gtest/gtest.h>

#include "core/FolderLayout.h"
#include "core/ServiceConfig.h"
#include "core/shared_state_fixture.h"
#include "editor/BrowserLinks.h"

namespace browser_links_test
{

using namespace hollowtap::test;

namespace
{
// An empty string leaves that property out instead of storing it empty, and the asset child is
// added only if it has at least one link. Three empty strings therefore give a preset that holds
// just its name.
juce::ValueTree itemWith (const juce::String& ownPreview, const juce::String& assetDownload, const juce::String& assetPreview)
{
    juce::ValueTree item ("preset");
    item.setProperty ("name", "Nave", nullptr);

    if (ownPreview.isNotEmpty())
        item.setProperty ("preview_link", ownPreview, nullptr);

    if (assetDownload.isNotEmpty() || assetPreview.isNotEmpty())
    {
        juce::ValueTree asset ("asset");
        if (assetDownload.isNotEmpty())
            asset.setProperty ("download_link", assetDownload, nullptr);
        if (assetPreview.isNotEmpty())
            asset.setProperty ("preview_link", assetPreview, nullptr);
        item.appendChild (asset, nullptr);
    }

    return item;
}

class BrowserLinks : public SharedStateTest
{
protected:
    // The tests append paths such as "API/Media/..." straight to this address, with no slash put
    // in between.
    const juce::String service = ServiceConfig::serviceAddress();
};
} // namespace

TEST (BrowserLinkOfAnItem, TheItemsOwnPreviewBeatsTheAssetsLinksAndTheDownloadBeatsThePreview)
{
    const struct
    {
        const char* ownPreview;
        const char* assetDownload;
        const char* assetPreview;
        const char* expected;
        const char* why;
    } cases[] {
        { "https://h/own_p.mp3", "https://h/full.wav", "https://h/asset_p.mp3", "https://h/own_p.mp3", "the item's own preview replaces the asset's link" },
        { "", "https://h/full.wav", "https://h/asset_p.mp3", "https://h/full.wav", "the asset's download before its preview" },
        { "", "", "https://h/asset_p.mp3", "https://h/asset_p.mp3", "the asset's preview alone" },
        { "https://h/own_p.mp3", "", "", "https://h/own_p.mp3", "no asset: the item's preview" },
        { "", "", "", "", "no link at all: empty" },
    };

    for (const auto& c : cases)
    {
        const auto item = itemWith (c.ownPreview, c.assetDownload, c.assetPreview);
        // Passing true keeps any query part in the text, so the whole link is compared. The next
        // line expects the same choice from the text form.
        EXPECT_EQ (getAssetURL (item).toString (true), juce::String (c.expected)) << c.why;
        EXPECT_EQ (getAssetLink (item), juce::String (c.expected)) << c.why << " (as text)";
    }

    // An "asset" child without links gives nothing either.
    juce::ValueTree bare ("preset");
    // Built by hand because itemWith adds no asset when both of its links are empty.
    bare.appendChild (juce::ValueTree ("asset"), nullptr);
    EXPECT_TRUE (getAssetURL (bare).isEmpty());
}

TEST_F (BrowserLinks, AnItemsLinkLandsInItsLocalFile)
{
    ASSERT_TRUE (service.isNotEmpty());
    const auto media = downloadDirectory().getChildFile ("API/Media/1");
    const auto preview = itemWith ("", "", service + "API/Media/5462/x_p.mp3");

    // This has to run before x.wav is written below: the same link gives a different file once
    // that one exists.
    EXPECT_EQ (getLocalFileForDownload (getAssetURL (preview)), media.getChildFile ("x_p.mp3"))
        << "folder 5462 reads as folder 1; without the full file the preview itself";

    // The folder must exist first, as writing a file does not create its parent. Four bytes of
    // text are enough here: the lookup accepts x.wav for x_p.mp3 without valid audio in it.
    ASSERT_TRUE (media.createDirectory());
    ASSERT_TRUE (media.getChildFile ("x.wav").replaceWithText ("RIFF"));
    EXPECT_EQ (getLocalFileForDownload (getAssetURL (preview)), media.getChildFile ("x.wav"))
        << "the full-quality file beside it once it is on disk";

    // The query decides the place here, not the path: product_name gives the folder Hollowtap and
    // preset_name the file Crypt, with .fx added.
    const auto presetLink = itemWith ("", service + "presets/download_preset/?product_name=Hollowtap&preset_name=Crypt", "");
    EXPECT_EQ (getLocalFileForDownload (getAssetURL (presetLink)), presetDir().getChildFile ("Hollowtap/Crypt.fx"));

    // The drive prefix goes and backslashes turn into forward slashes, so C:\a\b becomes /a/b.
    EXPECT_EQ (cleanFilePath ("C:\\a\\b"), "/a/b");
    EXPECT_EQ (getLocalFileForDownload (getAssetURL (itemWith ("", "", ""))), juce::File()) << "no link: no file";
}

TEST (BrowserTreeInspector, ListsEachChildAsASubMenuThenTheTreesOwnProperties)
{
    juce::ValueTree pack ("pack");
    // setProperty returns the tree, so calls chain. Name before id is also the order expected at
    // the end of the list.
    pack.setProperty ("name", "Halls", nullptr).setProperty ("id", 9, nullptr);
    juce::ValueTree presets ("presets");
    presets.setProperty ("count", 2, nullptr);
    pack.appendChild (presets, nullptr);
    pack.appendChild (juce::ValueTree ("asset").setProperty ("preview_link", "https://h/a_p.mp3", nullptr), nullptr);

    const auto menu = buildTreeInspectorMenu (pack);
    juce::StringArray lines;

    // The iterator stays on one level by default and needs next() before the first getItem(), so
    // sub-menus are walked separately below.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        lines.add (item.text);

        // Property rows have no sub-menu. The two leading spaces mark a row as nested in the
        // joined text.
        if (item.subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                lines.add ("  " + sub.getItem().text);
    }

    // One comparison covers order, nesting and stray rows: both children come before name and id,
    // although those were set first.
    EXPECT_EQ (lines.joinIntoString ("|"),
               "presets|  count : 2|asset|  preview_link : https://h/a_p.mp3|name : Halls|id : 9");
}

} // namespace browser_links_test
