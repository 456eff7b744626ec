#include "HostCommands.h"
#include "MessageThreadCalls.h"
#include "WindowPixels.h"

#include "core/AudioFileRules.h"
#include "core/SafeValueTreeReader.h"
#include "core/SoundReadiness.h"
#include "core/StoredScene.h"
#include "services/PresetFile.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

// Built with RealtimeSanitizer (clang -fsanitize=realtime, see HOLLOWTAP_RTSAN), the host marks its
// calls into the plug-in's processing as real-time: whatever the plug-in does inside them that may
// block (allocate, lock, wait, do I/O) is reported. Other builds compile the mark away.
#if defined(__has_feature)
 #if __has_feature(realtime_sanitizer)
  #define HOLLOWTAP_HOST_NONBLOCKING [[clang::nonblocking]]
 #endif
#endif

#ifndef HOLLOWTAP_HOST_NONBLOCKING
 #define HOLLOWTAP_HOST_NONBLOCKING
#endif

namespace host
{
namespace
{
constexpr double defaultRate = 48000.0;
constexpr double longestInputSeconds = 3600.0;
constexpr double mostRenderedSamples = 1 << 28; // per channel, input and tail: 2 GiB of stereo output
constexpr int clickCeilingMs = 30000; // the longest a snapshot's click waits for windows to change and settle
constexpr int soundCeilingMs = 60000; // the longest a render waits for a loaded state's sound to be in place

struct Failure
{
    int code;
    juce::String message;
};

/** The host's one way into the plug-in's audio processing, as its audio callback would make it. */
void processOnAudioThread (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer,
                           juce::MidiBuffer& midi) HOLLOWTAP_HOST_NONBLOCKING
{
    instance.processBlock (buffer, midi);
}

/** An allocation made in a context marked as the audio thread's, as processOnAudioThread marks it: a
    check of the plug-in passes on no reports, so a run proves something only once this one is
    reported (a build without the sanitizer, or without the mark, reports nothing). */
void allocateOnAudioThread() HOLLOWTAP_HOST_NONBLOCKING
{
    // Through a pointer the optimiser cannot see through, so the allocation is made.
    void* (*volatile allocate) (size_t) = std::malloc;
    void (*volatile release) (void*) = std::free;
    release (allocate (64));
}

std::unique_ptr<juce::PluginDescription> describeBundle (const juce::File& bundle)
{
    if (! bundle.exists())
        throw Failure { loadError, "no plug-in bundle at " + bundle.getFullPathName() };

    juce::OwnedArray<juce::PluginDescription> types;
    onMessageThread ([&]
                     {
                         juce::VST3PluginFormat format;
                         format.findAllTypesForFile (types, bundle.getFullPathName());
                     });

    if (types.isEmpty())
        throw Failure { loadError, "not a loadable VST3 bundle: " + bundle.getFullPathName() };

    return std::make_unique<juce::PluginDescription> (*types.getFirst());
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& description,
                                                           double sampleRate, int blockSize)
{
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::String error;

    onMessageThread ([&]
                     {
                         juce::VST3PluginFormat format;
                         instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
                     });

    if (instance == nullptr)
        throw Failure { loadError, "could not create the plug-in: " + (error.isEmpty() ? juce::String ("unknown error") : error) };

    return instance;
}

void destroyInstance (std::unique_ptr<juce::AudioPluginInstance>& instance)
{
    onMessageThread ([&]
                     {
                         instance->releaseResources();
                         instance.reset();
                     });
}

juce::AudioProcessorParameter* findParameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (1024) == name)
            return parameter;

    return nullptr;
}

/** A decimal number and nothing else ("0.25", "-1e-3"). */
bool isWholeNumberText (const juce::String& text)
{
    if (text.isEmpty())
        return false;

    auto p = text.getCharPointer();
    juce::CharacterFunctions::readDoubleValue (p);
    return p != text.getCharPointer() && p.isEmpty()
           && text.containsAnyOf ("0123456789") && text.containsOnly ("0123456789+-.eE");
}

/** Whether text is a decimal number, optionally followed by the parameter's unit ("-6 dB", "40%");
    the number goes to number. Anything else after the number makes the text unreadable ("5abc"). */
bool readNumberWithUnit (const juce::String& text, const juce::String& unit, double& number)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    const auto start = p;
    number = juce::CharacterFunctions::readDoubleValue (p);
    const auto digits = juce::String (start, p);
    const auto rest = juce::String (p).trim();

    return digits.containsAnyOf ("0123456789") && digits.containsOnly ("0123456789+-.eE") && std::isfinite (number)
           && (rest.isEmpty() || (unit.trim().isNotEmpty() && rest.equalsIgnoreCase (unit.trim())));
}

/** The normalised position of the step of parameter whose own text is text (case and spaces
    aside), for a parameter of named steps ("Off", "On"); nothing for a continuous parameter or
    a text no step shows. The framework's hosted parameters list no value texts of their own, so
    each step is asked for its text. Message thread. */
std::optional<float> stepNamed (juce::AudioProcessorParameter& parameter, const juce::String& text)
{
    constexpr int mostSteps = 1024; // beyond this a parameter is a continuous one, read as numbers
    const int steps = parameter.getNumSteps();

    if (! parameter.isDiscrete() || steps < 2 || steps > mostSteps)
        return std::nullopt;

    for (int k = 0; k < steps; ++k)
    {
        const auto position = (float) k / (float) (steps - 1);

        if (parameter.getText (position, 1024).trim().equalsIgnoreCase (text.trim()))
            return position;
    }

    return std::nullopt;
}

void applySettings (juce::AudioPluginInstance& instance, const Options& options)
{
    for (const auto& name : options.settingOrder)
    {
        auto* parameter = findParameter (instance, name);

        if (parameter == nullptr)
            throw Failure { unknownParameter, "unknown parameter \"" + name + "\"" };

        const auto text = options.settings[name];
        float normalised = 0.0f;
        bool readable = false;
        juce::String beyond; // the range a number lay beyond, for the note

        if (text.startsWith ("norm:"))
        {
            const auto number = text.fromFirstOccurrenceOf ("norm:", false, false).trim();
            readable = isWholeNumberText (number);
            normalised = number.getFloatValue();

            if (readable && (normalised < 0.0f || normalised > 1.0f))
                beyond = "0 .. 1";
        }
        else
        {
            // A parameter of a few steps takes the text of one of them ("On"), as info prints them;
            // any other takes a number, with its unit after it if the user likes ("-6 dB").
            onMessageThread ([&]
                             {
                                 double number = 0.0;

                                 if (const auto step = stepNamed (*parameter, text))
                                 {
                                     readable = true;
                                     normalised = *step;
                                     return;
                                 }

                                 if (readNumberWithUnit (text, parameter->getLabel(), number))
                                 {
                                     readable = true;
                                     const auto lowest = parameter->getText (0.0f, 1024).getDoubleValue();
                                     const auto highest = parameter->getText (1.0f, 1024).getDoubleValue();

                                     if (number < juce::jmin (lowest, highest) || number > juce::jmax (lowest, highest))
                                         beyond = juce::String (juce::jmin (lowest, highest)) + " .. " + juce::String (juce::jmax (lowest, highest));
                                 }

                                 normalised = parameter->getValueForText (text);
                             });
        }

        if (! readable || ! std::isfinite (normalised))
            throw Failure { badValue, "bad value for \"" + name + "\": \"" + text + "\" is not a number it takes" };

        normalised = juce::jlimit (0.0f, 1.0f, normalised);

        if (beyond.isNotEmpty())
        {
            juce::String shown;
            onMessageThread ([&] { shown = parameter->getText (normalised, 1024) + parameter->getLabel(); });
            std::cerr << "note: \"" << name << "\" = \"" << text << "\" lies beyond " << beyond << "; clamped to "
                      << shown << std::endl;
        }
        onMessageThread ([&]
                         {
                             parameter->beginChangeGesture();
                             parameter->setValueNotifyingHost (normalised);
                             parameter->endChangeGesture();
                         });
    }
}

