#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/DisplayUse.h"
#include "ui/ColorShiftingComponent.h"

#include <functional>
#include <vector>

class FFTProcessor;
class FFT_History;
class FFT_Frame;
class MySharedData;

/** The pure rules of the spectrum view, so that tests can call them without a component. */
namespace SpectrumRules
{
constexpr int minBands = 256;
constexpr int maxBands = 2048;
constexpr float fallPerFrame = 0.4f;
constexpr float emptyBand = -1.0f;

/** The number of bands a view of this width draws: the width held within 256..2048. */
int bandCount (int width) noexcept;

/** Each band marked empty (-1) takes the value interpolated between its nearest filled neighbours
    by index; with one neighbour it takes that one's value, with none 0. n values in and out. */
void fillGaps (const float* in, float* out, int n) noexcept;

/** Band k becomes the mean of bands k - 2 .. k + 2 that exist. */
void smoothBands (const float* in, float* out, int n) noexcept;

/** The value drawn for a new smoothed value s against the previous drawn value o: a rise shows at
    once, a fall moves 0.4 a frame toward 0 and stops there. In difference mode rises and falls are
    of the distance from 0. */
float fallOff (float s, float o, bool difference) noexcept;

/** The outline's y for a band value: log10 of 1 at 97.5 % of the height, each decade a quarter of it
    higher; in difference mode 0 at mid-height and each decade an eighth. */
float outlineY (float value, float height, bool difference) noexcept;
} // namespace SpectrumRules

/** The live spectrum of one analyser: a glowing outline that leaves a fading, drifting trail.
    It draws only and takes no input. The outline moves only on frames the vertical blank asked for
    and only while the analyser has a quarter of its length of new samples.

    Threads: message thread only; paint is the one reader of the analyser's pipes here. */
class FFTGraphView : public SyncRepaintComponent
{
public:
    explicit FFTGraphView (FFTProcessor* analyserToShow);
    ~FFTGraphView() override;

    FFTProcessor* getAnalyser() const noexcept { return analyser; }

    void setFadeMultiple (float multiple) noexcept { fadeMultiple = multiple; }
    float getFadeMultiple() const noexcept { return fadeMultiple; }

    /** Takes the colours of gradient, aimed across the view's width. */
    void setGradient (const juce::ColourGradient& gradient);
    const juce::ColourGradient& getGradient() const noexcept { return gradient; }

    /** Reads the analyser and rebuilds the outline; paint calls it on each new frame. */
    void update();

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;

    /** Show the difference of the analyser's two signals instead of its spectrum. */
    bool differenceMode = false;

    /** The millisecond clock the activity is judged by (tests replace it). */
    std::function<juce::uint32()> milliseconds = [] { return juce::Time::getMillisecondCounter(); };

    /** The random number in [0, 1) that varies each frame's fade of the trail (tools that must draw
        the same picture twice replace it with a generator of their own). */
    std::function<float()> fadeRandom = [] { return juce::Random::getSystemRandom().nextFloat(); };

    // Seen by tests.
    int getNumBands() const noexcept { return (int) display.size(); }
    const std::vector<float>& getDisplay() const noexcept { return display; }
    const juce::Path& getOutline() const noexcept { return outline; }
    bool hasOutline() const noexcept { return outlineBuilt; }
    float getActivity() const noexcept { return activity; }
    bool isActive() const noexcept { return active; }
    const juce::Image& getTrail() const noexcept { return trail; }

private:
    void aimGradient();

    FFTProcessor* analyser;
    DisplayUse displayUse; // keeps the analyser shown here fed

    juce::Image trail { juce::Image::ARGB, 500, 300, true };
    std::vector<float> spectrum, display, work;
    juce::Path outline;
    float activity = 0.0f;
    static constexpr float maxActivity = 100.0f;
    bool active = false;
    juce::ColourGradient gradient;
    float fadeMultiple = 0.9f;
    bool outlineBuilt = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTGraphView)
};

//==============================================================================
/** The pure rules of the spectrogram, so that tests can call them without a component. */
namespace SpectrogramRules
{
enum Mode
{
    fftMagnitude = 1,
    fftPhase,
    fftChange,
    melSpectrum,
    melChange,
    cepstrum,
    cepstrumChange
};

/** A frame's value at a height y (0 bottom .. 1 top) in a mode; 0 where the frame has none. */
float valueAt (const FFT_Frame& frame, float y, int mode);

/** The colours of one column from its values, top row first: purple turned by the row's height at
    brightness v / 2.5 (held to 0..1); a negative value keeps the brightness of the row above. */
void columnColours (const float* values, int rows, juce::Colour* out);

/** The image columns a frame c of n covers in an image w wide: from its start to the next one's,
    that included, but never past the image. */
juce::Range<int> columnSpan (int c, int n, int w) noexcept;

/** The brightness factor of rim edge k (0 top, 1 right, 2 bottom, 3 left) lit from angle a with
    strength s. */
float rimFactor (float a, float s, int edge) noexcept;
} // namespace SpectrogramRules

/** The shape of one edge of a bevelled rim around component: 0 top, 1 right, 2 bottom, 3 left,
    shifted toward the centre of its monitor. Empty for a component without size. The float is not
    used. */
juce::Path getBevelPath (juce::Component* component, int edge, float);

/** A measure-long spectrogram of a frame history: one column per frame written in place from left
    to right, frequency upward on the mel scale, a gold line at the frame being written, a frequency
    grid, the screen-position glow and a bevelled rim lit from the screen's centre.

    Threads: message thread only; frames are copied a column at a time under the history's lock. */
class Spectrogram : public SyncRepaintComponent
{
public:
    explicit Spectrogram (FFT_History* historyToShow);
    ~Spectrogram() override;

    float getSpectralDataForY (const FFT_Frame* frame, float y) const;
    void setFocusedFrame (const FFT_Frame* frame) noexcept { focusedFrame = frame; }

    void paint (juce::Graphics&) override;
    void paintInfo (juce::Graphics&);
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseMove (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override {}

    /** The index of the frame being written (tests replace it). */
    std::function<int()> writingIndex;

    // Seen by tests and the gallery.
    juce::ComboBox& getModeCombo() noexcept { return modeCombo; }
    const juce::Image& getImage() const noexcept { return image; }
    int getDrawnColumn() const noexcept { return drawnColumn; }
    int getColumnsDrawn() const noexcept { return columnsDrawn; }

private:
    void drawColumn (int c, int n);

    FFT_History* history;
    juce::Image image { juce::Image::ARGB, 500, 200, true };
    juce::ComboBox modeCombo, secondCombo;
    juce::SharedResourcePointer<MySharedData> sharedData;
    const FFT_Frame* focusedFrame = nullptr;
    int drawnColumn = 0;
    int columnsDrawn = 0;
    std::vector<float> values;
    std::vector<juce::Colour> colours;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Spectrogram)
};
