/*
 * Keeps the analysis of one stretch of audio and derives its parts from each other: time data, a
 * spectrum with polar bins, a zero-padded grain, mel bands, cepstra and statistics over them. All
 * arrays take their sizes from one bin count and one band count, so a resize also wipes what was
 * there. Samples or a spectrum come in first; the onset, grain and mel steps then work on them,
 * and the comparisons with another frame come last because they read what those steps left in both
 * frames. Transforms are borrowed from an FFTProcessor, whose analysis length has to suit the
 * step, and no lock is taken here.
 */
#include "engine/FFTFrame.h"

#include "engine/FFT.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double pi = juce::MathConstants<double>::pi;

/** Sum with Kahan compensation, so long series of small values keep their low bits. */
struct CompensatedSum
{
    double sum = 0.0, carry = 0.0;

    void add (double x) noexcept
    {
        const double y = x - carry;
        const double t = sum + y;
        carry = (t - sum) - y;
        sum = t;
    }
};

// Takes the root of a summed energy over n values and scales it by 2 / n before converting: a root
// of 512 over 1024 values gives 1, which is 0 dB. The negated comparison also catches NaN, so
// silence and invalid input both give the floor.
float levelDb (double rms, int n) noexcept
{
    if (! (rms > 0.0) || n <= 0)
        return FFT_Frame::floorDb;

    const double dB = 20.0 * std::log10 (2.0 * rms / n);
    return std::isfinite (dB) ? (float) juce::jmax (dB, (double) FFT_Frame::floorDb) : FFT_Frame::floorDb;
}

/** Mean and population variance by the compensated two-pass rule. */
std::pair<double, double> meanAndVariance (const float* x, int n) noexcept
{
    if (n <= 0)
        return { 0.0, 0.0 };

    CompensatedSum total;
    for (int i = 0; i < n; ++i)
        total.add (x[i]);

    const double mean = total.sum / n;
    double squares = 0.0, deviations = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double d = x[i] - mean;
        squares += d * d;
        deviations += d;
    }

    // The deviations would add up to exactly zero if the mean were exact; subtracting their square
    // over n removes the error its rounding leaves. The clamp keeps a tiny negative remainder from
    // reaching the callers' square roots.
    return { mean, juce::jmax (0.0, (squares - deviations * deviations / n) / n) };
}

// Stores the value in polar form, with the phase between -pi and pi, the range calculateChangeFrom
// counts on when it wraps differences.
void setBin (FFT_Frame::FFT_Bin& bin, FFT_Frame::Complex value) noexcept
{
    bin.magnitude = std::hypot (value.real(), value.imag());
    bin.phase = std::atan2 (value.imag(), value.real());
}
} // namespace

//==============================================================================
FFT_Frame::FFT_Frame (int numBinsToUse)
{
    set_FFT_Res (numBinsToUse, defaultMelBands);
}

// Resizes and zeroes the arrays for a new bin count, at least 1. With 4096 bins the frame holds
// 8192 time samples, 4096 spectrum values, a grain of 16384 samples and grain spectra of 8192
// values. The cepstra get half as many coefficients as there are bands here, and
// calculateMelSpectrum does not resize them when it is given another band count.
void FFT_Frame::set_FFT_Res (int newNumBins, int numMelBands)
{
    numBins = juce::jmax (1, newNumBins);
    const auto n = (size_t) numBins;
    const auto bands = (size_t) juce::jmax (1, numMelBands);

    timeData.assign (2 * n, 0.0f);
    onsetCurve.assign (2 * n, 0.0f);
    spectrum.assign (n, {});
    bins.assign (n, {});
    magnitudeChange.assign (n / 2, 0.0f);

    grain.assign (4 * n, 0.0f);
    grainSpectrum.assign (2 * n, {});
    grainConjugate.assign (2 * n, {});
    product.assign (2 * n, {});

    melSpectrum.assign (bands, 0.0f);
    melPhases.assign (bands, 0.0f);
    melChange.assign (bands, 0.0f);

    for (auto& set : cepstra)
        set.assign (bands / 2, 0.0f);

    // Has to follow the sizing of the cepstra, because the outlier flags take their lengths from
    // them.
    clearContents();
}

