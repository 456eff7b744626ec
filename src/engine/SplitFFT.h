#pragma once

#include <cstddef>

/** Real transforms of one power-of-two length with the spectrum in split form, which is what the
    convolution's multiply-accumulate wants: a spectrum is getStride() real parts (the first
    length / 2 + 1 of them used) followed by getStride() imaginary parts. Built on FFTW in single
    precision. FFTW's split plans hold on to the distance between the two halves they were planned
    with, so every spectrum must have exactly this layout.

    Threads: the plans come from a process-wide cache whose planning runs under one process-wide
    mutex (FFTW's planner is not thread-safe); get() therefore never belongs on the audio thread.
    Executing (forward, inverse) is safe on any thread, concurrently, and neither allocates nor locks:
    it uses FFTW's new-array interface on arrays that must be aligned to alignment bytes. */
class SplitFFT
{
public:
    static constexpr std::size_t alignment = 64;

    /** The plans for length (a power of two, at least 2), planned on first use. Not the audio thread. */
    static const SplitFFT& get (int length);

    int getLength() const noexcept { return length; }
    int getNumBins() const noexcept { return length / 2 + 1; }

    /** Floats from a spectrum's real parts to its imaginary parts: the bins rounded up to 16. */
    int getStride() const noexcept { return stride; }

    /** time (length samples, left untouched) to its spectrum (2 getStride() floats). */
    void forward (const float* time, float* spectrum) const noexcept;

    /** Spectrum to time, unscaled (a forward and an inverse transform multiply by length).
        Overwrites the spectrum. */
    void inverse (float* spectrum, float* time) const noexcept;

    ~SplitFFT();
    SplitFFT (const SplitFFT&) = delete;
    SplitFFT& operator= (const SplitFFT&) = delete;

private:
    explicit SplitFFT (int length);

    int length, stride;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
