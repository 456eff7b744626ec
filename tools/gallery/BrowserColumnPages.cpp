// The page of the browser's result columns: pack tiles in their states, item rows in theirs, and
// the two columns together over a small results tree.

#include "GalleryPages.h"
#include "StatesPage.h"

#include "editor/SearchCols.h"
#include "ui/Style.h"

namespace gallery
{
namespace
{
/** A tile whose pack is being downloaded, as far as the given share. */
class DownloadingTile : public SearchCols::PackColumn::PackItem
{
public:
    // While the base constructor runs, virtual calls cannot reach the overrides of this class. The
    // refresh is therefore made here, once progress has its value.
    DownloadingTile (juce::ValueTree pack, float share) : PackItem (pack), progress (share) { refreshUI(); }

protected:
    bool isPackDownloading() const override { return true; }
    float getDownloadProgress() const override { return progress; }

private:
    // Share done, from 0 to 1: the page passes 0.4 for its "40 %" tile.
    float progress;
};

/** Artwork drawn here, so the page needs no download. */
juce::Image artwork (juce::Colour tint)
{
    juce::Image image (juce::Image::RGB, 200, 200, true);
    juce::Graphics g (image);
    // A linear gradient from the top left corner to the bottom right one; its end points match the
    // 200 x 200 image, so a change of size has to be made in both places.
    g.setGradientFill (juce::ColourGradient (tint, 0.0f, 0.0f, tint.darker (0.8f).withRotatedHue (0.15f), 200.0f, 200.0f, false));
    g.fillAll();
    g.setColour (tint.brighter (0.6f).withAlpha (0.5f));

    // Six rings 120 wide, their left edges at 30, 42 and so on up to 90. The last one ends at 210,
    // so the image's right edge cuts it off.
    for (int i = 0; i < 6; ++i)
        g.drawEllipse (juce::Rectangle<float> (30.0f + 12.0f * (float) i, 40.0f, 120.0f, 120.0f), 3.0f);

    return image;
}

// Builds a pack with numbered presets. Preset ids are the pack's id times 100 plus the index: pack
// 3 with 8 presets gets 300 to 307, named "Stone Chapels 1" to "Stone Chapels 8". More than 100
// presets would run into the ids of the next pack.
juce::ValueTree packTree (const juce::String& name, int id, int presets)
{
    juce::ValueTree pack ("pack", { { "name", name }, { "id", id }, { "plugin", "Hollowtap" } });
    // Created even when presets is 0, so each pack made here has a list, if an empty one.
    auto list = pack.getOrCreateChildWithName ("presets", nullptr);

    for (int i = 0; i < presets; ++i)
        list.appendChild (juce::ValueTree ("preset", { { "name", name + " " + juce::String (i + 1) }, { "id", id * 100 + i } }),
                          nullptr);

    return pack;
}

// Sets the tile's state before the page takes it over. The page owns the tile afterwards; the
// returned pointer only refers to it.
template <typename Tile>
Tile* showTile (StatesPage& page, std::unique_ptr<Tile> tile, juce::Rectangle<int> bounds, const juce::String& caption,
                bool selected, juce::Colour tint)
{
    tile->selected = selected;

    // A transparent tint means no artwork: the tile's image is left as its constructor made it.
    if (! tint.isTransparent())
        tile->image = artwork (tint);

    return page.show (std::move (tile), bounds, caption);
}

std::unique_ptr<juce::Component> columnsPage (int theme)
{
    auto page = std::make_unique<StatesPage> ("Browser columns: pack tiles and item rows", theme, 1180, 760);
    auto& p = *page;

    // The trees the tiles and rows show live as long as the page.
    static juce::ValueTree keep ("gallery");
    // The tree is static and outlives the call, so the children of an earlier build are dropped
    // here; otherwise they would pile up with each page made.
    keep.removeAllChildren (nullptr);

    auto chapels = packTree ("Stone Chapels", 3, 8);
    auto urban = packTree ("Urban Spaces", 2, 4);
    auto small = packTree ("Small Rooms", 4, 8);
    auto all = packTree ("All", -1, 0);
    // "All" keeps its id of -1 but has no plug-in, while "User" below loses both properties.
    all.removeProperty ("plugin", nullptr);
    auto user = packTree ("User", -1, 0);
    user.removeProperty ("plugin", nullptr);
    user.removeProperty ("id", nullptr);

    // A juce::ValueTree is a handle to shared data, so the loop's copies add the very nodes that
    // the tiles below are given.
    for (auto t : { chapels, urban, small, all, user })
        keep.appendChild (t, nullptr);

    showTile (p, std::make_unique<SearchCols::PackColumn::PackItem> (chapels), { 16, 80, 150, 150 },
              "selected, 150 wide", true, juce::Colour (0xff3a6ea5));
    showTile (p, std::make_unique<SearchCols::PackColumn::PackItem> (urban), { 186, 80, 150, 75 },
              "unselected", false, juce::Colour (0xffa5673a));
    showTile (p, std::make_unique<SearchCols::PackColumn::PackItem> (all), { 356, 80, 150, 150 },
              "\"All\": no buttons, no count", true, juce::Colours::transparentBlack);
    showTile (p, std::make_unique<DownloadingTile> (small, 0.4f), { 526, 80, 150, 150 },
              "downloading at 40 %", true, juce::Colour (0xff4f8a4a));
    // The same pack as the first tile: two tiles show one node at different sizes.
    showTile (p, std::make_unique<SearchCols::PackColumn::PackItem> (chapels), { 696, 80, 200, 200 },
              "selected, 200 wide", true, juce::Colour (0xff6a4aa5));
    showTile (p, std::make_unique<SearchCols::PackColumn::PackItem> (user), { 916, 80, 150, 75 },
              "\"User\", unselected", false, juce::Colours::transparentBlack);

    // Rows: every other row of a list is darker.
    juce::ValueTree rows ("presets");
    keep.appendChild (rows, nullptr);

    // What sets the rows apart is in their properties: this one has a download link and no path,
    // the next only a preview link, and the others a path.
    juce::ValueTree cloud ("preset", { { "name", "Nave (online only)" }, { "id", 301 } });
    cloud.appendChild (juce::ValueTree ("asset", { { "download_link", "https://example.org/API/Media/1/gallery-missing/Nave.wav" } }),
                       nullptr);
    juce::ValueTree play ("clip", { { "title", "Rain On Tin (preview)" }, { "id", 8001 } });
    play.appendChild (juce::ValueTree ("asset", { { "preview_link", "https://example.org/API/Media/1/gallery-missing/rain_p.mp3" } }),
                      nullptr);
    juce::ValueTree local ("preset", { { "name", "Cellar Vault (local)" }, { "path", "/presets/Cellar Vault.fx" } });
    juce::ValueTree hovered ("preset", { { "name", "Hovered Row" }, { "path", "/presets/Hovered.fx" } });
    juce::ValueTree selected ("preset", { { "name", "Selected Row" }, { "path", "/presets/Selected.fx" } });
    juce::ValueTree longName ("preset", { { "name", "A very long preset name that does not fit the row" }, { "path", "/p.fx" } });

    // One row to show. The hover value goes to hoverCount as it is: 0 for the row captioned as
    // hovered, 100 for the others.
    struct RowState { juce::ValueTree item; const char* caption; int hover; bool selected; };
    const RowState states[] = {
        { cloud, "cloud: the sound is not on disk", 100, false },
        { play, "play mark: an asset preview only", 100, false },
        { local, "a local preset", 100, false },
        { hovered, "hovered", 0, false },
        { selected, "selected", 100, true },
        { longName, "a long name", 100, false },
    };

    int y = 320;
    for (const auto& s : states)
    {
        // Added to the list before its row is built, so the item already has a parent and a
        // position among its siblings, which the alternating shade depends on.
        rows.appendChild (s.item, nullptr);
        auto row = std::make_unique<SearchCols::PresetColumn::PresetItem> (s.item);
        row->hoverCount = s.hover;
        row->selected = s.selected;
        p.show (std::move (row), { 16, y, 260, 20 }, s.caption);
        // 20 for the row and 26 for the gap that holds the next caption; the six rows start at
        // 320, 366 and so on up to 550.
        y += 46;
    }

    // The two columns over a results tree.
    juce::ValueTree results ("results");
    keep.appendChild (results, nullptr);
    auto packs = results.getOrCreateChildWithName ("packs", nullptr);
    auto allResults = packTree ("All", -1, 0);
    for (auto t : { packTree ("Stone Chapels", 3, 8), packTree ("Urban Spaces", 2, 4) })
    {
        // A node can have only one parent, so "All" gets copies; adding the items themselves would
        // take them out of their packs. It ends up with 8 + 4 = 12 items.
        for (const auto& item : t.getChildWithName ("presets"))
            allResults.getOrCreateChildWithName ("presets", nullptr).appendChild (item.createCopy(), nullptr);
        packs.appendChild (t, nullptr);
    }
    // Index 0 puts "All" ahead of the two packs, although it could only be filled after they were
    // made.
    packs.addChild (allResults, 0, nullptr);

    // There is no processor behind these columns; what they show comes from the tree linked on the
    // next line.
    auto cols = std::make_unique<SearchCols> (nullptr);
    cols->linkSearchResults (results);
    auto* shown = p.show (std::move (cols), { 320, 320, 440, 400 }, "the columns: tiles left, rows of the focused pack right");
    // Refreshed last, when the results are linked and the page has been given the columns and
    // their bounds.
    shown->refreshUI();
    return page;
}
} // namespace

juce::StringArray browserColumnPageNames()
{
    return { "browser-columns" };
}

// Gives null for an unknown name. A new page needs its name both here and in the list above.
std::unique_ptr<juce::Component> makeBrowserColumnPage (const juce::String& name, int theme)
{
    if (name == "browser-columns") return columnsPage (theme);
    return nullptr;
}
} // namespace gallery
