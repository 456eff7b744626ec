// The product panel: its layout and the knob column, the two toggles, the administrator's overlays,
// the space picture, an own impulse response and picture, the warnings, and the convolution stage's
// small editor. The panel's web client is offline here: the replies it would have are put into its
// cache by the tests (the stand-in tests live in product_panel_web_test.cpp).

#include <gtest/gtest.h>

#include "content/FactoryContent.h"
#include "core/PictureLoader.h"

#include "core/FileChecks.h"

#include "core/FolderLayout.h"
#include "core/InternalPluginTestSupport.h"
#include "core/shared_state_fixture.h"
#include "engine/Hollowtap.h"
#include "engine/ReverbTestSupport.h"
#include "panels/FIRImpulseFilterUI.h"
#include "panels/HollowtapUI.h"
#include "services/PresetLibrary.h"
#include "ui/Frames.h"
#include "support/AllocationCounter.h"
#include "support/MessagePump.h"
#include "ui/UiTestSupport.h"

#include <thread>

namespace product_panel_test
{

using namespace hollowtap::test;
using hollowtap::test::ui::pixelAt;

namespace
{
using Rect = juce::Rectangle<int>;

constexpr double rate = 48000.0;
constexpr int block = 512;
constexpr int echoDelay = 1000; // the second spike of the test responses

/** A picture file of the given width (its content is a PNG whatever the extension says). */
void writePicture (const juce::File& file, int width, juce::Colour colour = juce::Colours::orange)
{
    juce::Image image (juce::Image::ARGB, width, 8, true);
    juce::Graphics (image).fillAll (colour);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

/** An MPEG-1 layer III file (44.1 kHz, mono, 64 kbit/s) of silent frames, but for one granule whose
    lowest frequency line holds 1.0: a short low blip once decoded. Each frame: the header, the side
    information with every field but the blip's 0, then the main data; in the blip's granule that is
    one pair of values coded with the standard's Huffman table 1 ("01": x = 1, y = 0) and x's sign. */
juce::MemoryBlock blipMp3 (int frames)
{
    struct Bits
    {
        std::vector<uint8_t> bytes;
        int bit = 0;

        void put (uint32_t value, int count)
        {
            for (int i = count - 1; i >= 0; --i, ++bit)
            {
                if (bit % 8 == 0)
                    bytes.push_back (0);
                if ((value >> i) & 1u)
                    bytes.back() |= (uint8_t) (0x80 >> (bit % 8));
            }
        }
    };

    constexpr int frameBytes = 208; // 144 x 64000 / 44100, no padding
    constexpr int blipFrame = 2;
    juce::MemoryBlock file;

    for (int f = 0; f < frames; ++f)
    {
        Bits b;
        b.put (0x7ff, 11); b.put (3, 2); b.put (1, 2); b.put (1, 1);           // sync, MPEG-1, layer III, no CRC
        b.put (5, 4); b.put (0, 2); b.put (0, 1); b.put (0, 1);                // 64 kbit/s, 44.1 kHz
        b.put (3, 2); b.put (0, 2); b.put (0, 1); b.put (0, 1); b.put (0, 2);  // mono
        b.put (0, 9); b.put (0, 5); b.put (0, 4);                              // main data here, no scfsi

        for (int granule = 0; granule < 2; ++granule)
        {
            const bool blip = f == blipFrame && granule == 0;
            b.put (blip ? 3 : 0, 12);   // part2_3_length: the pair's code and its sign
            b.put (blip ? 1 : 0, 9);    // big_values: one pair
            b.put (blip ? 210 : 0, 8);  // global_gain: 2^((210 - 210) / 4) = 1
            b.put (0, 4);               // scalefac_compress: no scale factors
            b.put (0, 1);               // long blocks
            b.put (blip ? 1 : 0, 5); b.put (0, 5); b.put (0, 5); // table_select
            b.put (0, 4); b.put (0, 3); b.put (0, 1); b.put (0, 1); b.put (0, 1);
        }

        if (f == blipFrame)
        {
            b.put (1, 2); // "01": x = 1, y = 0
            b.put (0, 1); // x positive
        }

        b.bytes.resize ((size_t) frameBytes, 0);
        file.append (b.bytes.data(), b.bytes.size());
    }

    return file;
}

/** A response of two spikes echoDelay samples apart, as WAV (any extension but ".aif", ".aiff" and
    ".mp3") or AIFF; as MP3 the blip above. */
void writeResponse (const juce::File& file)
{
    juce::AudioBuffer<float> response (1, echoDelay + 1);
    response.clear();
    response.setSample (0, 0, 0.8f);
    response.setSample (0, echoDelay, 0.6f);

    if (file.hasFileExtension ("mp3"))
    {
        const auto mp3 = blipMp3 (40);
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithData (mp3.getData(), mp3.getSize()));
        return;
    }

    if (! file.getFileExtension().containsIgnoreCase ("aif"))
    {
        ASSERT_TRUE (writeFloatWav (file, response, rate));
        return;
    }

    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::AiffAudioFormat().createWriterFor (stream.get(), rate, 1, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (response, 0, response.getNumSamples()));
}

juce::MouseEvent pressOn (juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    const juce::Point<float> p (10.0f, 10.0f);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, p, now, 1, false);
}

class ProductPanel : public SharedStateTest
{
protected:
    // Before anything makes a web client: every client of the test is offline.
    ScopedEnvironment offline { "HOLLOWTAP_SERVICE_URL", nullptr };
    juce::SharedResourcePointer<MySharedData> shared;
    std::unique_ptr<HollowtapProcessor> processor { std::make_unique<HollowtapProcessor>() };
    std::unique_ptr<HollowtapUI> panel;

