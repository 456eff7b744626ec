#include "engine/Hollowtap.h"

namespace
{
/** A dB band of the four-band equaliser: -80..+6 dB, 0 dB mid-control. */
std::unique_ptr<MidiParam> makeBandGain (const juce::String& name)
{
    auto p = std::make_unique<MidiParam> (name, juce::NormalisableRange<float> (0.0f, 1.0f));
    p->setRange (-80.0f, 6.0f);
    p->setUnits ("dB");
    p->setSkewFactorFromMidPoint (0.0);
    p->setDefaultValue (0.0f, false);
    p->setParamValue (0.0f);
    return p;
}

/** A proxy published under its target's identifier with its own display name. */
MidiParam* makeProxy (MidiParam& target, const juce::String& displayName)
{
    auto id = target.getIdentifier().toString();
    auto* proxy = new MidiParam (id.isNotEmpty() ? id : juce::String ("invalid"), target);
    proxy->setName (displayName);
    return proxy;
}

class PlaceholderPanel : public juce::Component
{
public:
    PlaceholderPanel() { setSize (800, 500); }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
        g.setColour (juce::Colours::white);
        g.drawFittedText ("Hollowtap", getLocalBounds(), juce::Justification::centred, 1);
    }
};
} // namespace

HollowtapProcessor::HollowtapProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    preGain = std::make_unique<MidiParam> ("PreGain", juce::NormalisableRange<float> (0.0f, 1.0f));
    preGain->setRange (0.0f, 20.0f);
    preGain->setUnits ("dB");
    preGain->setName ("Pre");
    preGain->setParamValue (0.0f);

    low = makeBandGain ("Low");
    mid = makeBandGain ("Mid");
    midHi = makeBandGain ("Mid Hi");
    hi = makeBandGain ("Hi");

    typeCode = 36;

    auto* mix = addParam (makeProxy (getMixParam(), "Mix"));
    mix->setDefaultValue (0.85f, true);

    addParam (makeProxy (*preGain, "Push"));

    auto* preDelay = addParam (new MidiParam ("PreDelay", juce::NormalisableRange<float> (0.0f, 1.0f)));
    preDelay->setRange (0.0f, 200.0f);
    preDelay->setUnits ("ms");
    preDelay->setDefaultValue (0.0f, true);
    preDelay->setSkewFactorFromMidPoint (15.0);

    addParam (makeProxy (*hi, "Hi"));
    addParam (makeProxy (*midHi, "Mid Hi"));
    addParam (makeProxy (*mid, "Mid"));
    addParam (makeProxy (*low, "Lo"));

    auto* out = addParam (makeProxy (outNode.getVolumeParam(), "Out"));
    out->setDefaultValue (0.0f, false);

    defaultPresetCheck = false;
    initParams();
}

HollowtapProcessor::~HollowtapProcessor()
{
    // The load/save thread calls this class's overrides (getName among them): it stops first.
    stopLoadThreads();
}

void HollowtapProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);
    setLatencySamples (0);
}

void HollowtapProcessor::processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&)
{
}

juce::Component* HollowtapProcessor::createNativeUI()
{
    return new PlaceholderPanel();
}
