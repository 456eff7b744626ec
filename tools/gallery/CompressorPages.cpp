// The compressor's views fed by a prepared compressor: the transfer curve, the history graph, the
// editor in its views and sizes, and the limiter panel. Pages step the views' frames by hand (there
// is no vertical blank here), processing a 40th of a second of signal before each frame.

#include "GalleryPages.h"
#include "StatesPage.h"

#include "core/MySharedData.h"
#include "editor/AP_Layout.h"
#include "editor/StatusWidgets.h"
#include "engine/Compressor.h"
#include "engine/Limiter.h"
#include "panels/CompressorUI.h"
#include "panels/LimiterUI.h"

#include <cmath>

namespace gallery
{
namespace
{
constexpr double pageRate = 48000.0;
// Compressors are prepared for this block length and frame() fills buffers of the same length, so
// both have to use this constant.
constexpr int pageBlock = 400;
constexpr int blocksPerFrame = 3; // 1200 samples: a 40th of a second

// A host transport with a fixed tempo of 120 that either plays or stands still; the position
// fields that are not set stay empty.
struct PagePlayHead : juce::AudioPlayHead
{
    explicit PagePlayHead (bool isPlaying) : playing (isPlaying) {}

    bool playing;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        return info;
    }
};

/** A page that owns its compressors and feeds them a signal frame by frame. */
class CompressorPage : public StatesPage
{
public:
    using StatesPage::StatesPage;

    // The views go first, from the last one back, while the compressors and limiters they point to
    // still exist. Left to the language, this class's members would be destroyed before the base
    // class's list of views.
    ~CompressorPage() override
    {
        while (! owned.empty())
            owned.pop_back();

        // The play head is shared data that can outlive the page, so it is left in the stopped
        // state and not as the last frame set it.
        shared->getPlayHead().updateFromDAW (&stopped);
    }

    // Makes a compressor with fixed settings, owned by the page; the reference holds until the
    // page is deleted. The shared sample rate is set first and prepareToPlay comes last, when the
    // parameters and the history rate have their values.
    CompressorProcessor& newCompressor (float thresholdDb = -24.0f)
    {
        shared->setSampleRateAndBlockSize (pageRate, pageBlock);
        auto& c = *compressors.add (new CompressorProcessor());
        c.defaultPresetCheck = false; // no default preset applied in the middle of the page's blocks
        c.getInputNode().setFadeSpeed (0.0f);
        c.getOutputNode().setFadeSpeed (0.0f);
        c.getParam (CompressorProcessor::thresholdIndex).setParamValue (thresholdDb);
        c.getParam (CompressorProcessor::ratioIndex).setParamValue (0.6f);
        c.getParam (CompressorProcessor::kneeIndex).setParamValue (0.3f);
        c.setHistoryRate (800.0f); // 20 points a frame: the graphs fill within the frames shown
        c.prepareToPlay (pageRate, pageBlock);
        return c;
    }

    /** One frame: a 40th of a second of a tone whose level follows level (0..1 of the frame run),
        then each view paced and painted. */
    void frame (CompressorProcessor& c, float levelDb, std::initializer_list<SyncRepaintComponent*> views)
    {
        // Set again for each frame because stopTransport may have been called since the last one;
        // a sweep therefore always runs with the transport playing.
        shared->getPlayHead().updateFromDAW (&playing);
        juce::AudioBuffer<float> buffer (2, pageBlock);
        juce::MidiBuffer midi;
        // Decibels to a linear peak: 0 dB gives 1, -20 dB gives 0.1.
        const float amplitude = std::pow (10.0f, levelDb / 20.0f);

        // The buffer is processed in place, so each pass writes it anew before the compressor sees
        // it.
        for (int b = 0; b < blocksPerFrame; ++b)
        {
            for (int i = 0; i < pageBlock; ++i)
            {
                // A tone with a slow wobble, so the scatter spreads around the curve.
                const double t = (double) (sample++) / pageRate;
                // Runs between 0.2 and 1 three times a second, so the tone's peak moves from the
                // asked level to about 14 dB below it and back.
                const float wobble = 0.6f + 0.4f * (float) std::sin (juce::MathConstants<double>::twoPi * 3.0 * t);
                const float s = amplitude * wobble * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * t);
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
            }

            c.processBlock (buffer, midi);
        }

