#pragma once

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "engine/modulation/WaveGenMod.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/Style.h"

#include <chrono>
#include <thread>

namespace gallery
{
/** A processor standing in for a product: a panel with its name, and loading and saving as told. */
class GalleryProcessor : public InternalPlugin
{
public:
    GalleryProcessor()
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        defaultPresetCheck = false;
        initParams();
    }

    ~GalleryProcessor() override { stopWorkerThreads(); }

    const juce::String getName() const override { return "Gallery"; }
    void prepareToPlay_internal (double, int) override {}
    void processBlock_internal (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool isLoading() const override { return loading; }
    bool isSaving() const override { return saving; }

    juce::Component* createNativeUI() override
    {
        struct Panel : ColorShiftingComponent
        {
            void paint (juce::Graphics& g) override
            {
                refreshColors();
                g.fillAll (findColour (StyleSheet::panelColorId));
                g.setColour (findColour (StyleSheet::textColorId));
                g.setFont (themeFont (16.0f));
                g.drawText ("product panel", getLocalBounds(), juce::Justification::centred);
            }
        };

        auto* panel = new Panel();
        panel->setSize (560, 200);
        return panel;
    }

    bool loading = false, saving = false;
};

/** A gallery processor that evaluates its modulators: it is the master while it lives and runs its
    own blocks when asked, so traces and live bars have something to show without a display. */
class ModulatingGalleryProcessor : public GalleryProcessor
{
public:
    ModulatingGalleryProcessor()
    {
        addParam (new MidiParam ("Depth", juce::NormalisableRange<float> (0.0f, 1.0f)));
        addParam (new MidiParam ("Release Time", juce::NormalisableRange<float> (0.0f, 1.0f)));
        initParams();
        setAsMasterProcessor (true);
    }

    // Steps down before it goes, so it writes no product settings.
    ~ModulatingGalleryProcessor() override
    {
        stopWorkerThreads();
        setAsMasterProcessor (false);
    }

    /** Runs numBlocks silent blocks of blockSize at 48 kHz, once every wave modulator has its tables:
        blocks run before would trace a flat wave, and an editor drawn before would show none. */
    void runBlocks (int numBlocks, int blockSize = 512)
    {
        prepareToPlay (48000.0, blockSize);
        waitForWaves();
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        for (int i = 0; i < numBlocks; ++i)
        {
            buffer.clear();
            midi.clear();
            processBlock (buffer, midi);
        }
    }

    /** Waits until each wave modulator's renderer has published, however long a loaded machine
        takes for it. The ceiling, by the clock, only keeps a stuck renderer from hanging the tool. */
    void waitForWaves()
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 120000.0;

        for (int i = 0; i < getNumMods(); ++i)
            if (auto* wave = dynamic_cast<WaveGenMod*> (getMod (i).get()))
                if (auto generator = wave->getGenerator())
                    while ((generator->getRenderer().isBusy() || generator->getNumLevels() == 0)
                           && juce::Time::getMillisecondCounterHiRes() < deadline)
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    /** True while a wave modulator's renderer has a rebuild running or waiting (a view that asks
        for more of its tables starts one), or has not published yet. */
    bool wavesBusy() const
    {
        for (int i = 0; i < getNumMods(); ++i)
            if (auto* wave = dynamic_cast<WaveGenMod*> (getMod (i).get()))
                if (auto generator = wave->getGenerator())
                    if (generator->getRenderer().isBusy() || generator->getNumLevels() == 0)
                        return true;

        return false;
    }

    using InternalPlugin::installBuiltInMod;
};
} // namespace gallery
