#pragma once

#include "engine/modulation/WaveGenerator.h"
#include "modulation_ui/WaveformComboBox.h"
#include "ui/XYControl.h"

#include <memory>
#include <vector>

/** Draws a value path scaled into component's area (4, 8, w - 8, h - 16) over the shade colour: the
    area between the path and its zero line filled with a gradient that fades towards that line, the
    path stroked with a shaded line. rangeStart and rangeEnd are path values that the fit always
    covers; zeroValue is the path value of the zero line. Returns the fitting transform, or the
    identity when the component is narrower than 20 pixels or the path has no width (nothing drawn). */
juce::AffineTransform paintAsGraph (juce::Graphics& g, juce::Component& component, juce::Path path,
                                    float rangeStart, float rangeEnd, float zeroValue = 0.0f);

/** A live picture of an LFO's wave around its current phase: one point per pixel, 100 samples of the
    LFO's run per pixel, the current phase in the middle. The mouse sets the two linked parameters as
    XY_Graph does; a hidden wave-shape box fades in while the pointer is over the graph.

    Threads: message thread only. The generator's phase and advance are atomics the audio and message
    threads write; a stale one only shifts one frame. */
class WaveGeneratorGraph : public XY_Graph,
                           private juce::ChangeListener
{
public:
    explicit WaveGeneratorGraph (std::shared_ptr<WaveGenerator> generator);
    ~WaveGeneratorGraph() override;

    /** Shows another generator (may be empty). */
    void setWaveGenerator (std::shared_ptr<WaveGenerator> generator);
    WaveGenerator* getWaveGenerator() const noexcept { return generator.get(); }

    /** Moves the box's choice to the generator's shape when it differs. */
    void refreshUI();

    void refreshGraph() override;

    /** True when the curve or the markers would be drawn otherwise than on the last frame: a running
        LFO's wave moves on every frame, a stopped one's not at all. */
    bool changedSinceLastFrame() override;

    /** The curve's value per point as refreshGraph computes it (empty without a generator). */
    std::vector<float> curveValues() const;

    /** The angle of point i of n: the current phase at the centre, n x 100 x the advance across,
        wrapped into 0..2 pi. */
    static float angleForPoint (int i, int n, float phase, float advance) noexcept;

    WaveformComboBox& getShapeBox() noexcept { return shapeBox; }
    int getNumPoints() const noexcept { return (int) points.size(); }

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** Fills values (one per point) with the curve as it stands. */
    void computeCurve (std::vector<float>& values) const;

    std::shared_ptr<WaveGenerator> generator;
    WaveformComboBox shapeBox { "wave" };
    juce::ComponentAnimator boxAnimator;
    std::vector<float> points;
    std::vector<float> frameCurve; // the curve as the last frame computed it
    bool paintFrameCurve = false;  // the repaint that frame asked for draws it, not a newer one
    Markers frameMarkers;
    bool synchronising = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGeneratorGraph)
};