        // Moves on by just the time the three blocks last, so the views' clock and the signal stay
        // together.
        clock += 1.0 / 40.0;

        // Pacing comes before painting for each view, and both come after the audio, so a painted
        // frame includes the blocks just processed.
        for (auto* v : views)
        {
            v->paceFrame (clock);
            paintFrame (*v); // paint reads the streams
        }
    }

    /** About 30 frames of a level sweep from fromDb to toDb. */
    void sweep (CompressorProcessor& c, float fromDb, float toDb, std::initializer_list<SyncRepaintComponent*> views, int frames = 30)
    {
        // Dividing by frames - 1 makes the first frame sit at fromDb and the last exactly at toDb;
        // frames must therefore be at least 2. From -50 to 0 dB in 30 frames, each step is about
        // 1.7 dB.
        for (int f = 0; f < frames; ++f)
            frame (c, fromDb + (toDb - fromDb) * (float) f / (float) (frames - 1), views);
    }

    // Holds only until the next frame(), which starts the transport again, so it belongs after a
    // page's last sweep.
    void stopTransport() { shared->getPlayHead().updateFromDAW (&stopped); }

    juce::SharedResourcePointer<MySharedData> shared;
    juce::OwnedArray<SimpleLimiter> limiters; // outlive the panels, which go first

private:
    juce::OwnedArray<CompressorProcessor> compressors;
    // Members and not locals, so that they live through each call that hands out their address,
    // the one in the destructor included.
    PagePlayHead playing { true }, stopped { false };
    double clock = 1000.0;
    // Counts on across blocks, frames and compressors, so the tone has no jump in phase where one
    // block meets the next.
    juce::int64 sample = 0;
};

// Each curve has a compressor of its own, so the points of one sweep do not show up in another
// curve.
std::unique_ptr<juce::Component> compressorCurvePage (int theme)
{
    auto page = std::make_unique<CompressorPage> ("Compressor transfer curve", theme, 840, 520);

    auto& a = page->newCompressor (-24.0f);
    auto* large = page->show (std::make_unique<TransferCurve> (&a), { 16, 80, 400, 400 },
                              "a sweep from -50 to 0 dB: scatter, strips, marker; 400 x 400");
    page->sweep (a, -50.0f, 0.0f, { large });

    auto& b = page->newCompressor (-12.0f);
    // Set before the sweep, so that the whole scatter comes from upward compression.
    b.setMode (CompressorProcessor::upwardCompression);
    auto* small = page->show (std::make_unique<TransferCurve> (&b), { 460, 80, 200, 200 }, "upward, threshold -12 dB; 200 x 200");
    page->sweep (b, -40.0f, -6.0f, { small });

    auto& c = page->newCompressor (-30.0f);
    auto* product = page->show (std::make_unique<TransferCurve> (&c), { 700, 80, 100, 100 }, "100 x 100 (product)");
    page->sweep (c, -36.0f, -3.0f, { product });

    auto& d = page->newCompressor (-20.0f);
    auto* tiny = page->show (std::make_unique<TransferCurve> (&d), { 700, 240, 20, 20 }, "20 x 20");
    // Ten frames are nine steps of 3 dB, from -30 to -3 dB.
    page->sweep (d, -30.0f, -3.0f, { tiny }, 10);
    return page;
}