    HollowtapUI& open()
    {
        panel = std::make_unique<HollowtapUI> (processor.get());
        return *panel;
    }

    void signIn (const juce::String& email) { shared->getUserData().setProperty ("email", email, nullptr); }

    void click (juce::Button& button)
    {
        const auto before = button.getToggleState();
        button.triggerClick();
        ASSERT_TRUE (pumpUntil ([&] { return button.getToggleState() != before; }, eventCeilingMs));
    }

    void setAsset (int id) { processor->meta.getOrCreateChildWithName ("asset", nullptr).setProperty ("id", id, nullptr); }

    /** A clip description in the panel's client, as the service's reply would leave it. */
    void putClipReply (int id, const juce::String& thumbLink)
    {
        auto& client = panel->getWebClient();
        const auto url = juce::URL (client.getBaseAddress() + "clip/get_audio_info/").withParameter ("id", juce::String (id));
        client.saveResponse (url, "{\"id\": " + juce::String (id) + ", \"thumb_link\": \"" + thumbLink + "\"}");
    }

    static juce::File spacePictureFolder() { return mediaDirectory().getChildFile ("30").getChildFile ("Hollowtap"); }

    /** Output of an impulse through the prepared processor, after its response has settled. */
    std::vector<float> impulseOutput()
    {
        std::vector<float> x ((size_t) (0.2 * rate), 0.0f);
        x[0] = 0.5f;
        return runThrough (*processor, x, [] { return block; });
    }

    /** True when the output carries the test response's echo: the stretch from just before the echo
        to 200 samples after it holds clearly more energy than a stretch of the same length that
        ends 100 samples before it (the direct sound's tail through the equaliser lies in both). */
    static bool ringsWithTestResponse (const std::vector<float>& y)
    {
        const auto energy = [&y] (int from, int to)
        {
            double e = 0.0;
            for (int i = from; i < to; ++i)
                e += (double) y[(size_t) i] * y[(size_t) i];
            return e;
        };

        return energy (echoDelay - 20, echoDelay + 200) > 4.0 * energy (echoDelay - 340, echoDelay - 120);
    }

    static float peak (const std::vector<float>& y)
    {
        float m = 0.0f;
        for (auto v : y)
            m = std::max (m, std::abs (v));
        return m;
    }

    void TearDown() override
    {
        panel.reset();
        processor.reset();
        pumpMessages (50);
        SharedStateTest::TearDown();
    }
};
/** The space picture once the worker has decoded what the panel last asked for. */
const juce::Image& shownPicture (HollowtapUI& panel)
{
    pumpUntil ([&] { return ! panel.getSpaceImage().isDecoding(); }, eventCeilingMs);
    return panel.getSpaceImage().getPicture();
}

} // namespace

//==============================================================================
TEST_F (ProductPanel, OpensAt920By460ShowingOnlyThePictureAndTheTwoToggles)
{
    auto& p = open();
    EXPECT_EQ (p.getBounds(), Rect (0, 0, 920, 460));

    juce::Array<juce::Component*> visible;
    for (auto* child : p.getChildren())
        if (child->isVisible())
            visible.add (child);

    EXPECT_EQ (visible.size(), 3);
    EXPECT_TRUE (visible.contains (&p.getSpaceImage()));
    EXPECT_TRUE (visible.contains (&p.getControlsToggle()));
    EXPECT_TRUE (visible.contains (&p.getBrowserToggle()));
    EXPECT_FALSE (p.getControlsToggle().getToggleState());
    EXPECT_FALSE (p.getBrowserToggle().getToggleState());

    EXPECT_EQ (p.getSpaceImage().getBounds(), Rect (0, 0, 920, 460));
    EXPECT_TRUE (p.getSpaceImage().isOpaque());
    EXPECT_EQ (p.getChildComponent (0), &p.getSpaceImage()) << "behind everything";
    EXPECT_TRUE (p.getSpaceImage().vignette);
    EXPECT_EQ (p.getControlsToggle().getBounds(), Rect (4, 4, 25, 25));
    EXPECT_EQ (p.getFeedbackAlert().getBounds(), Rect (0, 0, 920, 460));
    EXPECT_EQ (p.getControlsToggle().getTooltip(), "Show Controls");
    EXPECT_EQ (p.getBrowserToggle().getTooltip(), "Show Browser");
    EXPECT_EQ (p.getLoadButton().getTooltip(), "Load IR\nLoad your own impulse responses!");
    EXPECT_EQ (p.getImageButton().getTooltip(), "Image\nAdd an image of the space");
    EXPECT_EQ (p.getLoadButton().getName(), "load");
    EXPECT_EQ (p.getImageButton().getName(), "art");
    EXPECT_EQ (p.getMeter().getName(), "Volume");
}

