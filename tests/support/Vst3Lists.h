/*
 * Gives tests VST3 event and parameter lists backed by fixed arrays. A test fills them with
 * addEvent or set, a process call reads them through the interface methods, and clear readies them
 * for the next use. Clearing resets the count alone: old entries stay in the array, beyond what
 * the getters hand out. A parameter change is a queue of its own that holds a single point.
 */
#pragma once

#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <array>

/** Event and parameter lists as a host hands them to a VST3 plug-in's process call, of fixed
    capacity so that making, filling and reading them never allocates. They live on the test's side
    (no reference counting). */
namespace hollowtap::test::vst3
{
using namespace Steinberg;

// The counts are constant because the test owns the object, so a plug-in's release must not delete
// it. A request for an interface is refused and the caller's pointer nulled.
#define HOLLOWTAP_TEST_FIXED_UNKNOWN                                                            \
    tresult PLUGIN_API queryInterface (const TUID, void** obj) override { *obj = nullptr; return kNoInterface; } \
    uint32 PLUGIN_API addRef() override { return 1; }                                             \
    uint32 PLUGIN_API release() override { return 1; }

class FixedEventList final : public Vst::IEventList
{
public:
    HOLLOWTAP_TEST_FIXED_UNKNOWN

    int32 PLUGIN_API getEventCount() override { return count; }

    tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= count)
            return kResultFalse;

        e = events[(size_t) index];
        return kResultOk;
    }

    tresult PLUGIN_API addEvent (Vst::Event& e) override
    {
        // At 4096 events the list is full: the new event is refused and the held ones stay as they
        // are.
        if (count == (int32) events.size())
            return kResultFalse;

        events[(size_t) count++] = e;
        return kResultOk;
    }

    void clear() { count = 0; }

private:
    std::array<Vst::Event, 4096> events {};
    int32 count = 0;
};

class SinglePointQueue final : public Vst::IParamValueQueue
{
public:
    HOLLOWTAP_TEST_FIXED_UNKNOWN

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }

    tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& v) override
    {
        if (index != 0)
            return kResultFalse;

        offset = sampleOffset;
        v = value;
        return kResultOk;
    }

    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    Vst::ParamID id = 0;
    int32 sampleOffset = 0;
    Vst::ParamValue value = 0.0;
};

class FixedParameterChanges final : public Vst::IParameterChanges
{
public:
    HOLLOWTAP_TEST_FIXED_UNKNOWN

    int32 PLUGIN_API getParameterCount() override { return count; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < count ? &queues[(size_t) index] : nullptr;
    }
    // A plug-in cannot add to this list; entries come from the test, through set.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    void set (Vst::ParamID id, int32 offset, double value)
    {
        // With count 2, the queue at index 2 is reset and count becomes 3, so count - 1 below
        // picks that fresh queue.
        if (count < (int32) queues.size())
            queues[(size_t) count++] = {};
        auto& q = queues[(size_t) count - 1];
        q.id = id;
        q.sampleOffset = offset;
        q.value = value;
    }

    void clear() { count = 0; }

private:
    std::array<SinglePointQueue, 16> queues;
    int32 count = 0;
};

#undef HOLLOWTAP_TEST_FIXED_UNKNOWN
} // namespace hollowtap::test::vst3
