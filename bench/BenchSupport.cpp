/*
 * Supplies the benchmarks with clocks, repeatable test signals, audio file access, a scratch
 * environment and Markdown output. Worker CPU time takes two steps: findWorkers records the
 * matching threads in a static list, and workerCpuSeconds sums their clocks, so a caller subtracts
 * two readings taken around the work. The scratch folder is shared state too:
 * redirectFoldersToScratch sets it along with the environment, measureTransformPlans relies on
 * that redirection, and removeScratch deletes it at the end. None of this state is locked.
 */
#include "BenchSupport.h"

#include "core/FolderLayout.h"
#include "engine/PartitionedConvolver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <numeric>
#include <dirent.h>
#include <string>
#include <unistd.h>

namespace juce
{
// Defined in juce_events/native/juce_linux_Messaging.cpp (JUCE 7.0.5): dispatches the next pending
// message, timer or file-descriptor callback; with true it returns false at once when none is pending.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace bench
{
double threadCpuSeconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

double wallSeconds() noexcept
{
    timespec t {};
    clock_gettime (CLOCK_MONOTONIC, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

//==============================================================================
namespace
{
struct Worker
{
    std::string task;             // /proc/self/task/<tid>
    double lastCpuSeconds = 0.0;  // kept for a thread that has ended since
};

std::vector<Worker>& workers()
{
    static std::vector<Worker> list;
    return list;
}

// Reads at most 512 bytes, enough for the one-line /proc entries used here. A file that cannot be
// opened gives an empty string, which is how workerCpuSeconds notices that a thread has ended.
std::string readSmallFile (const std::string& path)
{
    std::string text;

    if (auto* f = std::fopen (path.c_str(), "r"))
    {
        char chunk[512];
        const auto n = std::fread (chunk, 1, sizeof (chunk), f);
        text.assign (chunk, n);
        std::fclose (f);
    }

    return text;
}
} // namespace

// The list is rebuilt from nothing, so readings from before and after this call must not be
// subtracted from each other. A worker started later is not counted until the next call.
void findWorkers()
{
    auto& list = workers();
    list.clear();

    if (auto* dir = opendir ("/proc/self/task"))
    {
        while (auto* entry = readdir (dir))
        {
            if (entry->d_name[0] == '.')
                continue;

            const std::string task = std::string ("/proc/self/task/") + entry->d_name;

            // The kernel ends the name with a newline, so the comparison includes it. Linux keeps
            // at most 15 characters of a thread name; this one has 14, and a longer one would not
            // match.
            if (readSmallFile (task + "/comm") == "hollowtap-conv\n")
                list.push_back ({ task, 0.0 });
        }

        closedir (dir);
    }

    // The result is dropped; the call stores a first reading for each worker. Without it, a worker
    // that ended before the next reading would count as zero and the total could fall.
    workerCpuSeconds();
}

double workerCpuSeconds()
{
    double total = 0.0;

    for (auto& w : workers())
    {
        // The first field is the nanoseconds the thread has run (the clock of its CPU time).
        const auto text = readSmallFile (w.task + "/schedstat");

        // strtod stops at the space after the first field, so "2500000 400 12" gives 0.0025 s. An
        // ended thread keeps its last reading.
        if (! text.empty())
            w.lastCpuSeconds = 1.0e-9 * std::strtod (text.c_str(), nullptr);

        total += w.lastCpuSeconds;
    }

    return total;
}

BlockTimes summarise (std::vector<double> times)
{
    BlockTimes result;
    result.count = times.size();

    if (times.empty())
        return result;

    std::sort (times.begin(), times.end());
    const auto at = [&] (double q)
    {
        // Nearest rank, without interpolation. With 5 times the median has rank ceil (2.5) = 3,
        // index 2, and the 99th percentile has rank ceil (4.95) = 5, the maximum. Below 100 times
        // the two always coincide.
        const auto index = (std::size_t) std::ceil (q * (double) times.size());
        return times[std::min (times.size() - 1, index == 0 ? 0 : index - 1)];
    };

    result.p50 = at (0.50);
    result.p99 = at (0.99);
    result.max = times.back();
    result.mean = std::accumulate (times.begin(), times.end(), 0.0) / (double) times.size();
    return result;
}

//==============================================================================
juce::AudioBuffer<float> decayingNoiseResponse (double rate, double seconds, std::uint32_t seed)
{
    const int length = juce::jmax (1, (int) std::floor (seconds * rate));
    juce::AudioBuffer<float> response (1, length);
    juce::Random random ((juce::int64) seed);

    // 60 dB down at the last sample: the end stays above the engine's -80 dB trim.
    const double decayPerSample = std::log (1000.0) / (double) length;
    auto* x = response.getWritePointer (0);

    for (int i = 0; i < length; ++i)
        x[i] = (float) (0.5 * (2.0 * random.nextDouble() - 1.0) * std::exp (-decayPerSample * i));

    // Written after the loop, over the first noise sample. Being far above the trim threshold, it
    // also keeps engineResponse from cutting anything at the start.
    x[0] = 1.0f;
    return response;
}

juce::AudioBuffer<float> stereoNoise (int numSamples, std::uint32_t seed)
{
    juce::AudioBuffer<float> noise (2, numSamples);
    juce::Random random ((juce::int64) seed);

    // One generator fills channel 0, then channel 1. With the same seed, another numSamples
    // therefore changes the second channel from its start, while the first keeps the samples both
    // lengths share.
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* x = noise.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
            x[i] = 0.25f * (2.0f * random.nextFloat() - 1.0f);
    }

    return noise;
}

juce::AudioBuffer<float> engineResponse (const juce::AudioBuffer<float>& raw)
{
    const int n = raw.getNumSamples();
    const auto* x = raw.getReadPointer (0);
    const auto threshold = juce::Decibels::decibelsToGain (-80.0f);

    int first = 0;
    while (first < n && std::abs (x[first]) < threshold)
        ++first;

    if (first == n)
    {
        juce::AudioBuffer<float> silent (1, 1);
        silent.clear();
        return silent;
    }

    // Near the end of a decayingNoiseResponse the samples spread over about ±0.0005 against a
    // threshold of 0.0001, so some fall below it and the trimmed length can be a little shorter
    // than the raw one.
    int last = n - 1;
    while (last > first && std::abs (x[last]) < threshold)
        --last;

    juce::AudioBuffer<float> trimmed (1, last - first + 1);
    trimmed.copyFrom (0, 0, raw, 0, first, trimmed.getNumSamples());

    // The same order of float additions as the engine's normalisation.
    auto* y = trimmed.getWritePointer (0);
    const float sumOfSquares = std::accumulate (y, y + trimmed.getNumSamples(), 0.0f,
                                                [] (float sum, float sample) { return sum + sample * sample; });

    // A sum of 4 means a norm of 2, so the gain is 0.0625 and the new norm 0.125. A sum under the
    // limit is left unscaled, which avoids a huge gain.
    if (sumOfSquares >= 1.0e-8f)
        juce::FloatVectorOperations::multiply (y, 0.125f / std::sqrt (sumOfSquares), trimmed.getNumSamples());

    return trimmed;
}

//==============================================================================
bool writeFloatWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so an old one has to go first.
    file.deleteFile();

    auto stream = std::make_unique<juce::FileOutputStream> (file);
    if (! stream->openedOk())
        return false;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, (unsigned int) buffer.getNumChannels(), 32, {}, 0));