std::unique_ptr<juce::Component> compressorHistoryPage (int theme)
{
    auto page = std::make_unique<CompressorPage> ("Compressor history graph", theme, 1280, 760);

    auto& a = page->newCompressor (-24.0f);
    auto* playing = page->show (std::make_unique<CompHistGraph> (&a), { 16, 80, 600, 300 }, "playing: a sweep up, then down");
    // Together the two sweeps make 30 frames, and at 20 history points a frame that is 600 points.
    page->sweep (a, -50.0f, -2.0f, { playing }, 20);
    page->sweep (a, -2.0f, -40.0f, { playing }, 10);

    auto& b = page->newCompressor (-24.0f);
    auto* readouts = page->show (std::make_unique<CompHistGraph> (&b), { 660, 80, 600, 300 }, "stopped: readouts under the pointer");
    page->sweep (b, -40.0f, -4.0f, { readouts }, 30);
    // Stopped only after the sweep, since each frame sets the transport playing. The sweeps of the
    // graphs below start it again, which is why the page ends with another stop.
    page->stopTransport();
    // The middle of the 600 wide graph, in the graph's own coordinates.
    readouts->setHoverX (300);

    auto& c = page->newCompressor (-30.0f);
    c.setMode (CompressorProcessor::upwardCompression);
    auto* upward = page->show (std::make_unique<CompHistGraph> (&c), { 16, 440, 600, 300 }, "upward mode, threshold -30 dB");
    page->sweep (c, -55.0f, -10.0f, { upward });

    auto& d = page->newCompressor (-6.0f);
    auto* info = page->show (std::make_unique<CompHistGraph> (&d), { 660, 440, 400, 300 }, "info off, threshold -6 dB");
    // Switched off before the sweep, so the frames are already painted without the info.
    info->getInfoButton().setToggleState (false, juce::dontSendNotification);
    page->sweep (d, -30.0f, 0.0f, { info });
    page->stopTransport();
    return page;
}

std::unique_ptr<juce::Component> compressorEditorPage (int theme)
{
    auto page = std::make_unique<CompressorPage> ("Compressor editor", theme, 1500, 2000);
    using P = CompressorUI::Part;

    // Shows an editor on a new compressor and runs signal through it. The order matters: setUp
    // acts on an editor that is already on the page, the refresh then follows its changes, and the
    // sweeps come last. An empty setUp, passed as {}, is skipped.
    const auto editorOn = [&page] (juce::Point<int> at, const juce::String& caption, int w, int h,
                                   const std::function<void (CompressorProcessor&, CompressorUI&)>& setUp) -> CompressorUI&
    {
        auto& c = page->newCompressor (-24.0f);
        auto* e = page->show (std::make_unique<CompressorUI> (&c), { at.x, at.y, w, h }, caption);
        if (setUp)
            setUp (c, *e);
        e->refreshUI();
        page->sweep (c, -45.0f, -3.0f, { &e->getHistoryGraph() }, 30);
        // The curve may be null, so it is asked for after setUp has chosen the view; its eight
        // frames follow the 30 of the history graph.
        if (auto* curve = e->getTransferCurve())
            page->sweep (c, -20.0f, -3.0f, { curve }, 8);
        return *e;
    };

    // Does by hand what a click would do: a toggling button changes its state first, then its
    // handler runs. The state changes without a notification, so the handler is called once, by
    // the line below.
    const auto press = [] (CompressorUI& e, P part)
    {
        // The cast gives null both for a missing part and for one that is not a button, and then
        // nothing happens.
        if (auto* b = dynamic_cast<juce::Button*> (e.getPart (part)))
        {
            if (b->getClickingTogglesState())
                b->setToggleState (! b->getToggleState(), juce::dontSendNotification);
            if (b->onClick)
                b->onClick();
        }
    };

    editorOn ({ 16, 80 }, "history view (the default)", 715, 520, {});
    editorOn ({ 760, 80 }, "response view", 715, 520, [&] (CompressorProcessor&, CompressorUI& e) { press (e, P::responseButton); });
    editorOn ({ 16, 640 }, "input view, left / right", 715, 520, [&] (CompressorProcessor&, CompressorUI& e) { press (e, P::inputButton); });
    editorOn ({ 760, 640 }, "input view, mid / side on", 715, 520, [&] (CompressorProcessor& c, CompressorUI& e)
    {
        // Switched on before the press, so the handler that opens the input view already finds the
        // mode set.
        c.setMidSide (true, 0, 1);
        press (e, P::inputButton);
    });
    editorOn ({ 16, 1200 }, "compact: 500 x 300", 500, 300, {});

    // The editor inside the editor window's layout.
    auto& c = page->newCompressor (-24.0f);
    auto layout = std::make_unique<AP_Layout> (c.createNativeUI(), &c);
    // Polled before its bounds are read, so the size taken below is the one after the layout's
    // first update.
    layout->poll();
    // The layout's own size is kept where it has one; 715 x 600 stands in only for empty bounds.
    const auto size = layout->getBounds().isEmpty() ? juce::Rectangle<int> (0, 0, 715, 600) : layout->getLocalBounds();
    auto* l = page->show (std::move (layout), { 560, 1200, size.getWidth(), size.getHeight() }, "inside the editor layout");

    if (auto* e = dynamic_cast<CompressorUI*> (l->getPanel()))
        page->sweep (c, -45.0f, -3.0f, { &e->getHistoryGraph() }, 30);

    // The layout's load meter shows a fixed load: the measured one is the machine's, not the tree's.
    if (auto* meter = l->getCpuMeter())
        meter->setLoadSource ([] { return 0.04f; });

    page->stopTransport();
    return page;
}

