/*
 * Turns the audio passing through into spectra for displays. processBlock_internal feeds a mono
 * mix into a queue, or process_difference feeds two signals into two queues; the mel readers drain
 * them into a frame, transform it with calculateFFT and gather the bins into bands with
 * buildMelSpec. A second path records stereo audio in a ring one measure long, from which
 * read_STFT cuts frames. Readers share the transform, window and scratch buffers under readerLock,
 * while the feed only tries dataLock. Where locks nest, the order is resolutionLock, readerLock,
 * dataLock.
 */
#include "engine/FFT.h"

#include "engine/FFTFrame.h"

#include "core/globals.h"
#include "panels/FFTUI.h"

#include <cmath>

namespace
{
// Keeps an absurd request (or an int overflow in the rounding up) from asking for gigabytes.
constexpr int minimumLength = 2;
constexpr int maximumLength = 1 << 20;

// Rounds up by copying the highest set bit into every lower one and adding 1. Taking 1 off first
// keeps exact powers as they are: 2048 becomes 2047 and returns to 2048, while 4410 becomes 4409,
// fills up to 8191 and gives 8192.
int nextPowerOfTwo (int size) noexcept
{
    int n = juce::jlimit (minimumLength, maximumLength, size) - 1;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

// The order juce::dsp::FFT is built with, so that 1 << order is the length: 8192 gives 13.
int highestBitIndex (int powerOfTwo) noexcept
{
    int order = 0;

    while ((1 << (order + 1)) <= powerOfTwo)
        ++order;

    return order;
}
} // namespace

const juce::String FFTProcessor::noteNames[13] { "C ", "C#", "D ", "D#", "E ", "F ", "F#",
                                                 "G ", "G#", "A ", "A#", "B ", "C " };

//==============================================================================
FFTProcessor::FFT_DataPipe::FFT_DataPipe() : queue (new LockFreeQueue()) {}

void FFTProcessor::FFT_DataPipe::write (const float* samples, int numSamples) noexcept
{
    queue->writeTo (samples, numSamples);
}

// Moves what waits in the queue into the ring and copies out the newest length samples. The ring
// keeps earlier audio, so successive frames overlap when fewer than length new samples have
// arrived.
void FFTProcessor::FFT_DataPipe::drain (float* destination, int length)
{
    if (destination == nullptr || length <= 0)
        return;

    if (ring.size() < length)
    {
        // Growing restarts the history: the ring is all zeros, so the first longer frames begin
        // with silence until enough audio has come in.
        ring.clearQuick();
        ring.insertMultiple (0, 0.0f, length);
        writeIndex = 0;
    }

    const int ringLength = ring.size();
    const int read = queue->readToArray (&ring, writeIndex);
    writeIndex = (writeIndex + read) % ringLength;

    // The ring may be longer than asked for (it kept the size of a longer analysis): hand out its
    // newest length samples, not its oldest, so a shorter analysis never looks at stale audio.
    int index = (writeIndex - length + ringLength) % ringLength;
    const float* source = ring.getRawDataPointer();

    for (int i = 0; i < length; ++i)
    {
        destination[i] = source[index];
        index = index + 1 == ringLength ? 0 : index + 1;
    }
}

//==============================================================================
FFTProcessor::FFTProcessor()
    : InternalPlugin (juce::AudioProcessor::BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
{
    typeCode = 12;
    defaultPresetCheck = false;

    auto& enabled = getEnabledParam();
    // Starts switched on; processBlock_internal treats a value of exactly 0 as off.
    enabled.setMaxRange (0.0f, 1.0f);
    enabled.setRange (0.0f, 1.0f);
    enabled.setParamValue (1.0f);

    // Room for a host block before the first preparation, so an early feed is not lost.
    blockBuffer.setSize (2, 1024);

    setResolution (2048, true);
    initParams();
}

FFTProcessor::~FFTProcessor()
{
    // Called here because this class's members still exist; by the time the base destructor runs
    // they are gone.
    stopWorkerThreads();
}

juce::Component* FFTProcessor::createNativeUI() { return new FFTGraphView (this); }
juce::Component* FFTProcessor::createFFTGraph() { return new FFTGraphView (this); }

//==============================================================================
void FFTProcessor::prepareToPlay_internal (double sampleRate, int blockSize)
{
    setPlayConfigDetails (2, 2, sampleRate, blockSize);

    const int measureLength = (int) (2.0 * sampleRate);

    if (measureBuffer.getNumChannels() != 2 || measureBuffer.getNumSamples() != measureLength)
        measureBuffer.setSize (2, measureLength);

    {
        // writeMono uses blockBuffer under this lock, so resizing it here cannot overlap a feed.
        // The scope ends before setResolution, which takes readerLock before dataLock; entering it
        // with dataLock held would reverse that order and could deadlock against getCurrentFFT.
        const juce::ScopedLock feed (dataLock);
        // At least 2 samples even for a block size of 0, since writeMono drops everything when the
        // buffer is empty.
        const int blockLength = 2 * juce::jmax (1, blockSize);

        if (blockBuffer.getNumChannels() != 2 || blockBuffer.getNumSamples() != blockLength)
            blockBuffer.setSize (2, blockLength);
    }

    // A tenth of a second, rounded up to a power of two: at 48000 Hz 4800 samples become 8192.
    setResolution ((int) (0.1 * currentSampleRate), true);
}

// Only listens: the buffer is left unchanged. While disabled it returns before the time stamp, so
// lastBlockTime stops advancing.
void FFTProcessor::processBlock_internal (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    if (getEnabledParam().getParamValue() == 0.0f)
        return;

    // Stamped before the lock is tried, so a block dropped below still counts as arrived.
    lastBlockTime.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    // The audio thread must not wait for a resize; if the lock is taken, this block is missing
    // from the analysis.
    const juce::ScopedTryLock feed (dataLock);

    if (! feed.isLocked())
        return;

    const int n = buffer.getNumSamples();
    const int size = fftSize.load (std::memory_order_relaxed);
    // A block as long as the transform or longer gives only its last size - 1 samples, as older
    // ones would fall outside the next frame. With size 8192, a block of 10000 starts at 1809 and
    // feeds 8191.
    const int start = n < size ? 0 : n - size + 1;

    writeMono (buffer, start, n - start);
}

// The caller must hold dataLock, because preparation resizes blockBuffer under it. Two or more
// channels give the mean of the first two, so equal channels keep their level; a single channel is
// copied as it is.
void FFTProcessor::writeMono (const juce::AudioBuffer<float>& buffer, int start, int count) noexcept
{
    const int channels = buffer.getNumChannels();
    const int chunk = blockBuffer.getNumSamples();

    if (count < 1 || channels < 1 || chunk < 1)
        return;

    auto* mono = blockBuffer.getWritePointer (0);

    // A block longer than prepared goes through the mono buffer piece by piece.
    for (int offset = 0; offset < count; offset += chunk)
    {
        const int length = juce::jmin (chunk, count - offset);
        juce::FloatVectorOperations::copy (mono, buffer.getReadPointer (0, start + offset), length);

        if (channels >= 2)
        {
            juce::FloatVectorOperations::add (mono, buffer.getReadPointer (1, start + offset), length);
            juce::FloatVectorOperations::multiply (mono, 0.5f, length);
        }

        pipe.write (mono, length);
    }
}

// Feeds the first channel of each buffer, cut to the shorter length, so both queues receive equal
// counts and stay in step. getMelDiffSpec relies on this: it checks only the first queue before
// draining both.
void FFTProcessor::process_difference (const juce::AudioBuffer<float>& first, const juce::AudioBuffer<float>& second)
{
    const juce::ScopedTryLock feed (dataLock);

    if (! feed.isLocked())
        return;

    if (first.getNumChannels() > 0 && second.getNumChannels() > 0)
    {
        const int n = juce::jmin (first.getNumSamples(), second.getNumSamples());
        pipe.write (first.getReadPointer (0), n);
        diffPipe.write (second.getReadPointer (0), n);
    }

    lastBlockTime.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
}

//==============================================================================
void FFTProcessor::setResolution (int size, bool)
{
    // Sizes that round to the same power end at the comparison below: asking for 4800 and then
    // 8000 stays at 8192 and announces nothing.
    const int n = nextPowerOfTwo (size);

    // Two changes from different threads (the message thread and a host's preparation) follow each
    // other; the audio thread never takes this lock.
    const juce::ScopedLock change (resolutionLock);

    if (n == fftSize.load (std::memory_order_relaxed))
        return;

    // Everything the new length needs is made before any lock a reader or the feed takes, so a
    // long transform's set-up never holds them up; under the locks the new parts are only swapped
    // in, and the old ones are freed here after the locks are let go.
    auto newFft = std::make_unique<juce::dsp::FFT> (highestBitIndex (n));
    // Twice the length, because JUCE's real-only transform works in place and returns interleaved
    // real and imaginary parts.
    std::vector<float> newData ((size_t) (2 * n), 0.0f);
    std::vector<std::complex<float>> newSpectrum ((size_t) n);
    juce::Array<float> newMel;
    newMel.insertMultiple (0, 0.0f, n);
    auto newWindow = makeWindow (n, windowType);

    {
        const juce::ScopedLock readers (readerLock);
        std::swap (fft, newFft);
        fftData.swap (newData);
        spectrum.swap (newSpectrum);
        melSpectrum.swapWith (newMel);
        window.swapWith (newWindow);

        // Filled in only while still 0, so later changes of resolution keep the spacing already
        // set.
        if (spacing == 0.0f)
            spacing = (float) n * 0.5f;

        // The feed only tries this lock: while the pipes change size it drops its block.
        const juce::ScopedLock feed (dataLock);
        // One more than twice the length: the newest-samples read grows a queue of 2n or fewer
        // samples, which would empty it and throw away what waits.
        pipe.queue->setTotalSize (2 * n + 1);
        diffPipe.queue->setTotalSize (2 * n + 1);
        // Stored while both locks are held, so a reader under readerLock finds a length that
        // matches the transform, the window and the scratch buffers.
        fftSize.store (n, std::memory_order_release);
    }

    // readerLock and dataLock are free again by now; resolutionLock is still held.
    announceResolutionChange();
}

void FFTProcessor::setResMs (float milliseconds, bool flag)
{
    // 100 ms at 48000 Hz makes 4800 samples, which setResolution rounds to 8192.
    const double samples = (double) milliseconds / 1000.0 * (double) currentSampleRate;
    // Clamped while still a double, since converting an out-of-range double to int is undefined. A
    // result that is not finite falls back to the smallest length.
    setResolution (std::isfinite (samples) ? (int) juce::jlimit (0.0, (double) maximumLength, samples) : minimumLength,
                   flag);
}

void FFTProcessor::announceResolutionChange()
{
    // prepareToPlay may run off the message thread, where a change message would lock and allocate.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread())
        sendChangeMessage();
    else
        requestChangeMessage();
}

void FFTProcessor::rebuildWindow()
{
    // The transforms read the window under this lock, and the length changes only under it, so the
    // new window fits the current transform.
    const juce::ScopedLock readers (readerLock);
    setWindowValues (getFFTSize());
}

// Type 1 is a Hann window; other types give all ones. It divides by size rather than size - 1,
// which makes the window periodic, as suits a transform: size 4 gives 0, 0.5, 1, 0.5.
juce::Array<float> FFTProcessor::makeWindow (int size, int type)
{
    juce::Array<float> values;
    values.ensureStorageAllocated (size);

    for (int i = 0; i < size; ++i)
        values.add (type == 1 ? (float) ((1.0 - std::cos (juce::MathConstants<double>::twoPi * i / size)) * 0.5)
                              : 1.0f);

    return values;
}

void FFTProcessor::setWindowValues (int size)
{
    auto values = makeWindow (size, windowType);
    window.swapWith (values);
}

//==============================================================================
int FFTProcessor::getNumReadyInQueue() const
{
    // Keeps setResolution from resizing the queue during the count.
    const juce::ScopedLock readers (readerLock);
    return pipe.getNumReady();
}

// Call with readerLock held. Both buffers only grow here, and old content stays, because a read
// that finds too little new audio uses the previous frame or bands again. frameBuffer's channel 0
// belongs to the first signal and channel 1 to the second.
int FFTProcessor::prepareMelRead (int numBands)
{
    const int size = getFFTSize();

    if (frameBuffer.getNumSamples() < size)
        frameBuffer.setSize (2, size, true, true);

    if (melSpectrum.size() < numBands)
        melSpectrum.insertMultiple (-1, 0.0f, numBands - melSpectrum.size());

    return size;
}

// Returns a reference to melSpectrum, which getMelDiffSpec and getCurrentFFT also fill, so the
// next call to one of them replaces the result. The array may be longer than numBands; entries
// past that are not this call's.
const juce::Array<float>& FFTProcessor::getMelSpectrum (int numBands, bool inLogScale)
{
    const juce::ScopedLock readers (readerLock);
    const int size = prepareMelRead (numBands);

    // Recomputes only when more than an eighth of a frame is new; otherwise the previous bands are
    // returned. At 8192 the limit is 1024, so with blocks of 512 the third one triggers it.
    if (pipe.getNumReady() > size / 8)
    {
        pipe.drain (frameBuffer.getWritePointer (0), size);
        calculateFFT (frameBuffer.getReadPointer (0), spectrum, true);
        buildMelSpec (spectrum.data(), (int) spectrum.size(), melSpectrum.getRawDataPointer(), numBands,
                      melRate(), 0.0f, 0.0f, nullptr, inLogScale);
    }

    return melSpectrum;
}

// Second signal minus first, per band, in log10 units: 0.001 against 0.01 gives -2 - (-3) = 1, a
// factor of ten. Unlike getMelSpectrum, it transforms on every call, using the kept frames when
// little is new.
const juce::Array<float>& FFTProcessor::getMelDiffSpec (int numBands)
{
    const juce::ScopedLock readers (readerLock);
    const int size = prepareMelRead (numBands);

    if (pipe.getNumReady() > size / 8)
    {
        pipe.drain (frameBuffer.getWritePointer (0), size);
        diffPipe.drain (frameBuffer.getWritePointer (1), size);
    }

    if (numBands < 1)
        return melSpectrum;

    if ((int) diffScratch.size() < numBands)
        diffScratch.resize ((size_t) numBands);

    const float rate = melRate();

    calculateFFT (frameBuffer.getReadPointer (0), spectrum, true);
    // The first signal's bands go to their own scratch array before the next transform overwrites
    // spectrum.
    buildMelSpec (spectrum.data(), (int) spectrum.size(), diffScratch.data(), numBands, rate, 0.0f, 0.0f, nullptr, true);

    calculateFFT (frameBuffer.getReadPointer (1), spectrum, true);
    buildMelSpec (spectrum.data(), (int) spectrum.size(), melSpectrum.getRawDataPointer(), numBands, rate,
                  0.0f, 0.0f, nullptr, true);

    for (int i = 0; i < numBands; ++i)
    {
        const float firstBand = diffScratch[(size_t) i];
        const float secondBand = melSpectrum.getReference (i);
        // -1 is buildMelSpec's mark for a band that no bin falls into; such a band shows no
        // difference.
        melSpectrum.set (i, firstBand == -1.0f || secondBand == -1.0f ? 0.0f : secondBand - firstBand);
    }

    return melSpectrum;
}

// Fills melSpectrum with plain magnitudes by bin index, not by mel band, and zeros any entries
// beyond the spectrum.
const juce::Array<float>& FFTProcessor::getCurrentFFT()
{
    const juce::ScopedLock readers (readerLock);
    const int size = getFFTSize();

    if (frameBuffer.getNumSamples() < size)
        frameBuffer.setSize (2, size, true, true);

    {
        // The first read grows the queue, which must not overlap a feed: hold the feed off meanwhile.
        const juce::ScopedLock feed (dataLock);
        pipe.queue->readMostRecent (frameBuffer.getWritePointer (0), size);
    }

    calculateFFT (frameBuffer.getReadPointer (0), spectrum, true);

    for (int i = 0; i < melSpectrum.size(); ++i)
        melSpectrum.set (i, i < (int) spectrum.size() ? std::abs (spectrum[(size_t) i]) : 0.0f);

    return melSpectrum;
}

float FFTProcessor::melRate() const
{
    // The shared rate is the master's; an analyser outside any master falls back to its own.
    const double shared = sharedData->getSampleRate();
    return (float) (shared > 0.0 && std::isfinite (shared) ? shared : (double) currentSampleRate);
}

//==============================================================================
void FFTProcessor::calculateFFT (const float* source, std::vector<std::complex<float>>& destination, bool applyWindow)
{
    if (fft == nullptr || source == nullptr)
        return;

    const int size = fft->getSize();

    if ((int) fftData.size() != 2 * size)
        fftData.assign ((size_t) (2 * size), 0.0f);

    std::copy (source, source + size, fftData.begin());

    if (applyWindow && window.size() >= size)
        juce::FloatVectorOperations::multiply (fftData.data(), window.getRawDataPointer(), size);

    // With true, JUCE may skip the negative frequencies, so only the bins up to half the size are
    // dependable; buildMelSpec reads none above them.
    fft->performRealOnlyForwardTransform (fftData.data(), true);

    destination.resize ((size_t) size);

    for (int i = 0; i < size; ++i)
        destination[(size_t) i] = { fftData[(size_t) (2 * i)], fftData[(size_t) (2 * i + 1)] };
}

// Each band is a triangle that peaks at its centre and falls to zero at its neighbours' centres.
// The output is the weighted mean of the bin magnitudes, so wide high bands do not read louder
// merely for holding more bins. The two unnamed floats are ignored, and phases may be null.
void FFTProcessor::buildMelSpec (const std::complex<float>* spectrum, int spectrumSize, float* output, int numBands,
                                 float sampleRate, float, float, float* phases, bool inLogScale)
{
    if (numBands < 1 || output == nullptr || spectrum == nullptr || spectrumSize < 2 || ! (sampleRate > 0.0f))
        return;

    juce::ScopedNoDenormals noDenormals;

    const double nyquist = 0.5 * sampleRate;
    const int halfSize = spectrumSize / 2;
    // The neighbours of the outer bands lie outside the range: they take its ends.
    const auto frequencyAt = [numBands] (int band)
    {
        return (double) AudioSpectrumMel.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, (float) band / (float) numBands));
    };