TEST_F (ProductPanel, EachToggleShowsItsPartsAndBothTogetherGiveTheLayoutAt920By460)
{
    auto& p = open();

    click (p.getControlsToggle());
    EXPECT_TRUE (p.getParamPanel().isVisible());
    EXPECT_TRUE (p.getMeter().isVisible());
    EXPECT_FALSE (p.getBrowser().isVisible());
    EXPECT_FALSE (p.getLoadButton().isVisible());

    click (p.getBrowserToggle());
    EXPECT_TRUE (p.getBrowser().isVisible());
    EXPECT_TRUE (p.getLoadButton().isVisible());

    const struct { const char* what; juce::Component& c; Rect bounds; } layout[] {
        { "column", p.getParamPanel(), { 4, 33, 115, 423 } },
        { "meter", p.getMeter(), { 123, 306, 25, 149 } },
        { "browser", p.getBrowser(), { 644, 28, 276, 428 } },
        { "load", p.getLoadButton(), { 644, 4, 20, 20 } },
        { "Show Browser", p.getBrowserToggle(), { 896, 4, 20, 20 } },
        { "Show Controls", p.getControlsToggle(), { 4, 4, 25, 25 } },
        { "alert", p.getFeedbackAlert(), { 0, 0, 920, 460 } },
    };

    for (const auto& row : layout)
        EXPECT_EQ (row.c.getBounds(), row.bounds) << row.what;

    EXPECT_EQ (p.gainCaptionBounds(), Rect (35, 286, 200, 20)) << "200 x 20, centred, ending at the meter's top";
    EXPECT_TRUE (p.getBrowserToggle().isAlwaysOnTop());
    EXPECT_TRUE (p.getLoadButton().isAlwaysOnTop());
    for (auto* child : p.getChildren())
        if (child != &p.getMeter() && ! child->isAlwaysOnTop())
            EXPECT_LT (p.getIndexOfChildComponent (child), p.getIndexOfChildComponent (&p.getMeter())) << "the meter in front";
    EXPECT_FALSE (p.getImageButton().isVisible()) << "not an administrator";

    click (p.getControlsToggle());
    EXPECT_FALSE (p.getParamPanel().isVisible());
    EXPECT_FALSE (p.getMeter().isVisible());
    EXPECT_TRUE (p.getBrowser().isVisible());

    click (p.getBrowserToggle());
    EXPECT_FALSE (p.getBrowser().isVisible());
    EXPECT_FALSE (p.getLoadButton().isVisible());
}

TEST_F (ProductPanel, BothTogglesStartOffAtEachOpeningAndTheHostStateKeepsNoViewOfThem)
{
    using hollowtap::test::hostStateOf;
    using hollowtap::test::restoreHostState;
    using hollowtap::test::waitUntilSceneApplied;

    auto& p = open();
    click (p.getControlsToggle());
    click (p.getBrowserToggle());
    ASSERT_TRUE (p.getParamPanel().isVisible());

    const auto saved = hostStateOf (*processor);
    const auto tree = juce::ValueTree::readFromData (saved.getData(), saved.getSize());
    ASSERT_TRUE (tree.isValid());
    const auto session = tree.getChildWithName ("session");
    EXPECT_FALSE (session.hasProperty ("controlsShown")) << session.toXmlString();

    // A project saved by a build that kept the column's view in the session still loads; the view
    // is not taken from it.
    auto older = tree.createCopy();
    older.getOrCreateChildWithName ("session", nullptr).setProperty ("controlsShown", true, nullptr);
    juce::MemoryBlock olderState;
    {
        juce::MemoryOutputStream out (olderState, false);
        older.writeToStream (out);
    }

    HollowtapProcessor reopened;
    restoreHostState (reopened, olderState);
    ASSERT_TRUE (waitUntilSceneApplied (reopened));
    HollowtapUI reopenedPanel (&reopened);
    EXPECT_FALSE (reopenedPanel.getControlsToggle().getToggleState());
    EXPECT_FALSE (reopenedPanel.getBrowserToggle().getToggleState());
    EXPECT_FALSE (reopenedPanel.getParamPanel().isVisible());
    EXPECT_FALSE (reopenedPanel.getBrowser().isVisible());

    // Restored while a panel shows: the panel keeps what the user set in it.
    restoreHostState (*processor, olderState);
    ASSERT_TRUE (waitUntilSceneApplied (*processor));
    hollowtap::test::pumpMessages (200);
    EXPECT_TRUE (p.getControlsToggle().getToggleState());
    click (p.getControlsToggle());
    restoreHostState (*processor, olderState);
    ASSERT_TRUE (waitUntilSceneApplied (*processor));
    hollowtap::test::pumpMessages (200);
    EXPECT_FALSE (p.getParamPanel().isVisible());
}

