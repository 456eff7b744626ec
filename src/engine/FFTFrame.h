#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <complex>
#include <vector>

class FFTProcessor;

/** One analysed slice of audio: its time data, spectrum with per-bin magnitude and phase tracking, a
    zero-padded "grain" with its own spectrum for correlation with other frames, a mel spectrum and
    its change from the previous frame, two sets of cepstral coefficients, and summary statistics of
    each.

    A frame of N bins holds 2N samples of time data (the slice followed by as many zeros) and N
    complex spectrum values (the full transform, negative frequencies included).

    Threads: a frame belongs to whoever holds it; the frame history fills its frames on its own
    thread under its frames lock, and readers on other threads take that lock too. */
class FFT_Frame
{
public:
    /** Summary figures of one float series x[0 .. n-1]. Index, centroid and spread fields start at -1,
        decibel fields at -100, the others at 0. */
    struct FrameStats
    {
        float sum = 0.0f;
        float max = 0.0f, min = 0.0f;
        float maxIndex = -1.0f, minIndex = -1.0f;
        float rms = 0.0f;
        float energyDb = -100.0f;
        float positiveEnergyDb = -100.0f;
        float energy = 0.0f;
        float variance = 0.0f, deviation = 0.0f;
        float centroid = -1.0f, spread = -1.0f;
        float sumInSpread = 0.0f;
        float energyCentroid = -1.0f, energySpread = -1.0f;
        float energyInSpread = 0.0f;
        float flatnessDb = -100.0f;
        float timeSum = 0.0f, timeEnergy = 0.0f, timeDeviation = 0.0f;
        float meanDeviation = 0.0f;
    };

    /** One spectrum bin: magnitude, phase, their change from the previous frame (the phase change
        within 0 .. 2 pi) and how far the phase strayed from a steady sinusoid's advance, in units of pi. */
    struct FFT_Bin
    {
        float magnitude = 0.0f;
        float phase = 0.0f;
        float magnitudeChange = 0.0f;
        float phaseChange = 0.0f;
        float phaseDeviation = 0.0f;
    };

    using Complex = std::complex<float>;

    static constexpr int defaultMelBands = 128;
    static constexpr float floorDb = -100.0f;

    explicit FFT_Frame (int numBins);

    /** Sizes every array for numBins bins and numMelBands bands and clears the frame: no time data,
        no spectrum, no onset, no grain, no outliers; the frame is empty. */
    void set_FFT_Res (int numBins, int numMelBands);

    /** Clears time data and spectrum, the onset, the grain flag and the outlier flags; empty. */
    void clear();

    /** Every array and figure of other; this frame is then not empty. */
    void copyFrom (const FFT_Frame& other);

    /** Takes numSamples of time data; a length that is not twice the bin count resizes the frame for
        numSamples / 2 bins first. Not empty afterwards. */
    void setTimeData (const float* data, int numSamples);

    /** Takes a spectrum: a shorter one than the bin count resizes the frame for its length first.
        Sets every bin's magnitude and phase and refreshes the grain's conjugate. Not empty. */
    void setSpectrum (const Complex* data, int numValues);

    /** The grain spectrum's complex conjugate. */
    void calculateConjugate();

    /** The onset curve (the rise of a 64-sample running level) over the time data and the sample of
        its largest rise. */
    void calculateOnsetSample();
    void moveOnsetForward() { calculateOnsetSample(); }

    /** The grain (time data followed by as many zeros), its forward transform by the analyser (whose
        length must be twice the bin count), the conjugate and the grain's time figures. */
    void buildGrain (FFTProcessor& analyser);

    /** Fills stats from series (see FrameStats). */
    static void refreshStats (const float* series, int n, FrameStats& stats);

    /** Only the time figures: timeSum, timeEnergy, timeDeviation. */
    static void refreshTimeStats (const float* series, int n, FrameStats& stats);

    /** The figures of a spectrum's magnitudes up to half its length; centroid and spread hold the
        bins where the running magnitude sum reaches half the rms figure, and a quarter of the bin
        where it reaches the rms figure. */
    static void refreshSpectrumStats (const Complex* spectrum, int n, FrameStats& stats);

    /** Per bin up to N / 2: magnitude and phase change against previous, and the phase's deviation
        from a steady sinusoid's advance over hop samples; then the change's statistics. */
    void calculateChangeFrom (const FFT_Frame& previous, int hop);

    /** Each bin becomes the median by magnitude of the bins within width / 2 of it. */
    void applyMedianFilter (int width);

    /** product[i] = grain spectrum[i] x other's grain spectrum[i]. */
    void calculateCrossCorrelation (const FFT_Frame& other);

    /** product[i] = grain conjugate[i] x other's grain spectrum[i]. */
    void calculateConvolution (const FFT_Frame& other);

    /** The log mel spectrum with numBands bands and its phases, then its statistics. */
    void calculateMelSpectrum (int numBands, float sampleRate);

    /** The band-wise change from previous; -1 where this frame's band is empty. Nothing unless both
        mel spectra have the same length. */
    void calculateMelChange (const FFT_Frame& previous, float unused = 0.0f);

    /** The type-II cosine transform of series (mirrored to the analyser's length L and transformed by
        the analyser) into cepstral set `set` (0 or 1): coefficient k for k = 1 .. max (L / 4, 2) - 1,
        coefficient 0 stays 0; then the set's statistics and outlier flags. workSamples must hold L
        floats. */
    void calculateMFCC (FFTProcessor& analyser, const float* series, int seriesLength, int set,
                        float* workSamples, std::vector<Complex>& workSpectrum);

    /** output[i] = (mel change[i] x other's mel change[i], 0) for every band both frames have. */
    void calculateMelXCorrelation (const FFT_Frame& other, std::vector<Complex>& output) const;

    int getNumBins() const noexcept { return numBins; }
    int getNumMelBands() const noexcept { return (int) melSpectrum.size(); }

    //==============================================================================
    float position = 0.0f, length = 0.0f; // within the measure, fractions 0 .. 1
    bool empty = true;
    int onsetSample = 0;
    bool grainBuilt = false;

    std::vector<float> timeData, onsetCurve;
    std::vector<Complex> spectrum;
    std::vector<FFT_Bin> bins;
    std::vector<float> magnitudeChange;
    FrameStats changeStats, spectrumStats;

    std::vector<float> grain;
    std::vector<Complex> grainSpectrum, grainConjugate, product;
    FrameStats grainStats;

    std::vector<float> melSpectrum, melPhases, melChange;
    FrameStats melStats, melChangeStats;

    std::array<std::vector<float>, 2> cepstra;
    std::array<FrameStats, 2> cepstraStats;
    std::array<std::vector<bool>, 2> outliers;

private:
    void clearContents();

    int numBins = 0;

    JUCE_LEAK_DETECTOR (FFT_Frame)
};