// Keeps the resolution and zeroes only the time data and the spectrum. Bins, mel values and
// statistics hold their last results until the step that fills them runs again.
void FFT_Frame::clear()
{
    std::fill (timeData.begin(), timeData.end(), 0.0f);
    std::fill (spectrum.begin(), spectrum.end(), Complex());
    clearContents();
}

void FFT_Frame::clearContents()
{
    onsetSample = 0;
    grainBuilt = false;

    for (size_t s = 0; s < outliers.size(); ++s)
        outliers[s].assign (cepstra[s].size(), false);

    empty = true;
}

// Copies member by member, so a member added to the class has to be added here too or copies will
// miss it. The array sizes travel together with numBins, which keeps the two consistent when the
// frames had different resolutions.
void FFT_Frame::copyFrom (const FFT_Frame& other)
{
    // Every member but the leak detector, whose count stays this object's own.
    position = other.position;
    length = other.length;
    onsetSample = other.onsetSample;
    grainBuilt = other.grainBuilt;
    timeData = other.timeData;
    onsetCurve = other.onsetCurve;
    spectrum = other.spectrum;
    bins = other.bins;
    magnitudeChange = other.magnitudeChange;
    changeStats = other.changeStats;
    spectrumStats = other.spectrumStats;
    grain = other.grain;
    grainSpectrum = other.grainSpectrum;
    grainConjugate = other.grainConjugate;
    product = other.product;
    grainStats = other.grainStats;
    melSpectrum = other.melSpectrum;
    melPhases = other.melPhases;
    melChange = other.melChange;
    melStats = other.melStats;
    melChangeStats = other.melChangeStats;
    cepstra = other.cepstra;
    cepstraStats = other.cepstraStats;
    outliers = other.outliers;
    numBins = other.numBins;
    empty = false;
}

// The bin count follows the sample count: 8 samples give 4 bins, and 9 samples also give 4, with
// the last one dropped. When that changes the resolution, the frame is wiped before the copy, so
// data must not point into this frame's own arrays.
void FFT_Frame::setTimeData (const float* data, int numSamples)
{
    if (data == nullptr || numSamples < 2)
        return;

    if (numSamples / 2 != numBins)
        set_FFT_Res (numSamples / 2, defaultMelBands);

    std::copy (data, data + juce::jmin (numSamples, (int) timeData.size()), timeData.begin());
    // Set after the possible resize, which marks the frame as empty.
    empty = false;
}

void FFT_Frame::setSpectrum (const Complex* data, int numValues)
{
    if (data == nullptr || numValues < 1)
        return;

    // Only a shorter spectrum changes the resolution. For a frame of 4096 bins, 1024 values shrink
    // it to 1024 bins, while of 8192 values the first 4096 are kept.
    if (numValues < numBins)
        set_FFT_Res (numValues, defaultMelBands);

    empty = false;
    const int n = juce::jmin (numValues, numBins);
    std::copy (data, data + n, spectrum.begin());

    // The polar bins are refreshed together with the spectrum, since calculateChangeFrom compares
    // bins and not complex values.
    for (int i = 0; i < numBins; ++i)
        setBin (bins[(size_t) i], spectrum[(size_t) i]);

    calculateConjugate();
}

void FFT_Frame::calculateConjugate()
{
    grainConjugate.resize (grainSpectrum.size());

    for (size_t i = 0; i < grainSpectrum.size(); ++i)
        grainConjugate[i] = std::conj (grainSpectrum[i]);
}

void FFT_Frame::calculateOnsetSample()
{
    double env = 0.0, previousRoot = 0.0, largestRise = -1.0;
    onsetSample = 0;

    for (size_t j = 0; j < timeData.size(); ++j)
    {
        const double x = timeData[j];
        env = env - env / 64.0 + x * x / 64.0;
        const double root = std::sqrt (env);
        const double rise = root - previousRoot;
        onsetCurve[j] = (float) rise;
        previousRoot = root;

        if (rise > largestRise)
        {
            largestRise = rise;
            onsetSample = (int) j;
        }
    }
}

