// The pages of the browser's parts (search box, details pane, user card), the hosted-plug-in frame and
// the placeholders of the windows the editor menu opens.

#include "GalleryPages.h"
#include "StatesPage.h"

#include "account/UserBox.h"
#include "editor/PluginContainer.h"
#include "editor/PropertiesBox.h"
#include "editor/SearchBox.h"
#include "ui/Style.h"

namespace gallery
{
namespace
{
/** Stands in for a hosted plug-in's editor inside the frame. */
class HostedContent : public juce::Component
{
public:
    // The page never sizes this component itself, so it has to bring its own size before the frame
    // is built around it.
    HostedContent() { setSize (280, 160); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::panelColorId));
        g.setColour (findColour (StyleSheet::textColorId));
        g.setFont (themeFont (14.0f));
        g.drawFittedText ("a hosted plug-in's editor", getLocalBounds().reduced (8), juce::Justification::centred, 2);
    }
};

// An item for the details pane. The name goes under "preset_name" here, not under "name"; the
// calls can be chained because setProperty returns the tree.
juce::ValueTree presetItem (const juce::String& name, const juce::String& tags, const juce::String& comments)
{
    juce::ValueTree item ("preset");
    item.setProperty ("preset_name", name, nullptr)
        .setProperty ("tags", tags, nullptr)
        .setProperty ("comments", comments, nullptr)
        .setProperty ("id", 7, nullptr);
    return item;
}

std::unique_ptr<juce::Component> searchPage (int theme)
{
    auto page = std::make_unique<StatesPage> ("Search box, details pane, user card", theme, 1180, 780);

    // The four text states of the box. A single blank is a text of its own, different from the
    // empty one, and stands for the box after a click.
    const struct
    {
        const char* text;
        bool enabled;
        const char* caption;
    } boxes[] {
        { "search", true, "placeholder" },
        { " ", true, "placeholder blanked by a click" },
        { "cathedral", true, "with text: clear mark" },
        { "cathedral", false, "disabled" },
    };

    int y = 80;
    for (const auto& b : boxes)
    {
        auto box = std::make_unique<SearchBox> ("search", "search");
        // Set without a notification, so filling the box does not count as typing and no listener
        // starts a search.
        box->setText (b.text, juce::dontSendNotification);
        box->setEnabled (b.enabled);
        page->show (std::move (box), { 16, y, 240, 26 }, b.caption);
        y += 60;
    }

    // The loop leaves y at 80 + 4 * 60 = 320, so this box sits there and the user card at 380.
    page->show (std::make_unique<SearchBox> ("search", "search"), { 16, y, 7, 7 }, "7 x 7: no frame");

    // A card is tested by its name only; the pane shows the author's.
    auto card = std::make_unique<UserInfoBox> (-1);
    juce::ValueTree user ("user");
    user.setProperty ("name", "Ada Reverb", nullptr);
    card->setUser (user);
    page->show (std::move (card), { 16, y + 60, 240, 60 }, "user card");

    // A preset without any properties, so each field of the pane has to cope with a missing value.
    page->show (std::make_unique<PropertiesBox> (juce::ValueTree ("preset")), { 290, 80, 280, 420 }, "nothing chosen");

    auto fitting = std::make_unique<PropertiesBox> (presetItem ("Cathedral", "hall stone",
                                                                "A long tail with a dark top end, for slow pads."));
    fitting->getCard().setUser (juce::ValueTree ("user").setProperty ("name", "Ada Reverb", nullptr));
    page->show (std::move (fitting), { 590, 80, 280, 420 }, "tags that fit: centred");

    // The quoted words form one tag with a blank in it, among single-word tags; the list is long
    // enough to need several lines.
    auto wrapping = std::make_unique<PropertiesBox> (presetItem ("Underpass With A Very Long Name",
                                                                 "concrete tunnel urban \"long tail\" drums dark wide roomy metallic outdoor night", "comments"));
    // The author is given by "label_name" alone here, with no "name" property, unlike in the pane
    // before.
    wrapping->getCard().setUser (juce::ValueTree ("user").setProperty ("label_name", "Studio Nine", nullptr));
    page->show (std::move (wrapping), { 890, 80, 280, 420 }, "tags wrap, no comments");

    // The frame gets a plain pointer, so ownership stays with this variable until the page takes
    // it over below. The content has to exist for as long as the frame does.
    auto hosted = std::make_unique<HostedContent>();
    auto frame = std::make_unique<PluginContainer> (hosted.get());
    // Read before the frame is moved away. It keeps the size the frame has by itself and changes
    // only the position.
    const auto frameSize = frame->getBounds().withPosition (290, 560);
    page->show (std::move (frame), frameSize, "hosted plug-in frame");
    page->owned.insert (page->owned.begin(), std::move (hosted)); // deleted after its frame
    return page;
}

} // namespace

juce::StringArray browserPageNames()
{
    return { "search" };
}

// Gives null for a name that is not in the list above, so the two have to be kept in step.
std::unique_ptr<juce::Component> makeBrowserPage (const juce::String& name, int theme)
{
    if (name == "search") return searchPage (theme);
    return nullptr;
}
} // namespace gallery