TEST_F (ProductPanel, OnlyAnAdministratorsPanelHasTheOverlaysAndOnlyTheDebugViewShowsThem)
{
    const struct { const char* what; const char* email; bool debug; } cases[] {
        { "user, debug view off", "mara@example.com", false },
        { "user, debug view on", "mara@example.com", true },
        { "administrator, debug view off", "admin@marrowlake-software.com", false },
        { "administrator, debug view on", "admin@marrowlake-software.com", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        signIn (c.email);
        shared->debugView = c.debug;
        auto& p = open();

        const bool admin = juce::String (c.email).startsWith ("admin");
        const bool shown = admin && c.debug;
        EXPECT_EQ (p.getTransferCurve() != nullptr, admin);
        EXPECT_EQ (p.getEqOverlay() != nullptr, admin);
        EXPECT_EQ (p.getImageButton().isVisible(), shown);

        if (admin)
        {
            EXPECT_EQ (p.getTransferCurve()->isVisible(), shown);
            EXPECT_EQ (p.getEqOverlay()->isVisible(), shown);
        }

        if (shown)
        {
            EXPECT_EQ (p.getImageButton().getBounds(), Rect (320, 426, 30, 30));
            EXPECT_EQ (p.getTransferCurve()->getBounds(), Rect (100, 360, 100, 100));
            EXPECT_EQ (p.getEqOverlay()->getBounds(), Rect (300, 50, 300, 300));
        }

        panel.reset();
    }

    // The switch takes effect at the next layout of a panel built for an administrator.
    shared->debugView = false;
    auto& p = open();
    EXPECT_FALSE (p.getImageButton().isVisible());
    shared->debugView = true;
    p.resized();
    EXPECT_TRUE (p.getImageButton().isVisible());
    EXPECT_TRUE (p.getEqOverlay()->isVisible());
}

//==============================================================================
TEST_F (ProductPanel, TheColumnHoldsAKnobPerParameterWithTheOutputGainOnTheMeter)
{
    auto& p = open();
    auto& column = p.getParamPanel();
    ASSERT_EQ (column.getHeight(), 423);
    ASSERT_EQ (column.getNumSliders(), 8);

    const struct { const char* name; Rect bounds; } knobs[] {
        { "Mix", { 4, 0, 107, 65 } },     { "Push", { 4, 69, 107, 65 } },   { "PreDelay", { 4, 138, 107, 65 } },
        { "Hi", { 31, 207, 52, 52 } },    { "Mid Hi", { 31, 259, 52, 52 } }, { "Mid", { 31, 311, 52, 52 } },
        { "Lo", { 31, 363, 52, 52 } },    { "Out", {} },
    };

    for (int i = 0; i < 8; ++i)
    {
        auto* slider = column.getSlider (i);
        SCOPED_TRACE (knobs[i].name);
        ASSERT_NE (slider->getMidiParam(), nullptr);
        EXPECT_EQ (slider->getMidiParam(), processor->getControlParameter (i));
        EXPECT_EQ (slider->getMidiParam()->getName (20), knobs[i].name);
        EXPECT_EQ (slider->getBounds(), knobs[i].bounds);
        EXPECT_TRUE (slider->alwaysKnob) << "a knob whatever its proportions";
        if (i < 7)
            EXPECT_EQ (slider->currentDrawing(), SliderRules::Drawing::rotary);
    }

    auto* gain = p.getMeter().getSlider();
    ASSERT_NE (gain, nullptr);
    EXPECT_EQ (gain->getMidiParam(), processor->getControlParameter (7));
    EXPECT_EQ (gain->getName(), "V");
}

TEST_F (ProductPanel, AColumnOfThreeOrFiveParametersGetsTheRowsAndKnobsOfItsHeight)
{
    /** A processor of n parameters: the scripted one's "Mix" and "Depth", then more. */
    struct Counted : ScriptedProcessor
    {
        explicit Counted (int n) : ScriptedProcessor (false)
        {
            for (int i = 2; i < n; ++i)
                addParam (new MidiParam ("P" + juce::String (i), juce::NormalisableRange<float> (0.0f, 1.0f)));
            initParams();
        }

        ~Counted() override { stopWorkerThreads(); }
    };

    // Three rows share the height less 8, each 4 shorter than its share; the knobs share what is
    // left below the third row, a quarter each; the last slider takes no bounds.
    const struct { int n, h; std::vector<Rect> bounds; } cases[] {
        { 3, 423, { { 4, 0, 107, 411 }, { 4, 415, 107, 411 }, { 4, 830, 107, 411 } } },
        // Five: the three rows take all but 8 pixels, which leaves the knob a quarter of a pixel.
        { 5, 423, { { 4, 0, 107, 134 }, { 4, 138, 107, 134 }, { 4, 276, 107, 134 }, { 56, 414, 0, 0 }, {} } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.n);
        Counted counted (c.n);
        HollowtapUI::ParamPanel column (&counted);
        column.setSize (115, c.h);
        ASSERT_EQ (column.getNumSliders(), c.n);

        for (int i = 0; i < c.n; ++i)
            EXPECT_EQ (column.getSlider (i)->getBounds(), c.bounds[(size_t) i]) << i;
    }
}

//==============================================================================
TEST_F (ProductPanel, TheSpacePictureComesFromTheClipsPictureOnDiskElseItsLinkElseNone)
{
    const auto link = juce::String ("http://127.0.0.1:9/API/Media/1/Thumbs/7101.png");
    const auto onDisk = downloadDirectory().getChildFile ("API/Media/1/Thumbs/7101.png");
    writePicture (onDisk, 21);
    writePicture (spacePictureFolder().getChildFile ("BrickyardUnderpass.png"), 33);
    processor->meta.setProperty ("preset_name", "Brickyard Underpass", nullptr);

    auto& p = open();
    EXPECT_FALSE (shownPicture (p).isValid()) << "asset -1: no picture, the preset's name not asked";
    EXPECT_EQ (p.getSpaceImage().getURL(), "");

    setAsset (7101);
    putClipReply (7101, link);
    processor->sendChangeMessage();
    ASSERT_TRUE (pumpUntil ([&] { return shownPicture (p).isValid(); }, eventCeilingMs));
    EXPECT_EQ (shownPicture (p).getWidth(), 21) << "from disk";
    EXPECT_EQ (processor->meta["thumb_fileName"].toString(), "7101.png");

    onDisk.deleteFile();
    p.refreshUI();
    EXPECT_EQ (p.getSpaceImage().getURL(), link) << "without the file the link goes to the picture view";

    // A description of another clip (the preset's before) is not the picture of a preset whose own
    // clip is not described yet.
    setAsset (7103);
    putClipReply (7102, link);
    p.refreshUI();
    EXPECT_EQ (shownPicture (p).getWidth(), 33) << "the preset's own picture";

    setAsset (-1);
    p.refreshUI();
    EXPECT_FALSE (shownPicture (p).isValid()) << "a picture shown from a file goes too";
}

TEST_F (ProductPanel, ASoundSavedUnderANewNameKeepsItsPictureAndAnOwnResponseShowsNoneAndWritesNothing)
{
    // Saved from a factory sound: the same response, so the factory preset's picture.
    const auto& factory = FactoryContent::presets().front();
    writePicture (factoryMediaDirectory().getChildFile ("30/Hollowtap").getChildFile (FactoryContent::pictureFileName (factory.name)), 44);
    processor->meta.setProperty ("preset_name", "My " + factory.name, nullptr);
    setAsset (factory.assetId);
    auto& p = open();
    EXPECT_EQ (shownPicture (p).getWidth(), 44);

    // Saved under another factory preset's name, the response is still the first one's: its room.
    const auto& other = FactoryContent::presets()[1];
    writePicture (factoryMediaDirectory().getChildFile ("30/Hollowtap").getChildFile (FactoryContent::pictureFileName (other.name)), 45);
    processor->meta.setProperty ("preset_name", other.name, nullptr);
    p.refreshUI();
    EXPECT_EQ (shownPicture (p).getWidth(), 44) << "the picture of the room that plays, not of the name";

    // A response of the user's own has no asset (-1): an empty space picture, and no file anywhere.
    const auto filesIn = [] (const juce::File& folder)
    { return folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no).size(); };
    const int mediaBefore = filesIn (mediaDirectory()), downloadsBefore = filesIn (downloadDirectory());
    const auto file = root.getChildFile ("own").getChildFile ("hall.wav");
    writeResponse (file);
    p.loadImpulseFile (file);
    ASSERT_EQ (processor->getAssetId(), -1);
    EXPECT_TRUE (pumpUntil ([&] { return ! shownPicture (p).isValid(); }, eventCeilingMs));
    EXPECT_TRUE (p.getSpaceImage().getURL().isEmpty());
    hollowtap::test::pumpMessages (300); // a spell in which a worker would have written its picture

    HollowtapUI again (processor.get());
    hollowtap::test::pumpMessages (300);
    EXPECT_FALSE (shownPicture (again).isValid());
    EXPECT_EQ (filesIn (mediaDirectory()), mediaBefore);
    EXPECT_EQ (filesIn (downloadDirectory()), downloadsBefore);
}