void FFT_Frame::buildGrain (FFTProcessor& analyser)
{
    // The transform covers the time data with as many zeros behind it: twice the bin count.
    if (analyser.getFFTSize() != 2 * numBins)
        return;

    std::copy (timeData.begin(), timeData.end(), grain.begin());
    std::fill (grain.begin() + (std::ptrdiff_t) timeData.size(), grain.end(), 0.0f);

    analyser.calculateFFT (grain.data(), grainSpectrum, false);
    // Must follow each new grain spectrum, because calculateConvolution reads the stored
    // conjugate.
    calculateConjugate();
    refreshTimeStats (grain.data(), (int) grain.size(), grainStats);
    grainBuilt = true;
}

//==============================================================================
void FFT_Frame::refreshTimeStats (const float* series, int n, FrameStats& stats)
{
    if (series == nullptr || n <= 0)
    {
        stats.timeSum = stats.timeEnergy = stats.timeDeviation = 0.0f;
        return;
    }

    CompensatedSum total;
    double energy = 0.0;

    for (int i = 0; i < n; ++i)
    {
        total.add (series[i]);
        energy += (double) series[i] * series[i];
    }

    stats.timeSum = (float) total.sum;
    stats.timeEnergy = (float) energy;
    stats.timeDeviation = (float) std::sqrt (meanAndVariance (series, n).second);
}

// Starts from fresh figures, so a null or empty series leaves defaults and not old results. It
// needs three passes over the series: the centroid must be known before the spread, and the spread
// before the sums inside it.
void FFT_Frame::refreshStats (const float* series, int n, FrameStats& stats)
{
    // The time figures are refreshTimeStats' business.
    FrameStats fresh;
    fresh.timeSum = stats.timeSum;
    fresh.timeEnergy = stats.timeEnergy;
    fresh.timeDeviation = stats.timeDeviation;
    stats = fresh;

    if (series == nullptr || n <= 0)
        return;

    CompensatedSum total;
    double energy = 0.0, positiveEnergy = 0.0, absoluteSum = 0.0, weightedAbsolute = 0.0, weightedEnergy = 0.0;
    int maxIndex = 0, minIndex = 0;

    for (int i = 0; i < n; ++i)
    {
        const double x = series[i];
        total.add (x);
        energy += x * x;
        positiveEnergy += x > 0.0 ? x * x : 0.0;
        absoluteSum += std::abs (x);
        weightedAbsolute += i * std::abs (x);
        weightedEnergy += i * x * x;

        // Strict comparisons keep the first index when several values tie.
        if (series[i] > series[maxIndex])
            maxIndex = i;

        if (series[i] < series[minIndex])
            minIndex = i;
    }

    const auto [mean, variance] = meanAndVariance (series, n);

    stats.sum = (float) total.sum;
    stats.max = series[maxIndex];
    stats.min = series[minIndex];
    stats.maxIndex = (float) maxIndex;
    stats.minIndex = (float) minIndex;
    stats.energy = (float) energy;
    // This is the root of the summed squares, not divided by n: the series 3, 4 gives 25 and 5.
    // levelDb brings in the count, 2 * 5 / 2 = 5, or about 14 dB.
    stats.rms = (float) std::sqrt (energy);
    stats.energyDb = levelDb (std::sqrt (energy), n);
    stats.positiveEnergyDb = levelDb (std::sqrt (positiveEnergy), n);
    stats.variance = (float) variance;
    stats.deviation = (float) std::sqrt (variance);

    // Absolute values serve as weights so that negative entries cannot cancel positive ones. For
    // 1, 0, 3 the centroid is 6 / 4 = 1.5 and the energy centroid 18 / 10 = 1.8; the spread is
    // then (1.5 + 1.5) / 4 = 0.75, and indices 1 and 2 lie within it, giving a sum of 3 and an
    // energy of 9.
    const double centroid = absoluteSum > 0.0 ? weightedAbsolute / absoluteSum : 0.0;
    const double energyCentroid = energy > 0.0 ? weightedEnergy / energy : 0.0;
    double spreadSum = 0.0, energySpreadSum = 0.0, meanAbsoluteDeviation = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double x = series[i];
        spreadSum += std::abs ((centroid - i) * x);
        energySpreadSum += std::abs (x * x * (energyCentroid - i));
        meanAbsoluteDeviation += std::abs (x - mean);
    }

    const double spread = absoluteSum > 0.0 ? spreadSum / absoluteSum : 0.0;
    double sumInSpread = 0.0, energyInSpread = 0.0, logSum = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double x = series[i];

        if (std::abs (i - centroid) <= spread)
        {
            sumInSpread += x;
            energyInSpread += x * x;
        }

        // A zero adds minus infinity here; the exponential below turns that into a flatness of 0,
        // which becomes the floor.
        logSum += std::log (x * x);
    }

    stats.centroid = (float) centroid;
    stats.spread = (float) spread;
    stats.sumInSpread = (float) sumInSpread;
    stats.energyCentroid = (float) energyCentroid;
    stats.energySpread = (float) (energy > 0.0 ? energySpreadSum / energy : 0.0);
    stats.energyInSpread = (float) energyInSpread;

    // A series with a single non-zero value has no spread and keeps the default flatness. For 1, 3
    // the squares have a geometric mean of 3 and an arithmetic mean of 5, so the flatness is 0.6,
    // about -4.4 dB.
    if (spread > 0.0 && energy > 0.0)
    {
        // Geometric over arithmetic mean of the squares; a zero anywhere makes the series as peaky
        // as it gets.
        const double flatness = std::exp (logSum / n) / (energy / n);
        const double dB = flatness > 0.0 ? 20.0 * std::log10 (flatness) : (double) floorDb;
        stats.flatnessDb = std::isfinite (dB) ? (float) juce::jmax (dB, (double) floorDb) : floorDb;
    }

    // Relates the mean absolute deviation to the standard deviation; a constant series has
    // neither, and the test avoids dividing by zero.
    stats.meanDeviation = stats.deviation > 0.0f ? (float) (meanAbsoluteDeviation / n / stats.deviation) : 0.0f;
}