/** VST3 wants setupProcessing on the message thread, so hosts prepare there. */
void prepare (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    onMessageThread ([&]
                     {
                         auto layout = instance.getBusesLayout();

                         for (auto& set : layout.inputBuses)
                             set = juce::AudioChannelSet::stereo();
                         for (auto& set : layout.outputBuses)
                             set = juce::AudioChannelSet::stereo();

                         instance.setBusesLayout (layout);
                         instance.enableAllBuses();
                         instance.setRateAndBufferSizeDetails (sampleRate, blockSize);
                         instance.prepareToPlay (sampleRate, blockSize);
                     });
}

/** Runs silent blocks at roughly real-time pace so that work the plug-in does between blocks on
    its message thread (scene loads, parameter updates) completes before the audible render. No
    sleep lasts longer than what is left of the time, however long a block is at a low rate. */
void settle (juce::AudioPluginInstance& instance, double sampleRate, int blockSize, int milliseconds)
{
    const int channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    const auto blockMs = juce::jmax (1, (int) (1000.0 * blockSize / sampleRate));

    for (int elapsed = 0; elapsed < milliseconds; elapsed += blockMs)
    {
        buffer.clear();
        midi.clear();
        processOnAudioThread (instance, buffer, midi);
        juce::Thread::sleep (juce::jmin (blockMs, milliseconds - elapsed));
    }
}

/** The plug-in's answer to whether the sound it was handed plays now, or null for a plug-in that
    does not give one. */
SoundReadiness* soundReadinessOf (juce::AudioPluginInstance& instance)
{
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::FUnknown* component = nullptr;
    } visitor;
    instance.getExtensions (visitor);

    void* answer = nullptr;

    if (visitor.component == nullptr
        || visitor.component->queryInterface (SoundReadiness::iid, &answer) != Steinberg::kResultOk)
        return nullptr;

    return static_cast<SoundReadiness*> (answer);
}

/** Runs paced silent blocks (scenes land while audio runs) until the plug-in says the sound it was
    handed plays; throws once ceilingMs have passed without that. A plug-in that gives no answer is
    left to the settling time. */
void waitForSound (juce::AudioPluginInstance& instance, double sampleRate, int blockSize, int ceilingMs)
{
    auto* readiness = soundReadinessOf (instance);

    if (readiness == nullptr)
        return;

    const int channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    juce::MidiBuffer midi;
    const auto blockMs = juce::jlimit (1, 20, (int) (1000.0 * blockSize / sampleRate));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    bool inPlace = false;

    while (! (inPlace = readiness->isSoundInPlace() == Steinberg::kResultTrue)
           && juce::Time::getMillisecondCounterHiRes() - start < ceilingMs)
    {
        buffer.clear();
        midi.clear();
        processOnAudioThread (instance, buffer, midi);
        juce::Thread::sleep (blockMs);
    }

    readiness->release();

    if (! inPlace)
        throw Failure { processingError, "the state's sound (its settings and impulse response) was not in place after "
                                             + juce::String (ceilingMs / 1000) + " s; nothing was rendered" };
}

juce::AudioBuffer<float> readInput (const Options& options, double& sampleRate)
{
    if (options.generator.isNotEmpty())
    {
        if (sampleRate <= 0.0)
            sampleRate = defaultRate;

        if ((options.generatorSeconds + options.tailSeconds) * sampleRate > mostRenderedSamples)
            throw Failure { badValue, "--" + options.generator + " and --tail at " + juce::String (sampleRate)
                                          + " Hz make more than " + juce::String ((juce::int64) mostRenderedSamples)
                                          + " samples: ask for less" };

        const int length = juce::jmax (1, (int) std::lround (options.generatorSeconds * sampleRate));
        juce::AudioBuffer<float> buffer (2, length);
        buffer.clear();

        if (options.generator == "impulse")
        {
            buffer.setSample (0, 0, 1.0f);
            buffer.setSample (1, 0, 1.0f);
        }
        else
        {
            juce::Random random (1);
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < length; ++i)
                    buffer.setSample (channel, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));
        }

        return buffer;
    }

    if (! options.input.existsAsFile())
        throw Failure { inputError, "no input file at " + options.input.getFullPathName() };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));

    if (reader == nullptr)
        throw Failure { inputError, "not a readable audio file: " + options.input.getFullPathName() };

    if (reader->numChannels < 1 || ! (reader->sampleRate >= AudioFileRules::lowestRate && reader->sampleRate <= AudioFileRules::highestRate)
        || reader->lengthInSamples < 0
        || (double) reader->lengthInSamples > longestInputSeconds * reader->sampleRate)
        throw Failure { inputError, "unsupported audio file (channels, rate or length): " + options.input.getFullPathName() };

    if (sampleRate > 0.0 && std::abs (sampleRate - reader->sampleRate) > 0.5)
        throw Failure { inputError, "the input is " + juce::String (reader->sampleRate) + " Hz; the host does not resample" };

    sampleRate = reader->sampleRate;

    if ((double) reader->lengthInSamples + options.tailSeconds * sampleRate > mostRenderedSamples)
        throw Failure { badValue, "the input and --tail make more than " + juce::String ((juce::int64) mostRenderedSamples)
                                      + " samples: ask for less" };

    const int length = (int) reader->lengthInSamples;
    juce::AudioBuffer<float> buffer ((int) juce::jmin (2u, reader->numChannels), length);

    if (! reader->read (&buffer, 0, length, 0, true, buffer.getNumChannels() > 1))
        throw Failure { inputError, "could not read " + options.input.getFullPathName() };

    if (buffer.getNumChannels() == 1)
    {
        juce::AudioBuffer<float> stereo (2, length);
        stereo.copyFrom (0, 0, buffer, 0, 0, length);
        stereo.copyFrom (1, 0, buffer, 0, 0, length);
        return stereo;
    }

    return buffer;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
        throw Failure { processingError, "cannot write " + file.getFullPathName() };

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));

    if (writer == nullptr)
        throw Failure { processingError, "cannot write a WAV file at " + file.getFullPathName() };

    stream.release();

    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        throw Failure { processingError, "failed writing " + file.getFullPathName() };
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                                 double sampleRate, int blockSize, double tailSeconds)
{
    const int channels = juce::jmax (2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    const int total = input.getNumSamples() + (int) std::lround (tailSeconds * sampleRate);
    juce::AudioBuffer<float> output (2, total);
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;

    for (int start = 0; start < total; start += blockSize)
    {
        const int n = juce::jmin (blockSize, total - start);
        block.setSize (channels, n, false, false, true);
        block.clear();

        for (int channel = 0; channel < 2; ++channel)
            if (start < input.getNumSamples())
                block.copyFrom (channel, 0, input, channel, start, juce::jmin (n, input.getNumSamples() - start));

        midi.clear();
        processOnAudioThread (instance, block, midi);

        for (int channel = 0; channel < 2; ++channel)
            output.copyFrom (channel, start, block, channel, 0, n);
    }

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < total; ++i)
            if (! std::isfinite (output.getSample (channel, i)))
                throw Failure { processingError, "the plug-in produced a non-finite sample" };

    return output;
}

juce::String describeBus (const juce::AudioProcessor::Bus* bus)
{
    return "\"" + bus->getName() + "\" " + bus->getCurrentLayout().getDescription()
         + " (" + juce::String (bus->getNumberOfChannels()) + ")";
}