TEST_F (ProductPanel, WithoutALinkThePresetsNameIsLookedForAsPngJpegJpgAndJPGInThatOrder)
{
    // Each file's picture is as wide as the row's number of its extension, to tell them apart.
    const juce::StringArray extensions { ".png", ".jpeg", ".jpg", ".JPG" };
    const struct { const char* present; const char* shown; } cases[] {
        { ".png .jpeg .jpg .JPG", ".png" },
        { ".jpeg .jpg .JPG", ".jpeg" },
        { ".jpg .JPG", ".jpg" },
        { ".JPG", ".JPG" },
        { "", nullptr },
    };

    setAsset (7101);
    processor->meta.setProperty ("preset_name", "Brickyard Underpass", nullptr);
    auto& p = open();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.present);
        spacePictureFolder().deleteRecursively();

        for (const auto& ext : juce::StringArray::fromTokens (c.present, " ", {}))
            writePicture (spacePictureFolder().getChildFile ("BrickyardUnderpass" + ext), 10 + extensions.indexOf (ext));

        p.refreshUI();

        if (c.shown == nullptr)
            EXPECT_FALSE (shownPicture (p).isValid());
        else
            EXPECT_EQ (shownPicture (p).getWidth(), 10 + extensions.indexOf (c.shown));
    }
}

TEST_F (ProductPanel, ALinkOrPresetNameThatWouldLeaveItsFolderShowsNoPicture)
{
    // Pictures that the escapes would reach.
    writePicture (appDir().getChildFile ("Settings/secret.png"), 40);
    writePicture (mediaDirectory().getChildFile ("30/Secret.png"), 41);

    setAsset (7101);
    auto& p = open();

    for (const auto* escape : { "http://127.0.0.1:9/../../Settings/secret.png", "http://127.0.0.1:9/a/%2e%2e/%2e%2e/../Settings/secret.png",
                                "http://127.0.0.1:9/x/%2F..%2F..%2F..%2FSettings/secret.png" })
    {
        SCOPED_TRACE (escape);
        putClipReply (7101, escape);
        p.refreshUI();
        EXPECT_FALSE (shownPicture (p).isValid());
        EXPECT_EQ (p.getSpaceImage().getURL(), "");
    }

    panel->getWebClient().reset();

    for (const auto* name : { "../Secret", "..", "/Secret" })
    {
        SCOPED_TRACE (name);
        processor->meta.setProperty ("preset_name", name, nullptr);
        p.refreshUI();
        EXPECT_FALSE (shownPicture (p).isValid());
    }
}