    for (int i = 0; i < numBands; ++i)
    {
        const double c = frequencyAt (i);
        double l = frequencyAt (i - 1);
        double u = frequencyAt (i + 1);

        // The outer bands mirror their inner half. The last band's rule goes first, so a single band
        // (centre 20 Hz, both edges collapsing onto it) reaches no bin.
        if (i == numBands - 1)
            u = c + (c - l);

        if (i == 0)
            l = c - (u - c);

        // Only bins lying within the edges count. For edges of 100 and 112 Hz at 48000 Hz, 8192
        // points (5.86 Hz apart) give bins 18 to 19, while 1024 points (46.9 Hz apart) give 3 to
        // 2, an empty band.
        const int firstBin = (int) std::ceil (l / nyquist * halfSize);
        const int lastBin = (int) std::floor (u / nyquist * halfSize);

        if (lastBin < firstBin)
        {
            output[i] = -1.0f;

            if (phases != nullptr)
                phases[i] = 0.0f;

            continue;
        }

        double sum = 0.0, weights = 0.0;
        std::complex<double> complexSum;

        // The mirrored first band may reach below 0 Hz and the last beyond Nyquist, so the loop is
        // held to bins 0 to halfSize - 1.
        for (int j = juce::jmax (0, firstBin); j <= juce::jmin (lastBin, halfSize - 1); ++j)
        {
            const double f = (double) j / halfSize * nyquist;
            double w = 1.0;

            if (f <= c)
            {
                if (c - l > 0.0)
                    w = 1.0 - (c - f) / (c - l);
            }
            else if (u - c > 0.0)
            {
                w = 1.0 - (f - c) / (u - c);
            }

            // A bin exactly on an edge has no weight.
            if (w <= 0.0)
                continue;

            const std::complex<double> bin = j < spectrumSize ? std::complex<double> (spectrum[j]) : std::complex<double>();
            sum += w * std::abs (bin);
            weights += w;

            // Adding complex values lets louder bins dominate the band's phase and avoids
            // averaging angles across the wrap at pi.
            if (phases != nullptr)
                complexSum += w * bin;
        }

        // Avoids dividing by a vanishing weight. If every bin lay on an edge, the sum is 0.
        double value = weights > 0.0001 ? sum / weights : sum;

        if (inLogScale)
            value = std::log10 (juce::jmax (value, 1.0e-10));

        output[i] = (float) value;

        if (phases != nullptr)
            phases[i] = (float) std::atan2 (complexSum.imag(), complexSum.real());
    }
}

