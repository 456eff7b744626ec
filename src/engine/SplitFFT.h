#pragma once

#include <cstddef>

/** Real transforms of one power-of-two length with the spectrum in split form, which is what the
    convolution's multiply-accumulate wants: a spectrum is getStride() real parts followed by
    getStride() imaginary parts, the first length / 2 of each used. The Nyquist bin, which is real,
    takes the place of the DC bin's imaginary part, which is always zero: bin 0 is (DC, Nyquist),
    and a product of spectra multiplies those two parts each on its own. Built on FFTW in single
    precision.

    FFTW's vectorised code needs each bin's real and imaginary parts side by side: plans for split
    arrays run its scalar code and copy between the layouts inside, at about twice the cost. So the
    plans here are interleaved, and each transform moves the spectrum between the two layouts in a
    caller's scratch array (one pass over the bins, a small part of a transform's cost).

    Threads: the plans come from a process-wide cache, freed with FFTW's planner and the measurements
    it read when the framework shuts down (the last instance's release), never by a process's exit (a
    host's audio thread may still run them then), whose planning runs under one process-wide mutex
    (FFTW's planner is not thread-safe); get() therefore never belongs on the audio thread.
    Executing (forward, inverse) is safe on any thread, concurrently as long as each caller has its
    own scratch, and neither allocates nor locks: it uses FFTW's new-array interface on arrays that
    must be aligned to alignment bytes. */
class SplitFFT
{
public:
    static constexpr std::size_t alignment = 64;

    /** The plans for length (a power of two, at least 2), planned on first use. Not the audio thread.
        A length that the imported measurements (importMeasuredPlans) hold gets the measured plans;
        any other length gets plans FFTW estimates, which are made at once. */
    static const SplitFFT& get (int length);

    /** Reads the measured plans that exportMeasuredPlans wrote (FFTW's wisdom) for the lengths planned
        from then on; lengths planned before keep their plans. A path that is not absolute, a file
        that is missing or unreadable or that holds no valid measurements changes nothing and gives
        false. Not the audio thread. */
    static bool importMeasuredPlans (const char* path);

    /** importMeasuredPlans, unless the same file was read that way since the plans were last freed
        (true then, without reading it again). For each new instance, as the measurements go with the
        plans when the framework shuts down. Not the audio thread. */
    static bool importMeasuredPlansOnce (const char* path);

    /** Measures the plans of every power-of-two length from smallest to largest (this takes seconds)
        and writes them where importMeasuredPlans reads them. False when the file could not be
        written. For installers and benchmarks; not the audio thread. */
    static bool exportMeasuredPlans (const char* path, int smallest, int largest);

    /** Whether this length runs measured plans rather than estimated ones. */
    bool isMeasured() const noexcept { return measured; }

    int getLength() const noexcept { return length; }
    /** Floats from a spectrum's real parts to its imaginary parts: length / 2 rounded up to 16 (at
        least 16). */
    int getStride() const noexcept { return stride; }

    /** Floats a transform's scratch array holds: length / 2 + 1 interleaved bins. */
    int getScratchFloats() const noexcept { return length + 2; }

    /** time (length samples, left untouched) to its spectrum (2 getStride() floats; the slots past
        length / 2 are left as they were). */
    void forward (const float* time, float* spectrum, float* scratch) const noexcept;

    /** Spectrum (left untouched) to time, unscaled: a forward and an inverse transform multiply by
        length. */
    void inverse (const float* spectrum, float* time, float* scratch) const noexcept;

    ~SplitFFT();
    SplitFFT (const SplitFFT&) = delete;
    SplitFFT& operator= (const SplitFFT&) = delete;

private:
    explicit SplitFFT (int length);

    int length, stride;
    bool measured = false;
    void* forwardPlan = nullptr;
    void* inversePlan = nullptr;
};
