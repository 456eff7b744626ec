// The pages of the editor shell: the layout in its states, the status widgets and a modal overlay.

#include "GalleryPages.h"
#include "GalleryProcessor.h"

#include "core/InternalPlugin.h"
#include "editor/AP_Layout.h"
#include "editor/AudioSettingsLayout.h"
#include "editor/ColorShifter.h"
#include "editor/Metronome.h"
#include "editor/PresetQuickLaunch.h"
#include "editor/PresetSavePanel.h"
#include "editor/Screen.h"
#include "editor/StatusWidgets.h"
#include "ui/SettingsWindow.h"
#include "ui/Style.h"

#include <cmath>
#include <functional>
#include <limits>

namespace gallery
{
namespace
{
/** A page with a title and a caption above each shown state; it owns what it shows. */
class EditorPage : public ColorShiftingComponent
{
public:
    // The size is fixed here, before anything is shown; states are placed at absolute positions
    // and nothing is laid out again.
    EditorPage (const juce::String& what, int theme, int w, int h) : title (what + "  -  theme " + juce::String (theme))
    {
        setSize (w, h);
    }

    // The order is written out because members are destroyed in reverse order of declaration:
    // processors is declared after shown and would go first, leaving components with pointers to
    // deleted processors.
    ~EditorPage() override
    {
        // The components first, then the processors they show.
        shown.clear();
        processors.clear();
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColorId));
        g.setColour (findColour (StyleSheet::textColorId));
        g.setFont (themeFont (20.0f));
        g.drawText (title, 16, 0, getWidth() - 32, 44, juce::Justification::centredLeft);
        g.setFont (themeFont (13.0f));

        // Captions sit 20 above their state and get at least 200 of width, so that a meter only 50
        // wide can still have a readable one.
        for (const auto& [text, area] : captions)
            g.drawText (text, area.getX(), area.getY() - 20, juce::jmax (area.getWidth(), 200), 18, juce::Justification::bottomLeft);
    }

    // The page owns the processor and keeps it until the components are gone, so a component may
    // hold a plain pointer to it.
    GalleryProcessor& newProcessor() { return *processors.add (new GalleryProcessor()); }

    // Takes ownership of c. Only the position is set here, so c must come with its size. The
    // bounds are copied for the caption, which does not follow if the component is moved or
    // resized later.
    template <typename C>
    C* show (C* c, juce::Point<int> at, const juce::String& caption)
    {
        shown.add (c);
        addAndMakeVisible (*c);
        c->setTopLeftPosition (at);
        captions.add ({ caption, c->getBounds() });
        return c;
    }

    /** A layout on a new processor, prepared by setUp. */
    AP_Layout* layout (juce::Point<int> at, const juce::String& caption, const std::function<void (GalleryProcessor&, AP_Layout&)>& setUp)
    {
        // The processor has to exist before the layout built on it. Changes made by setUp come
        // before the poll, so the layout has taken them in by the time it is shown.
        auto& processor = newProcessor();
        auto* l = new AP_Layout (processor.createNativeUI(), &processor);
        if (setUp)
            setUp (processor, *l);
        l->poll();
        return show (l, at, caption);
    }

private:
    juce::String title;
    juce::OwnedArray<juce::Component> shown;
    juce::OwnedArray<GalleryProcessor> processors;
    juce::Array<std::pair<juce::String, juce::Rectangle<int>>> captions;
};