/** The programs of the plug-in's own program list, which hosts read through its unit information.
    The framework's host class lists them only beside a program-change parameter, so its count alone
    would say none where a host that reads the list sees them. */
juce::StringArray programListNames (juce::AudioPluginInstance& instance)
{
    struct ComponentOf : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::FUnknown* component = nullptr;
    } visitor;
    instance.getExtensions (visitor);

    juce::StringArray names;
    Steinberg::Vst::IUnitInfo* units = nullptr;

    if (visitor.component == nullptr
        || visitor.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**> (&units)) != Steinberg::kResultOk
        || units == nullptr)
        return names;

    Steinberg::Vst::UnitInfo root {};
    Steinberg::Vst::ProgramListInfo list {};

    for (Steinberg::int32 i = 0; i < units->getUnitCount(); ++i)
        if (units->getUnitInfo (i, root) == Steinberg::kResultOk && root.id == Steinberg::Vst::kRootUnitId)
            break;

    for (Steinberg::int32 i = 0; i < units->getProgramListCount(); ++i)
    {
        if (units->getProgramListInfo (i, list) != Steinberg::kResultOk || list.id != root.programListId)
            continue;

        for (Steinberg::int32 k = 0; k < list.programCount; ++k)
        {
            Steinberg::Vst::String128 name {};
            if (units->getProgramName (list.id, k, name) == Steinberg::kResultOk)
                names.add (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))));
        }
    }

    units->release();
    return names;
}

/** Whether parameter is one the VST3 wrapper adds to carry a MIDI controller to MIDI learn (a
    thousand and more, none automatable) rather than one of the plug-in's own. */
bool isMidiControllerParameter (juce::AudioProcessorParameter& parameter)
{
    return ! parameter.isAutomatable() && parameter.getName (1024).startsWith ("MIDI CC");
}

void printParameter (juce::AudioProcessorParameter& parameter)
{
    juce::String id;
    if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (&parameter))
        id = hosted->getParameterID();

    std::cout << "  " << parameter.getParameterIndex()
              << " id=" << id
              << " name=\"" << parameter.getName (1024) << "\""
              << " label=\"" << parameter.getLabel() << "\""
              << " min=\"" << parameter.getText (0.0f, 1024) << "\""
              << " max=\"" << parameter.getText (1.0f, 1024) << "\""
              << " default=" << juce::String (parameter.getDefaultValue(), 6)
              << " (\"" << parameter.getText (parameter.getDefaultValue(), 1024) << "\")"
              << " value=" << juce::String (parameter.getValue(), 6)
              << " steps=" << parameter.getNumSteps()
              << (parameter.isAutomatable() ? "" : " not-automatable")
              << "\n";
}

void printInfo (const juce::PluginDescription& description, juce::AudioPluginInstance& instance, bool allParameters)
{
    std::cout << "name: " << description.name << "\n"
              << "vendor: " << description.manufacturerName << "\n"
              << "version: " << description.version << "\n"
              << "category: " << description.category << "\n"
              << "format: " << description.pluginFormatName << "\n";

    for (int i = 0; i < instance.getBusCount (true); ++i)
        std::cout << "input bus " << i << ": " << describeBus (instance.getBus (true, i)) << "\n";
    for (int i = 0; i < instance.getBusCount (false); ++i)
        std::cout << "output bus " << i << ": " << describeBus (instance.getBus (false, i)) << "\n";

    std::cout << "accepts midi: " << (instance.acceptsMidi() ? "yes" : "no") << "\n"
              << "produces midi: " << (instance.producesMidi() ? "yes" : "no") << "\n"
              << "latency: " << instance.getLatencySamples() << " samples\n"
              << "tail: " << instance.getTailLengthSeconds() << " s\n";

    const auto programs = programListNames (instance);
    std::cout << "programs: " << programs.size();
    if (! programs.isEmpty())
        std::cout << " (\"" << programs.joinIntoString ("\", \"") << "\")";
    std::cout << (instance.getNumPrograms() == 0 ? ", with no program-change parameter" : "") << "\n";

    const auto& parameters = instance.getParameters();
    std::cout << "parameters: " << parameters.size() << "\n";

    // The host's own parameters, line by line; the MIDI controller parameters in one line unless
    // every one is asked for.
    juce::Array<juce::AudioProcessorParameter*> controllers;

    for (auto* parameter : parameters)
    {
        if (! allParameters && isMidiControllerParameter (*parameter))
            controllers.add (parameter);
        else
            printParameter (*parameter);
    }

    if (! controllers.isEmpty())
        std::cout << "  and " << controllers.size() << " MIDI CC parameters, not automatable, indices "
                  << controllers.getFirst()->getParameterIndex() << " to " << controllers.getLast()->getParameterIndex()
                  << " (\"" << controllers.getFirst()->getName (1024) << "\" to \"" << controllers.getLast()->getName (1024)
                  << "\"): --all lists each\n";
}

//==============================================================================
// States as a host keeps them. The framework's host saves and restores a plug-in's state wrapped
// in its own form (the component's and the controller's streams, each in base64); a preset file
// holds the plug-in's own state, so it is wrapped the same way before a load, as a host would
// restore it, and the load is checked by reading the state back.

const char* const wrappedStateTag = "VST3PluginState";
const char* const componentStateTag = "IComponent";
const juce::Identifier loadedPresetKey ("loaded_preset");

/** A state to load: what the host hands over, and the preset it must leave current (empty when
    the state names none). */
struct HostState
{
    juce::MemoryBlock data;
    juce::String presetName;
    juce::String source;
    juce::String refusal; // why the plug-in refuses the state, empty when it reads it
};

/** The plug-in's own state inside a host state, or nothing when data is not in the host's form. */
juce::MemoryBlock unwrapHostState (const juce::MemoryBlock& data)
{
    juce::MemoryBlock plugInState;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize());
        xml != nullptr && xml->hasTagName (wrappedStateTag))
        if (auto* component = xml->getChildByName (componentStateTag))
            if (! plugInState.fromBase64Encoding (component->getAllSubText()))
                plugInState.reset();

    return plugInState;
}

juce::MemoryBlock wrapForHost (const juce::MemoryBlock& plugInState)
{
    juce::XmlElement xml (wrappedStateTag);
    xml.createNewChildElement (componentStateTag)->addTextElement (plugInState.toBase64Encoding());

    juce::MemoryBlock wrapped;
    juce::AudioProcessor::copyXmlToBinary (xml, wrapped);
    return wrapped;
}

/** The plug-in's state without what the framework's VST3 wrapper appends to it when it saves: its
    own data, the size of that data and a marker at the very end (a zero word before them). */
juce::MemoryBlock withoutWrapperData (const juce::MemoryBlock& saved)
{
    const juce::String marker ("JUCEPrivateData");
    const auto markerSize = (size_t) marker.getNumBytesAsUTF8();
    const auto size = saved.getSize();
    const auto* bytes = static_cast<const char*> (saved.getData());

    if (size < markerSize + 2 * sizeof (juce::uint64) || std::memcmp (bytes + size - markerSize, marker.toRawUTF8(), markerSize) != 0)
        return saved;

    juce::uint64 privateSize = 0;
    std::memcpy (&privateSize, bytes + size - markerSize - sizeof (juce::uint64), sizeof (privateSize));
    privateSize = juce::ByteOrder::swapIfBigEndian (privateSize);

    const auto trailer = (juce::uint64) (markerSize + 2 * sizeof (juce::uint64));

    if (privateSize > (juce::uint64) size - trailer)
        return saved;

    return juce::MemoryBlock (bytes, (size_t) ((juce::uint64) size - trailer - privateSize));
}

/** The preset a plug-in state names as loaded. The plug-in keeps its state as a value-tree stream
    (binary XML in its older form). */
