#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in's top processor.

    For now it publishes the eight host parameters with their final identifiers, names, ranges and
    defaults and passes audio through unchanged; the reverb chain replaces the processing without
    changing what hosts see (parameter ids, order, buses).

    Threads: construction, state and parameter publication on the message thread; processBlock on
    the audio thread. */
class HollowtapProcessor : public juce::AudioProcessor
{
public:
    HollowtapProcessor();
    ~HollowtapProcessor() override;

    /** Marks this processor as the master of its plug-in instance. Message thread. */
    void setAsMasterProcessor (bool shouldBeMaster);
    bool isMasterProcessor() const noexcept { return isMaster; }

    /** Hands every parameter that the framework does not hold yet to it. Message thread. */
    void initParams();

    const juce::String getName() const override { return "Hollowtap"; }

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    /** Audio thread. */
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    double getTailLengthSeconds() const override { return 1.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** The parameters in host order, as constructed (published or not). */
    const std::vector<juce::RangedAudioParameter*>& getOwnParameters() const noexcept { return ownParameters; }

private:
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> pendingParameters;
    std::vector<juce::RangedAudioParameter*> ownParameters;
    bool isMaster = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HollowtapProcessor)
};