//==============================================================================
TEST_F (ProductPanel, OnlyResponseAndPictureExtensionsAreTakenIgnoringCase)
{
    const struct { const char* name; bool response, picture; } cases[] {
        { "room.WAV", true, false }, { "room.wav", true, false }, { "room.aif", true, false },
        { "room.aiff", true, false }, { "room.mp3", true, false }, { "room.flac", false, false },
        { "room.txt", false, false }, { "room", false, false }, { "art.png", false, true },
        { "art.JPG", false, true }, { "art.jpeg", false, true }, { "art.gif", false, false },
    };

    for (const auto& c : cases)
    {
        const auto file = root.getChildFile (c.name);
        EXPECT_EQ (HollowtapUI::acceptsResponseFile (file), c.response) << c.name;
        EXPECT_EQ (HollowtapUI::acceptsPictureFile (file), c.picture) << c.name;
    }

    EXPECT_FALSE (HollowtapUI::acceptsResponseFile ({})) << "a cancelled chooser";
    EXPECT_FALSE (HollowtapUI::acceptsPictureFile ({}));

}

TEST_F (ProductPanel, AnOwnResponseIsRememberedRingsAndStartsAFreshPresetNamedAfterIt)
{
    processor->prepareToPlay (rate, block);
    auto& p = open();

    for (const auto* name : { "room.WAV", "room.aif", "room.aiff", "room.mp3" })
    {
        SCOPED_TRACE (name);
        processor->meta.setProperty ("id", 77, nullptr);
        processor->meta.setProperty ("preset_name", "Brickyard Underpass", nullptr);
        writePicture (spacePictureFolder().getChildFile ("BrickyardUnderpass.png"), 30);
        setAsset (7101);
        p.refreshUI();
        ASSERT_TRUE (shownPicture (p).isValid());

        const auto file = root.getChildFile ("own").getChildFile (name);
        writeResponse (file);
        const auto lengthBefore = processor->getConvolution().getCurrentResponseLength();
        p.loadImpulseFile (file);

        EXPECT_EQ (processor->getConvolution().getRememberedFile(), file);
        EXPECT_NE (shownPicture (p).getWidth(), 30) << "the picture of the preset before goes";

        const auto meta = processor->getCurrentMetadata();
        EXPECT_EQ (meta["name"].toString(), "room");
        EXPECT_EQ (meta["preset_name"].toString(), "room");
        EXPECT_EQ (meta["product_name"].toString(), "Hollowtap");
        EXPECT_FLOAT_EQ ((float) meta["product_version"], MySharedData::getCurrentProductVersion());
        EXPECT_FALSE (meta.hasProperty ("id"));

        if (! file.hasFileExtension ("mp3"))
        {
            ASSERT_TRUE (settleResponse (processor->getConvolution(), *processor, echoDelay + 1, rate, block));
            EXPECT_TRUE (ringsWithTestResponse (impulseOutput()));
            continue;
        }

        // One line of one granule comes out of the decoder's 36-point inverse transform (36 samples
        // in each of the 32 subbands) and its 512-tap synthesis filter: more than a granule (576
        // samples at 44.1 kHz) and at most 36 x 32 + 512 = 1664, so 627 to 1811 at 48 kHz.
        auto& stage = processor->getConvolution();
        ASSERT_TRUE (pumpUntil ([&]
        {
            runThrough (*processor, std::vector<float> ((size_t) block, 0.0f), [] { return block; });
            return ! stage.hasWaitingResponse() && stage.getCurrentResponseLength() != lengthBefore;
        }, eventCeilingMs));
        EXPECT_GE (stage.getCurrentResponseLength(), 576 * 48000 / 44100);
        EXPECT_LE (stage.getCurrentResponseLength(), 1664 * 48000 / 44100 + 1);
        runThrough (*processor, std::vector<float> ((size_t) (0.2 * rate), 0.0f), [] { return block; });

        const auto y = impulseOutput();
        EXPECT_GT (peak (std::vector<float> (y.begin() + 300, y.begin() + 1500)), 1.0e-3f) << "the blip rings after the direct sound";
    }

    EXPECT_EQ (presetDir().findChildFiles (juce::File::findFiles, true, "*.fx").size(), 0) << "a user's load saves nothing";
}

TEST_F (ProductPanel, ACancelAnotherExtensionOrAFileWithoutAudioChangesNothing)
{
    auto& p = open();
    const auto first = root.getChildFile ("first.wav");
    writeResponse (first);
    p.loadImpulseFile (first);
    processor->meta.setProperty ("id", 12, nullptr);
    const auto before = processor->getCurrentMetadata().createCopy();

    const auto flac = root.getChildFile ("room.flac");
    writeResponse (flac);
    const auto text = root.getChildFile ("room.txt");
    text.replaceWithText ("no audio");
    const auto notAudio = root.getChildFile ("noise.wav");
    notAudio.replaceWithText ("no audio either");

    for (const auto& file : { juce::File(), flac, text, notAudio })
    {
        SCOPED_TRACE (file.getFileName());
        p.loadImpulseFile (file);
        EXPECT_EQ (processor->getConvolution().getRememberedFile(), first);
        EXPECT_TRUE (processor->getCurrentMetadata().isEquivalentTo (before));
    }
}

