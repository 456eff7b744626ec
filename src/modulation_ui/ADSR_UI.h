#pragma once

#include "engine/modulation/ADSRMod.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ML_Slider.h"

#include <array>
#include <optional>

/** The envelope drawing of an ADSR modulator: the four stages side by side (attack, decay and
    release by their times over 80 % of the width, sustain a fixed 20 %), the area under the
    envelope filled, a dot riding the envelope at the modulator's live position. Vertical drags
    bend the hovered stage's curve or move the sustain level.

    Threads: message thread only. The live position is read from the modulator's atomics. */
class ADSR_GenGraph : public SyncRepaintComponent,
                      private juce::ChangeListener
{
public:
    /** Stage widths as fractions of the graph's width. */
    struct Fractions
    {
        float attack = 0.0f, decay = 0.0f, sustain = 0.0f, release = 0.0f;
    };

    /** The widths for stage times in ms: 0.8 of the width shared by the three times, 0.2 for the
        sustain; all 0 when the times add up to nothing. */
    static Fractions fractionsFor (float attackMs, float decayMs, float releaseMs) noexcept;

    /** The stage (1 to 4) whose column holds x in a graph w wide; past the last column, previous. */
    static int stageAt (float x, float w, Fractions f, int previous) noexcept;

    /** The envelope's drawn lengths at the end of attack, decay, sustain and release. */
    struct Lengths
    {
        float attack = 0.0f, decay = 0.0f, sustain = 0.0f, total = 0.0f;
    };

    /** Where along the envelope (a fraction of its length) the dot goes for a stage and the time spent
        in it, each stage's share limited to 0..1; nothing for idle, sustain (a line instead) or an
        envelope of no length. */
    static std::optional<float> dotFraction (int stage, float timeMs, float attackMs, float decayMs,
                                             float releaseMs, Lengths lengths) noexcept;

    /** Everything one paint of a graph w x h draws from the modulator as it stands. */
    struct Geometry
    {
        Fractions fractions;
        float sustainY = 0.0f;
        juce::Path envelope;             // in graph coordinates
        juce::AffineTransform fit;       // what paintAsGraph fits the envelope with
        juce::Path fitted;               // envelope with fit applied
        Lengths lengths;                 // measured along fitted
        std::optional<juce::Point<float>> dot; // on fitted
        float dotRadius = 0.0f;
        bool sustainLine = false;
    };
    Geometry geometryFor (int w, int h) const;

    explicit ADSR_GenGraph (ADSRMod* modulator);
    ~ADSR_GenGraph() override;

    /** Shows another modulator (may be null). */
    void setADSR (ADSRMod* modulator);
    ADSRMod* getADSR() const noexcept { return modulator.get(); }

    int getHoveredStage() const noexcept { return hoveredStage; }
    void setHoveredStage (int stage) noexcept { hoveredStage = stage; }

    /** Draws the hovered stage's column without a pointer over the graph (pictures of the hover state). */
    bool hoverShown = false;
    Fractions getFractions() const noexcept { return fractions; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override {}
    void paint (juce::Graphics&) override;
    void resized() override {}

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override { repaint(); }

    juce::WeakReference<ADSRMod> modulator;
    int hoveredStage = 0;
    Fractions fractions;
    std::array<float, 4> dragStart {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_GenGraph)
};

/** A compact envelope panel: the drawing over four knobs ("Attack", "Decay", "Sustain", "Release"),
    which are drawn as knobs only when the panel is taller than 110 pixels. Message thread only. */
class ADSR_ControlUI : public ColorShiftingComponent,
                       private juce::ChangeListener
{
public:
    explicit ADSR_ControlUI (ADSRMod* modulator);
    ~ADSR_ControlUI() override;

    /** Shows another modulator: the graph and the four knobs follow it. */
    void setADSR (ADSRMod* modulator);

    struct Layout
    {
        juce::Rectangle<int> graph;
        std::array<juce::Rectangle<int>, 4> knobs;
        bool knobsAlwaysKnobs = false;
    };
    static Layout layoutFor (int w, int h);

    ADSR_GenGraph& getGraph() noexcept { return graph; }
    ML_Slider& getKnob (int index) noexcept { return *knobs[index]; }

    void paint (juce::Graphics&) override {}
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    ADSR_GenGraph graph;
    juce::OwnedArray<ML_Slider> knobs;
    juce::ReferenceCountedObjectPtr<ADSRMod> modulator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ADSR_ControlUI)
};