// Needs no frames: each limiter processes one short buffer, and its panel then shows the gain that
// came of it.
std::unique_ptr<juce::Component> compressorLimiterPage (int theme)
{
    auto page = std::make_unique<CompressorPage> ("Limiter panel", theme, 560, 420);
    juce::SharedResourcePointer<MySharedData> shared;
    // Done directly here because newCompressor, which does it on the other pages, is not called.
    shared->setSampleRateAndBlockSize (pageRate, pageBlock);

    struct State { const char* caption; bool on; float threshold; int width; };
    const State states[] = { { "off", false, -6.0f, 51 }, { "gain 1", true, -3.0f, 51 }, { "gain 0.5", true, -6.0f, 51 },
                             { "gain 0.01", true, -40.0f, 51 }, { "50 wide", true, -6.0f, 50 } };

    int x = 16;

    // The count has to match the states table; a state added there is shown only if this number
    // grows too.
    for (int i = 0; i < 5; ++i)
    {
        auto& limiter = *page->limiters.add (new SimpleLimiter());
        limiter.setEnabled (states[i].on);
        limiter.setThreshold (states[i].threshold);
        // In samples: 480 at 48000 a second are 10 ms.
        limiter.setAttack (480.0f);
        limiter.setRelease (i == 3 ? 120000.0f : 24000.0f); // 500 ms, and the longest, 2500 ms

        // Full scale reads 0 dB: the gain settles at the threshold's.
        juce::AudioBuffer<float> full (2, 64);
        // The second state gets 0.1, which is -20 dB and below its threshold of -3 dB, so its gain
        // stays at 1. The others get full scale, where the threshold gives the gain: -6 dB is
        // about 0.5 and -40 dB is 0.01.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (full.getWritePointer (ch), i == 1 ? 0.1f : 1.0f, 64);
        limiter.process (full);

        page->show (std::make_unique<LimiterControl> (&limiter), { x, 80, states[i].width, 300 }, states[i].caption);
        x += 100;
    }

    return page;
}
} // namespace

juce::StringArray compressorPageNames()
{
    return { "compressor-curve", "compressor-history", "compressor-editor", "limiter" };
}

// Each name of the list above needs its line here; any other name gives null.
std::unique_ptr<juce::Component> makeCompressorPage (const juce::String& name, int theme)
{
    if (name == "compressor-curve") return compressorCurvePage (theme);
    if (name == "compressor-history") return compressorHistoryPage (theme);
    if (name == "compressor-editor") return compressorEditorPage (theme);
    if (name == "limiter") return compressorLimiterPage (theme);
    return nullptr;
}
} // namespace gallery