// Takes magnitudes of the lower half of the values for the peak, energy and variance figures, and
// keeps the time figures as refreshStats does.
void FFT_Frame::refreshSpectrumStats (const Complex* values, int n, FrameStats& stats)
{
    FrameStats fresh;
    fresh.timeSum = stats.timeSum;
    fresh.timeEnergy = stats.timeEnergy;
    fresh.timeDeviation = stats.timeDeviation;
    stats = fresh;

    const int half = n / 2;

    if (values == nullptr || half <= 0)
        return;

    std::vector<float> magnitudes ((size_t) half);
    double energy = 0.0;
    int maxIndex = 0;

    for (int i = 0; i < half; ++i)
    {
        const float m = std::abs (values[i]);
        magnitudes[(size_t) i] = m;
        energy += (double) m * m;

        if (m > magnitudes[(size_t) maxIndex])
            maxIndex = i;
    }

    const auto [mean, variance] = meanAndVariance (magnitudes.data(), half);
    const double rms = std::sqrt (energy);

    stats.max = magnitudes[(size_t) maxIndex];
    stats.maxIndex = (float) maxIndex;
    stats.energy = (float) energy;
    stats.rms = (float) rms;
    stats.variance = (float) variance;
    stats.deviation = (float) std::sqrt (variance);
    // Multiplying the mean by the count gives back the compensated sum without another pass.
    stats.sum = (float) (mean * half);

    double running = 0.0;

    for (int i = 0; i < n; ++i)
    {
        running += std::abs (values[i]);

        if (stats.centroid < 0.0f && running >= 0.5 * rms)
            stats.centroid = (float) i;

        if (running >= rms)
        {
            stats.spread = (float) i / 4.0f;
            break;
        }
    }
}

