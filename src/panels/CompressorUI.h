#pragma once

#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/DisplayUse.h"
#include "core/LockFreeQueue.h"
#include "panels/ParaEQUI.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/LevelIndicators.h"
#include "ui/ML_Slider.h"
#include "ui/ML_buttons.h"

#include <memory>

class CompressorProcessor;
class MySharedData;

/** The pure rules of the compressor's views, so that tests can call them without a component. */
namespace CompressorRules
{
constexpr float curveFloorDb = -60.0f;
constexpr float curveSkew = 1.5f;
constexpr int transferRingSize = 512;
constexpr int numPeakMarks = 60;

/** The curve's axis: a proportion 0..1 (0 at the 0 dB edge) to dB, floor x t^skew, and back. */
float dBForProp (float t, float floorDb = curveFloorDb, float skew = curveSkew) noexcept;
float propForDb (float dB, float floorDb = curveFloorDb, float skew = curveSkew) noexcept;

/** A linear level in dB, at least -100; levels at or below 0 (and not-a-number) read as -100. */
float levelToDb (float amplitude) noexcept;

/** The peak mark a proportion of the axis (0 left .. 1 right) lights, 0..59. */
int peakIndex (float proportion) noexcept;

/** The alpha of dot i of n drawn in one frame: the newest brightest, a single one at full factor. */
float dotAlpha (int i, int n) noexcept;

/** The hue turn of a dot that lies |yOut - thresholdY| pixels from the threshold line. */
float dotHueTurn (float yOut, float thresholdY) noexcept;

/** i modulo n, never negative (n > 0). */
int ringIndex (int i, int n) noexcept;

/** The history graph's level band: 0 dB at sep x H + 10, -60 dB at H - 4. */
float historyLevelY (float dB, float separator, float height) noexcept;
float historyDbForY (float y, float separator, float height) noexcept;

/** The largest reduction the gain band shows for a threshold, min (1.5 T, -3) dB. */
float gainBandFloor (float thresholdDb) noexcept;

/** The gain band: 0 dB at 4, gainBandFloor at sep x H - 16, held within 0..sep x H. */
float historyGainY (float gainDb, float thresholdDb, float separator, float height) noexcept;

/** The largest gain figure of the grid: -1.5 T held within 6..60. */
float gainGridMax (float thresholdDb) noexcept;

/** The band split for a pointer at y: y / H held within 0.1..0.7. */
float separatorFor (float y, float height) noexcept;

/** The history rate after a zoom drag of dx, dy pixels from startRate: 20..2000 points a second. */
float zoomRate (float startRate, float dx, float dy) noexcept;

/** The limiter's reduction over a 24 dB scale for its linear gain: 0 at no limiting, 1 at 24 dB. */
float limiterReduction (float gain) noexcept;

/** The height of the limiter's bar in a slider of sliderHeight for reduction v. */
int limiterBarHeight (int sliderHeight, float v) noexcept;

/** Milliseconds to samples at a rate. */
float msToSamples (float ms, double sampleRate) noexcept;
} // namespace CompressorRules

//==============================================================================
/** The compressor's static transfer curve with a fading scatter of the level pairs that passed
    through it, peak-hold strips for input and output, a marker on the latest pair and the threshold
    line. Dragging sets Threshold (vertically) and Ratio (horizontally).

    Threads: message thread only; paint is the one reader of the compressor's transfer streams. */
class TransferCurve : public SyncRepaintComponent
{
public:
    explicit TransferCurve (CompressorProcessor* processorToShow);
    ~TransferCurve() override;

    CompressorProcessor* getProcessor() const noexcept { return processor; }

    float get_dB_for_prop (float t) const noexcept { return CompressorRules::dBForProp (t, floorDb, skew); }
    float get_prop_for_db (float dB) const noexcept { return CompressorRules::propForDb (dB, floorDb, skew); }
    float get_dB_for_X (float x) const noexcept;
    float get_X_for_db (float dB) const noexcept;
    float get_dB_for_Y (float y) const noexcept;
    float get_Y_for_db (float dB) const noexcept;

