#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ML_Slider;
class MidiParam;

/** What the value text of a parameter is made from, so that the formatting can be checked without
    a parameter. */
struct ValueTextInput
{
    float plain = 0.0f;        // the plain value
    float proportion = 0.0f;   // the plain value mapped to 0..1 through the full range, clamped
    juce::String prefix, units;
    int beatGrid = 0;
    juce::StringArray valueNames;
    bool valueNamesAreNumbers = false;
    float maxRangeStart = 0.0f, maxRangeEnd = 1.0f;
};

/** The caption of a parameter slider: the parameter's name, replaced for a moment by its value after
    a change (1 s) or on hover (0.5 s); it also hosts the editor a value is typed into. Its value text
    is the system's one display formatting of parameter values. Message thread only. */
class NameAndValueLabel : public juce::Label,
                          public juce::Timer,
                          public juce::ChangeListener
{
public:
    NameAndValueLabel (ML_Slider* owner, const juce::String& name);
    ~NameAndValueLabel() override;

    void setName (const juce::String& newName) override;
    const juce::String& getNameText() const noexcept { return name; }

    void refreshSliderLink (ML_Slider* s);

    juce::String getCurrentValueString();
    static juce::String formatValueText (const ValueTextInput& in);

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void valueUpdated() { changeListenerCallback (nullptr); }
    void showValue();
    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    /** The caption's text colour: the label's, moved until it reads on what lies under the caption
        (faded while the slider is disabled). */
    juce::Colour captionColour() const;

    /** What is laid behind a knob's caption whose owner is translucent (and shows whatever lies behind
        it through the caption): the owner's face, moved from ink only as far as reading over any
        picture needs. Transparent for every other caption. */
    juce::Colour captionBacking (juce::Colour ink) const;

private:
    float captionMinRatio() const;
    const juce::Component* translucentOwner() const;
    void paintCaption (juce::Graphics& g, juce::Colour colour);

    ML_Slider* slider = nullptr;
    juce::String name;
    float lastValue = -1.0f;
    juce::WeakReference<MidiParam> param;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NameAndValueLabel)
};
