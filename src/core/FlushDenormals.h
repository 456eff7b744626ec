#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#if JUCE_USE_SSE_INTRINSICS
 #include <xmmintrin.h>
#endif

/** Flushes denormals (flush-to-zero and denormals-are-zero) for its scope and puts the previous mode
    back when it ends, like juce::ScopedNoDenormals; but where the mode is already on, as it is in every
    stage a processor runs inside its own block, it reads the control register once and writes
    nothing. The calling thread's floating-point mode only; safe on the audio thread. */
class ScopedFlushDenormals
{
public:
#if JUCE_USE_SSE_INTRINSICS
    ScopedFlushDenormals() noexcept : previous (_mm_getcsr())
    {
        if ((previous & flushBits) != flushBits)
            _mm_setcsr (previous | flushBits);
    }

    ~ScopedFlushDenormals()
    {
        if ((previous & flushBits) != flushBits)
            _mm_setcsr (previous);
    }

private:
    static constexpr unsigned int flushBits = 0x8040; // FTZ | DAZ
    const unsigned int previous;
#else
private:
    juce::ScopedNoDenormals noDenormals;
#endif

    JUCE_DECLARE_NON_COPYABLE (ScopedFlushDenormals)
};