TEST_F (ProductPanel, TheMetadataOfALoadedResponseWaitsWhileAnotherThreadHoldsThePresetLock)
{
    auto& p = open();
    processor->meta.setProperty ("preset_name", "Brickyard Underpass", nullptr);

    std::atomic<bool> held { false }, release { false };
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (processor->presetLock);
        held = true;
        while (! release)
            juce::Thread::sleep (1);
    });

    while (! held)
        juce::Thread::sleep (1);

    const auto file = root.getChildFile ("room.wav");
    writeResponse (file);
    p.loadImpulseFile (file);
    pumpMessages (150); // a fixed spell, as the point is that the metadata does not follow yet
    EXPECT_EQ (processor->getConvolution().getRememberedFile(), file) << "the response loads at once";
    EXPECT_EQ (processor->meta["preset_name"].toString(), "Brickyard Underpass") << "the metadata waits";

    release = true;
    holder.join();
    EXPECT_TRUE (pumpUntil ([&] { return processor->getCurrentMetadata()["preset_name"].toString() == "room"; }, eventCeilingMs));
}

//==============================================================================
TEST_F (ProductPanel, APictureFileIsShownAndOtherFilesAreNot)
{
    signIn ("admin@marrowlake-software.com");
    auto& p = open();
    const auto png = root.getChildFile ("art.png");
    writePicture (png, 17);
    const auto gif = root.getChildFile ("art.gif");
    writePicture (gif, 18);

    p.loadImage (gif);
    EXPECT_FALSE (shownPicture (p).isValid());
    p.loadImage ({});
    EXPECT_FALSE (shownPicture (p).isValid());

    p.loadImage (png);
    EXPECT_EQ (p.getSpaceImage().getURL(), png.getFullPathName());
    // Checked as it is taken: the panel's next refresh goes back to the preset's own picture (none).
    EXPECT_TRUE (p.getSpaceImage().isDecoding());
    EXPECT_EQ (PictureLoader::load (png).getWidth(), 17);
}

//==============================================================================
TEST_F (ProductPanel, AMissingRememberedResponseShowsTheNotLoadedBoxAndClearsThePicture)
{
    const auto file = root.getChildFile ("gone.wav");
    writeResponse (file);
    ASSERT_TRUE (processor->loadImpulseFromFile (file).wasOk());

    setAsset (7101);
    processor->meta.setProperty ("preset_name", "Brickyard Underpass", nullptr);
    writePicture (spacePictureFolder().getChildFile ("BrickyardUnderpass.png"), 30, juce::Colours::white);
    auto& p = open();
    ASSERT_TRUE (shownPicture (p).isValid());

    // Inside the box (w/2 - 200, h/2 - 20, 400, 40), near its corners, and just outside them.
    const std::pair<juce::Point<int>, juce::Point<int>> edges[] { { { 262, 212 }, { 262, 206 } }, { { 657, 247 }, { 657, 253 } },
                                                                  { { 262, 247 }, { 256, 247 } }, { { 657, 212 }, { 663, 212 } } };
    const auto before = hollowtap::test::ui::snapshot (p);
    for (const auto& [in, out] : edges)
        EXPECT_TRUE (hollowtap::test::ui::coloursNear (pixelAt (before, in.x, in.y), pixelAt (before, out.x, out.y), 6))
            << "no box while the file is there";

    // Painting looks at no file: the panel learns of the loss when the library changes. The
    // picture goes at the next paint, after the picture view has drawn it: the box lies on it.
    file.deleteFile();
    const auto checksBefore = FileChecks::getCount();
    hollowtap::test::ui::snapshot (p);
    EXPECT_EQ (FileChecks::getCount(), checksBefore) << "no file is looked at while painting";
    shared->getLibrary().sendSynchronousChangeMessage();
    const auto after = hollowtap::test::ui::snapshot (p);
    for (const auto& [in, out] : edges)
        EXPECT_LT (pixelAt (after, in.x, in.y).getBrightness(), pixelAt (after, out.x, out.y).getBrightness() - 0.2f) << in.toString();

    EXPECT_FALSE (shownPicture (p).isValid()) << "the picture is cleared";
}

TEST_F (ProductPanel, FeedbackSilencesTheOutputAndShowsTheAlertUntilItIsClicked)
{
    processor->prepareToPlay (rate, block);
    auto& p = open();
    click (p.getControlsToggle());
    const auto noise = hollowtap::test::noise ((size_t) (0.3 * rate), 0.5f, 7);

    ASSERT_GT (peak (runThrough (*processor, noise, [] { return block; })), 0.01f);

    processor->feedbackDetected = 1;
    EXPECT_EQ (peak (runThrough (*processor, noise, [] { return 333; })), 0.0f) << "every block cleared";

    EXPECT_TRUE (pumpUntil ([&] { return p.getFeedbackAlert().isVisible(); }, eventCeilingMs)) << "at the next 333 ms tick";
    hollowtap::test::ui::snapshot (p);
    EXPECT_NE (p.getMeter().getComponentEffect(), nullptr) << "the meter glows";

    p.getFeedbackAlert().mouseDown (pressOn (p.getFeedbackAlert()));
    EXPECT_EQ (processor->feedbackDetected.load(), 0);
    EXPECT_FALSE (p.getFeedbackAlert().isVisible());
    hollowtap::test::ui::snapshot (p);
    EXPECT_EQ (p.getMeter().getComponentEffect(), nullptr);
    EXPECT_GT (peak (runThrough (*processor, noise, [] { return block; })), 0.01f) << "audio is back";
}