juce::String presetNamedIn (const juce::MemoryBlock& saved)
{
    const auto plugInState = withoutWrapperData (saved);

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (plugInState.getData(), (int) plugInState.getSize()))
        return xml->getStringAttribute (loadedPresetKey);

    return SafeValueTreeReader::readFromData (plugInState)[loadedPresetKey].toString();
}

/** A state from a file: a state the host saved (--state-out), or a preset file's state. */
HostState readState (const juce::File& file)
{
    HostState state;
    state.source = file.getFullPathName();
    juce::MemoryBlock content;

    juce::String fileNamesPreset;

    if (file.hasFileExtension ("fx"))
    {
        if (auto preset = PresetFile::parse (file))
        {
            content = PresetFile::hexToState (preset->getStringAttribute ("state"));
            fileNamesPreset = preset->getStringAttribute ("name");
        }
    }
    else
    {
        file.loadFileAsData (content);
    }

    if (content.isEmpty())
        throw Failure { inputError, "no state in " + file.getFullPathName() };

    // A state the host saved is already in its form; anything else is the plug-in's own.
    auto plugInState = unwrapHostState (content);

    if (plugInState.isEmpty())
    {
        plugInState = content;
        content = wrapForHost (plugInState);
    }

    // The state's own name first; a state that names none (or is unreadable) must at least make
    // the preset its file names the current one.
    state.presetName = presetNamedIn (plugInState);

    // The plug-in takes a state only when this reads it, and says nothing to its host either way.
    StoredScene scene;
    const auto received = withoutWrapperData (plugInState);
    if (const auto read = StoredScene::read (received.getData(), received.getSize(), scene); read.failed())
        state.refusal = read.getErrorMessage();

    if (state.presetName.isEmpty())
        state.presetName = fileNamesPreset;

    state.data = std::move (content);
    return state;
}

/** The preset the instance reports as current, read from its state as a host would save it. */
juce::String currentPresetOf (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock saved;
    instance.getStateInformation (saved);
    return presetNamedIn (unwrapHostState (saved));
}

/** Throws when the instance did not take the state: the preset it names must now be the current
    one. Message thread. */
void checkStateTaken (juce::AudioPluginInstance& instance, const HostState& state)
{
    if (state.refusal.isNotEmpty())
        throw Failure { inputError, "the plug-in refused the state in " + state.source + ": " + state.refusal };

    if (state.presetName.isEmpty())
        return;

    if (const auto current = currentPresetOf (instance); current != state.presetName)
        throw Failure { inputError, "the plug-in refused the state in " + state.source + ": preset \""
                                        + state.presetName + "\" is not the current one (\"" + current + "\")" };
}

void loadState (juce::AudioPluginInstance& instance, const HostState& state)
{
    instance.setStateInformation (state.data.getData(), (int) state.data.getSize());
    checkStateTaken (instance, state);
}

int infoCommand (const Options& options, const juce::PluginDescription& description)
{
    auto instance = createInstance (description, defaultRate, options.blockSize);
    prepare (*instance, defaultRate, options.blockSize);
    onMessageThread ([&] { printInfo (description, *instance, options.allParameters); });
    destroyInstance (instance);
    return ok;
}

int renderCommand (const Options& options, const juce::PluginDescription& description)
{
    double sampleRate = options.sampleRate;
    const auto input = readInput (options, sampleRate);

    auto instance = createInstance (description, sampleRate, options.blockSize);

    if (options.stateIn != juce::File())
    {
        if (! options.stateIn.existsAsFile())
            throw Failure { inputError, "cannot read state file " + options.stateIn.getFullPathName() };

        const auto state = readState (options.stateIn);
        onMessageThread ([&] { loadState (*instance, state); });
    }

    // The plug-in's own scene (its default preset, or the state given, with its response) lands
    // first; settings given on the command line then apply on top of it instead of being
    // overwritten by it.
    prepare (*instance, sampleRate, options.blockSize);
    waitForSound (*instance, sampleRate, options.blockSize, soundCeilingMs);
    settle (*instance, sampleRate, options.blockSize, options.settleMs);
    applySettings (*instance, options);
    settle (*instance, sampleRate, options.blockSize, options.settleMs);

    const auto output = render (*instance, input, sampleRate, options.blockSize, options.tailSeconds);
    writeWav (options.output, output, sampleRate);

    if (options.stateOut != juce::File())
    {
        juce::MemoryBlock state;
        onMessageThread ([&] { instance->getStateInformation (state); });

        if (! options.stateOut.replaceWithData (state.getData(), state.getSize()))
            throw Failure { processingError, "cannot write state file " + options.stateOut.getFullPathName() };
    }

    std::cout << "rendered " << output.getNumSamples() << " samples at " << sampleRate << " Hz, block "
              << options.blockSize << ", into " << options.output.getFullPathName() << std::endl;

    destroyInstance (instance);
    return ok;
}

/** Sets parameters on one instance, moves its state into a second one and compares every parameter. */
int roundTripCommand (const Options& options, const juce::PluginDescription& description)
{
    const double sampleRate = options.sampleRate > 0.0 ? options.sampleRate : defaultRate;

    auto first = createInstance (description, sampleRate, options.blockSize);
    prepare (*first, sampleRate, options.blockSize);
    settle (*first, sampleRate, options.blockSize, options.settleMs);
    applySettings (*first, options);
    settle (*first, sampleRate, options.blockSize, options.settleMs);

    juce::MemoryBlock state;
    onMessageThread ([&] { first->getStateInformation (state); });

    auto second = createInstance (description, sampleRate, options.blockSize);
    prepare (*second, sampleRate, options.blockSize);
    onMessageThread ([&] { second->setStateInformation (state.getData(), (int) state.getSize()); });
    settle (*second, sampleRate, options.blockSize, options.settleMs);

    int mismatches = 0;
    const auto& a = first->getParameters();
    const auto& b = second->getParameters();

    for (int i = 0; i < juce::jmin (a.size(), b.size()); ++i)
    {
        if (! a[i]->isAutomatable())
            continue;

        const float va = a[i]->getValue(), vb = b[i]->getValue();
        const bool same = std::abs (va - vb) <= 1.0e-4f;
        mismatches += same ? 0 : 1;
        std::cout << (same ? "same " : "DIFF ") << "\"" << a[i]->getName (1024) << "\" "
                  << juce::String (va, 6) << " -> " << juce::String (vb, 6) << "\n";
    }

    std::cout << "state bytes: " << state.getSize() << ", mismatches: " << mismatches << std::endl;

    for (auto* instance : { &first, &second })
    {
        destroyInstance (*instance);
    }

    return mismatches == 0 ? ok : stateMismatch;
}

/** Loads several instances in this process and runs them side by side on one thread. */
int instancesCommand (const Options& options, const juce::PluginDescription& description)
{
    const double sampleRate = options.sampleRate > 0.0 ? options.sampleRate : defaultRate;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

    for (int i = 0; i < options.instances; ++i)
    {
        instances.push_back (createInstance (description, sampleRate, options.blockSize));
        prepare (*instances.back(), sampleRate, options.blockSize);
    }

    Options noise = options;
    noise.generator = "noise";
    double rate = sampleRate;
    const auto input = readInput (noise, rate);

    for (size_t i = 0; i < instances.size(); ++i)
    {
        const auto output = render (*instances[i], input, sampleRate, options.blockSize, 0.0);
        std::cout << "instance " << i << ": " << output.getNumSamples() << " samples, peak "
                  << output.getMagnitude (0, output.getNumSamples()) << std::endl;
    }

    for (auto& instance : instances)
    {
        destroyInstance (instance);
    }

    return ok;
}