// The source must have exactly the transform's length and destination room for as many samples. On
// false, the destination is untouched. The window applied by a forward transform is not undone.
bool FFTProcessor::inverseFFT (float* destination, const std::vector<std::complex<float>>& source)
{
    const juce::ScopedLock readers (readerLock);

    if (fft == nullptr || destination == nullptr || (int) source.size() != fft->getSize())
        return false;

    const int size = (int) source.size();

    if ((int) fftData.size() != 2 * size)
        fftData.assign ((size_t) (2 * size), 0.0f);

    for (int i = 0; i < size; ++i)
    {
        fftData[(size_t) (2 * i)] = source[(size_t) i].real();
        fftData[(size_t) (2 * i + 1)] = source[(size_t) i].imag();
    }

    fft->performRealOnlyInverseTransform (fftData.data());
    std::copy (fftData.begin(), fftData.begin() + size, destination);
    return true;
}

//==============================================================================
void FFTProcessor::writeToSTFTBuffer (const juce::AudioBuffer<float>& buffer)
{
    const int measure = sharedData->getMeasureLengthSamples();

    if (measure <= 0)
        return;

    int position = stftWritePos.load (std::memory_order_relaxed);

    // A changed measure length makes the old positions meaningless, so the recording starts again
    // from silence at 0.
    if (measureBuffer.getNumChannels() != 2 || measureBuffer.getNumSamples() != measure)
    {
        measureBuffer.setSize (2, measure);
        measureBuffer.clear();
        position = 0;
    }

    const int n = buffer.getNumSamples();
    const int channels = juce::jmin (2, buffer.getNumChannels());

    for (int ch = 0; ch < channels; ++ch)
    {
        int at = position;
        int done = 0;

        while (done < n)
        {
            // Splits the copy at the end of the ring. With a measure of 1000, position 900 and 300
            // samples, 100 go to 900 and 200 to 0, and the new position is 200.
            const int length = juce::jmin (n - done, measure - at);
            measureBuffer.copyFrom (ch, at, buffer, ch, done, length);
            done += length;
            at = (at + length) % measure;
        }
    }

    // Published after the samples, so a reader that sees the new position sees what lies behind it.
    stftWritePos.store ((int) (((juce::int64) position + n) % measure), std::memory_order_release);
}

