#pragma once

#include "engine/modulation/WaveGenerator.h"
#include "ui/ML_Combobox.h"

/** The LFO display's wave-shape drop-down: six icons drawn from a private preview generator that
    copies the LFO's shape settings, redrawn whenever the preview has rendered. Message thread only. */
class WaveformComboBox : public ML_IconComboBox,
                         public juce::ChangeListener
{
public:
    explicit WaveformComboBox (const juce::String& name);
    ~WaveformComboBox() override;

    /** Copies skew, phase target, stereo and hard sync, tone offset and overtone depth, refreshing
        the preview where they change the shapes. */
    void matchWaveGen (WaveGenerator* source);

    void setSkew (float skew);
    void setPhase (float phase);
    void setStereo (bool stereo);
    void setHardSync (bool hardSync);
    void setToneOffset (float semitones);

    /** Rebuilds the six icons (ids 1 to 6) from the preview's tables; nothing while it renders. */
    void redrawIcons();

    /** The icon path of a wave table drawn over a box of w x h. */
    static juce::Path wavePath (const juce::Array<float>& table, int w, int h);

    void resized() override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    WaveGenerator& getPreview() noexcept { return preview; }

private:
    WaveGenerator preview;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComboBox)
};
