#include "engine/Hollowtap.h"

#include <cmath>

namespace
{
/** Skew that puts `mid` at the centre of the control, in single precision like the parameters do. */
float skewForMidPoint (float start, float end, float mid)
{
    return (float) (std::log (0.5) / std::log ((double) ((mid - start) / (end - start))));
}

struct HostParameterSpec
{
    const char* identifier;
    const char* displayName;
    float start, end, skew;
    const char* units;
    float initialPlain;
    float defaultPlain;
};

/** The eight host parameters in host order. Their identifiers are hashed by the VST3 wrapper into
    the ids hosts store in projects, so they never change. */
std::vector<HostParameterSpec> hostParameterSpecs()
{
    const float bandSkew = skewForMidPoint (-80.0f, 6.0f, 0.0f);
    const float volumeSkew = skewForMidPoint (-80.0f, 6.0f, -12.0f);

    return {
        { "Mix",      "Mix",    0.0f,   100.0f, 1.0f,                                    "%",  100.0f, 85.0f },
        { "PreGain",  "Push",   0.0f,   20.0f,  1.0f,                                    "dB", 0.0f,   0.0f },
        { "PreDelay", "PreDelay", 0.0f, 200.0f, skewForMidPoint (0.0f, 200.0f, 15.0f),   "ms", 0.0f,   0.0f },
        { "Hi",       "Hi",     -80.0f, 6.0f,   bandSkew,                                "dB", 0.0f,   0.0f },
        { "MidHi",    "Mid Hi", -80.0f, 6.0f,   bandSkew,                                "dB", 0.0f,   0.0f },
        { "Mid",      "Mid",    -80.0f, 6.0f,   bandSkew,                                "dB", 0.0f,   0.0f },
        { "Low",      "Lo",     -80.0f, 6.0f,   bandSkew,                                "dB", 0.0f,   0.0f },
        { "Volume",   "Out",    -80.0f, 6.0f,   volumeSkew,                              "dB", 0.0f,   0.0f },
    };
}

constexpr const char* stateMagic = "HTS1";
} // namespace

HollowtapProcessor::HollowtapProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    for (const auto& spec : hostParameterSpecs())
    {
        juce::NormalisableRange<float> range (spec.start, spec.end, 0.0f, spec.skew);
        auto parameter = std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { spec.identifier, 1 }, spec.displayName, range, spec.defaultPlain,
            juce::AudioParameterFloatAttributes().withLabel (spec.units));
        *parameter = spec.initialPlain;
        ownParameters.push_back (parameter.get());
        pendingParameters.push_back (std::move (parameter));
    }

    initParams();
}

HollowtapProcessor::~HollowtapProcessor() = default;

void HollowtapProcessor::setAsMasterProcessor (bool shouldBeMaster)
{
    isMaster = shouldBeMaster;
}

void HollowtapProcessor::initParams()
{
    for (auto& parameter : pendingParameters)
        addParameter (parameter.release());

    pendingParameters.clear();
}

void HollowtapProcessor::prepareToPlay (double, int)
{
    setLatencySamples (0);
}

void HollowtapProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    for (int channel = getTotalNumInputChannels(); channel < buffer.getNumChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());
}

bool HollowtapProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() && (in == out || in.isDisabled());
}

juce::AudioProcessorEditor* HollowtapProcessor::createEditor()
{
    auto* editor = new juce::GenericAudioProcessorEditor (*this);
    editor->setResizable (true, false);
    editor->setResizeLimits (200, 100, 10000, 10000);
    return editor;
}

// The state is a small tagged list of (identifier, plain value) pairs. Every length is checked
// against the bytes that remain, so a corrupt or hostile block leaves the current values alone.
void HollowtapProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    juce::MemoryOutputStream out (destination, false);
    out.write (stateMagic, 4);
    out.writeInt ((int) ownParameters.size());

    for (auto* parameter : ownParameters)
    {
        out.writeString (parameter->getParameterID());
        out.writeFloat (parameter->convertFrom0to1 (parameter->getValue()));
    }
}

void HollowtapProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 8 || std::memcmp (data, stateMagic, 4) != 0)
        return;

    juce::MemoryInputStream in (data, (size_t) sizeInBytes, false);
    in.skipNextBytes (4);
    const int count = in.readInt();

    if (count < 0 || count > 1024)
        return;

    std::vector<std::pair<juce::String, float>> values;

    for (int i = 0; i < count; ++i)
    {
        if (in.getNumBytesRemaining() < 5)
            return;

        auto identifier = in.readString();
        if (in.getNumBytesRemaining() < 4)
            return;

        const float value = in.readFloat();
        if (! std::isfinite (value))
            return;

        values.emplace_back (identifier, value);
    }

    for (const auto& [identifier, value] : values)
        for (auto* parameter : ownParameters)
            if (parameter->getParameterID() == identifier)
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
