// The pages of the floating panels, notices, graphs, pictures, meters and the preset selector.

#include "GalleryPages.h"
#include "StatesPage.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/AudioNode.h"
#include "core/MidiParam.h"
#include "editor/ScanForAudioWindow.h"
#include "ui/DisplayWindow.h"
#include "ui/ImageBox.h"
#include "ui/LevelIndicators.h"
#include "ui/PresetsComboBox.h"
#include "ui/SettingsWindow.h"
#include "ui/Style.h"
#include "ui/Tooltips.h"
#include "ui/XYControl.h"

namespace juce
{
// Defined in juce_events/native/juce_linux_Messaging.cpp (JUCE 7.0.5): dispatches the next pending
// message; with true it returns false at once when none is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace gallery
{
namespace
{
//==============================================================================
class PanelContent : public juce::Component
{
public:
    PanelContent() { setSize (260, 120); }

    void paint (juce::Graphics& g) override
    {
        g.setColour (findColour (StyleSheet::textColorId));
        g.setFont (themeFont (14.0f));
        g.drawFittedText ("The panel's content, drawn at 1.25 times its size.", getLocalBounds().reduced (10),
                          juce::Justification::centred, 3);
    }
};

/** A notice held at one tick of its fade: its timer is stopped at once, so it never counts on or
    reaches the desktop of its own accord. */
class FrozenNotice : public DisplayWindow
{
public:
    FrozenNotice (const juce::String& text, float tickToShow) : DisplayWindow (text, true), tick (tickToShow)
    {
        // The base class is built before this body runs, so a timer it started is already going
        // and has to be stopped here.
        stopTimer();
    }

protected:
    // Answers with the number given at construction instead of a running count, so the stage of
    // the fade that is drawn depends on that number alone.
    float shownTick() const noexcept override { return tick; }

private:
    const float tick;
};

std::unique_ptr<juce::Component> panelsPage (int theme)
{
    // The check is set on the class and not on one window, so it must be in place before the panel
    // below is made, and it stays in force for windows made after this page.
    SettingsWindow::setPopOutCheck ([] { return false; });
    auto page = std::make_unique<StatesPage> ("Floating panel and notices", theme, 1000, 560);

    auto* panel = page->show (std::make_unique<SettingsWindow> ("Parameter", new PanelContent(), 1.25f),
                              { 16, 70, 0, 0 }, "panel, scale 1.25");
    // Sets the position only, so the panel keeps the size it has; the bounds passed to show carry
    // a width and height of zero.
    panel->setTopLeftPosition (16, 70);

    int y = 70;
    // One notice for each tick, 100 pixels apart: tick 0 at y 70, tick 8 at 170 and tick 15 at
    // 270.
    for (float tick : { 0.0f, 8.0f, 15.0f })
    {
        auto notice = std::make_unique<FrozenNotice> ("You must name the preset", tick);
        // Measured in a statement of its own because the next one moves the notice away, after
        // which its text can no longer be read through this pointer.
        const auto size = DisplayWindow::sizeForText (notice->getText());
        page->show (std::move (notice), { 400, y, size.x, size.y }, "notice at tick " + juce::String ((int) tick));
        y += 100;
    }

    auto tip = std::make_unique<Tooltip>();
    tip->text = "Decay: 1.25";
    // The width allows 15 pixels for each of the 11 characters of "Decay: 1.25" plus 20, which
    // gives 185. The 11 is typed by hand, so a longer text needs a new number here.
    page->show (std::move (tip), { 16, 400, 15 * 11 + 20, 50 }, "tooltip");

    auto help = std::make_unique<HelpWindow>();
    help->text = "Drag up or down to change the decay; double-click returns it to its default.";
    page->show (std::move (help), { 400, 400, 300, 80 }, "help window");
    return page;
}

//==============================================================================
/** A response curve with a frequency axis on a log scale from 20 Hz to 20 kHz and +-30 dB. */
class CurveGraph : public XY_Graph
{
public:
    using XY_Graph::XY_Graph;

    // Draws the curve into the first of the base's images: a stroked line, then a translucent fill
    // below it. The response is computed from a formula, so no parameter or processor is needed.
    void refreshGraph() override
    {
        auto& image = graphImages[0];
        // The image is kept between calls, so without this the new translucent fill would pile up
        // on the old one and an earlier curve would stay visible.
        image.clear (image.getBounds());
        juce::Graphics g (image);
        juce::Path curve;

        // One point for every second pixel, with the end included: a width of 300 gives 151
        // points, the last exactly on the right edge.
        for (int x = 0; x <= image.getWidth(); x += 2)
        {
            // Turns a pixel into a frequency, the inverse of getXforF: the left edge gives 20 Hz,
            // the middle 20 * sqrt(1000), about 632 Hz, and the right edge 20 kHz.
            const float f = 20.0f * std::pow (1000.0f, (float) x / (float) image.getWidth());
            // A bell of 9 dB around 1200 Hz, less a cut that deepens towards the low end. At 20 Hz
            // the bell is practically gone and the cut is 6 / 1.25, so the gain is -4.8 dB; at
            // 1200 Hz it is 9 - 6 / 16, about 8.6 dB.
            const float gain = 9.0f * std::exp (-std::pow (std::log (f / 1200.0f), 2.0f)) - 6.0f / (1.0f + f / 80.0f);
            const float y = getYforGain (gain);
            x == 0 ? curve.startNewSubPath ((float) x, y) : curve.lineTo ((float) x, y);
        }

        g.setColour (findColour (StyleSheet::accentColorId));
        // The line is stroked while the path is still open. The two points added next run along
        // the bottom edge to close the area for the fill, and stroking after them would outline
        // the sides and the bottom too.
        g.strokePath (curve, juce::PathStrokeType (2.0f));
        curve.lineTo ((float) image.getWidth(), (float) image.getHeight());
        curve.lineTo (0.0f, (float) image.getHeight());
        g.setColour (findColour (StyleSheet::accentColorId).withAlpha (0.2f));
        g.fillPath (curve);
    }

    void paintInfo (juce::Graphics& g) override
    {
        if (grid)
            drawFrequencyGrid (g);
    }

    // Equal ratios of frequency take equal widths: 200 Hz is one of the three decades above 20 Hz,
    // so on a graph 300 wide it lies at x = 100. The frequency must be above zero, and one outside
    // 20 Hz to 20 kHz gives an x outside the graph.
    float getXforF (float f) override { return (float) getWidth() * std::log (f / 20.0f) / std::log (1000.0f); }
    // 0 dB lies at half the height, +30 dB at the top and -30 dB at the bottom, so 9 dB on a
    // height of 200 gives 200 * (0.5 - 0.15) = 70. Nothing is clamped: a larger gain gives a y
    // beyond the edge.
    float getYforGain (float gain) override { return (float) getHeight() * (0.5f - gain / 60.0f); }

    // Off by default, so just the graphs that set it after they are shown draw the frequency grid.
    bool grid = false;
};

std::unique_ptr<juce::Component> graphPage (int theme)
{
    auto page = std::make_unique<StatesPage> ("Graph base and X/Y pad", theme, 1000, 560);
    const juce::Rectangle<int> size (300, 200);

    // The parameters outlive the graphs that show them: the page deletes what it owns last to first.
    struct ParamKeeper : juce::Component { juce::OwnedArray<MidiParam> params; };
    auto keeper = std::make_unique<ParamKeeper>();
    // A plain pointer is taken before the keeper is moved into the page. The move hands over
    // ownership and leaves the object where it is, so the pointer stays good as long as the page
    // owns the keeper.
    auto* params = &keeper->params;
    page->owned.emplace_back (std::move (keeper));

    // Makes a new parameter on each call and leaves it with the keeper, so the graphs do not share
    // a parameter even where the names are the same.
    auto param = [params] (const char* name, float value)
    {
        auto* p = params->add (new MidiParam (name, juce::NormalisableRange<float> (0.0f, 1.0f)));
        p->updateValue (value, false, 0.0);
        return p;
    };

    auto* grid = page->show (std::make_unique<CurveGraph> (nullptr, -1, -1), size.withPosition (16, 70), "grid");
    grid->grid = true;

    auto* marked = page->show (std::make_unique<CurveGraph> (nullptr, -1, -1), size.withPosition (340, 70), "marker");
    marked->linkXY (param ("Freq", 0.55f), param ("Gain", 0.7f));

    auto* modulated = page->show (std::make_unique<CurveGraph> (nullptr, -1, -1), size.withPosition (664, 70),
                                  "modulated (grey marker, modulated one joined)");
    // These two are held in variables, unlike those of the other graphs, because their modulation
    // and colours are set before the graph is linked to them. The first gets a scalar as well as a
    // modulation value, the second a value only.
    auto* mx = param ("Freq", 0.3f);
    auto* my = param ("Gain", 0.4f);
    mx->getParam()->setModScalar (0, 0.5f);
    mx->getParam()->addModValue (0.25f);
    mx->getParam()->commitVisualModulation (0);
    my->getParam()->addModValue (0.3f);
    my->getParam()->commitVisualModulation (0);
    mx->setModColour (juce::Colours::orange);
    my->setModColour (juce::Colours::magenta);
    modulated->linkXY (mx, my);

    auto* greyed = page->show (std::make_unique<CurveGraph> (nullptr, -1, -1), size.withPosition (16, 320),
                               "greyed (switched off: last curve in grey)");
    greyed->grid = true;
    greyed->linkXY (param ("Freq", 0.5f), param ("Gain", 0.5f));
    // Render once live, then switch off: the last curve turns grey.
    greyed->createComponentSnapshot (greyed->getLocalBounds());
    greyed->setEnabled (false);

    auto* pad = page->show (std::make_unique<XY>(), { 340, 320, 300, 200 }, "X/Y pad");
    pad->setXY (200.0f, 60.0f);
    return page;
}

//==============================================================================
/** The loading dots, as while the box's client works. */
class LoadingImageBox : public ImageBox
{
public:
    bool isLoading() const override { return true; }

    // The same step of the dots in every run.
    int loadingMilliseconds() const override { return 500; }
};

// Paints a small test picture, writes it as a PNG into the temporary directory and returns the
// file. The caller has to delete it, which imagePage leaves to its FileKeeper.
juce::File galleryPicture()
{
    juce::Image image (juce::Image::RGB, 240, 160, true);
    {
        // The drawing context has a scope of its own, so it has finished with the image before the
        // PNG writer reads the pixels.
        juce::Graphics g (image);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff3a4a6b), 0.0f, 0.0f, juce::Colour (0xffc9a96e), 240.0f, 160.0f, false));
        g.fillAll();
        g.setColour (juce::Colours::white.withAlpha (0.7f));
        // Six frames 30 pixels apart, from x = 20 to x = 170, with every second one 10 pixels
        // lower. The lowest edge is at 50 + 90 = 140, inside the height of 160.
        for (int i = 0; i < 6; ++i)
            g.drawRect (20 + i * 30, 40 + (i % 2) * 10, 24, 90, 3);
        g.setColour (juce::Colour (0xff1c2230));
        g.fillEllipse (150.0f, 20.0f, 60.0f, 60.0f);
    }