std::unique_ptr<juce::Component> editorPage (int theme)
{
    auto page = std::make_unique<EditorPage> ("Editor layout", theme, 1180, 1140);
    juce::SharedResourcePointer<MySharedData> shared;

    page->layout ({ 16, 70 }, "normal", {});
    // Only the parameter is changed here; the layout picks up the new value in the poll that
    // follows.
    page->layout ({ 600, 70 }, "disabled", [] (GalleryProcessor& p, AP_Layout&) { p.getEnabledParam().setParamValue (0.0f); });
    page->layout ({ 16, 330 }, "live", [] (GalleryProcessor& p, AP_Layout&) { p.getLiveParam().setParamValue (1.0f); });
    page->layout ({ 600, 330 }, "recording modulations armed", [] (GalleryProcessor& p, AP_Layout&) { p.setRecordMods (true); });
    page->layout ({ 16, 590 }, "favourites and modulation row open", [] (GalleryProcessor&, AP_Layout& l)
    {
        // The toggles change without a notification, so no handler lays out the opened rows; the
        // call to resized does it.
        l.getFavouritesToggle().setToggleState (true, juce::dontSendNotification);
        l.getAutomationToggle().setToggleState (true, juce::dontSendNotification);
        l.resized();
    });
    page->layout ({ 600, 590 }, "debug view, level meters", [&shared] (GalleryProcessor&, AP_Layout& l)
    {
        // The flag is in data shared by all layouts, so it is on only while this one sets itself
        // up and is off again before the next is made.
        shared->debugView = true;
        l.showAudioLevels (true, true);
        l.resized();
        shared->debugView = false;
    });
    page->layout ({ 600, 850 }, "favourites open, live while off", [] (GalleryProcessor& p, AP_Layout& l)
    {
        // Both parameters are set before the poll, so the layout meets the combination at once and
        // not one change after the other.
        p.getLiveParam().setParamValue (1.0f);
        p.getEnabledParam().setParamValue (0.0f);
        l.getFavouritesToggle().setToggleState (true, juce::dontSendNotification);
        l.resized();
    });
    return page;
}

std::unique_ptr<juce::Component> statusPage (int theme)
{
    // Has to come before the settings window below is made. It is a static setting and is not put
    // back at the end of the page.
    SettingsWindow::setPopOutCheck ([] { return false; });
    auto page = std::make_unique<EditorPage> ("Status widgets and overlay", theme, 1000, 560);

    int x = 16;
    // The last value is not a number and stands for a meter without a reading.
    for (const float load : { 0.1f, 0.6f, 0.95f, std::numeric_limits<float>::quiet_NaN() })
    {
        auto* meter = new CPU_Monitor ([load] { return load; });
        meter->setSize (50, 15);
        // Tested before the conversion, because turning a value that is not a number into an int
        // is undefined in C++.
        page->show (meter, { x, 70 }, std::isnan (load) ? juce::String ("no load") : juce::String ((int) (load * 100)) + " %");
        x += 120;
    }

    auto* metronome = new MetronomeWidget();
    metronome->setSize (130, 21);
    page->show (metronome, { 520, 70 }, "tempo");

    auto& saving = page->newProcessor();
    // Both flags are cleared so that the notice box is built on an idle processor; saving is set
    // only once the box is in place.
    saving.saving = saving.loading = false;
    // The notice box sits in its parent and takes the parent's size; the parent owns it here.
    struct NoticeHost : ColorShiftingComponent
    {
        // A member goes before its base class, so the box is deleted and leaves its parent while
        // the parent is still a working component.
        std::unique_ptr<NotificationScreen> notices;
    };

    auto* noticeHost = new NoticeHost();
    // Sized before the box is added, because the box takes its size from this parent.
    noticeHost->setSize (440, 200);
    page->show (noticeHost, { 16, 140 }, "notice while saving");
    noticeHost->notices = std::make_unique<NotificationScreen> (&saving);
    noticeHost->addAndMakeVisible (*noticeHost->notices);
    saving.saving = true;

    struct Content : juce::Component
    {
        // The content sets its own size, since it is handed straight to the window and nothing
        // here sizes it later.
        Content() { setSize (180, 80); }
        void paint (juce::Graphics& g) override
        {
            g.setColour (findColour (StyleSheet::textColorId));
            g.setFont (themeFont (13.0f));
            g.drawFittedText ("A window over the dark backdrop.", getLocalBounds().reduced (6), juce::Justification::centred, 2);
        }
    };

    // The three objects are nested, and the page's list holds only the outermost, the overlay.
    auto* overlay = new Screen (new SettingsWindow ("Parameter", new Content(), 1.25f), {});
    overlay->setBounds (0, 0, 480, 300);
    page->show (overlay, { 500, 140 }, "modal overlay");
    return page;
}

std::unique_ptr<juce::Component> favouritesPage (int theme)
{
    auto page = std::make_unique<EditorPage> ("Favourites", theme, 1040, 330);
    auto& processor = page->newProcessor();
    processor.setFavorite (0, "Cellar Vault");
    processor.setFavorite (1, "Long Hall With A Name Too Long To Fit");
    // Slot 2 is skipped so that a free slot appears between filled ones.
    processor.setFavorite (3, "Plate");
    // The same name as in slot 3, which makes that slot the loaded one.
    processor.meta.setProperty ("name", "Plate", nullptr);

    int y = 80;
    // All three bars read one processor, so they differ only in the room they have.
    for (const int width : { 399, 650, 1000 })
    {
        auto* bar = new PresetQuickLaunch (&processor);
        bar->setSize (width, 35);
        page->show (bar, { 16, y }, juce::String (width) + " pixels: filled, long, free and (in the accent colour) loaded slots");
        y += 80;
    }
    return page;
}