// True when the writer is not inside the range. It looks at the write position alone, so after
// resetSTFT a range ahead of the writer counts as available and reads as silence.
bool FFTProcessor::is_STFT_available (int start, int count) const
{
    const int measure = sharedData->getMeasureLengthSamples();
    const int end = start + count;
    const int written = getSTFTWritePosition();

    // The range wraps, so the writer must be between its two parts: with a measure of 1000, start
    // 900 and count 200, positions 100 to 899 pass.
    if (measure > 0 && end > measure)
        return written < start && end % measure <= written;

    return written < start || written >= end;
}

// Cuts count samples from the ring, mixes them to mono and has calculateFrameSpectrum transform
// them. The frame's position and length are fractions of a measure, or 0 while the measure length
// is unknown.
void FFTProcessor::read_STFT (int start, int count, FFT_Frame& frame)
{
    const juce::ScopedLock readers (readerLock);

    if (count < 1)
        return;

    const int measure = sharedData->getMeasureLengthSamples();
    frame.position = measure > 0 ? (float) start / (float) measure : 0.0f;
    frame.length = measure > 0 ? (float) count / (float) measure : 0.0f;

    fftData.assign ((size_t) (2 * count), 0.0f);

    // The buffer's own length bounds every read: it is one measure long once fed, and may still be
    // another length (or empty) before that.
    const int stored = measureBuffer.getNumChannels() >= 2 ? measureBuffer.getNumSamples() : 0;

    if (stored > 0)
    {
        const float* left = measureBuffer.getReadPointer (0);
        const float* right = measureBuffer.getReadPointer (1);
        // Adding stored before the second remainder brings a negative start into the ring: -100 in
        // a ring of 1000 begins at 900.
        int index = (int) (((juce::int64) start % stored + stored) % stored);

        for (int i = 0; i < count; ++i)
        {
            fftData[(size_t) i] = 0.5f * left[index] + 0.5f * right[index];
            index = index + 1 == stored ? 0 : index + 1;
        }
    }

    spectrum.resize ((size_t) count);
    frame.setTimeData (fftData.data(), 2 * count);
    calculateFrameSpectrum (frame);
}

