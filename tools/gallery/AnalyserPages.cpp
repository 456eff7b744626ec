// The analyser views fed by prepared processors: the live spectrum in its modes, the multiband
// panel, the equaliser's graph with its options, the equaliser's editor and the compressor's input
// view that embeds the graph and the band controls. Pages step the views' frames by hand (there is
// no vertical blank here), processing a 40th of a second of a rising sweep before each frame and
// keeping the 30th.

#include "GalleryPages.h"
#include "StatesPage.h"

#include "core/MySharedData.h"
#include "engine/AutoFilter.h"
#include "engine/Compressor.h"
#include "engine/FFT.h"
#include "engine/FFTHistory.h"
#include "engine/MultiBandEQ.h"
#include "engine/ParaEQ.h"
#include "panels/AutoFilterUI.h"
#include "panels/CompressorUI.h"
#include "panels/FFTUI.h"
#include "panels/MultiBandEQUI.h"
#include "panels/ParaEQUI.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace gallery
{
namespace
{
constexpr double sweepRate = 48000.0;
constexpr int sweepBlock = 400;
constexpr int sweepBlocksPerFrame = 3; // 1200 samples: a 40th of a second
constexpr int framesKept = 30;

/** A page that owns its processors and feeds them a sweep frame by frame. */
class AnalyserPage : public StatesPage
{
public:
    using StatesPage::StatesPage;

    ~AnalyserPage() override
    {
        while (! owned.empty())
            owned.pop_back();
    }

    template <typename P>
    P& newProcessor()
    {
        shared->setSampleRateAndBlockSize (sweepRate, sweepBlock);
        auto* p = new P();
        processors.add (p);
        // No default preset arrives in the middle of the sweep, holding the output dry for as long
        // as a loaded machine takes to apply it.
        p->defaultPresetCheck = false;
        p->getInputNode().setFadeSpeed (0.0f);
        p->getOutputNode().setFadeSpeed (0.0f);
        p->prepareToPlay (sweepRate, sweepBlock);
        return *p;
    }

    /** framesKept frames of a sine sweeping up from 60 Hz with some noise under it, each view paced
        and painted after each 40th of a second. */
    void sweep (juce::AudioProcessor& p, const std::vector<SyncRepaintComponent*>& views, float level = 0.4f)
    {
        juce::AudioBuffer<float> buffer (2, sweepBlock);
        juce::MidiBuffer midi;
        juce::Random noise (5);

        // A spectrum judges its signal live by the wall clock against the analyser's last block: here
        // the signal is always just in, however long the machine took to feed it.
        for (auto* v : views)
            if (auto* spectrum = dynamic_cast<FFTGraphView*> (v); spectrum != nullptr && spectrum->getAnalyser() != nullptr)
            {
                spectrum->milliseconds = [analyser = spectrum->getAnalyser()] { return analyser->getLastBlockTime(); };

                // The trail's fade varies from frame to frame by a generator of the view's own: the
                // shared one is drawn from by whichever other thread of the program wants a number.
                spectrum->fadeRandom = [generator = std::make_shared<juce::Random> (5)] { return generator->nextFloat(); };
            }

        for (int f = 0; f < framesKept; ++f)
        {
            for (int b = 0; b < sweepBlocksPerFrame; ++b)
            {
                for (int i = 0; i < sweepBlock; ++i)
                {
                    const double t = (double) (sample++) / sweepRate;
                    phase += juce::MathConstants<double>::twoPi * 60.0 * std::pow (2.0, t * 6.0) / sweepRate;
                    const float s = level * (float) std::sin (phase) + 0.05f * (noise.nextFloat() - 0.5f);
                    buffer.setSample (0, i, s);
                    buffer.setSample (1, i, s);
                }

                p.processBlock (buffer, midi);
            }

            clock += 1.0 / 40.0;

            for (auto* v : views)
            {
                v->paceFrame (clock);
                paintFrame (*v); // paint reads the analyser
            }
        }

        sample = 0;
        phase = 0.0;
    }

    juce::SharedResourcePointer<MySharedData> shared;

private:
    juce::OwnedArray<juce::AudioProcessor> processors;
    double clock = 1000.0;
    juce::int64 sample = 0;
    double phase = 0.0;
};

/** The views of a graph, for pacing. */
std::vector<SyncRepaintComponent*> viewsOf (ParaFreqGraph& g)
{
    return { &g.getInputView(), &g.getOutputView(), &g.getDifferenceView() };
}

/** Runs the graph's canvas once: it draws the response into the graph's image. */
void drawCurves (ParaFreqGraph& g)
{
    g.canvas.createComponentSnapshot (g.canvas.getLocalBounds());
}

void pressButton (juce::Button& b)
{
    if (b.getClickingTogglesState())
        b.setToggleState (! b.getToggleState(), juce::dontSendNotification);
    if (b.onClick)
        b.onClick();
}

/** Four bands of a detector equaliser placed for a page: a low shelf, two peaks and a low cut. */
void placeBands (ParityEQAP& eq, int focused)
{
    struct Placed { float freq, gain; int type; };
    const Placed placed[] = { { 0.25f, 0.62f, 5 }, { 0.45f, 0.35f, 8 }, { 0.65f, 0.7f, 7 }, { 0.06f, 0.3f, 2 } };

    for (int k = 0; k < eq.getNumBands(); ++k)
        eq.getBand (k).set = false;

    for (int k = 0; k < 4; ++k)
    {
        auto& band = eq.getBand (k);
        band.filterType = placed[k].type;
        band.set = true;
        band.enabled = true;
        band.freqParam->setValue (placed[k].freq);
        band.gainParam->setValue (placed[k].gain);
        eq.rebuildFilter (k);
    }

    eq.focusedBand = focused;
}

std::unique_ptr<juce::Component> spectrumPage (int theme)
{
    auto page = std::make_unique<AnalyserPage> ("Spectrum view", theme, 1000, 560);

    auto& a = page->newProcessor<FFTProcessor>();
    auto* wide = page->show (std::make_unique<FFTGraphView> (&a), { 16, 80, 600, 220 }, "a rising sweep; 600 x 220");
    page->sweep (a, { wide });

    auto& b = page->newProcessor<FFTProcessor>();
    auto* small = page->show (std::make_unique<FFTGraphView> (&b), { 660, 80, 300, 220 }, "300 x 220, fade 0.5");
    small->setFadeMultiple (0.5f);
    page->sweep (b, { small });

    auto& c = page->newProcessor<FFTProcessor>();
    auto* quiet = page->show (std::make_unique<FFTGraphView> (&c), { 16, 340, 600, 200 }, "quiet: -30 dB");
    page->sweep (c, { quiet }, 0.03f);

    auto& d = page->newProcessor<FFTProcessor>();
    auto* tiny = page->show (std::make_unique<FFTGraphView> (&d), { 660, 340, 49, 49 }, "49 x 49: nothing");
    page->sweep (d, { tiny });
    return page;
}

std::unique_ptr<juce::Component> multibandPage (int theme)
{
    auto page = std::make_unique<AnalyserPage> ("Multiband EQ panel", theme, 900, 400);

    auto& a = page->newProcessor<MultiBandEQProcessor>();
    auto* normal = page->show (std::make_unique<MultiBandEQ_UI> (&a), { 16, 80, 450, 250 }, "450 x 250 (its own size)");
    page->sweep (a, { &normal->getSpectrum() });

    auto& b = page->newProcessor<MultiBandEQProcessor>();
    b.getControlParameter (1)->setParamValue (6.0f);
    b.getControlParameter (4)->setParamValue (-9.0f);
    auto* product = page->show (std::make_unique<MultiBandEQ_UI> (&b), { 500, 80, 300, 300 }, "300 x 300 (the product's overlay)");
    page->sweep (b, { &product->getSpectrum() });
    return page;
}

std::unique_ptr<juce::Component> paraEqPage (int theme)
{
    auto page = std::make_unique<AnalyserPage> ("Parametric EQ graph", theme, 1300, 820);

    const auto graphOn = [&page] (juce::Rectangle<int> at, const juce::String& caption, int focused,
                                  const std::function<void (ParaFreqGraph&)>& setUp) -> ParaFreqGraph&
    {
        auto& eq = page->newProcessor<ParityEQAP>();
        placeBands (eq, focused);
        auto* g = page->show (std::make_unique<ParaFreqGraph> (&eq), at, caption);
        g->setFocusedFilter (focused);
        if (setUp)
            setUp (*g);
        page->sweep (eq, viewsOf (*g));
        drawCurves (*g);
        return *g;
    };

    graphOn ({ 16, 80, 600, 330 }, "In/Out, highlight, band 2 focused", 1, {});
    graphOn ({ 660, 80, 600, 330 }, "Out, spectrum colours, band 3 focused", 2, [] (ParaFreqGraph& g)
    {
        pressButton (g.getOptions().getDisplayButton (0));
        pressButton (g.getOptions().getColourButton (0));
    });
    graphOn ({ 16, 460, 600, 330 }, "Diff, mono; options open; band 1 off", 0, [] (ParaFreqGraph& g)
    {
        g.getEqualiser()->getBand (0).enabled = false;
        pressButton (g.getOptions().getDisplayButton (2));
        pressButton (g.getOptions().getColourButton (1));
        pressButton (g.getFFTButton());
    });
    graphOn ({ 660, 460, 300, 100 }, "300 x 100: no fft toggle", 1, [] (ParaFreqGraph& g) { g.showInfo = false; });
    return page;
}

std::unique_ptr<juce::Component> parityEditorPage (int theme)
{
    auto page = std::make_unique<AnalyserPage> ("Parity EQ editor", theme, 1700, 960);

    const auto editorOn = [&page] (juce::Rectangle<int> at, const juce::String& caption, int focused,
                                   const std::function<void (ParityEditor&)>& setUp)
    {
        auto& eq = page->newProcessor<ParityEQAP>();
        placeBands (eq, focused);
        auto* e = page->show (std::make_unique<ParityEditor> (&eq), at, caption);
        if (setUp)
            setUp (*e);
        e->refreshUI();
        e->getGraph().setFocusedFilter (focused);
        e->refreshUI();
        page->sweep (eq, viewsOf (e->getGraph()));
        drawCurves (e->getGraph());
    };

    editorOn ({ 16, 80, 800, 400 }, "800 x 400, a peak focused", 1, {});
    editorOn ({ 860, 80, 800, 400 }, "side strip widened, a high-pass focused (no gain)", 3,
              [] (ParityEditor& e) { pressButton (e.getExpandButton()); });
    editorOn ({ 16, 540, 800, 400 }, "no band focused", -1, {});
    editorOn ({ 860, 540, 799, 400 }, "799 x 400: the graph alone", 0, {});
    return page;
}

std::unique_ptr<juce::Component> compressorInputPage (int theme)
{
    auto page = std::make_unique<AnalyserPage> ("Compressor input view", theme, 800, 620);

    auto& c = page->newProcessor<CompressorProcessor>();
    c.getParam (CompressorProcessor::enableEqIndex).setParamValue (1.0f);
    placeBands (c.getDetectorEQ(), 1);
    auto* e = page->show (std::make_unique<CompressorUI> (&c), { 16, 80, 715, 520 }, "input view: the detector's graph and band controls");

    if (auto* b = dynamic_cast<juce::Button*> (e->getPart (CompressorUI::Part::inputButton)))
        pressButton (*b);

    e->refreshUI();

    if (auto* g = dynamic_cast<ParaFreqGraph*> (e->getPart (CompressorUI::Part::detectorGraph)))
    {
        g->setFocusedFilter (1);
        page->sweep (c, viewsOf (*g));
        drawCurves (*g);
    }

    if (auto* controls = dynamic_cast<ParityEditor::FilterBandControls*> (e->getPart (CompressorUI::Part::bandControls)))
        controls->refreshUI();

    return page;
}
std::unique_ptr<juce::Component> autoFilterPage (int theme)
{
    auto page = std::make_unique<AnalyserPage> ("Auto-filter editor", theme, 1300, 1100);
    using P = AutoFilterProcessor;

    const auto editorOn = [&page] (juce::Rectangle<int> at, const juce::String& caption,
                                   const std::function<void (AutoFilterProcessor&, AutoFilterUI&)>& setUp)
    {
        auto& f = page->newProcessor<AutoFilterProcessor>();
        auto* e = page->show (std::make_unique<AutoFilterUI> (&f), at, caption);
        if (setUp)
            setUp (f, *e);
        e->changeListenerCallback (nullptr);
        e->resized();
        page->sweep (f, { &e->getGraph().getSpectrum() });
        e->getGraph().refreshUI();
        e->getGraph().canvas.createComponentSnapshot (e->getGraph().canvas.getLocalBounds());
    };

    editorOn ({ 16, 80, 600, 500 }, "a low-pass at 2 kHz, Res 4 (no gain); below: the modulation row (a stand-in)", [] (P& f, AutoFilterUI&)
    {
        f.setFilterType (FilterBand::lowPass);
        f.getControl (P::freqIndex).setParamValue (2000.0f);
        f.getControl (P::resIndex).setParamValue (4.0f);
    });
    editorOn ({ 660, 80, 600, 500 }, "a peak of +9 dB at 500 Hz; choosers shown", [] (P& f, AutoFilterUI& e)
    {
        f.setFilterType (FilterBand::peak);
        f.getControl (P::freqIndex).setParamValue (500.0f);
        f.getControl (P::gainIndex).setParamValue (9.0f);
        e.getGraph().getOrderCombo().setVisible (true);
    });
    editorOn ({ 16, 640, 599, 420 }, "599 x 420: the graph alone; a notch, 48 dB", [] (P& f, AutoFilterUI&)
    {
        f.setFilterType (FilterBand::notch);
        f.setFilterOrder (4);
        f.getControl (P::freqIndex).setParamValue (3000.0f);
    });
    editorOn ({ 660, 640, 600, 420 }, "600 x 420: a high shelf, then switched off (greyed)", [] (P& f, AutoFilterUI&)
    {
        f.setFilterType (FilterBand::highShelf);
        f.getControl (P::freqIndex).setParamValue (1500.0f);
        f.getControl (P::gainIndex).setParamValue (-8.0f);
    });

    // The last editor's processor is switched off after its curve was drawn: the curve greys.
    if (auto* off = dynamic_cast<AutoFilterUI*> (page->owned.back().get()))
    {
        off->getProcessor()->getEnabledParam().setParamValue (0.0f);
        off->getGraph().refreshUI();
        off->getGraph().canvas.createComponentSnapshot (off->getGraph().canvas.getLocalBounds());
    }

    return page;
}
/** A transport at 120 bpm in 4/4 that stands where the page's feed has reached. */
struct MeasureTransport : juce::AudioPlayHead
{
    double ppq = 0.0;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (120.0);
        info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }
};

/** A page whose spectrograms show a history that read frames of a sweep over most of a measure. */
class SpectrogramPage : public StatesPage
{
public:
    using StatesPage::StatesPage;

    ~SpectrogramPage() override
    {
        while (! owned.empty())
            owned.pop_back();

        histories.clear();
        transport.playing = false;
        shared->getPlayHead().updateFromDAW (&transport);
    }

    /** An analyser at 8 kHz with 256-sample frames and its history, fed a rising sweep up to
        fraction of a measure; returns once the history has read those frames. */
    FFT_History& feed (float fraction)
    {
        constexpr double rate = 8000.0;
        constexpr int block = 50;
        shared->setSampleRateAndBlockSize (rate, block);
        auto& analyser = *analysers.add (new FFTProcessor());
        analyser.setResolution (256, true);
        auto& history = *histories.add (new FFT_History (analyser));

        const int measure = shared->getMeasureLengthSamples();
        const int target = (int) (fraction * (float) FFT_History::numFrames);
        juce::AudioBuffer<float> buffer (2, block);
        buffer.clear(); // its first write, before the sweep, sizes the measure buffer with silence
        juce::int64 fed = 0;
        double phase = 0.0;

        const auto moveTransport = [&]
        {
            transport.ppq = (double) fed / rate * 2.0;
            shared->getPlayHead().updateFromDAW (&transport);
        };

        moveTransport();
        analyser.writeToSTFTBuffer (buffer); // sizes the measure buffer before the reader starts
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;
        history.changeListenerCallback (&analyser);

        while (fed < (juce::int64) (fraction * (float) measure))
        {
            for (int i = 0; i < block; ++i)
            {
                const double t = (double) (fed + i) / (double) measure;
                phase += juce::MathConstants<double>::twoPi * 40.0 * std::pow (80.0, t) / rate;
                const float s = 0.5f * (float) std::sin (phase) + 0.2f * (float) std::sin (3.0 * phase);
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
            }

            analyser.writeToSTFTBuffer (buffer);
            fed += block;
            moveTransport();

            // The reader keeps up with the feed, however long a loaded machine takes for it (a ceiling
            // by the clock for the whole feed keeps a stuck reader from hanging the page).
            while (history.getNextFrameIndex() < juce::jmin (target, (int) (fed / (measure / FFT_History::numFrames)) - 2)
                   && juce::Time::getMillisecondCounterHiRes() < deadline)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        return history;
    }

    juce::SharedResourcePointer<MySharedData> shared;

private:
    MeasureTransport transport;
    juce::OwnedArray<FFT_History> histories; // go before their analysers
    juce::OwnedArray<FFTProcessor> analysers;
};

std::unique_ptr<juce::Component> spectrogramPage (int theme)
{
    auto page = std::make_unique<SpectrogramPage> ("Spectrogram", theme, 1300, 420);

    struct State { const char* caption; int mode; float fraction; };
    const State states[] = { { "FFT Mag, three quarters of a measure", 1, 0.75f },
                             { "Mel FFT, half a measure", 4, 0.5f },
                             { "MFCC, a quarter", 6, 0.25f } };
    int x = 16;

    for (const auto& state : states)
    {
        auto& history = page->feed (state.fraction);
        auto* view = page->show (std::make_unique<Spectrogram> (&history), { x, 80, 400, 300 }, state.caption);
        view->getModeCombo().setSelectedId (state.mode, juce::dontSendNotification);
        view->createComponentSnapshot (view->getLocalBounds());
        x += 420;
    }

    return page;
}
} // namespace

juce::StringArray analyserPageNames()
{
    return { "spectrum", "multiband", "para-eq", "parity-editor", "compressor-input", "auto-filter", "spectrogram" };
}

std::unique_ptr<juce::Component> makeAnalyserPage (const juce::String& name, int theme)
{
    if (name == "spectrum") return spectrumPage (theme);
    if (name == "multiband") return multibandPage (theme);
    if (name == "para-eq") return paraEqPage (theme);
    if (name == "parity-editor") return parityEditorPage (theme);
    if (name == "compressor-input") return compressorInputPage (theme);
    if (name == "auto-filter") return autoFilterPage (theme);
    if (name == "spectrogram") return spectrogramPage (theme);
    return nullptr;
}
} // namespace gallery