    // A name not yet in use keeps the tool from touching a file that is already there. It also
    // matters for the stream below, which would append to an existing file.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("hollowtap-gallery-picture", ".png", false);
    // The stream is a local, so it is flushed and closed on return, and the caller gets the path
    // of a finished file.
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

std::unique_ptr<juce::Component> imagePage (int theme)
{
    auto page = std::make_unique<StatesPage> ("Image view", theme, 1000, 330);
    const auto picture = galleryPicture();

    auto* tiles = page->show (std::make_unique<ImageBox>(), { 16, 70, 300, 100 }, "tiles (picture scaled to the height)");
    tiles->setImageFile (picture);

    auto* vignette = page->show (std::make_unique<ImageBox>(), { 340, 70, 240, 160 }, "vignette");
    // Set before the file is handed over, so that whatever setImageFile starts already finds the
    // flag.
    vignette->vignette = true;
    vignette->setImageFile (picture);

    auto* loading = page->show (std::make_unique<LoadingImageBox>(), { 604, 70, 240, 160 }, "loading dots");
    loading->setImageFile ({}); // no picture yet

    page->show (std::make_unique<ImageBox>(), { 16, 210, 300, 100 }, "empty");

    // The boxes decode on the one picture worker, which may still be busy with an earlier page's
    // pictures: the file stays until the page goes, so that it is there whenever they read it.
    struct FileKeeper : juce::Component
    {
        explicit FileKeeper (juce::File f) : file (std::move (f)) {}
        // Deletes by path: a juce::File is only a name, so the copy held here refers to the same
        // file on disk that the boxes were given.
        ~FileKeeper() override { file.deleteFile(); }
        juce::File file;
    };

    page->owned.emplace_back (std::make_unique<FileKeeper> (picture));
    return page;
}

//==============================================================================
class FixedMidiLevel : public MidiLevelIndicator
{
public:
    // The base is given no source to read from; the level shown comes from the getLevel override.
    explicit FixedMidiLevel (float v) : MidiLevelIndicator (nullptr, 0), level (v) {}
    float getLevel() const override { return level; }

private:
    float level;
};

// Runs a sine through the node so that a meter made afterwards has levels to show: 8 blocks of 512
// samples, about 93 ms at 44.1 kHz.
void feed (AudioNode& node, float left, float right)
{
    node.prepare (44100.0, 512);
    node.settleGains();
    juce::AudioBuffer<float> block (2, 512);

    for (int i = 0; i < 8; ++i)
    {
        // The block is filled anew before each call, so whatever processAudio leaves in it does
        // not reach the next round.
        for (int s = 0; s < 512; ++s)
        {
            // The phase counts samples across blocks, so the sine goes on without a jump: the
            // second block starts at sample 512, a phase of 25.6. A step of 0.05 radians is about
            // 351 Hz at 44.1 kHz.
            const float wave = std::sin ((float) (i * 512 + s) * 0.05f);
            // 1.41 is close to the square root of 2, the ratio of a sine's peak to its RMS, so
            // left and right are in effect RMS levels. A level of 0.9 gives a peak of about 1.27,
            // above full scale.
            block.setSample (0, s, left * wave * 1.41f);
            block.setSample (1, s, right * wave * 1.41f);
        }

        node.processAudio (block);
    }
}

std::unique_ptr<juce::Component> metersPage (int theme)
{
    auto page = std::make_unique<StatesPage> ("Level meters", theme, 1000, 380);

    struct NodeKeeper : juce::Component { juce::OwnedArray<AudioNode> nodes; };
    auto keeper = std::make_unique<NodeKeeper>();
    auto* nodes = &keeper->nodes;
    // Handed over before the first meter is made: the page deletes last to first, so the nodes are
    // still there while the meters that point at them go.
    page->owned.emplace_back (std::move (keeper));

    // The first two states have the same levels and differ only in the slider, so the two pictures
    // can be compared directly.
    const struct { const char* caption; float left, right; bool slider; } states[] {
        { "with slider", 0.1f, 0.05f, true },
        { "slider hidden", 0.1f, 0.05f, false },
        { "hot (red tint)", 0.9f, 0.7f, false },
        { "silent", 0.0f, 0.0f, false },
    };

    int x = 16;
    for (const auto& s : states)
    {
        auto* node = nodes->add (new AudioNode ("Out"));
        feed (*node, s.left, s.right);
        auto* meter = page->show (std::make_unique<AudioLevelIndicator> (node, "Output"), { x, 80, 40, 260 }, s.caption);
        meter->setSliderVisible (s.slider);
        x += 180;
    }

    // The place after four meters at 180 pixels each, x = 736. The 4 is typed by hand and has to
    // follow the number of states above, or a further meter would land on the narrow indicators.
    x = 16 + 4 * 180;
    for (float v : { 0.0f, 0.5f, 1.0f })
    {
        page->show (std::make_unique<FixedMidiLevel> (v), { x, 80, 12, 120 }, juce::String (v, 1));
        x += 80;
    }

    return page;
}

//==============================================================================
/** A hosted instance with programs, standing in for another maker's plug-in. */
class ProgramsInstance : public juce::AudioPluginInstance
{
public:
    explicit ProgramsInstance (juce::StringArray names) : programs (std::move (names)) {}