/** Every size from 1 to 64, then each power of two up to largest with its neighbours, then a few
    sizes hosts like to use. */
std::vector<int> realtimeCheckBlockSizes (int largest)
{
    std::vector<int> sizes;

    for (int n = 1; n <= 64; ++n)
        sizes.push_back (n);

    for (int power = 128; power / 2 < largest; power *= 2)
        for (int n : { power - 1, power, power + 1 })
            sizes.push_back (n);

    for (int n : { 100, 441, 480, 882, 1000, 3000, 10000 })
        sizes.push_back (n);

    std::sort (sizes.begin(), sizes.end());
    sizes.erase (std::unique (sizes.begin(), sizes.end()), sizes.end());
    sizes.erase (std::remove_if (sizes.begin(), sizes.end(), [largest] (int n) { return n > largest; }), sizes.end());
    return sizes;
}

/** The audio thread of the real-time check: blocks of noise of any size up to the prepared one, each
    with MIDI a host may send: a system-exclusive message (of 9, 258 or 1000 bytes in turn, each too
    long for a juce::MidiMessage's inline storage), a note-on and its note-off. The buffers and messages are made once, so nothing but the plug-in runs inside
    processOnAudioThread. */
class AudioThreadDriver
{
public:
    AudioThreadDriver (juce::AudioPluginInstance& p, double rate, int largest)
        : instance (p),
          sampleRate (rate),
          channels (juce::jmax (2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels())),
          noise (channels, largest),
          block (channels, largest)
    {
        juce::Random random (7);

        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < largest; ++i)
                noise.setSample (channel, i, 0.25f * (2.0f * random.nextFloat() - 1.0f));

        midi.ensureSize (4096);

        for (int payload : { 7, 256, 998 })
        {
            juce::HeapBlock<juce::uint8> bytes ((size_t) payload);
            for (int i = 0; i < payload; ++i)
                bytes[i] = (juce::uint8) (i % 0x7f);
            sysEx.push_back (juce::MidiMessage::createSysExMessage (bytes.get(), payload));
        }
    }

    void process (int numSamples)
    {
        block.setSize (channels, numSamples, false, false, true);

        for (int channel = 0; channel < channels; ++channel)
            block.copyFrom (channel, 0, noise, channel, 0, numSamples);

        midi.clear();
        midi.addEvent (sysEx[(size_t) blocks % sysEx.size()], 0);
        midi.addEvent (noteOn, numSamples / 2);
        midi.addEvent (noteOff, numSamples - 1);

        processOnAudioThread (instance, block, midi);
        ++blocks;

        for (int channel = 0; channel < channels; ++channel)
            for (int i = 0; i < numSamples; ++i)
                if (! std::isfinite (block.getSample (channel, i)))
                    throw Failure { processingError, "the plug-in produced a non-finite sample in a block of "
                                                         + juce::String (numSamples) };
    }

    /** Paced like real time, so that the plug-in's own threads see the audio running. */
    void processFor (int milliseconds, int blockSize = 512)
    {
        processUntil ([] { return true; }, milliseconds, blockSize);
    }

    /** Paced blocks until finished() holds, then for settleMs more. */
    template <typename Predicate>
    void processUntil (Predicate&& finished, int settleMs, int blockSize = 512)
    {
        const auto blockMs = juce::jmax (1, (int) (1000.0 * blockSize / sampleRate));

        while (! finished())
        {
            process (blockSize);
            juce::Thread::sleep (blockMs);
        }

        for (int elapsed = 0; elapsed < settleMs; elapsed += blockMs)
        {
            process (blockSize);
            juce::Thread::sleep (blockMs);
        }
    }

    /** Runs fn on the message thread while this thread keeps processing, as when a host loads a
        state or changes the program during playback. */
    template <typename Fn>
    void processWhile (Fn&& fn, int settleMs)
    {
        auto done = std::make_shared<std::atomic<bool>> (false);
        std::exception_ptr thrown;

        // What fn throws is thrown again on this thread, once it has finished.
        juce::MessageManager::callAsync ([&fn, &thrown, done]
                                         {
                                             try
                                             {
                                                 fn();
                                             }
                                             catch (...)
                                             {
                                                 thrown = std::current_exception();
                                             }

                                             done->store (true);
                                         });

        try
        {
            processUntil ([&done] { return done->load(); }, settleMs);
        }
        catch (...)
        {
            // fn refers to the caller's objects: let it finish before they go.
            while (! done->load())
                juce::Thread::sleep (1);
            throw;
        }

        if (thrown != nullptr)
            std::rethrow_exception (thrown);
    }

    int getBlockCount() const noexcept { return blocks; }

private:
    juce::AudioPluginInstance& instance;
    const double sampleRate;
    const int channels;
    juce::AudioBuffer<float> noise, block;
    juce::MidiBuffer midi;
    std::vector<juce::MidiMessage> sysEx;
    const juce::MidiMessage noteOn = juce::MidiMessage::noteOn (1, 60, 0.8f), noteOff = juce::MidiMessage::noteOff (1, 60);
    int blocks = 0;
};

/** Drives the plug-in through everything a host does to it while audio runs: every block size up to
    the largest, parameter changes between blocks, program changes, state loads (each preset's or
    saved state, so each brings its impulse response) during playback, and a state round trip. Built
    with HOLLOWTAP_RTSAN, anything the plug-in does on the audio thread that may block ends the run
    with a report. */