std::unique_ptr<juce::Component> coloursPage (int theme)
{
    auto page = std::make_unique<EditorPage> ("Colour chooser", theme, 720, 280);
    // Read when the page is built, so the first chooser follows whichever theme is the default
    // look and feel at that moment.
    const auto seed = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::baseColorId);

    int x = 16;
    for (const auto& [colour, caption] : { std::pair { seed, "the theme's colour" },
                                           std::pair { juce::Colour::fromHSV (0.6f, 0.9f, 0.99f, 1.0f), "a vivid seed, clamped" },
                                           std::pair { juce::Colour::fromHSV (0.1f, 0.02f, 0.02f, 1.0f), "a dark grey seed" } })
    {
        auto* chooser = new ColorShifter (colour);
        // Without its timer the chooser does not change by itself after it is shown, so the page
        // looks the same each time it is drawn.
        chooser->stopTimer();
        page->show (chooser, { x, 80 }, caption);
        x += 220;
    }
    return page;
}

std::unique_ptr<juce::Component> savePanelPage (int theme)
{
    auto page = std::make_unique<EditorPage> ("Preset save panel", theme, 1000, 520);
    juce::SharedResourcePointer<MySharedData> shared;
    // A handle to the shared user data, not a copy: what the loop writes is seen by whoever reads
    // that data, and so it has to be undone at the end.
    auto user = shared->getUserData();
    // A deep copy. A plain assignment would refer to the same node and change along with it,
    // leaving nothing to restore from.
    const auto before = user.createCopy();

    auto& processor = page->newProcessor();
    processor.meta.setProperty ("userId", 1, nullptr);
    processor.meta.setProperty ("name", "Cellar Vault", nullptr);
    processor.meta.setProperty ("tags", "stone, dark", nullptr);
    processor.meta.setProperty ("comments", "A long, damp room under the old market.", nullptr);

    // A null email means signed out; the two signed-in states differ only in their address.
    const struct { const char* caption; const char* email; } states[] {
        { "administrator", "admin@marrowlake-software.com" },
        { "user", "mara@example.com" },
        { "signed out", nullptr },
    };

    int x = 16;
    for (const auto& state : states)
    {
        // Cleared on each pass, so nothing is left from the state before; for the signed-out state
        // this is all that happens.
        user.removeAllProperties (nullptr);
        if (state.email != nullptr)
        {
            user.setProperty ("id", 7, nullptr);
            user.setProperty ("email", state.email, nullptr);
            user.setProperty ("name", "Mara Lindqvist", nullptr);
        }

        // Built while the shared data holds this state; the next pass overwrites it.
        page->show (new PresetSavePanel (&processor), { x, 80 }, state.caption);
        x += 320;
    }

    // This also removes properties that the saved copy lacks, so the user data ends as it began
    // even if nobody was signed in.
    user.copyPropertiesFrom (before, nullptr);
    return page;
}

std::unique_ptr<juce::Component> audioSettingsPage (int theme)
{
    auto page = std::make_unique<EditorPage> ("Audio and MIDI settings", theme, 440, 600);
    juce::SharedResourcePointer<MySharedData> shared;
    // The layout works on the device manager from the shared data, and this page opens no device
    // on it.
    page->show (new AudioSettingsLayout (&shared->getDeviceManager()), { 16, 80 }, "no device open");
    return page;
}
} // namespace

juce::StringArray editorPageNames()
{
    return { "editor", "status", "favourites", "colours", "save-panel", "audio-settings" };
}

// Names are compared exactly, and one that is not in the list above gives null.
std::unique_ptr<juce::Component> makeEditorPage (const juce::String& name, int theme)
{
    if (name == "editor") return editorPage (theme);
    if (name == "status") return statusPage (theme);
    if (name == "favourites") return favouritesPage (theme);
    if (name == "colours") return coloursPage (theme);
    if (name == "save-panel") return savePanelPage (theme);
    if (name == "audio-settings") return audioSettingsPage (theme);
    return nullptr;
}
} // namespace gallery