    void refreshCurve();

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Seen by tests.
    const juce::Image& getTrailImage (bool second) const noexcept { return second ? trailB : trailA; }
    float getInPeak (int i) const noexcept { return inPeaks[i]; }
    float getOutPeak (int i) const noexcept { return outPeaks[i]; }
    /** The latest pair as proportions (xIn, yOut / H); false before the first pair. */
    bool getMarker (float& xIn, float& yProportion) const noexcept;
    const juce::Path& getCurve() const noexcept { return curve; }

private:
    void setFromPointer (juce::Point<float> p);

    CompressorProcessor* processor;
    DisplayUse displayUse; // keeps the streams shown here fed

    juce::Image trailA { juce::Image::ARGB, 400, 400, true }, trailB { juce::Image::ARGB, 400, 400, true };
    bool flip = false;
    juce::Array<float> inLevels, outLevels;
    int readPosition = 0;
    float inPeaks[CompressorRules::numPeakMarks] {}, outPeaks[CompressorRules::numPeakMarks] {};
    juce::ColourGradient inStrip, outStrip;
    float floorDb = CompressorRules::curveFloorDb;
    float skew = CompressorRules::curveSkew;
    juce::Path curve;

    bool hasMarker = false;
    float markerX = 0.0f, markerY = 0.0f; // xIn and yOut / H of the latest pair

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransferCurve)
};

//==============================================================================
/** A scrolling history of the compressor: input and output levels as areas in the lower band, the
    gain change as a line in the upper band, a draggable threshold line, the band where the
    compressor acts as background, readouts and scales, a draggable band separator and a zoom handle
    that sets the compressor's history rate.

    Threads: message thread only; paint is the one reader of the compressor's history streams. */
class CompHistGraph : public SyncRepaintComponent
{
public:
    /** Drag right or up to record faster, down or left to record slower. */
    class ZoomButton : public juce::Component
    {
    public:
        explicit ZoomButton (CompressorProcessor* p) : processor (p) {}

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

    private:
        CompressorProcessor* processor;
        float startRate = 0.0f;
    };

    explicit CompHistGraph (CompressorProcessor* processorToShow);
    ~CompHistGraph() override;

    /** What the scales' labels and the threshold line lie on: the graph's fill, and the top strip
        over it. */
    std::vector<juce::Colour> scaleBackdrops() const;

    /** The level labels' and threshold line's ink, and the gain labels' (the accent): the theme's
        colours, moved only as far as they must to read on every scale backdrop. */
    juce::Colour levelScaleInk() const;
    juce::Colour gainScaleInk() const;

    void triggerRefresh() noexcept { needsRefresh = true; }
    float getThresholdY() const;
    float get_Y_for_dB (float dB) const noexcept;
    float get_dB_for_Y (float y) const noexcept;
    float get_Y_for_GR (float gainDb) const;
    float getSeparator() const noexcept { return separator; }
    /** y of the 0 dB line of the level band. */
    int getZeroDbLine() const noexcept { return (int) (separator * (float) getHeight() + 10.0f); }

    void refreshGraph();
    void paintInfo (juce::Graphics&);

    void mouseMove (const juce::MouseEvent&) override;
    /** Takes the readouts away with the pointer. */
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void lookAndFeelChanged() override { needsRefresh = true; }
    void paint (juce::Graphics&) override;
    void resized() override;

    // Seen by tests and the editor.
    juce::TextButton& getInfoButton() noexcept { return infoButton; }
    ZoomButton& getZoomButton() noexcept { return zoom; }
    const juce::Image& getHistoryImage() const noexcept { return historyImage; }
    int getReadPosition() const noexcept { return readPosition; }
    int getHistoryLength() const noexcept { return historyLength; }
    bool isScrolling() const;
    /** Where the pointer hovers for the readouts; a negative x hides them (tests set it). */
    void setHoverX (int x) noexcept { hoverX = x; }

private:
    bool mouseHeld() const;
    void drawTraces (int columns, int n);
    void paintActivity (juce::Graphics&);

    juce::SharedResourcePointer<MySharedData> sharedData;
    CompressorProcessor* processor;
    DisplayUse displayUse; // keeps the streams shown here fed

