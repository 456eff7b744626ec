#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/AudioNode.h"
#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ML_Slider.h"

class InternalPlugin;
class MidiParam;

/** The arithmetic of the meters, apart from any component so that it can be checked directly. */
namespace LevelMeterRules
{
/** 20 log10 of a linear level, at least -100; -100 for 0 or below. */
float levelToDb (float level) noexcept;

/** Where db sits on the scale, 0 at the bottom and 1 at the top; unclamped. span must be above 0. */
inline float proportion (float db, float minDb, float maxDb) noexcept { return (db - minDb) / (maxDb - minDb); }

/** The peak marker after one repaint: it jumps up to q at once and falls back by 5 % of the distance. */
double nextPeakHold (double hold, double q) noexcept;

/** The red tint's alpha for a peak at q (0..1 of the scale): none up to 0.85, 0.33 at the top. */
float tintAlpha (float q) noexcept;

/** Dots of a MIDI meter: height / width, between 4 and 12. */
int midiDotCount (int width, int height) noexcept;

/** Brightness of dot i (1 = bottom) of n at level v. */
float midiDotBrightness (float v, int i, int n) noexcept;
} // namespace LevelMeterRules

/** The stereo level meter of an input or output stage: two bars with the RMS level in dB on a
    green-to-red gradient, each with a falling peak mark and a red tint near the top of the scale, and
    the stage's gain slider lying over the whole meter.

    The stage must outlive the meter. Levels are written by the audio thread and read here as atomics.
    Threads: message thread only. */
class AudioLevelIndicator : public SyncRepaintComponent
{
public:
    AudioLevelIndicator (AudioNode* node, const juce::String& name);
    ~AudioLevelIndicator() override;

    /** Takes another stage and binds its "Volume" with its range. */
    void setAudioNode (AudioNode* node);

    /** Replaces the overlaid slider by one for p; with takeRange the scale follows p's full range. */
    void addSliderParam (MidiParam* p, bool takeRange);

    void setSliderVisible (bool shouldBeVisible);

    /** Sets the scale directly; one of no height (or upside down) draws no bars. */
    void setScale (float minDb, float maxDb);

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Whether a bar shows or a peak mark stands above the bottom: what the window's frames animate. */
    bool isMoving() const;

    ML_Slider* getSlider() const noexcept { return slider.get(); }
    juce::Range<float> getScale() const noexcept { return { rangeMinDb, rangeMaxDb }; }
    float getPeakHold (int channel) const noexcept { return (float) peakHold[channel & 1]; }
    const juce::ColourGradient& getGradient() const noexcept { return gradient; }

private:
    float rangeMinDb = -80.0f, rangeMaxDb = 0.0f;
    AudioNode* node = nullptr;
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::ColourGradient gradient;
    std::unique_ptr<ML_Slider> slider;
    bool sliderVisible = true;
    double peakHold[2] { 0.0, 0.0 };

    void pollStill();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioLevelIndicator)
};

/** A column of yellow dots lit by one of a processor's MIDI activity levels: index 0 the input, 1 the
    output, anything else nothing. Nothing in the program creates one. Message thread only. */
class MidiLevelIndicator : public SyncRepaintComponent
{
public:
    MidiLevelIndicator (InternalPlugin* processor, int index);

    void paint (juce::Graphics&) override;

    /** The level shown, 0 to 1: the processor's MIDI input or output level, 0 for any other index. */
    virtual float getLevel() const;

private:
    juce::WeakReference<InternalPlugin> processor;
    juce::uint8 index = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiLevelIndicator)
};