    const juce::String getName() const override { return "Programs"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return programs.size(); }
    // The current program stays the first one whatever setCurrentProgram is told, so the name at
    // index 0 is the one reported as current.
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // StringArray returns an empty string for an index out of range, so no check is needed here.
    const juce::String getProgramName (int index) override { return programs[index]; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    void fillInPluginDescription (juce::PluginDescription&) const override {}

private:
    juce::StringArray programs;
};

std::unique_ptr<juce::Component> presetsPage (int theme)
{
    auto page = std::make_unique<StatesPage> ("Preset selector", theme, 1000, 200);

    struct InstanceKeeper : juce::Component { juce::OwnedArray<ProgramsInstance> instances; };
    auto keeper = std::make_unique<InstanceKeeper>();
    auto* plain = keeper->instances.add (new ProgramsInstance ({ "Brickyard Underpass", "Cathedral" }));
    // Only the asterisks around the name set this instance apart from the plain one; there is no
    // flag for a modified preset.
    auto* modified = keeper->instances.add (new ProgramsInstance ({ "*Brickyard Underpass*" }));
    page->owned.emplace_back (std::move (keeper));

    page->show (std::make_unique<PresetsComboBox> (plain), { 16, 80, 260, 40 }, "plain");
    page->show (std::make_unique<PresetsComboBox> (modified), { 300, 80, 260, 40 }, "modified");
    // make_unique would forward a bare nullptr as std::nullptr_t, so the cast states which pointer
    // type the constructor is to take.
    page->show (std::make_unique<PresetsComboBox> (static_cast<juce::AudioPluginInstance*> (nullptr)),
                { 584, 80, 260, 40 }, "disabled (no instance)");
    // Shows the same instance as the first box, so only the size differs between the two.
    page->show (std::make_unique<PresetsComboBox> (plain), { 16, 150, 120, 30 }, "narrow");
    return page;
}
//==============================================================================
std::unique_ptr<juce::Component> scanPage (int theme)
{
    auto page = std::make_unique<StatesPage> ("Scan for Audio", theme, 1190, 560);

    // Holds the library by value, so it lives as long as the page's entry for the keeper. The
    // views below take it by reference and are added later, so they go before it.
    struct LibraryKeeper : juce::Component { LibraryManager library; };
    auto keeper = std::make_unique<LibraryKeeper>();
    auto& library = keeper->library;
    page->owned.emplace_back (std::move (keeper));

    // A juce::File only holds a path, so these folders need not exist on the machine that renders
    // the page.
    for (const auto* path : { "/home/me/Music/Field Recordings", "/home/me/Music/Loops and One Shots from the Long Summer Sessions" })
        library.searchPath.add (juce::File (path));

    // A new library scans its downloads folder on a thread of its own, and a view covers itself
    // while any scan runs: the idle views wait for that scan to end, however long a loaded machine
    // takes (the ceiling, by the clock, only keeps a stuck scan from hanging the tool).
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;

    // Each round handles up to 1000 waiting messages and then looks at the scan and the clock
    // again. Without that limit, messages that keep posting new ones could hold the inner loop
    // past the deadline.
    while (library.isAudioScanRunning() && juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        // The scan may hand its findings to the message thread before it ends.
        for (int i = 0; i < 1000 && juce::dispatchNextMessageOnSystemQueue (true); ++i)
        {
        }

        // Gives the scan's thread time to run instead of spinning on the check.
        juce::Thread::sleep (1);
    }

    struct Scanning : ScanForAudioUI
    {
        using ScanForAudioUI::ScanForAudioUI;
        // Puts the view in its scanning state with no scan running, so the picture does not depend
        // on catching one in progress.
        bool isShowingScan() const override { return true; }
    };

    // In the window the content fills the window, 20 pixels larger than the content it was made for.
    page->show (std::make_unique<ScanForAudioUI> (library), { 16, 80, 370, 440 }, "idle, two folders");
    auto* selected = page->show (std::make_unique<ScanForAudioUI> (library), { 410, 80, 370, 440 }, "second folder selected");
    auto* scanning = page->show (std::make_unique<Scanning> (library), { 804, 80, 370, 440 }, "scanning");
    scanning->getFolderList().setPath ({});

    // The list box is reached by its type among the folder list's children, and other children are
    // passed over. Rows count from 0, so row 1 is the second folder.
    for (auto* child : selected->getFolderList().getChildren())
        if (auto* list = dynamic_cast<juce::ListBox*> (child))
            list->selectRow (1);

    return page;
}
} // namespace

// Each name here needs its line in makePanelPage, since a name listed without one would get a null
// page.
juce::StringArray panelPageNames()
{
    return { "panels", "graph", "image", "meters", "presets", "scan" };
}

std::unique_ptr<juce::Component> makePanelPage (const juce::String& name, int theme)
{
    // The names are compared exactly, with case: "scan" gives a page, "Scan" falls through to
    // null.
    if (name == "panels")  return panelsPage (theme);
    if (name == "graph")   return graphPage (theme);
    if (name == "image")   return imagePage (theme);
    if (name == "meters")  return metersPage (theme);
    if (name == "presets") return presetsPage (theme);
    if (name == "scan")    return scanPage (theme);
    return nullptr;
}
} // namespace gallery