    if (writer == nullptr)
        return false;

    // The writer owns the stream once it exists, so the unique_ptr must let go or it would be
    // deleted twice. On the failed path above, the unique_ptr still frees it.
    stream.release();
    return writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
}

juce::AudioBuffer<float> readAudio (const juce::File& file, double* rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr || reader->lengthInSamples <= 0 || reader->numChannels == 0)
        return {};

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    if (! reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true))
        return {};

    // Set only on success; after a failure the caller's value is untouched.
    if (rate != nullptr)
        *rate = reader->sampleRate;

    return buffer;
}

//==============================================================================
namespace
{
juce::File& scratchFolder()
{
    static juce::File folder;
    return folder;
}

void setIfUnset (const char* name, const juce::String& value)
{
    // A variable that is set but empty counts as set and is kept.
    if (std::getenv (name) == nullptr)
        setenv (name, value.toRawUTF8(), 1);
}
} // namespace

juce::File redirectFoldersToScratch()
{
    // juce::File needs no initialised framework; this runs before anything of the product reads
    // the variables.
    char pattern[] = "/tmp/hollowtap-bench-XXXXXX";
    // mkdtemp writes the final name into pattern, which must therefore be a writable array.
    const char* made = mkdtemp (pattern);
    auto& folder = scratchFolder();
    folder = juce::File (juce::String (made != nullptr ? made : "/tmp/hollowtap-bench"));
    folder.createDirectory();

    setIfUnset ("HOLLOWTAP_USER_DATA_ROOT", folder.getChildFile ("user").getFullPathName());
    setIfUnset ("HOLLOWTAP_MACHINE_DATA_ROOT", folder.getChildFile ("machine").getFullPathName());
    setIfUnset ("HOLLOWTAP_DESKTOP_DIR", folder.getChildFile ("desktop").getFullPathName());
    // Nothing listens there: every request of the web client fails at once, on this machine.
    setIfUnset ("HOLLOWTAP_SERVICE_URL", "http://127.0.0.1:9/");
    return folder;
}