int realtimeCheckCommand (const Options& options, const juce::PluginDescription& description)
{
    if (options.blockOnPurpose)
    {
        allocateOnAudioThread();
        std::cout << "rtcheck: allocated once on purpose in a real-time context" << std::endl;
        return ok;
    }

    const double sampleRate = options.sampleRate > 0.0 ? options.sampleRate : defaultRate;
    const int largest = options.largestBlock;

    std::vector<HostState> states;
    for (const auto& file : options.stateFiles)
        states.push_back (readState (file));

    auto instance = createInstance (description, sampleRate, largest);
    applySettings (*instance, options);
    prepare (*instance, sampleRate, largest);

    AudioThreadDriver audio (*instance, sampleRate, largest);
    audio.processFor (options.settleMs);

    const auto sizes = realtimeCheckBlockSizes (largest);
    juce::Random random (11);
    int parameterChanges = 0, stateLoads = 0;

    // The plug-in's own parameters, and those the VST3 wrapper adds to carry MIDI controllers (not
    // automatable), which a host moves a few at a time, as a controller would.
    juce::Array<juce::AudioProcessorParameter*> automatable, controllers;
    for (auto* parameter : instance->getParameters())
        (parameter->isAutomatable() ? automatable : controllers).add (parameter);

    // Every block size, rising and falling, each after one automation step.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (size_t i = 0; i < sizes.size(); ++i)
        {
            if (! automatable.isEmpty())
            {
                automatable[(int) (i % (size_t) automatable.size())]->setValue (random.nextFloat());
                ++parameterChanges;
            }

            audio.process (pass == 0 ? sizes[i] : sizes[sizes.size() - 1 - i]);
        }
    }

    // Every automatable parameter at its ends, mid-way, at random and back at its default.
    const std::function<float (juce::AudioProcessorParameter&)> positions[] = {
        [] (juce::AudioProcessorParameter&) { return 0.0f; },
        [] (juce::AudioProcessorParameter&) { return 1.0f; },
        [] (juce::AudioProcessorParameter&) { return 0.5f; },
        [&random] (juce::AudioProcessorParameter&) { return random.nextFloat(); },
        [] (juce::AudioProcessorParameter& p) { return p.getDefaultValue(); },
    };

    for (const auto& position : positions)
    {
        for (auto* parameter : automatable)
        {
            parameter->setValueNotifyingHost (position (*parameter));
            ++parameterChanges;
        }

        for (int n : { 1, 64, 512, largest })
            audio.process (n);
    }

    // Every controller up and back down, a few dozen before each block.
    constexpr int controllersPerBlock = 32;

    for (float value : { 1.0f, 0.0f })
    {
        for (int first = 0; first < controllers.size(); first += controllersPerBlock)
        {
            for (int i = first; i < juce::jmin (first + controllersPerBlock, controllers.size()); ++i)
            {
                controllers[i]->setValueNotifyingHost (value);
                ++parameterChanges;
            }

            audio.process (256);
        }
    }

    // Program changes and state loads during playback; each state loads its own impulse response.
    for (int program = 0; program < instance->getNumPrograms(); ++program)
        audio.processWhile ([&] { instance->setCurrentProgram (program); }, options.settleMs);

    // Each load is checked: the state's preset must be the current one afterwards.
    for (const auto& state : states)
    {
        audio.processWhile ([&] { loadState (*instance, state); }, options.settleMs);
        ++stateLoads;
    }

    // Loads that overlap: every state at once, then the block-size sweep, paced like real time,
    // while they are applied.
    if (! states.empty())
    {
        audio.processWhile ([&]
                            {
                                for (const auto& state : states)
                                    instance->setStateInformation (state.data.getData(), (int) state.data.getSize());

                                checkStateTaken (*instance, states.back());
                            }, 0);
        stateLoads += (int) states.size();

        for (int n : sizes)
        {
            audio.process (n);
            juce::Thread::sleep (juce::jmax (1, (int) (1000.0 * n / sampleRate)));
        }

        audio.processFor (options.settleMs);
    }

    // The state round trip: saved and loaded back while audio runs.
    HostState saved;
    saved.source = "the state it saved itself";
    audio.processWhile ([&]
                        {
                            instance->getStateInformation (saved.data);
                            saved.presetName = presetNamedIn (unwrapHostState (saved.data));
                        }, 0);
    audio.processWhile ([&] { loadState (*instance, saved); }, options.settleMs);
    ++stateLoads;

    std::cout << "rtcheck: " << audio.getBlockCount() << " blocks of " << sizes.size() << " sizes from "
              << sizes.front() << " to " << sizes.back() << " samples, " << parameterChanges
              << " parameter changes, " << stateLoads << " state loads, state of " << saved.data.getSize()
              << " bytes" << std::endl;

    destroyInstance (instance);
    return ok;
}

//==============================================================================
/** A title-less desktop window around a hosted editor, as a host puts an editor on the screen; it
    takes the editor's size whenever that changes. It owns the editor. */
class EditorWindow : public juce::Component
{
public:
    EditorWindow (juce::AudioProcessorEditor* editorToOwn, juce::Point<int> position) : editor (editorToOwn)
    {
        setOpaque (true);
        addAndMakeVisible (*editor);
        setBounds (position.x, position.y, editor->getWidth(), editor->getHeight());
        addToDesktop (0);
        setVisible (true);
    }

    ~EditorWindow() override
    {
        editor.reset();
        removeFromDesktop();
    }

    void childBoundsChanged (juce::Component* child) override
    {
        if (child == editor.get())
            setSize (child->getWidth(), child->getHeight());
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }

    juce::AudioProcessorEditor& getEditor() { return *editor; }

private:
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** Silent blocks for every instance on an audio thread of its own, paced like real time, from
    construction to destruction. */
class SilentAudio
{
public:
    SilentAudio (const std::vector<std::unique_ptr<juce::AudioPluginInstance>>& instancesToRun, double sampleRate, int blockSize)
        : thread ([this, &instancesToRun, sampleRate, blockSize]
                  {
                      juce::AudioBuffer<float> buffer (2, blockSize);
                      juce::MidiBuffer midi;
                      const auto blockMs = juce::jmax (1, (int) (1000.0 * blockSize / sampleRate));

                      while (running.load())
                      {
                          for (const auto& instance : instancesToRun)
                          {
                              buffer.setSize (juce::jmax (2, instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels()),
                                              blockSize, false, false, true);
                              buffer.clear();
                              midi.clear();
                              processOnAudioThread (*instance, buffer, midi);
                          }

                          juce::Thread::sleep (blockMs);
                      }
                  })
    {
    }

    ~SilentAudio()
    {
        running = false;
        thread.join();
    }

private:
    std::atomic<bool> running { true };
    std::thread thread;
};

std::unique_ptr<EditorWindow> openEditor (juce::AudioPluginInstance& instance, juce::Point<int> position)
{
    std::unique_ptr<EditorWindow> window;

    onMessageThread ([&]
                     {
                         if (auto* editor = instance.createEditorIfNeeded())
                             window = std::make_unique<EditorWindow> (editor, position);
                     });

    if (window == nullptr)
        throw Failure { loadError, "the plug-in made no editor" };

    return window;
}

void closeEditor (std::unique_ptr<EditorWindow>& window)
{
    onMessageThread ([&] { window.reset(); });
}

/** Waits while the message thread dispatches (and the audio thread runs). */
void waitFor (int milliseconds)
{
    juce::Thread::sleep (juce::jmax (0, milliseconds));
}

/** After a click: waits until the windows the screen shows change (a menu or a window opens or
    closes), then until they have held still for settleMs, so that what opened has painted; at most
    ceilingMs in all. Returns whether they changed. */
bool waitForWindowsToChangeAndSettle (const std::vector<unsigned long>& before, int settleMs, int ceilingMs)
{
    const auto start = juce::Time::getMillisecondCounter();
    auto shown = before;
    auto lastChange = start;
    bool changed = false;

    for (;;)
    {
        waitFor (50);
        const auto now = juce::Time::getMillisecondCounter();

        if (auto current = host::shownTopLevelWindows(); current != shown)
        {
            shown = std::move (current);
            lastChange = now;
            changed = true;
        }

        if ((changed && (int) (now - lastChange) >= settleMs) || (int) (now - start) >= ceilingMs)
            return changed;
    }
}

/** Before clicks: waits until the window shows the editor painted (its pixels readable and not
    all one colour), so that a click on a loaded machine reaches the editor and not a window still
    being mapped or an embedded view not yet shown; at most ceilingMs. Returns whether it showed. */
bool waitForEditorToShow (unsigned long window, int ceilingMs)
{
    const auto start = juce::Time::getMillisecondCounter();

    for (;;)
    {
        const auto pixels = host::readWindowPixels (window);
        const auto& argb = pixels.argb;

        if (pixels.error.empty() && std::any_of (argb.begin(), argb.end(), [&argb] (auto p) { return p != argb.front(); }))
            return true;

        if ((int) (juce::Time::getMillisecondCounter() - start) >= ceilingMs)
            return false;

        waitFor (100);
    }
}

void writePng (const host::WindowPixels& pixels, const juce::File& file)
{
    juce::Image image (juce::Image::RGB, pixels.width, pixels.height, false);
    {
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < pixels.height; ++y)
            for (int x = 0; x < pixels.width; ++x)
                data.setPixelColour (x, y, juce::Colour (pixels.argb[(size_t) y * (size_t) pixels.width + (size_t) x]));
    }

    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;

    if (! out.openedOk() || ! png.writeImageToStream (image, out))
        throw Failure { processingError, "cannot write " + file.getFullPathName() };
}

/** Opens the plug-in's editor through its VST3 view in a desktop window while silent audio runs,
    resizes the window as a user's drag would, and writes what the window shows into a PNG file. */