    juce::Image historyImage { juce::Image::ARGB, 400, 400, true };
    juce::Array<float> inputHistory, outputHistory, gainHistory;
    int historyLength = 500;
    int readPosition = 0;
    float lastInputY = 100.0f, lastOutputY = 100.0f, lastGainY = 100.0f;
    bool needsRefresh = true;
    float thresholdDragStart = -1.0f;
    float separator = 0.33f;
    bool separatorDrag = false;
    ZoomButton zoom;
    juce::TextButton infoButton { "i", "info" };
    int hoverX = -1;
    bool pressed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompHistGraph)
};

//==============================================================================
/** Draws a section header: a glowing strip with the text in capitals and a line under it. */
void paintHeader2 (juce::Graphics& g, juce::Component* component, juce::String text, juce::Rectangle<float> area);

/** The compressor's editor: the history graph with its meters and knobs in three views (history,
    response with the transfer curve, input with the detector's filter and stereo routing).

    Threads: message thread only. */
class CompressorUI : public ColorShiftingComponent,
                     public juce::ChangeListener
{
public:
    /** A round lamp lit by a level; here it is kept hidden. */
    class ShaperLED : public juce::Component,
                      private juce::Timer
    {
    public:
        explicit ShaperLED (const float* levelToShow) : level (levelToShow) { startTimer (50); }
        void paint (juce::Graphics&) override;

    private:
        void timerCallback() override { repaint(); }
        const float* level;
    };

    explicit CompressorUI (CompressorProcessor* processorToShow);
    ~CompressorUI() override;

    CompressorProcessor* getProcessor() const noexcept { return processor; }

    void refreshUI();
    void resized_mini();

    void paint (juce::Graphics&) override;
    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    enum class Part
    {
        historyButton, responseButton, inputButton, compressButton, expandButton, upButton, downButton,
        peakButton, rmsButton, midByMid, midBySide, sideByMid, sideBySide, stereoButton, auditionButton,
        detectorInput, detectorEqButton, autoReleaseButton, autoMakeupButton, softButton, tradButton, tapeButton,
        shaperLed, historyGraph, transferCurve, inputMeter, outputMeter, detectorGraph, bandControls,
        bigThreshold, bigRatio
    };

    /** The child for a part (tests and the gallery). */
    juce::Component* getPart (Part part);
    ML_Slider* getSlider (int index) const noexcept { return sliders[index]; }
    TransferCurve* getTransferCurve() const noexcept { return transferCurve.get(); }
    CompHistGraph& getHistoryGraph() noexcept { return historyGraph; }

private:
    void buttonClicked (juce::Button*);
    void setRouting (bool mid, int value);
    juce::Rectangle<int> boundsAbove (juce::Component& c, int widthFactor) const;
    /** The horizontal extent of the view buttons' box (its y and height are the paint's). */
    juce::Rectangle<float> viewsBox() const;

    CompressorProcessor* processor;
    DisplayUse displayUse; // keeps the meters and streams shown here fed

    juce::OwnedArray<ML_Slider> sliders;
    std::unique_ptr<TransferCurve> transferCurve;
    CompHistGraph historyGraph;
    AudioLevelIndicator inputMeter, outputMeter;
    juce::DrawableButton historyButton { "history", juce::DrawableButton::ImageFitted },
        responseButton { "response", juce::DrawableButton::ImageFitted },
        inputButton { "input", juce::DrawableButton::ImageFitted };
    std::unique_ptr<juce::Drawable> viewIcons[6];
    ML_Button autoReleaseButton;
    juce::TextButton peakButton { "Peak" }, rmsButton { "Rms" };
    ML_Button detectorEqButton, autoMakeupButton;
    juce::TextButton softButton { "Soft" }, tradButton { "Trad" }, tapeButton { "Tape" };
    juce::TextButton compressButton { "Compress" }, expandButton { "Expand" }, upButton { "Up" }, downButton { "Down" };
    juce::TextButton midByMid { "M" }, midBySide { "S" }, sideByMid { "M" }, sideBySide { "S" };
    juce::TextButton stereoButton;
    float shaperLevel = 0.0f; // the shaper has no level to show: the lamp stays dark
    ShaperLED shaperLed { &shaperLevel };
    juce::TextButton auditionButton { "audition" };
    ML_Slider bigRatio, bigThreshold;
    juce::ComboBox detectorInput;
    std::unique_ptr<ParaFreqGraph> detectorGraph;
    std::unique_ptr<ParityEditor::FilterBandControls> bandControls;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CompressorUI)
};
