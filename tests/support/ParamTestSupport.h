/*
 * Test doubles for parameter and notice tests: a processor that does no audio work, and recorders
 * for what it tells its host, for change messages and for displayed notices. HostRecorder and
 * NoticeCapture may be called from several threads, so they store entries under a mutex and hand
 * out copies. ChangeCounter has no lock and relies on being used on one thread.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "core/ObjectWithParamArray.h"
#include "ui/DisplayMessage.h"

#include <mutex>
#include <thread>
#include <vector>

namespace hollowtap::test
{
/** The smallest processor that publishes a parameter list, so that parameters get host indices and the
    framework owns them. */
class ParamTestProcessor : public juce::AudioProcessor,
                           public ObjectWithParamArray
{
public:
    // Empty bus properties give the processor no audio inputs or outputs.
    ParamTestProcessor() : juce::AudioProcessor (BusesProperties()) {}

    const juce::String getName() const override { return "ParamTest"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

/** What a host hears from a processor: value changes and gesture begins and ends, in order, with the
    time and thread of each. */
struct HostRecorder : juce::AudioProcessorListener
{
    enum class Kind
    {
        value,
        begin,
        end
    };

    struct Event
    {
        Kind kind;
        int index;
        // Meaningful for Kind::value alone; gesture events store 0.
        float value;
        // From the high-resolution counter, so good for intervals between events, not for
        // wall-clock time.
        double ms;
        std::thread::id thread;
    };

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float v) override { add (Kind::value, index, v); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add (Kind::begin, index, 0.0f); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add (Kind::end, index, 0.0f); }

    std::vector<Event> snapshot() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return events;
    }

    std::vector<Kind> kinds() const
    {
        std::vector<Kind> result;

        // Works on a copy, so the lock is not held while the kinds are gathered.
        for (const auto& e : snapshot())
            result.push_back (e.kind);

        return result;
    }

    void clear()
    {
        const std::lock_guard<std::mutex> guard (lock);
        events.clear();
    }

private:
    void add (Kind kind, int index, float value)
    {
        // The time is read under the lock too, so the list order matches the order of the
        // timestamps.
        const std::lock_guard<std::mutex> guard (lock);
        events.push_back ({ kind, index, value, juce::Time::getMillisecondCounterHiRes(), std::this_thread::get_id() });
    }

    mutable std::mutex lock;
    std::vector<Event> events;
};

/** Counts change messages and notes the thread they arrive on. */
struct ChangeCounter : juce::ChangeListener
{
    // Fields are plain, so read them on the message thread, where change messages are delivered.
    // The thread kept is that of the latest message.
    void changeListenerCallback (juce::ChangeBroadcaster*) override
    {
        ++count;
        thread = std::this_thread::get_id();
    }

    int count = 0;
    std::thread::id thread;
};

/** Installs a sink that records every notice (and the thread that showed it) for its lifetime. */
struct NoticeCapture
{
    NoticeCapture()
    {
        // The sink holds this object's address, so it must stay installed no longer than the
        // object lives. Notices are not passed on to the previous sink.
        previous = setDisplayMessageSink ([this] (const juce::String& text)
                                          {
                                              const std::lock_guard<std::mutex> guard (lock);
                                              texts.add (text);
                                              threads.push_back (std::this_thread::get_id());
                                          });
    }

    // Puts back the sink found at construction, before the members go. Nested captures must
    // therefore end in reverse order, or an ended one's sink would be reinstalled.
    ~NoticeCapture() { setDisplayMessageSink (std::move (previous)); }

    juce::StringArray getTexts() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return texts;
    }

    // Entry i belongs to text i, as both are added under one lock. The two getters copy
    // separately, so a notice arriving between the calls can leave one list longer.
    std::vector<std::thread::id> getThreads() const
    {
        const std::lock_guard<std::mutex> guard (lock);
        return threads;
    }

private:
    mutable std::mutex lock;
    juce::StringArray texts;
    std::vector<std::thread::id> threads;
    DisplayMessageSink previous;
};
} // namespace hollowtap::test