int snapshotCommand (const Options& options, const juce::PluginDescription& description)
{
    const double sampleRate = options.sampleRate > 0.0 ? options.sampleRate : defaultRate;
    const int editors = options.countGiven ? options.instances : 1;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;

    for (int i = 0; i < editors; ++i)
    {
        instances.push_back (createInstance (description, sampleRate, options.blockSize));

        if (options.stateIn != juce::File())
        {
            const auto state = readState (options.stateIn);
            onMessageThread ([&] { loadState (*instances.back(), state); });
        }

        prepare (*instances.back(), sampleRate, options.blockSize);
    }

    std::vector<std::unique_ptr<EditorWindow>> windows;
    int exitCode = ok;

    {
        SilentAudio audio (instances, sampleRate, options.blockSize);
        waitFor (options.settleMs);

        for (int round = 0; round < options.reopen; ++round)
        {
            for (auto& instance : instances)
            {
                auto window = openEditor (*instance, { 0, 0 });
                waitFor (20);
                closeEditor (window);
            }
        }

        for (size_t i = 0; i < instances.size(); ++i)
            windows.push_back (openEditor (*instances[i], { 40 * (int) i, 40 * (int) i }));

        auto& first = *windows.front();

        if (options.windowSize != juce::Point<int>())
            onMessageThread ([&] { first.getEditor().setSize (options.windowSize.x, options.windowSize.y); });

        onMessageThread ([&] { first.toFront (false); });
        waitFor (options.waitMs);

        const auto nativeWindowOf = [&first]
        {
            unsigned long handle = 0;
            onMessageThread ([&]
                             {
                                 if (auto* peer = first.getPeer())
                                     handle = (unsigned long) (juce::pointer_sized_uint) peer->getNativeHandle();
                             });
            return handle;
        };

        if (! options.clicks.isEmpty() && ! waitForEditorToShow (nativeWindowOf(), clickCeilingMs))
            std::cout << "click: the editor did not show within " << clickCeilingMs << " ms" << std::endl;

        // A person's clicks, through the X server, so that menus and the windows they open appear as
        // they would. Each waits for the screen to show a window opened or closed, and then for the
        // windows to hold still for the given time: a menu's item may close the menu at once and open
        // its window later, and on a loaded machine that may take seconds. A click that opens or
        // closes nothing waits the whole ceiling.
        for (const auto& click : options.clicks)
        {
            juce::Point<int> origin;
            onMessageThread ([&] { origin = first.getEditor().getScreenPosition(); });
            const auto before = host::shownTopLevelWindows();

            // The plug-in's view is a window of its own inside ours, and its menus close at once
            // while none of its windows holds the focus. A person's first click hands it the focus
            // through this host, which takes a while on a loaded machine: a menu opened meanwhile
            // would be gone before anything saw it. The server takes the focus before the click, so
            // the view hears of it first.
            if (&click == options.clicks.begin())
                if (const auto failure = host::focusWindowAt (origin.x + click.x, origin.y + click.y); ! failure.empty())
                    std::cout << "click: " << failure << std::endl;

            if (const auto failure = host::clickAt (origin.x + click.x, origin.y + click.y); ! failure.empty())
            {
                std::cerr << "hollowtap-host: cannot click: " << failure << std::endl;
                exitCode = processingError;
                break;
            }

            // Said on the output, so that a snapshot without what the clicks should have opened
            // tells which click it was.
            if (! waitForWindowsToChangeAndSettle (before, options.waitMs, clickCeilingMs))
                std::cout << "click at " << click.x << "," << click.y << ": no window opened or closed within "
                          << clickCeilingMs << " ms" << std::endl;
        }

        const auto nativeWindow = nativeWindowOf();
        juce::Point<int> size;
        onMessageThread ([&] { size = { first.getEditor().getWidth(), first.getEditor().getHeight() }; });

        // After clicks, what shows on the screen over the window: menus and windows the clicks opened.
        const auto pixels = options.clicks.isEmpty() ? host::readWindowPixels (nativeWindow)
                                                     : host::readScreenPixels (nativeWindow);

        if (exitCode != ok)
        {
            // A click failed and said so; no picture of a state nobody asked for.
        }
        else if (! pixels.error.empty())
        {
            std::cerr << "hollowtap-host: cannot read the editor window: " << pixels.error << std::endl;
            exitCode = processingError;
        }
        else
        {
            writePng (pixels, options.output);
            std::cout << "snapshot: " << pixels.width << "x" << pixels.height << " into "
                      << options.output.getFullPathName() << "\nsize: " << size.x << "x" << size.y << std::endl;
        }

        for (auto& window : windows)
            closeEditor (window);
    }

    for (auto& instance : instances)
        destroyInstance (instance);

    return exitCode;
}

bool hasDisplay()
{
    // Without DISPLAY the framework would try ":0.0" on its own, which may be somebody else's.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return false;

    bool present = false;
    onMessageThread ([&] { present = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr; });
    return present;
}
} // namespace

juce::String usage()
{
    return "usage:\n"
           "  hollowtap-host --help\n"
           "  hollowtap-host info BUNDLE [--all]   (--all: each MIDI CC parameter too, not only their count)\n"
           "  hollowtap-host render BUNDLE --out OUT.wav (--in IN.wav | --impulse [SECONDS] | --noise SECONDS)\n"
           "        [--rate HZ] [--block N] [--tail SECONDS] [--settle-ms N] [--set NAME=VALUE]...\n"
           "        [--state-in FILE] [--state-out FILE]\n"
           "  hollowtap-host roundtrip BUNDLE [--set NAME=VALUE]... [--rate HZ] [--block N]\n"
           "  hollowtap-host instances BUNDLE [--count N] [--rate HZ] [--block N]\n"
           "  hollowtap-host rtcheck BUNDLE [--state-in FILE|PRESET.fx]... [--max-block N] [--rate HZ] [--set NAME=VALUE]...\n"
           "  hollowtap-host rtcheck BUNDLE --block-on-purpose   (allocates once where audio runs: a sanitized\n"
           "                                                   build must report it)\n"
           "  hollowtap-host snapshot BUNDLE --out FILE.png [--size WxH] [--state FILE|PRESET.fx] [--wait MS] [--count N] [--reopen N]\n"
           "        [--click X,Y]...   (each click waits until a window opens or closes and the windows then hold\n"
           "                            still for MS, at most 30 s; then the windows over the editor are read)\n"
           "VALUE is the parameter's own text: a number in its units (\"50\", \"-6 dB\"), the name of a step (\"On\"),\n"
           "or norm:X for a normalised 0..1 value. A render waits until a loaded state's sound is in place (at most 60 s).";
}

namespace
{
/** The number text holds, when it holds one from end to end and it is finite ("48000", "0.5",
    "-5", "1e3"); nothing for "nan", "inf", "", "12abc". */
std::optional<double> numberIn (const juce::String& text)
{
    const auto trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    const auto value = juce::CharacterFunctions::readDoubleValue (p);

    if (! trimmed.containsAnyOf ("0123456789") || ! p.isEmpty() || ! std::isfinite (value))
        return std::nullopt;

    return value;
}

/** A number flag and the range of values the tool can use for it. */
struct NumberRule
{
    const char* flag;
    double lowest, highest;
    bool whole, lowestIncluded;
    const char* unit;

    juce::String range() const
    {
        const auto number = [] (double v) { return juce::String (v, v == std::floor (v) ? 0 : 3); };
        return (lowestIncluded ? number (lowest) + " to " : "more than " + number (lowest) + " and up to ")
               + number (highest) + (juce::String (unit).isNotEmpty() ? " " + juce::String (unit) : juce::String());
    }

