#pragma once

#include "engine/FIRImpulseFilter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace hollowtap::test
{
/** Writes channels as a 32-bit float WAV file at rate. */
inline bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& channels, double rate)
{
    file.deleteFile();
    file.getParentDirectory().createDirectory();
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());

    if (stream == nullptr)
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) channels.getNumChannels(), 32, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release(); // the writer owns the stream now
    return writer->writeFromAudioSampleBuffer (channels, 0, channels.getNumSamples());
}

/** One channel of samples as a buffer. */
inline juce::AudioBuffer<float> monoBuffer (const std::vector<float>& samples)
{
    juce::AudioBuffer<float> buffer (1, (int) samples.size());
    for (size_t i = 0; i < samples.size(); ++i)
        buffer.setSample (0, (int) i, samples[i]);
    return buffer;
}

/** What the engine makes of a response: samples below -80 dB trimmed from both ends, then scaled to
    an L2 norm of 0.125. */
inline std::vector<double> trimmedAndNormalised (const std::vector<float>& response)
{
    const auto loud = [] (float x) { return std::abs (x) >= 1.0e-4f; };
    size_t first = 0, end = response.size();

    while (first < end && ! loud (response[first]))
        ++first;
    while (end > first && ! loud (response[end - 1]))
        --end;

    std::vector<double> h (response.begin() + (std::ptrdiff_t) first, response.begin() + (std::ptrdiff_t) end);
    double energy = 0.0;
    for (auto x : h)
        energy += x * x;

    for (auto& x : h)
        x *= 0.125 / std::sqrt (energy);

    return h;
}

/** y = x * h, direct form, as long as x. */
// The reference is plain arithmetic over two vectors it sizes itself: the sanitizer builds leave it
// unchecked, as checking each of its hundreds of millions of reads would cost minutes per run.
#if defined(__clang__)
__attribute__ ((no_sanitize ("address", "undefined")))
#endif
inline std::vector<double> directConvolution (const std::vector<float>& x, const std::vector<double>& h)
{
    std::vector<double> y (x.size(), 0.0);

    for (size_t n = 0; n < x.size(); ++n)
        for (size_t k = 0; k < h.size() && k <= n; ++k)
            y[n] += h[k] * (double) x[n - k];

    return y;
}

inline std::vector<float> noise (size_t length, float amplitude, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    std::vector<float> samples (length);
    for (auto& s : samples)
        s = uniform (generator);
    return samples;
}

/** Runs a processor over x (both channels) in blocks whose sizes nextBlock gives; returns
    channel 0 and, when wanted, channel 1. */
inline std::vector<float> runThrough (juce::AudioProcessor& processor, const std::vector<float>& x,
                                      const std::function<int()>& nextBlock, std::vector<float>* right = nullptr)
{
    std::vector<float> left;
    juce::AudioBuffer<float> buffer (2, 1);
    juce::MidiBuffer midi;

    for (size_t done = 0; done < x.size();)
    {
        const int n = (int) std::min<size_t> ((size_t) juce::jmax (1, nextBlock()), x.size() - done);
        buffer.setSize (2, n, false, false, true);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                buffer.setSample (ch, i, x[done + (size_t) i]);

        midi.clear();
        processor.processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + n);

        if (right != nullptr)
            right->insert (right->end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + n);

        done += (size_t) n;
    }

    return left;
}

/** Runs silent blocks, giving the engine's loader thread time, until the stage plays a response of
    the expected length and at least minimumMs have passed since the stage handed it over; then
    100 ms more, for the engine's 50 ms crossfade and the stages' ramps. */
inline bool settleResponse (ConvolutionProcessor& stage, juce::AudioProcessor& processor, int expectedLength,
                            double rate, int blockSize, int minimumMs = 150)
{
    const std::vector<float> silentBlock ((size_t) blockSize, 0.0f);
    const auto each = [blockSize] { return blockSize; };
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (;;)
    {
        runThrough (processor, silentBlock, each);

        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

        if (! stage.hasWaitingResponse() && stage.getCurrentResponseLength() == expectedLength && elapsed >= minimumMs)
            break;

        if (elapsed > 10000.0)
            return false;

        juce::Thread::sleep (1);
    }

    runThrough (processor, std::vector<float> ((size_t) (0.1 * rate), 0.0f), each);
    return true;
}
/** A fresh engine already plays a one-sample response, so a one-sample response of a test's own
    cannot be told from it by its length: this first installs a two-sample one, after which the
    length shows when the test's response is in. */
inline bool primeForOneSampleResponse (ConvolutionProcessor& stage, juce::AudioProcessor& processor, double rate,
                                       int blockSize)
{
    stage.loadImpulseResponse (monoBuffer ({ 1.0f, 1.0f }), rate);
    return settleResponse (stage, processor, 2, rate, blockSize, 0);
}
} // namespace hollowtap::test