//==============================================================================
void FFT_Frame::calculateChangeFrom (const FFT_Frame& previous, int hop)
{
    const int half = juce::jmin (numBins / 2, previous.numBins / 2);

    for (int i = 0; i < half; ++i)
    {
        auto& bin = bins[(size_t) i];
        const auto& before = previous.bins[(size_t) i];

        bin.magnitudeChange = bin.magnitude - before.magnitude;
        // The difference of two phases lies between -2 pi and 2 pi, so adding a full turn before
        // the remainder makes it non-negative. From 3 to -3 the difference is -6, which becomes
        // about 0.283, the short way across the wrap.
        bin.phaseChange = (float) std::fmod ((double) bin.phase - before.phase + twoPi, twoPi);

        // A steady tone at the centre of bin i turns by i / numBins of a circle per sample. Bin 3
        // of 8 with a hop of 4 makes 1.5 turns, which leaves pi; the deviation from that is stored
        // in units of pi.
        const double expectedAdvance = std::fmod ((double) i / numBins * twoPi * hop, twoPi);
        bin.phaseDeviation = (float) ((expectedAdvance - bin.phaseChange) / pi);
        magnitudeChange[(size_t) i] = bin.magnitudeChange;
    }

    refreshStats (magnitudeChange.data(), (int) magnitudeChange.size(), changeStats);
}

// Replaces each spectrum value by the median, by magnitude, of its neighbourhood. Half the width
// is taken on each side, so widths 4 and 5 both span five bins, and a width below 2 changes
// nothing. The bins are not recomputed.
void FFT_Frame::applyMedianFilter (int width)
{
    const int reach = juce::jmax (0, width / 2);

    if (reach == 0 || numBins < 2)
        return;

    // The windows read this copy; filtering in place would feed results already smoothed into the
    // following bins.
    const auto source = spectrum;
    std::vector<Complex> window;
    window.reserve ((size_t) (2 * reach + 1));

    for (int i = 0; i < numBins; ++i)
    {
        const int lo = juce::jmax (0, i - reach), hi = juce::jmin (numBins - 1, i + reach);

        if (hi <= lo)
            continue;

        window.assign (source.begin() + lo, source.begin() + hi + 1);
        std::sort (window.begin(), window.end(), [] (Complex a, Complex b) { return std::abs (a) < std::abs (b); });

        const size_t count = window.size();
        // Near the ends the window is cut short and can hold an even count: with two bins on each
        // side, bin 1 sees four values and takes the complex mean of the middle two.
        spectrum[(size_t) i] = count % 2 == 1 ? window[count / 2] : (window[count / 2 - 1] + window[count / 2]) * 0.5f;
    }
}

void FFT_Frame::calculateCrossCorrelation (const FFT_Frame& other)
{
    // The smallest size bounds the loop, so frames of different resolutions can be combined;
    // values of product beyond it stay as they were.
    const size_t n = juce::jmin (product.size(), grainSpectrum.size(), other.grainSpectrum.size());

    for (size_t i = 0; i < n; ++i)
        product[i] = grainSpectrum[i] * other.grainSpectrum[i];
}

// Needs buildGrain to have run on both frames; the arrays of a newly sized frame hold zeros, and
// so would the product.
void FFT_Frame::calculateConvolution (const FFT_Frame& other)
{
    const size_t n = juce::jmin (product.size(), grainConjugate.size(), other.grainSpectrum.size());

    for (size_t i = 0; i < n; ++i)
        product[i] = grainConjugate[i] * other.grainSpectrum[i];
}

//==============================================================================
void FFT_Frame::calculateMelSpectrum (int numBands, float sampleRate)
{
    if (numBands < 1)
        return;

    melSpectrum.assign ((size_t) numBands, 0.0f);
    melPhases.resize ((size_t) numBands);

    // A change curve of the right length is left in place until calculateMelChange replaces it.
    if (melChange.size() != (size_t) numBands)
        melChange.assign ((size_t) numBands, 0.0f);

    FFTProcessor::buildMelSpec (spectrum.data(), (int) spectrum.size(), melSpectrum.data(), numBands, sampleRate,
                                0.0f, 0.0f, melPhases.data(), true);
    refreshStats (melSpectrum.data(), numBands, melStats);
}