    bool admits (double v) const
    {
        return (lowestIncluded ? v >= lowest : v > lowest) && v <= highest && (! whole || v == std::floor (v));
    }
};

const NumberRule numberRules[] = {
    { "--impulse", 0.0, longestInputSeconds, false, false, "seconds" },
    { "--noise", 0.0, longestInputSeconds, false, false, "seconds" },
    // The rates an audio file the product plays may have: a block then lasts a sane time.
    { "--rate", AudioFileRules::lowestRate, AudioFileRules::highestRate, false, true, "Hz" },
    { "--block", 1.0, 65536.0, true, true, "samples" },
    { "--max-block", 1.0, 65536.0, true, true, "samples" },
    { "--tail", 0.0, 600.0, false, true, "seconds" },
    { "--settle-ms", 0.0, 600000.0, true, true, "ms" },
    { "--wait", 0.0, 600000.0, true, true, "ms" },
    { "--count", 1.0, 64.0, true, true, "" },
    { "--reopen", 0.0, 1000.0, true, true, "" },
};

const NumberRule* numberRuleFor (const juce::String& flag)
{
    for (const auto& rule : numberRules)
        if (flag == rule.flag)
            return &rule;

    return nullptr;
}
} // namespace

bool parseOptions (const juce::StringArray& args, Options& options, juce::String& error, int& exitCode)
{
    exitCode = usageError;

    if (args.size() < 2)
    {
        error = "missing command or bundle";
        return false;
    }

    options.command = args[0];
    options.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[1]);

    if (! juce::StringArray { "info", "render", "roundtrip", "instances", "rtcheck", "snapshot" }.contains (options.command))
    {
        error = "unknown command \"" + options.command + "\"";
        return false;
    }

    auto file = [] (const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile (path); };

    for (int i = 2; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        const auto next = hasValue ? args[i + 1] : juce::String();
        auto needValue = [&]
        {
            if (! hasValue)
                error = arg + " needs a value";
            return hasValue;
        };

        // Every number is read whole and checked against what the tool can use: a value it cannot
        // use would otherwise hang it (a rate of 1 Hz paces a block over minutes) or pass as NaN.
        double number = 0.0;
        auto takeNumber = [&] (const juce::String& text)
        {
            const auto* rule = numberRuleFor (arg);
            const auto read = numberIn (text);

            if (rule == nullptr || (read.has_value() && rule->admits (*read)))
            {
                number = read.value_or (0.0);
                return true;
            }

            error = arg + " must be " + rule->range() + (rule->whole ? ", a whole number" : "") + ", not \"" + text + "\"";
            exitCode = badValue;
            return false;
        };

        if (arg == "--impulse")
        {
            options.generator = "impulse";
            // The length is optional: a next argument that is an option or a file is not one.
            if (hasValue && ! next.startsWith ("-") && next.containsAnyOf ("0123456789"))
            {
                if (! takeNumber (args[++i])) return false;
                options.generatorSeconds = number;
            }
        }
        else if (arg == "--noise")
        {
            if (! needValue() || ! takeNumber (args[++i])) return false;
            options.generator = "noise";
            options.generatorSeconds = number;
        }
        else if (arg == "--all")       { options.allParameters = true; }
        else if (arg == "--in")        { if (! needValue()) return false; options.input = file (args[++i]); }
        else if (arg == "--out")       { if (! needValue()) return false; options.output = file (args[++i]); }
        else if (arg == "--state-in")  { if (! needValue()) return false; options.stateIn = file (args[++i]); options.stateFiles.add (options.stateIn); }
        else if (arg == "--state-out") { if (! needValue()) return false; options.stateOut = file (args[++i]); }
        else if (arg == "--rate")      { if (! needValue() || ! takeNumber (args[++i])) return false; options.sampleRate = number; }
        else if (arg == "--block")     { if (! needValue() || ! takeNumber (args[++i])) return false; options.blockSize = (int) number; }
        else if (arg == "--tail")      { if (! needValue() || ! takeNumber (args[++i])) return false; options.tailSeconds = number; }
        else if (arg == "--settle-ms") { if (! needValue() || ! takeNumber (args[++i])) return false; options.settleMs = (int) number; }
        else if (arg == "--count")     { if (! needValue() || ! takeNumber (args[++i])) return false; options.instances = (int) number; options.countGiven = true; }
        else if (arg == "--state")     { if (! needValue()) return false; options.stateIn = file (args[++i]); options.stateFiles.add (options.stateIn); }
        else if (arg == "--wait")      { if (! needValue() || ! takeNumber (args[++i])) return false; options.waitMs = (int) number; }
        else if (arg == "--block-on-purpose") options.blockOnPurpose = true;
        else if (arg == "--reopen")    { if (! needValue() || ! takeNumber (args[++i])) return false; options.reopen = (int) number; }
        else if (arg == "--size")
        {
            if (! needValue()) return false;
            const auto text = args[++i];
            const auto w = text.upToFirstOccurrenceOf ("x", false, true), h = text.fromFirstOccurrenceOf ("x", false, true);
            if (! w.containsOnly ("0123456789") || ! h.containsOnly ("0123456789") || w.isEmpty() || h.isEmpty()
                || ! juce::isPositiveAndNotGreaterThan (w.getIntValue(), 10000) || ! juce::isPositiveAndNotGreaterThan (h.getIntValue(), 10000))
            {
                error = "--size takes WxH, each 1..10000";
                return false;
            }
            options.windowSize = { w.getIntValue(), h.getIntValue() };
        }
        else if (arg == "--click")
        {
            if (! needValue()) return false;
            const auto text = args[++i];
            const auto x = text.upToFirstOccurrenceOf (",", false, true), y = text.fromFirstOccurrenceOf (",", false, true);
            if (! x.containsOnly ("0123456789") || ! y.containsOnly ("0123456789") || x.isEmpty() || y.isEmpty()
                || x.length() > 5 || y.length() > 5)
            {
                error = "--click takes X,Y (pixels from the editor's top left)";
                return false;
            }
            options.clicks.add ({ x.getIntValue(), y.getIntValue() });
        }
        else if (arg == "--max-block") { if (! needValue() || ! takeNumber (args[++i])) return false; options.largestBlock = (int) number; }
        else if (arg == "--set")
        {
            if (! needValue()) return false;
            const auto setting = args[++i];
            if (! setting.containsChar ('='))
            {
                error = "--set takes NAME=VALUE";
                return false;
            }
            const auto name = setting.upToFirstOccurrenceOf ("=", false, false);
            options.settings.set (name, setting.fromFirstOccurrenceOf ("=", false, false));
            options.settingOrder.addIfNotAlreadyThere (name);
        }
        else
        {
            error = "unknown option " + arg;
            return false;
        }
    }

    if (options.command == "render" && options.output == juce::File())
        error = "render needs --out";
    else if (options.command == "snapshot" && options.output == juce::File())
        error = "snapshot needs --out";
    else if (options.command == "render" && options.generator.isEmpty() && options.input == juce::File())
        error = "render needs --in, --impulse or --noise";

    return error.isEmpty();
}

int run (const Options& options)
{
    return runWithMessageLoop ([&]
    {
        try
        {
            if (options.command == "snapshot" && ! hasDisplay())
            {
                std::cerr << "hollowtap-host: snapshot needs a display (none at DISPLAY)" << std::endl;
                return (int) noDisplay;
            }

            const auto description = describeBundle (options.bundle);

            if (options.command == "info")      return infoCommand (options, *description);
            if (options.command == "render")    return renderCommand (options, *description);
            if (options.command == "roundtrip") return roundTripCommand (options, *description);
            if (options.command == "rtcheck")   return realtimeCheckCommand (options, *description);
            if (options.command == "snapshot")  return snapshotCommand (options, *description);
            return instancesCommand (options, *description);
        }
        catch (const Failure& failure)
        {
            std::cerr << "hollowtap-host: " << failure.message << std::endl;
            return failure.code;
        }
    }, processingError);
}
} // namespace host
