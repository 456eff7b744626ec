// Gestures on a processor's parameters: the touches live mode follows, including hosts that hear
// gesture ends late.

#include <gtest/gtest.h>

#include "core/InternalPluginTestSupport.h"
#include "core/MessageThreadHandOver.h"
#include "support/MessagePump.h"

#include <atomic>
#include <functional>
#include <utility>
#include <thread>

namespace mod_gesture_test
{

using hollowtap::test::eventCeilingMs;
using hollowtap::test::pumpUntil;
using hollowtap::test::ScriptedProcessor;

namespace
{
/** A scripted processor with two more controls to touch. */
struct TouchProcessor : ScriptedProcessor
{
    TouchProcessor()
    {
        a = addParam (new MidiParam ("Alpha", juce::NormalisableRange<float> (0.0f, 1.0f)));
        b = addParam (new MidiParam ("Beta", juce::NormalisableRange<float> (0.0f, 1.0f)));
        initParams();
    }

    ~TouchProcessor() override { stopWorkerThreads(); }

    MidiParam *a = nullptr, *b = nullptr;
};

/** Hosts that hear gesture ends only once the value has rested, for one test. */
struct LateGestureEnds
{
    LateGestureEnds() { DawSupportsSyncAutomation = false; }
    ~LateGestureEnds() { DawSupportsSyncAutomation = true; }
};

float enabledOf (InternalPlugin& p) { return p.getEnabledParam().getParamValue(); }

/** Whether the host has an open gesture from one parameter, as the host hears it. */
class ProxyGestures final : private juce::AudioProcessorParameter::Listener
{
public:
    explicit ProxyGestures (juce::AudioProcessorParameter& p) : param (p) { param.addListener (this); }
    ~ProxyGestures() override { param.removeListener (this); }