void measureTransformPlans()
{
    if (std::getenv ("HOLLOWTAP_BENCH_ESTIMATED_PLANS") != nullptr)
    {
        std::cerr << "hollowtap_bench: transforms on estimated plans\n";
        return;
    }

    const auto file = factoryTransformPlans();
    const double start = juce::Time::getMillisecondCounterHiRes();
    // The export is tried only if the folder exists or could be made. A failure is printed, not
    // returned, and the run goes on.
    const bool written = file.getParentDirectory().createDirectory()
                         && PartitionedConvolver::exportMeasuredPlans (file.getFullPathName().toRawUTF8());
    std::cerr << "hollowtap_bench: " << (written ? "transform plans measured" : "measuring the transform plans failed") << " in "
              << juce::String ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0, 1) << " s\n";
}

void removeScratch()
{
    if (scratchFolder().isDirectory())
        scratchFolder().deleteRecursively();
}

//==============================================================================
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    for (;;)
    {
        if (condition && condition())
            return true;

        // Asks once more at the deadline, as the last dispatch may have met the condition. Without
        // a condition this just pumps for timeoutMs and returns false.
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return condition ? condition() : false;

        // Sleeps only when nothing was pending, so a backlog is worked off without delays and the
        // condition is tested between callbacks.
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
}

//==============================================================================
std::string fixed (double value, int decimals)
{
    // NaN compares false with 0.0, so isfinite has to catch it, along with infinite ratios.
    if (value < 0.0 || ! std::isfinite (value))
        return "n/a";

    char text[64];
    std::snprintf (text, sizeof (text), "%.*f", decimals, value);
    return text;
}

std::string row (const std::vector<std::string>& cells)
{
    std::string line = "|";
    for (const auto& cell : cells)
        line += " " + cell + " |";
    return line;
}

std::string header (const std::vector<std::string>& cells)
{
    std::string separator = "|";
    // Left-aligns the first column and right-aligns the rest: three cells give "|---|--:|--:|".
    for (std::size_t i = 0; i < cells.size(); ++i)
        separator += i == 0 ? "---|" : "--:|";
    return row (cells) + "\n" + separator;
}
} // namespace bench
