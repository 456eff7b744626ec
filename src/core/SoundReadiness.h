#pragma once

#include <pluginterfaces/base/funknown.h>

/** A question a host that knows this plug-in may ask its audio component, through queryInterface
    with SoundReadiness::iid: whether the sound it was last handed (a restored state or a preset,
    with its impulse response) now plays. The command-line host asks it before it renders instead
    of trusting a settling time, which a busy machine outlasts.

    The answer is one object owned by the processor: reference counting is accepted and ignored,
    and it lives as long as the component. Threads: any. */
class SoundReadiness : public Steinberg::FUnknown
{
public:
    /** kResultTrue once every scene handed over is applied, its response is in the engine and no
        fade or crossfade is left to run; kResultFalse before. Audio must run for a scene to land.
        Any thread. */
    virtual Steinberg::tresult PLUGIN_API isSoundInPlace() = 0;

    static constexpr Steinberg::TUID iid = INLINE_UID (0x7d3b52a1, 0x4c6e4f08, 0x9a1d2e63, 0x51c0b7f4);
};