    bool open() const { return begins > ends; }

private:
    void parameterValueChanged (int, float) override {}
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& param;
    int begins = 0, ends = 0;
};
} // namespace

TEST (ModGestures, InLiveModeTheProcessorIsOnExactlyWhileSomeControlIsTouched)
{
    TouchProcessor p;
    p.setLiveMode (true);
    p.getEnabledParam().setParamValue (0.0f);

    p.a->startGesture();
    EXPECT_EQ (enabledOf (p), 1.0f) << "touching A";
    EXPECT_EQ (p.getTouchedParams().size(), 1);

    p.b->startGesture();
    p.a->endGesture();
    EXPECT_EQ (enabledOf (p), 1.0f) << "B is still touched";

    p.b->endGesture();
    EXPECT_EQ (enabledOf (p), 0.0f) << "the last control let go";
    EXPECT_TRUE (p.getTouchedParams().isEmpty());

    // A gesture on "Enabled"'s published proxy (live mode's own switch) is no touch.
    auto* proxyPointer = p.getPublishedParam (0);
    ASSERT_NE (proxyPointer, nullptr);
    ASSERT_EQ (proxyPointer->getParam(), p.getEnabledParam().getParam());
    auto& proxy = *proxyPointer;
    proxy.startGesture();
    EXPECT_TRUE (p.getTouchedParams().isEmpty());
    EXPECT_EQ (enabledOf (p), 0.0f);
    proxy.endGesture();
}

TEST (ModGestures, WithoutLiveModeTouchesAreCountedButEnabledStaysPut)
{
    TouchProcessor p;
    ASSERT_EQ (p.getLiveParam().getParamValue(), 0.0f);

    for (const float enabled : { 0.0f, 1.0f })
    {
        p.getEnabledParam().setParamValue (enabled);

        p.a->startGesture();
        p.a->startGesture(); // a second begin of a running gesture adds nothing
        EXPECT_EQ (p.getTouchedParams().size(), 1);
        EXPECT_EQ (enabledOf (p), enabled);

        p.a->endGesture();
        EXPECT_TRUE (p.getTouchedParams().isEmpty());
        EXPECT_EQ (enabledOf (p), enabled);
    }
}

TEST (ModGesturesThread, LateGestureEndsLeaveTheProcessorOffInLiveMode)
{
    // The host hears begins at the next poll and ends 100 ms after the last value change, through
    // every parameter sharing the switch: "Enabled"'s published proxy reports live mode's own
    // gestures late too, and must not count as a touch that switches the processor back on. The test
    // runs the polls itself and waits only for the late ends, which come from each parameter's timer.
    LateGestureEnds late;
    TouchProcessor p;
    p.setLiveMode (true);
    p.getEnabledParam().setParamValue (0.0f);

    auto& proxy = *p.getPublishedParam (0);
    ASSERT_EQ (proxy.getParam(), p.getEnabledParam().getParam());
    ProxyGestures proxyGestures (proxy);

    p.a->startGesture();
    MessageThreadHandOver::deliverPending();
    EXPECT_EQ (enabledOf (p), 1.0f) << "the late begin arrived";

    p.a->endGesture();
    ASSERT_TRUE (pumpUntil ([&] { return p.getTouchedParams().isEmpty(); }, eventCeilingMs)) << "the late end arrived";
    EXPECT_EQ (enabledOf (p), 0.0f) << "off once the late end arrived";

    // The switch off reaches the host through the proxy at the next poll, and ends once it has rested.
    MessageThreadHandOver::deliverPending();
    ASSERT_TRUE (proxyGestures.open());
    EXPECT_EQ (enabledOf (p), 0.0f) << "the proxy's late begin is no touch";

    int switchedOn = 0;
    ASSERT_TRUE (pumpUntil ([&]
    {
        switchedOn += enabledOf (p) != 0.0f ? 1 : 0;
        return ! proxyGestures.open();
    }, eventCeilingMs)) << "the proxy's late end arrived";
    EXPECT_EQ (switchedOn, 0);
    EXPECT_EQ (enabledOf (p), 0.0f) << "and it stays off";
    EXPECT_TRUE (p.getTouchedParams().isEmpty());
}

TEST (ModGesturesThread, GesturesRecordedWhileAnotherThreadShrinksTheSlotsFindOnlyWhatIsThere)
{
    // As a scene load on the load/save thread changes the slot count during a recorded gesture.
    TouchProcessor p;
    p.setRecordMods (true);

    std::atomic<bool> stop { false };
    std::thread loadSave ([&]
    {
        for (int i = 0; ! stop.load(); ++i)
            p.setNumMods (i % 2 == 0 ? 1 : 6);
    });

    for (int i = 0; i < 3000; ++i)
    {
        auto* control = i % 2 == 0 ? p.a : p.b;
        control->startGesture();
        control->endGesture();
    }

    stop = true;
    loadSave.join();
    EXPECT_GE (p.getNumMods(), 1);
}

//==============================================================================
namespace
{
/** A hand-over client whose poll runs a test's code. */
struct ScriptedClient : MessageThreadHandOver::Client
{
    ScriptedClient() { startHandOver(); }
    ~ScriptedClient() override { stopHandOver(); }

    std::function<void()> onPoll;

protected:
    void handOverOnMessageThread (juce::uint32) override
    {
        if (auto run = std::exchange (onPoll, nullptr))
            run();
    }
};
} // namespace

// Recording builds a sequencer, whose parameters register with the hand-over, while the framework's
// listener lock is held; the hand-over's handlers begin host gestures, which take that lock. That is
// one order only if the hand-over calls its handlers without its own lock held.
TEST (ModGesturesThread, AHandOverHandlerMayWaitForAnotherThreadMakingAndEndingAClient)
{
    ScriptedClient client;
    std::thread other;
    bool madeWhileHandling = false;

    client.onPoll = [&]
    {
        juce::WaitableEvent made;
        other = std::thread ([&made]
        {
            { ScriptedClient another; }
            made.signal();
        });
        madeWhileHandling = made.wait (hollowtap::test::eventCeilingMs);
    };

    MessageThreadHandOver::deliverPending();
    other.join();
    EXPECT_TRUE (madeWhileHandling) << "making a client waited for the handler that waited for it";
}

} // namespace mod_gesture_test