void FFTProcessor::calculateFrameSpectrum (FFT_Frame& frame)
{
    // read_STFT already holds this lock when it calls; JUCE's CriticalSection lets the same thread
    // enter again.
    const juce::ScopedLock readers (readerLock);
    const int n = frame.getNumBins();

    // The transform fits one length only, so a frame of another size gets an all-zero spectrum of
    // its own size.
    if (fft == nullptr || fft->getSize() != n)
    {
        std::vector<std::complex<float>> silence ((size_t) n);
        frame.setSpectrum (silence.data(), n);
        return;
    }

    fftData.assign ((size_t) (2 * n), 0.0f);
    std::copy (frame.timeData.begin(), frame.timeData.begin() + n, fftData.begin());

    if (windowType != 0 && window.size() >= n)
        juce::FloatVectorOperations::multiply (fftData.data(), window.getRawDataPointer(), n);

    // False asks for the negative frequencies as well, so the frame receives all n bins.
    fft->performRealOnlyForwardTransform (fftData.data(), false);

    spectrum.resize ((size_t) n);

    for (int i = 0; i < n; ++i)
        spectrum[(size_t) i] = { fftData[(size_t) (2 * i)], fftData[(size_t) (2 * i + 1)] };

    frame.setSpectrum (spectrum.data(), n);
}

void FFTProcessor::resetSTFT()
{
    stftWritePos.store (0, std::memory_order_release);

    // JUCE drops this flag when samples are written, so a buffer untouched since its last clear is
    // not zeroed again.
    if (! measureBuffer.hasBeenCleared())
        measureBuffer.clear();
}

// Notes 1 to 119 have a name; others give an empty string. Note 61 leaves remainder 1 and quotient
// 5, so it reads "C# 5"; natural notes carry an extra space from the padded table.
juce::String FFTProcessor::getNoteName() const
{
    if (noteNumber < 1 || noteNumber > 119)
        return {};

    return noteNames[noteNumber % 12] + " " + juce::String (noteNumber / 12);
}