// Both spectra are log10 magnitudes, so a difference is a ratio: from -3 to -2 gives 1, a tenfold
// rise. With unequal band counts nothing is updated.
void FFT_Frame::calculateMelChange (const FFT_Frame& previous, float)
{
    if (melSpectrum.size() != previous.melSpectrum.size())
        return;

    melChange.resize (melSpectrum.size());

    for (size_t i = 0; i < melSpectrum.size(); ++i)
        melChange[i] = melSpectrum[i] == -1.0f ? -1.0f : melSpectrum[i] - previous.melSpectrum[i];

    refreshStats (melChange.data(), (int) melChange.size(), melChangeStats);
}

// Computes a cosine transform of the series through the analyser's FFT. workSamples must have room
// for the whole analysis length; a series shorter than half of it is padded with zeros, a longer
// one is cut, and a null one counts as silence.
void FFT_Frame::calculateMFCC (FFTProcessor& analyser, const float* series, int seriesLength, int set,
                               float* workSamples, std::vector<Complex>& workSpectrum)
{
    if (! juce::isPositiveAndBelow (set, (int) cepstra.size()) || workSamples == nullptr)
        return;

    const int L = analyser.getFFTSize();
    const int H = L / 2;

    // The series and its mirror image: the even extension whose transform is a cosine transform.
    for (int i = 0; i < H; ++i)
    {
        const float x = series != nullptr && i < seriesLength ? series[i] : 0.0f;
        workSamples[i] = x;
        // With a length of 8 the series a, b, c, d becomes a, b, c, d, d, c, b, a.
        workSamples[L - 1 - i] = x;
    }

    analyser.calculateFFT (workSamples, workSpectrum, false);

    auto& coefficients = cepstra[(size_t) set];
    auto& flags = outliers[(size_t) set];
    auto& stats = cepstraStats[(size_t) set];
    const int size = (int) coefficients.size();

    if (L >= 8)
    {
        const int last = juce::jmax (L / 4, 2) - 1;

        for (int k = 1; k <= last && k < size && k < (int) workSpectrum.size(); ++k)
        {
            // The mirror axis lies half a sample before index 0, which turns coefficient k by pi *
            // k / L. Rotating it back leaves a real value, twice the cosine sum of the series.
            const double angle = pi * k / (2.0 * H);
            const auto X = workSpectrum[(size_t) k];
            coefficients[(size_t) k] = (float) (X.real() * std::cos (angle) + X.imag() * std::sin (angle));
        }
    }

    // Coefficient 0 would carry the overall level of the series; it is cleared before the
    // statistics so that it does not dominate them.
    if (size > 0)
        coefficients[0] = 0.0f;

    refreshStats (coefficients.data(), size, stats);

    flags.assign ((size_t) size, false);

    // Flags coefficients that lie at least one standard deviation out. A zero deviation would
    // divide by zero, so then no flag is set, and neither are those from L / 4 on.
    if (L >= 4 && stats.deviation > 0.0f)
        for (int k = 0; k < juce::jmin (L / 4, size); ++k)
            flags[(size_t) k] = std::abs ((coefficients[(size_t) k] - stats.sum / (float) H) / stats.deviation) >= 1.0f;
}

// Multiplies the two mel change curves band by band into the real parts. The output shrinks or
// grows to the shorter curve, so both frames should have been through calculateMelChange with the
// same band count.
void FFT_Frame::calculateMelXCorrelation (const FFT_Frame& other, std::vector<Complex>& output) const
{
    const size_t n = juce::jmin (melChange.size(), other.melChange.size());
    output.resize (n);

    for (size_t i = 0; i < n; ++i)
        output[i] = { melChange[i] * other.melChange[i], 0.0f };
}
