// The page of the stand-alone browser window: with results merged in, and with nothing found.

#include "GalleryPages.h"
#include "StatesPage.h"

#include "editor/PresetBrowserLayout.h"

namespace gallery
{
namespace
{
juce::ValueTree galleryItem (const juce::String& name, int id, const juce::String& pack)
{
    juce::ValueTree item ("preset");
    item.setProperty ("name", name, nullptr).setProperty ("id", id, nullptr).setProperty ("pack", pack, nullptr);
    return item;
}

void fillResults (SearchLayout& browser)
{
    browser.clearSearch();

    // Packs described first, so that their items do not ask the library about them; "All" leads, as
    // the first item would have made it.
    browser.addPackResult (juce::ValueTree ("pack").setProperty ("name", "All", nullptr).setProperty ("id", -1, nullptr));

    for (auto [name, count] : { std::pair { "Stone Chapels", 8 }, std::pair { "Small Rooms", 8 } })
        browser.addPackResult (juce::ValueTree ("pack").setProperty ("name", name, nullptr).setProperty ("preset_count", count, nullptr));

    int id = 100;
    for (const auto* name : { "Nave", "Apse", "Crypt", "Cloister", "Vestry" })
        browser.addPresetResultToPack ("Stone Chapels", galleryItem (name, ++id, "Stone Chapels"), false);

    for (const auto* name : { "Attic", "Pantry", "Closet" })
        browser.addPresetResultToPack ("Small Rooms", galleryItem (name, ++id, "Small Rooms"), false);
}
} // namespace

juce::StringArray browserWindowPageNames()
{
    return { "browser-window" };
}

std::unique_ptr<juce::Component> makeBrowserWindowPage (const juce::String& name, int theme)
{
    if (name != "browser-window")
        return nullptr;

    auto page = std::make_unique<StatesPage> ("Browser window", theme, 960, 720);

    auto found = std::make_unique<PresetBrowserLayout> (nullptr);
    fillResults (found->browser);
    page->show (std::move (found), { 16, 80, PresetBrowserLayout::defaultWidth, PresetBrowserLayout::defaultHeight },
                "450 x 600, results of a search");

    page->show (std::make_unique<PresetBrowserLayout> (nullptr),
                { 490, 80, PresetBrowserLayout::defaultWidth, PresetBrowserLayout::defaultHeight }, "nothing found");
    return page;
}
} // namespace gallery