TEST_F (ProductPanel, TheSilencedRoadAllocatesNothing)
{
    processor->prepareToPlay (rate, block);
    processor->feedbackDetected = 1;
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    for (int i = 0; i < 20; ++i)
        processor->processBlock (buffer, midi);

    AllocationCounter counter;
    for (int i = 0; i < 20; ++i)
    {
        buffer.setSample (0, 3, 1.0f);
        processor->processBlock (buffer, midi);
    }

    EXPECT_EQ (counter.count(), 0u);
    EXPECT_EQ (buffer.getMagnitude (0, block), 0.0f);
}

//==============================================================================
TEST_F (ProductPanel, TheConvolutionEditorPlacesItsKnobOverTheFramedAreaAndKeepsLoadUnshown)
{
    auto& stage = processor->getConvolution();
    std::unique_ptr<juce::Component> made (stage.createNativeUI());
    auto* editor = dynamic_cast<FIRImpulseFilterUI*> (made.get());
    ASSERT_NE (editor, nullptr);

    EXPECT_EQ (editor->getBounds(), Rect (0, 0, 300, 120));
    ASSERT_EQ (editor->getNumSliders(), stage.getNumParams());
    ASSERT_EQ (editor->getNumSliders(), 1);
    EXPECT_EQ (editor->getSlider (0)->getMidiParam(), stage.getControlParameter (0));
    EXPECT_EQ (editor->getSlider (0)->getBounds(), Rect (10, 10, 20, 100));
    EXPECT_EQ (editor->getHistogram().getBounds(), Rect (10, 48, 280, 70));
    EXPECT_TRUE (editor->getHistogram().isOpaque());
    EXPECT_EQ (editor->getIndexOfChildComponent (editor->getSlider (0)), 1) << "the knob lies on the histogram";
    EXPECT_EQ (editor->getLoadButton().getParentComponent(), nullptr) << "never shown";
    EXPECT_EQ (editor->getLoadButton().getBounds(), Rect (258, 2, 40, 40));

    std::unique_ptr<juce::Component> graph (stage.createIRGraph());
    EXPECT_NE (dynamic_cast<IR_Histogram*> (graph.get()), nullptr);
}

TEST_F (ProductPanel, TheHistogramDrawsFromEightPixelsItsFrameOverTheBackground)
{
    IR_Histogram histogram (&processor->getConvolution());

    for (const auto& [w, h] : { std::pair { 7, 30 }, std::pair { 30, 7 }, std::pair { 7, 7 } })
    {
        histogram.setSize (w, h);
        juce::Image image (juce::Image::ARGB, w, h, true);
        {
            juce::Graphics g (image);
            histogram.paintEntireComponent (g, true);
        }
        EXPECT_TRUE (hollowtap::test::ui::isOneColour (image)) << w << " x " << h;
        EXPECT_EQ (pixelAt (image, 0, 0).getAlpha(), 0);
    }

    histogram.setSize (8, 8);
    const auto small = hollowtap::test::ui::snapshot (histogram);
    EXPECT_EQ (pixelAt (small, 0, 0).getAlpha(), 255);
    EXPECT_FALSE (hollowtap::test::ui::isOneColour (small));

    // Coloured enough for the hue to be read back from 8-bit channels. At width 300 the bottom is
    // colour 10001 turned by 300 / 15000 = 0.02; the top colour 10020 at half its brightness. Under
    // the mouse the bottom is 1.25 and the top 1.2 times as bright, with focus 1.5 and 1.4 times more.
    const auto edge = juce::Colour::fromHSV (0.55f, 0.6f, 0.6f, 1.0f);
    const auto panelColour = juce::Colour::fromHSV (0.3f, 0.7f, 0.4f, 1.0f);

    auto expectHsb = [] (juce::Colour c, float hue, float saturation, float brightness)
    {
        EXPECT_NEAR (c.getHue(), hue, 0.01f);
        EXPECT_NEAR (c.getSaturation(), saturation, 0.02f);
        EXPECT_NEAR (c.getBrightness(), brightness, 2.0f / 255.0f);
    };

    const auto [top, bottom] = gradientFrameColours (edge, panelColour, 300, false, false);
    expectHsb (bottom, 0.32f, 0.7f, 0.4f);
    expectHsb (top, 0.55f, 0.6f, 0.3f);

    const auto [hotTop, hotBottom] = gradientFrameColours (edge, panelColour, 300, true, true);
    expectHsb (hotBottom, 0.32f, 0.7f, 0.4f * 1.25f * 1.5f);
    expectHsb (hotTop, 0.55f, 0.6f, 0.3f * 1.2f * 1.4f);

    // Painted with the theme's two colours.
    const auto& laf = juce::LookAndFeel::getDefaultLookAndFeel();
    const auto themeBottom = gradientFrameColours (laf.findColour (StyleSheet::edgeColorId),
                                                   laf.findColour (StyleSheet::panelColorId), 300, false, false).second;
    histogram.setSize (300, 70);
    const auto wide = hollowtap::test::ui::snapshot (histogram);
    EXPECT_TRUE (hollowtap::test::ui::coloursNear (pixelAt (wide, 150, 69), themeBottom, 8)) << "the frame's bottom edge";
    EXPECT_TRUE (hollowtap::test::ui::coloursNear (pixelAt (wide, 150, 35), laf.findColour (StyleSheet::backgroundColorId), 1))
        << "the inside";
}

} // namespace product_panel_test
