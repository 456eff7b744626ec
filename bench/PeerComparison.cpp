// Our convolution stage and our whole chain against established convolvers, on the same response
// and the same 60 s of stereo noise: zita-convolver driven at the host's block by a driver of our
// own, ffmpeg's afir filter (one thread), zita-convolver's file-based fconvolver and brutefir. The peers get
// the response exactly as our engine plays it (trimmed below -80 dB at both ends, normalised to an
// L2 norm of 0.125, at the running rate, as 32-bit floats), so all of them do the same work; their
// outputs are compared with ours sample by sample.

#include "BenchCommands.h"
#include "Harness.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <optional>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace bench
{
namespace
{
constexpr double rate = 48000.0;
constexpr double noiseSeconds = 60.0;
constexpr std::uint32_t responseSeed = 7;
constexpr std::uint32_t noiseSeed = 31;

juce::String findProgram (const juce::String& name)
{
    juce::StringArray folders;
    folders.addTokens (juce::String (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "/usr/bin:/bin"), ":", {});

    for (const auto& folder : folders)
        if (const juce::File candidate (juce::File (folder).getChildFile (name)); candidate.existsAsFile())
            return candidate.getFullPathName();

    return {};
}

/** Runs a program to its end with its output going to log; the CPU seconds (user + system, every
    thread) it used, or -1 when it could not run or failed. With `descendants`, the processes it forks
    count too: this process adopts any it leaves behind (a child subreaper), waits for them and counts
    every process it reaped meanwhile (brutefir forks its filter processes and does not wait for them,
    so its own figure would leave most of its work out). */
double runForCpuSeconds (const juce::StringArray& command, const juce::File& log, bool descendants = false)
{
    std::vector<std::string> storage;
    for (const auto& part : command)
        storage.push_back (part.toStdString());

    std::vector<char*> argv;
    for (auto& part : storage)
        argv.push_back (part.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 1, log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2 (&actions, 1, 2);

    rusage childrenBefore {};
    if (descendants)
    {
        prctl (PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
        getrusage (RUSAGE_CHILDREN, &childrenBefore);
    }

    pid_t pid = 0;
    const int spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + 1.0e-6 * (double) t.tv_usec; };
    int status = 0;
    rusage usage {};
    const bool waited = spawned == 0 && wait4 (pid, &status, 0, &usage) == pid;

    if (descendants)
    {
        // Whatever it left running is ours now; each is counted when it is reaped.
        while (waitpid (-1, nullptr, 0) > 0)
            ;

        prctl (PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0);
        rusage childrenAfter {};
        getrusage (RUSAGE_CHILDREN, &childrenAfter);

        if (! waited || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
            return -1.0;

        return seconds (childrenAfter.ru_utime) - seconds (childrenBefore.ru_utime)
             + seconds (childrenAfter.ru_stime) - seconds (childrenBefore.ru_stime);
    }

    if (! waited || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return -1.0;

    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}

/** The median CPU seconds of `repeats` runs; -1 when any failed. */
double medianCpuSeconds (const juce::StringArray& command, const juce::File& log, int repeats, bool descendants = false)
{
    std::vector<double> runs;
    for (int i = 0; i < repeats; ++i)
    {
        const double cpu = runForCpuSeconds (command, log, descendants);
        if (cpu < 0.0)
            return -1.0;
        runs.push_back (cpu);
    }

    std::sort (runs.begin(), runs.end());
    return runs[runs.size() / 2];
}

struct Agreement
{
    int lag = 0;               // peer sample index = ours + lag
    double maxError = -1;      // largest |peer - ours| over the overlap, both channels
    double relative = -1;      // maxError / our peak
    double gain = 0;           // least-squares gain of peer against ours
    int compared = 0;
};

/** How a peer's output at another block compares with its own output at 512: equal to the direct
    form by another route, yet not bit-identical, or the `setting` (block or partition) was not used.
    Outputs of different lengths are told apart rather than compared. */
juce::String againstItsRunAt512 (const juce::AudioBuffer<float>& at512, const juce::AudioBuffer<float>& output, const char* setting)
{
    if (at512.getNumSamples() != output.getNumSamples() || at512.getNumChannels() < 2 || output.getNumChannels() < 2)
        return "is of another length than its output at 512: not compared";

    double largest = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < at512.getNumSamples(); ++i)
            largest = juce::jmax (largest, (double) std::abs (at512.getSample (ch, i) - output.getSample (ch, i)));

    if (largest == 0.0)
        return "is bit-identical to its output at 512: the " + juce::String (setting) + " was NOT used";

    return "differs from its output at 512 by at most " + juce::String (largest, 2, true) + " (not bit-identical: the "
         + juce::String (setting) + " was used)";
}

/** Aligns peer to ours (the lag with the smallest squared error over a window after the first
    second, within +-maxLag), then compares every sample of the overlap. */
Agreement compare (const juce::AudioBuffer<float>& ours, const juce::AudioBuffer<float>& peer, int maxLag)
{
    Agreement result;
    if (peer.getNumChannels() < 2 || peer.getNumSamples() < (int) rate * 2)
        return result;

    const int window = 8192, start = (int) rate;
    const auto* a = ours.getReadPointer (0);
    const auto* b = peer.getReadPointer (0);
    double best = -1.0;

    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double error = 0.0;
        for (int i = start; i < start + window; ++i)
        {
            const double d = (double) b[i + lag] - (double) a[i];
            error += d * d;
        }

        if (best < 0.0 || error < best)
        {
            best = error;
            result.lag = lag;
        }
    }

    const int first = juce::jmax (0, -result.lag);
    const int last = juce::jmin (ours.getNumSamples(), peer.getNumSamples() - result.lag);
    double worst = 0.0, cross = 0.0, energy = 0.0;

    for (int ch = 0; ch < 2; ++ch)
        for (int i = first; i < last; ++i)
        {
            const double o = ours.getSample (ch, i), p = peer.getSample (ch, i + result.lag);
            worst = juce::jmax (worst, std::abs (p - o));
            cross += p * o;
            energy += o * o;
        }

    if (energy > 0.0)
        result.gain = cross / energy;

    const double peak = juce::jmax (ours.getMagnitude (0, 0, ours.getNumSamples()), ours.getMagnitude (1, 0, ours.getNumSamples()));
    result.maxError = worst;
    result.relative = peak > 0.0 ? worst / peak : -1.0;
    result.compared = juce::jmax (0, last - first);
    return result;
}

/** Writes the channels of a buffer one after the other as raw 32-bit floats (the driver's format). */
bool writeRawPlanar (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (! out.openedOk())
        return false;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (! out.write (buffer.getReadPointer (ch), sizeof (float) * (size_t) buffer.getNumSamples()))
            return false;
    out.flush();
    return out.getStatus().wasOk();
}

/** Writes a stereo buffer as raw interleaved 32-bit floats (brutefir's file input). */
bool writeRawInterleaved (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    std::vector<float> frames ((size_t) buffer.getNumSamples() * 2);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            frames[(size_t) i * 2 + (size_t) ch] = buffer.getSample (juce::jmin (ch, buffer.getNumChannels() - 1), i);
    file.deleteFile();
    return file.replaceWithData (frames.data(), frames.size() * sizeof (float));
}

juce::AudioBuffer<float> readRawInterleavedStereo (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() < 2 * sizeof (float))
        return {};
    const int frames = (int) (data.getSize() / (2 * sizeof (float)));
    juce::AudioBuffer<float> result (2, frames);
    const auto* floats = static_cast<const float*> (data.getData());
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
            result.setSample (ch, i, floats[(size_t) i * 2 + (size_t) ch]);
    return result;
}

/** A brutefir configuration: uniform partitions of `partition` samples, as many as the response
    needs, one filter per channel on the same coefficients, raw float files in and out, its FFTW
    plans kept in the work folder. Written to run headless with no defaults file (-nodefault). */
juce::String brutefirConfig (int partition, int partitions, const juce::File& coefficients, const juce::File& in,
                             const juce::File& out, const juce::File& plans)
{
    const auto quoted = [] (const juce::File& f) { return "\"" + f.getFullPathName() + "\""; };
    juce::String text;
    text << "float_bits: 32;\nsampling_rate: " << (int) rate << ";\n"
         << "filter_length: " << partition << "," << partitions << ";\n"
         << "overflow_warnings: false;\nallow_poll_mode: false;\nmonitor_rate: false;\npowersave: false;\n"
         << "lock_memory: false;\nshow_progress: false;\nmax_dither_table_size: 0;\nbenchmark: false;\n"
         << "sdf_length: -1;\nsafety_limit: 0;\nmodules_path: \"/usr/lib/brutefir\";\n"
         << "convolver_config: " << quoted (plans) << ";\n"
         << "coeff \"response\" { filename: " << quoted (coefficients) << "; format: \"FLOAT_LE\"; attenuation: 0.0; "
         << "blocks: -1; shared_mem: false; };\n"
         << "input \"l\", \"r\" { device: \"file\" { path: " << quoted (in) << "; }; sample: \"FLOAT_LE\"; channels: 2/0,1; };\n"
         << "output \"l\", \"r\" { device: \"file\" { path: " << quoted (out) << "; }; sample: \"FLOAT_LE\"; "
         << "channels: 2/0,1; dither: false; };\n"
         << "filter \"l\" { from_inputs: \"l\"; to_outputs: \"l\"; coeff: \"response\"; process: -1; };\n"
         << "filter \"r\" { from_inputs: \"r\"; to_outputs: \"r\"; coeff: \"response\"; process: -1; };\n";
    return text;
}

juce::AudioBuffer<float> readRawStereo (const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() < 2 * sizeof (float))
        return {};
    const int frames = (int) (data.getSize() / (2 * sizeof (float)));
    juce::AudioBuffer<float> result (2, frames);
    const auto* floats = static_cast<const float*> (data.getData());
    for (int ch = 0; ch < 2; ++ch)
        result.copyFrom (ch, 0, floats + (size_t) ch * (size_t) frames, frames);
    return result;
}

/** What one of our peer drivers reported over its runs: the median CPU, its configuration line and
    the figure after the CPU on its last line (late cycles, or latency) in the median run. */
struct DriverRuns
{
    double cpuSeconds = -1.0;
    juce::String config;
    juce::String figure;
    bool failedCheck = false;
};

/** Runs a driver of ours (block, response file, input file, output file) `repeats` times. Every
    run's output must pass `acceptable`, or the peer counts as not run: a run whose output is not the
    convolution must not lend its CPU figure to a ratio. */
DriverRuns runPeerDriver (const juce::File& driver, int block, const juce::File& response, const juce::File& work,
                          const juce::File& out, int repeats, const std::function<bool (const juce::File&)>& acceptable)
{
    DriverRuns result;
    std::vector<std::pair<double, juce::String>> runs;
    const auto report = work.getChildFile (driver.getFileName() + "-" + juce::String (block) + ".txt");

    for (int r = 0; r < juce::jmax (1, repeats); ++r)
    {
        report.deleteFile();
        if (runForCpuSeconds ({ driver.getFullPathName(), juce::String (block), response.getFullPathName(),
                                work.getChildFile ("noise.f32").getFullPathName(), out.getFullPathName() },
                              report) < 0.0)
            return {};

        juce::StringArray lines;
        lines.addLines (report.loadFileAsString());
        double cpu = -1.0;
        juce::String figure;
        for (const auto& line : lines)
        {
            if (line.startsWith ("config "))
                result.config = line.fromFirstOccurrenceOf ("config ", false, false).trim();
            if (line.startsWith ("cpu "))
            {
                juce::StringArray words;
                words.addTokens (line, " ", {});
                cpu = words[1].getDoubleValue();
                figure = words[3];
            }
        }
        if (cpu < 0.0)
            return {};
        if (! acceptable (out))
        {
            std::cerr << "hollowtap_bench: " << driver.getFileName() << " at " << block << ": run " << (r + 1)
                      << "'s output failed the check against our stage\n";
            result.failedCheck = true;
            result.cpuSeconds = -1.0;
            return result;
        }
        runs.emplace_back (cpu, figure);
    }

    std::sort (runs.begin(), runs.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    result.cpuSeconds = runs[runs.size() / 2].first;
    result.figure = runs[runs.size() / 2].second;
    return result;
}

/** The largest difference of `output` from the direct (sample by sample) convolution of the input
    with the response, over `count` samples of both channels from `start`, in dB below the direct
    result's peak there; at zero lag, so a peer that adds latency or skips work shows at once. */
double decibelsFromDirect (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                           const juce::AudioBuffer<float>& response, int start, int count)
{
    if (output.getNumChannels() < 2 || output.getNumSamples() < start + count)
        return 0.0;

    const auto* h = response.getReadPointer (0);
    const int taps = response.getNumSamples();
    double worst = 0.0, peak = 0.0;

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* x = input.getReadPointer (ch);
        for (int n = start; n < start + count; ++n)
        {
            double sum = 0.0;
            for (int k = 0, last = juce::jmin (taps - 1, n); k <= last; ++k)
                sum += (double) h[k] * (double) x[n - k];
            peak = juce::jmax (peak, std::abs (sum));
            worst = juce::jmax (worst, std::abs ((double) output.getSample (ch, n) - sum));
        }
    }

    return worst > 0.0 && peak > 0.0 ? 20.0 * std::log10 (worst / peak) : -400.0;
}

struct Ours
{
    Measurement measurement;
    juce::AudioBuffer<float> output;
    int responseLength = 0;
};

/** Runs the 60 s of noise through a processor from a silent start, capturing its output. */
Ours runOurs (InternalPlugin& processor, const std::function<int()>& responseLength, int expected, int block,
              const juce::AudioBuffer<float>& noise)
{
    Ours ours;
    juce::MidiBuffer midi;
    const BlockFunction process = [&] (juce::AudioBuffer<float>& b) { midi.clear(); processor.processBlock (b, midi); };

    juce::AudioBuffer<float> silence (2, block);
    silence.clear();
    int offset = 0;

    if (! runUntil (process, [&] { return responseLength() == expected; }, silence, offset, rate, block, 0.3, 120.0))
        std::cerr << "hollowtap_bench: our response did not reach the engine\n";

    ours.responseLength = responseLength();
    ours.output.setSize (2, noise.getNumSamples());
    ours.output.clear();
    offset = 0;
    ours.measurement = measureBlocks (process, noise, offset, rate, block, noise.getNumSamples() / block, &ours.output);
    return ours;
}

std::string ratio (double ours, double peer)
{
    return ours > 0.0 && peer > 0.0 ? fixed (ours / peer, 2) + "x" : "n/a";
}

std::string relative (const Agreement& a)
{
    return a.relative < 0.0 ? "n/a" : juce::String (a.relative, 2, true).toStdString();
}

juce::StringArray ffmpegCommon (const juce::String& ffmpeg)
{
    return { ffmpeg, "-nostdin", "-hide_banner", "-loglevel", "error",
             "-threads", "1", "-filter_threads", "1", "-filter_complex_threads", "1" };
}

juce::String afirFilter (int minPartition, int maxPartition, double wet)
{
    return "[0:a][1:a]afir=gtype=none:irgain=1:dry=1:wet=" + juce::String (wet, 6) + ":precision=float:minp="
         + juce::String (minPartition) + ":maxp=" + juce::String (maxPartition) + "[out]";
}

/** afir's own gain with automatic gain off, measured on a unit impulse: 5 s of the noise through a
    response of 1 followed by zeros. */
double measureAfirGain (const juce::String& ffmpeg, const juce::File& work, const juce::AudioBuffer<float>& noise)
{
    juce::AudioBuffer<float> unit (2, 4096);
    unit.clear();
    unit.setSample (0, 0, 1.0f);
    unit.setSample (1, 0, 1.0f);

    const auto unitFile = work.getChildFile ("unit-impulse-stereo.wav");
    const auto out = work.getChildFile ("afir-unit.wav");
    if (! writeFloatWav (unitFile, unit, rate))
        return -1.0;

    auto command = ffmpegCommon (ffmpeg);
    command.addArray ({ "-t", "5", "-i", work.getChildFile ("noise.wav").getFullPathName(), "-i", unitFile.getFullPathName(),
                        "-filter_complex", afirFilter (512, 512, 1.0), "-map", "[out]", "-c:a", "pcm_f32le", "-y",
                        out.getFullPathName() });

    if (runForCpuSeconds (command, work.getChildFile ("peers.log")) < 0.0)
        return -1.0;

    juce::AudioBuffer<float> input (2, 5 * (int) rate);
    for (int ch = 0; ch < 2; ++ch)
        input.copyFrom (ch, 0, noise, ch, 0, input.getNumSamples());

    return compare (input, readAudio (out), 64).gain;
}

void compareAtBlock (int block, const juce::File& work, int repeats, const juce::AudioBuffer<float>& raw,
                     const juce::AudioBuffer<float>& response, const juce::AudioBuffer<float>& noise, double afirWet)
{
    const auto noiseFile = work.getChildFile ("noise.wav");
    const auto responseFile = work.getChildFile ("response.wav");
    const auto stereoResponseFile = work.getChildFile ("response-stereo.wav");
    const auto diracFile = work.getChildFile ("dirac.wav");
    const auto log = work.getChildFile ("peers.log");
    const double audio = noise.getNumSamples() / rate;

    // Ours: the convolution stage alone, then the whole chain (Mix 100 %). The stage is the chain's
    // own, called on its own as the chain calls it: a processor standing alone would also feed the
    // meters that only a display of it reads.
    // Each runs as often as each peer, from a fresh processor, the two taking turns; the run of median
    // CPU counts, as the peers' does (their outputs are the same).
    const auto runStage = [&]
    {
        auto owner = makeTopProcessor();
        owner->prepareToPlay (rate, block);
        auto& stage = owner->getConvolution();
        stage.loadImpulseResponse (raw, rate);
        return runOurs (stage, [&] { return stage.getCurrentResponseLength(); }, response.getNumSamples(), block, noise);
    };

    const auto runChain = [&]
    {
        auto top = makeTopProcessor();
        top->prepareToPlay (rate, block);
        top->getConvolution().loadImpulseResponse (raw, rate);
        auto* topRaw = top.get();
        return runOurs (*top, [topRaw] { return topRaw->getConvolution().getCurrentResponseLength(); },
                        response.getNumSamples(), block, noise);
    };

    std::vector<Ours> stageRuns, chainRuns;
    for (int r = 0; r < juce::jmax (1, repeats); ++r)
    {
        stageRuns.push_back (runStage());
        chainRuns.push_back (runChain());
    }

    const auto medianRun = [] (std::vector<Ours>& runs) -> const Ours&
    {
        std::sort (runs.begin(), runs.end(),
                   [] (const Ours& a, const Ours& b) { return a.measurement.cpuPerSecond < b.measurement.cpuPerSecond; });
        return runs[runs.size() / 2];
    };

    const auto& stageRun = medianRun (stageRuns);
    const auto& chainRun = medianRun (chainRuns);

    // ffmpeg afir, one thread, no automatic gain, float precision; a stereo copy of the response so
    // each channel is convolved with it (a mono response makes ffmpeg downmix the input).
    const auto ffmpeg = findProgram ("ffmpeg");
    double ffmpegBase = -1, afirUniform = -1, afirGrowing = -1;
    Agreement afirUniformAgreement, afirGrowingAgreement;

    if (ffmpeg.isNotEmpty())
    {
        const auto common = ffmpegCommon (ffmpeg);

        auto base = common;
        base.addArray ({ "-i", noiseFile.getFullPathName(), "-threads", "1", "-c:a", "pcm_f32le", "-y",
                         work.getChildFile ("ffmpeg-copy.wav").getFullPathName() });
        ffmpegBase = medianCpuSeconds (base, log, repeats);

        const auto afir = [&] (int maxPartition, const juce::File& out)
        {
            auto command = common;
            command.addArray ({ "-i", noiseFile.getFullPathName(), "-i", stereoResponseFile.getFullPathName(),
                                "-filter_complex", afirFilter (block, maxPartition, afirWet),
                                "-map", "[out]", "-threads", "1", "-c:a", "pcm_f32le", "-y", out.getFullPathName() });
            return medianCpuSeconds (command, log, repeats);
        };

        const auto uniformOut = work.getChildFile ("afir-uniform.wav");
        const auto growingOut = work.getChildFile ("afir-growing.wav");
        afirUniform = afir (block, uniformOut);
        afirGrowing = afir (8192, growingOut);
        afirUniformAgreement = compare (stageRun.output, readAudio (uniformOut), 16384);
        afirGrowingAgreement = compare (stageRun.output, readAudio (growingOut), 16384);
    }

    // fconvolver: its configuration names our block as the partition, but it runs its engine with
    // 8192-sample blocks regardless, so its rows stand for zita-convolver at that block only.
    const auto fconvolver = findProgram ("fconvolver");
    double fconvBase = -1, fconv = -1, fileCopy = -1;
    Agreement fconvAgreement;
    std::optional<bool> fconvSameAs512;

    if (fconvolver.isNotEmpty())
    {
        const auto writeConfig = [&] (const juce::File& config, const juce::File& impulse, int length)
        {
            juce::String text;
            text << "/convolver/new 2 2 " << block << " " << juce::jmax (block, length) << "\n"
                 << "/impulse/read 1 1 1 0 0 0 1 " << impulse.getFullPathName() << "\n"
                 << "/impulse/read 2 2 1 0 0 0 1 " << impulse.getFullPathName() << "\n";
            config.replaceWithText (text);
        };

        const auto baseConfig = work.getChildFile ("fconvolver-dirac.conf");
        const auto config = work.getChildFile ("fconvolver.conf");
        writeConfig (baseConfig, diracFile, 1);
        writeConfig (config, responseFile, response.getNumSamples());

        const auto out = work.getChildFile ("fconvolver-" + juce::String (block) + ".wav");
        fconvBase = medianCpuSeconds ({ fconvolver, "-T", baseConfig.getFullPathName(), noiseFile.getFullPathName(),
                                        work.getChildFile ("fconvolver-dirac.wav").getFullPathName() },
                                      log, repeats);
        fconv = medianCpuSeconds ({ fconvolver, "-T", config.getFullPathName(), noiseFile.getFullPathName(), out.getFullPathName() },
                                  log, repeats);
        fconvAgreement = compare (stageRun.output, readAudio (out), 16384);

        // Given another partition it should give other round-off; the very same samples say the
        // partition was not used. (The files' headers differ, so the samples are compared.)
        if (const auto other = work.getChildFile ("fconvolver-512.wav"); block != 512 && other.existsAsFile())
        {
            const auto here = readAudio (out), there = readAudio (other);
            bool same = here.getNumChannels() == there.getNumChannels() && here.getNumSamples() == there.getNumSamples();
            for (int ch = 0; same && ch < here.getNumChannels(); ++ch)
                same = std::memcmp (here.getReadPointer (ch), there.getReadPointer (ch), sizeof (float) * (size_t) here.getNumSamples()) == 0;
            fconvSameAs512 = same;
        }

        // A one-sample response still runs a partition's transforms and fconvolver's threads on every
        // block, so that baseline takes some of its convolving off too. The same files copied by the
        // library fconvolver reads and writes them with, in larger pieces, bound its file work from
        // below.
        if (const auto copier = findProgram ("sndfile-convert"); copier.isNotEmpty())
            fileCopy = medianCpuSeconds ({ copier, "-float32", noiseFile.getFullPathName(),
                                           work.getChildFile ("sndfile-copy.wav").getFullPathName() },
                                         log, repeats);
    }

    // brutefir: uniform partitions of the block, as many as the response needs (its filter_length),
    // raw float files in and out. It forks its filter processes and leaves them to exit on their own,
    // so every process it started is counted. Its baseline is the same run with a one-sample response
    // in one partition, which reads and writes the same files and still transforms every block.
    const juce::File brutefir ("/usr/lib/brutefir/brutefir.real");
    const auto env = findProgram ("env");
    double brutefirBase = -1, brutefirGross = -1;
    int brutefirPartitions = 0;
    Agreement brutefirAgreement;
    juce::String brutefirAgainst512;

    if (brutefir.existsAsFile() && env.isNotEmpty())
    {
        const auto noiseFrames = work.getChildFile ("noise-interleaved.f32");
        const auto diracRaw = work.getChildFile ("dirac.f32");
        juce::AudioBuffer<float> unit (1, 1);
        unit.setSample (0, 0, 1.0f);

        if ((noiseFrames.existsAsFile() || writeRawInterleaved (noiseFrames, noise))
            && (diracRaw.existsAsFile() || writeRawPlanar (diracRaw, unit)))
        {
            brutefirPartitions = (response.getNumSamples() + block - 1) / block;
            const auto plans = work.getChildFile ("brutefir-plans");
            const auto out = work.getChildFile ("brutefir-" + juce::String (block) + ".f32");
            const auto config = work.getChildFile ("brutefir-" + juce::String (block) + ".conf");
            const auto baseConfig = work.getChildFile ("brutefir-dirac-" + juce::String (block) + ".conf");
            config.replaceWithText (brutefirConfig (block, brutefirPartitions, work.getChildFile ("response.f32"), noiseFrames, out, plans));
            baseConfig.replaceWithText (brutefirConfig (block, 1, diracRaw, noiseFrames, work.getChildFile ("brutefir-dirac.f32"), plans));

            // Its own defaults file is not read (-nodefault), and its home is the work folder.
            const auto command = [&] (const juce::File& c)
            {
                return juce::StringArray { env, "HOME=" + work.getFullPathName(), brutefir.getFullPathName(), "-nodefault",
                                           c.getFullPathName() };
            };

            // The first run at a partition size measures its FFTW plans into the plans file: not counted.
            runForCpuSeconds (command (config), log, true);
            runForCpuSeconds (command (baseConfig), log, true);
            brutefirBase = medianCpuSeconds (command (baseConfig), log, repeats, true);
            brutefirGross = medianCpuSeconds (command (config), log, repeats, true);

            if (brutefirGross >= 0.0)
            {
                const auto output = readRawInterleavedStereo (out);
                brutefirAgreement = compare (stageRun.output, output, 16384);

                // A run whose output is not our stage's convolution lends no figure.
                if (! (brutefirAgreement.relative >= 0.0 && brutefirAgreement.relative < 1.0e-3))
                    brutefirGross = -1.0;

                if (const auto other = work.getChildFile ("brutefir-512.f32"); brutefirGross >= 0.0 && block != 512 && other.existsAsFile())
                {
                    brutefirAgainst512 = againstItsRunAt512 (readRawInterleavedStereo (other), output, "partition");
                }
            }
        }
    }

    // zita-convolver itself, at the block: our own driver of the library (built beside this executable
    // when the library is installed), its quantum and smallest partition the block, so the peer does
    // the work a host at this block asks of it. It times itself around the processing alone (the whole
    // process, its workers included), so no file baseline is taken off.
    // Each run of a driver must give our stage's output at zero lag, to well within float round-off
    // of a long convolution (the peers measure about 3e-7 and 2e-5 of the peak).
    const auto matchesOurs = [&] (const juce::File& file)
    {
        const auto agreement = compare (stageRun.output, readRawStereo (file), 16384);
        return agreement.relative >= 0.0 && agreement.relative < 1.0e-3 && agreement.lag == 0;
    };

    const auto zitaDriver = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("hollowtap_zita_peer");
    const auto zitaOut = work.getChildFile ("zita-" + juce::String (block) + ".f32");
    DriverRuns zitaRuns;
    Agreement zitaAgreement;
    double zitaDirectDb = 0.0;
    juce::String zitaAgainst512;

    if (zitaDriver.existsAsFile())
    {
        zitaRuns = runPeerDriver (zitaDriver, block, work.getChildFile ("response.f32"), work, zitaOut, repeats, matchesOurs);
        if (zitaRuns.cpuSeconds >= 0.0)
        {
            const auto zitaOutput = readRawStereo (zitaOut);
            zitaAgreement = compare (stageRun.output, zitaOutput, 16384);
            zitaDirectDb = decibelsFromDirect (zitaOutput, noise, response, 2 * (int) rate + 37, 1024);

            // The same engine at another block must give the same convolution by another route: equal
            // to the direct form, yet not bit-identical (bit-identical outputs would mean the block was
            // not used).
            if (const auto other = work.getChildFile ("zita-512.f32"); block != 512 && other.existsAsFile())
            {
                zitaAgainst512 = againstItsRunAt512 (readRawStereo (other), zitaOutput, "block");
            }
        }
    }

    // The stereo impulse reverb a Linux user would load, hosted through lilv by another driver of
    // ours at the block (wet only, its equaliser off, our mono response on both channels). It reads
    // the response file itself, as the plug-in does in a host.
    const auto lspDriver = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("hollowtap_lsp_peer");
    const auto lspOut = work.getChildFile ("lsp-" + juce::String (block) + ".f32");
    DriverRuns lspRuns;
    Agreement lspAgreement;
    double lspDirectDb = 0.0;

    if (lspDriver.existsAsFile())
    {
        lspRuns = runPeerDriver (lspDriver, block, responseFile, work, lspOut, repeats, matchesOurs);
        if (lspRuns.cpuSeconds >= 0.0)
        {
            const auto lspOutput = readRawStereo (lspOut);
            lspAgreement = compare (stageRun.output, lspOutput, 16384);
            lspDirectDb = decibelsFromDirect (lspOutput, noise, response, 2 * (int) rate + 37, 1024);
        }
    }

    const auto net = [&] (double gross, double base) { return gross < 0.0 || base < 0.0 ? -1.0 : juce::jmax (0.0, gross - base) / audio; };
    const double stageCpu = stageRun.measurement.cpuPerSecond, chainCpu = chainRun.measurement.cpuPerSecond;
    const double afirUniformNet = net (afirUniform, ffmpegBase), afirGrowingNet = net (afirGrowing, ffmpegBase);
    const double fconvNet = net (fconv, fconvBase), fconvNetOfCopy = net (fconv, fileCopy);
    const double brutefirNet = net (brutefirGross, brutefirBase);
    const double zitaCpu = zitaRuns.cpuSeconds < 0.0 ? -1.0 : zitaRuns.cpuSeconds / audio;
    const double lspCpu = lspRuns.cpuSeconds < 0.0 ? -1.0 : lspRuns.cpuSeconds / audio;

    // Our chain's output against our stage's: the same level, but not the same samples, since the
    // equaliser's band split shifts the phase even with every band at 0 dB.
    const auto rms = [] (const juce::AudioBuffer<float>& b)
    {
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                sum += (double) b.getSample (ch, i) * b.getSample (ch, i);
        return std::sqrt (sum / (2.0 * b.getNumSamples()));
    };
    const double chainLevel = rms (chainRun.output) / juce::jmax (1.0e-12, rms (stageRun.output));

    std::cout << "#### Blocks (and smallest partitions) of " << block << " samples\n\n"
              << header ({ "convolver", "CPU s for 60 s", "baseline CPU s", "CPU s/s of audio (net)", "ours (stage) / this",
                           "ours (chain) / this", "max |error| / peak vs our stage", "lag" })
              << "\n"
              << row ({ "our convolution stage (ConvolutionProcessor)", fixed (stageCpu * audio, 3), "—", fixed (stageCpu, 4),
                        "1.00x", ratio (chainCpu, stageCpu), "reference", "—" })
              << "\n"
              << row ({ "our whole chain (HollowtapProcessor, Mix 100 %)", fixed (chainCpu * audio, 3), "—", fixed (chainCpu, 4),
                        ratio (stageCpu, chainCpu), "1.00x",
                        "not compared sample by sample (the equaliser shifts phase); RMS " + fixed (chainLevel, 3) + "x our stage's",
                        "—" })
              << "\n"
              << row ({ "zita-convolver at the block (our driver of the library: "
                            + (zitaRuns.config.isEmpty() ? std::string ("not run") : zitaRuns.config.toStdString())
                            + "; late cycles " + (zitaRuns.figure.isEmpty() ? std::string ("n/a") : zitaRuns.figure.toStdString()) + ")",
                        fixed (zitaRuns.cpuSeconds, 3), "— (timed around the processing)", fixed (zitaCpu, 4),
                        ratio (stageCpu, zitaCpu), ratio (chainCpu, zitaCpu), relative (zitaAgreement),
                        zitaRuns.cpuSeconds < 0.0 ? std::string ("n/a") : std::to_string (zitaAgreement.lag) })
              << "\n"
              << row ({ "LSP stereo impulse reverb through lilv (our host: "
                            + (lspRuns.config.isEmpty() ? std::string ("not run") : lspRuns.config.toStdString())
                            + "; latency it reports " + (lspRuns.figure.isEmpty() ? std::string ("n/a") : lspRuns.figure.toStdString()) + ")",
                        fixed (lspRuns.cpuSeconds, 3), "— (timed around the processing)", fixed (lspCpu, 4),
                        ratio (stageCpu, lspCpu), ratio (chainCpu, lspCpu), relative (lspAgreement),
                        lspRuns.cpuSeconds < 0.0 ? std::string ("n/a") : std::to_string (lspAgreement.lag) })
              << "\n"
              << row ({ "zita-convolver fconvolver, file-based (8192-sample blocks: it ignores the partition of " + std::to_string (block)
                            + " in its configuration)",
                        fixed (fconv, 3), fixed (fconvBase, 3), fixed (fconvNet, 4), "— (other block)", "— (other block)",
                        relative (fconvAgreement), fconvolver.isEmpty() ? std::string ("n/a") : std::to_string (fconvAgreement.lag) })
              << "\n"
              << row ({ "the same fconvolver runs (8192-sample blocks), less a file copy (sndfile-convert)", fixed (fconv, 3),
                        fixed (fileCopy, 3), fixed (fconvNetOfCopy, 4), "— (other block)", "— (other block)", "—", "—" })
              << "\n"
              << row ({ "brutefir, file-based, uniform partitions of " + std::to_string (block) + " samples (filter_length: "
                            + std::to_string (block) + "," + std::to_string (brutefirPartitions) + "; its forked processes counted)",
                        fixed (brutefirGross, 3), fixed (brutefirBase, 3), fixed (brutefirNet, 4), ratio (stageCpu, brutefirNet),
                        ratio (chainCpu, brutefirNet), relative (brutefirAgreement),
                        brutefirGross < 0.0 ? std::string ("n/a") : std::to_string (brutefirAgreement.lag) })
              << "\n"
              << row ({ "ffmpeg afir, uniform (minp = maxp = " + std::to_string (block) + ")", fixed (afirUniform, 3),
                        fixed (ffmpegBase, 3), fixed (afirUniformNet, 4), ratio (stageCpu, afirUniformNet),
                        ratio (chainCpu, afirUniformNet), relative (afirUniformAgreement), std::to_string (afirUniformAgreement.lag) })
              << "\n"
              << row ({ "ffmpeg afir, growing (minp = " + std::to_string (block) + ", maxp = 8192)", fixed (afirGrowing, 3),
                        fixed (ffmpegBase, 3), fixed (afirGrowingNet, 4), ratio (stageCpu, afirGrowingNet),
                        ratio (chainCpu, afirGrowingNet), relative (afirGrowingAgreement), std::to_string (afirGrowingAgreement.lag) })
              << "\n\n";

    if (stageRun.responseLength != response.getNumSamples())
        std::cout << "Note: our engine played " << stageRun.responseLength << " samples, the peers "
                  << response.getNumSamples() << ".\n\n";

    if (zitaRuns.cpuSeconds >= 0.0)
    {
        std::cout << "zita-convolver at " << block << ": against the direct convolution of the input with the response (1024 "
                  << "samples of both channels from 2 s on, at zero lag) its largest difference is " << "-" + fixed (-zitaDirectDb, 1)
                  << " dB below the peak there; lag against our stage " << zitaAgreement.lag << " (0 is no latency)";
        if (zitaAgainst512.isNotEmpty())
            std::cout << "; it " << zitaAgainst512;
        std::cout << ".\n\n";
    }

    if (fconvSameAs512.has_value())
        std::cout << "fconvolver at " << block << ": its output file is "
                  << (*fconvSameAs512 ? "sample for sample bit-identical to its output at 512 (the partition in its configuration is not used)"
                                      : "not bit-identical to its output at 512")
                  << ".\n\n";

    if (brutefirGross >= 0.0)
    {
        std::cout << "brutefir at " << block << ": " << brutefirPartitions << " partitions of " << block
                  << " samples; largest difference from our stage " << relative (brutefirAgreement) << " of the peak at lag "
                  << brutefirAgreement.lag << ", least-squares gain " << fixed (brutefirAgreement.gain, 4);
        if (brutefirAgainst512.isNotEmpty())
            std::cout << "; its output " << brutefirAgainst512;
        std::cout << ".\n\n";
    }

    if (lspRuns.cpuSeconds >= 0.0)
        std::cout << "LSP's impulse reverb at " << block << ": against the direct convolution (the same samples) its largest "
                  << "difference is " << "-" + fixed (-lspDirectDb, 1) << " dB below the peak there; lag against our stage "
                  << lspAgreement.lag << ", least-squares gain against our stage " << fixed (lspAgreement.gain, 4) << ".\n\n";

    for (const auto* failed : { &zitaRuns, &lspRuns })
        if (failed->failedCheck)
            std::cout << "Note: " << (failed == &zitaRuns ? "zita-convolver's" : "LSP's") << " output at " << block
                      << " failed the check against our stage in one of its runs (not our stage's output at zero lag); "
                      << "its figures read n/a.\n\n";

    if (ffmpeg.isEmpty() || fconvolver.isEmpty() || zitaRuns.cpuSeconds < 0.0 || lspRuns.cpuSeconds < 0.0 || brutefirGross < 0.0)
        std::cout << "Note: " << (ffmpeg.isEmpty() ? "ffmpeg " : "") << (fconvolver.isEmpty() ? "fconvolver " : "")
                  << (brutefirGross < 0.0 ? "brutefir (its run failed, or its output was not our stage's convolution) " : "")
                  << (zitaRuns.cpuSeconds < 0.0 ? "the zita-convolver driver (hollowtap_zita_peer, built when libzita-convolver-dev is installed) " : "")
                  << (lspRuns.cpuSeconds < 0.0 ? "LSP's impulse reverb (hollowtap_lsp_peer, built with liblilv-dev; the plug-in from lsp-plugins-lv2) " : "")
                  << "not found or failed; bench/run installs them (bench/setup-peers). Their figures read n/a.\n\n";

    const auto key = [block] (const std::string& name, const std::string& value)
    {
        return "<!-- key " + name + "-" + std::to_string (block) + ": " + value + " -->\n";
    };

    std::cout << key ("stage", fixed (stageCpu, 4)) << key ("chain", fixed (chainCpu, 4))
              << key ("zita", fixed (zitaCpu, 4))
              << key ("stage-over-zita", ratio (stageCpu, zitaCpu)) << key ("chain-over-zita", ratio (chainCpu, zitaCpu))
              << key ("zita-error", relative (zitaAgreement))
              << key ("zita-from-direct", zitaRuns.cpuSeconds < 0.0 ? std::string ("n/a") : "-" + fixed (-zitaDirectDb, 1) + " dB")
              << key ("lsp", fixed (lspCpu, 4))
              << key ("stage-over-lsp", ratio (stageCpu, lspCpu)) << key ("chain-over-lsp", ratio (chainCpu, lspCpu))
              << key ("lsp-error", relative (lspAgreement))
              << key ("lsp-from-direct", lspRuns.cpuSeconds < 0.0 ? std::string ("n/a") : "-" + fixed (-lspDirectDb, 1) + " dB")
              << key ("brutefir", fixed (brutefirNet, 4)) << key ("stage-over-brutefir", ratio (stageCpu, brutefirNet))
              << key ("chain-over-brutefir", ratio (chainCpu, brutefirNet)) << key ("brutefir-error", relative (brutefirAgreement))
              << key ("fconvolver-8192", fixed (fconvNet, 4)) << key ("fconvolver-8192-net-of-copy", fixed (fconvNetOfCopy, 4))
              << key ("afir-uniform", fixed (afirUniformNet, 4)) << key ("afir-growing", fixed (afirGrowingNet, 4))
              << key ("chain-over-afir-uniform", ratio (chainCpu, afirUniformNet)) << key ("stage-over-afir-uniform", ratio (stageCpu, afirUniformNet))
              << key ("chain-over-afir-growing", ratio (chainCpu, afirGrowingNet)) << key ("stage-over-afir-growing", ratio (stageCpu, afirGrowingNet))
              << key ("fconvolver-error", relative (fconvAgreement)) << key ("afir-error", relative (afirUniformAgreement))
              << "\n" << std::flush;
}
} // namespace

int runPeerComparison (const Arguments& args)
{
    const juce::File work (args.text ("work", juce::File::getSpecialLocation (juce::File::tempDirectory)
                                                    .getChildFile ("hollowtap-bench-peers").getFullPathName()));
    work.createDirectory();
    work.getChildFile ("peers.log").deleteFile();

    const int repeats = juce::jmax (1, (int) args.number ("repeats", 3));
    juce::StringArray blockList;
    blockList.addTokens (args.text ("blocks", "512,128"), ",", {});

    // The response: raw for our engine, as the engine plays it for the peers.
    const auto raw = decayingNoiseResponse (rate, 3.0, responseSeed);
    const auto response = engineResponse (raw);
    juce::AudioBuffer<float> stereoResponse (2, response.getNumSamples());
    stereoResponse.copyFrom (0, 0, response, 0, 0, response.getNumSamples());
    stereoResponse.copyFrom (1, 0, response, 0, 0, response.getNumSamples());
    juce::AudioBuffer<float> dirac (1, 1);
    dirac.setSample (0, 0, 1.0f);
    const auto noise = stereoNoise ((int) (noiseSeconds * rate), noiseSeed);

    if (! (writeFloatWav (work.getChildFile ("response.wav"), response, rate)
           && writeFloatWav (work.getChildFile ("response-stereo.wav"), stereoResponse, rate)
           && writeFloatWav (work.getChildFile ("dirac.wav"), dirac, rate)
           && writeFloatWav (work.getChildFile ("noise.wav"), noise, rate)
           && writeRawPlanar (work.getChildFile ("response.f32"), response)
           && writeRawPlanar (work.getChildFile ("noise.f32"), noise)))
    {
        std::cerr << "hollowtap_bench: cannot write into " << work.getFullPathName() << "\n";
        return 1;
    }

    std::cout << "### Against other convolvers (48 kHz, 3 s response, 60 s of stereo noise)\n\n"
              << "All convolve the same " << response.getNumSamples() << "-sample response (ours trims and normalises "
              << "it itself; the peers get the result as a 32-bit float file) with the same noise. Ours: thread CPU "
              << "time of the processing alone, the noise already in memory, median of " << repeats << " runs from a "
              << "fresh processor each. zita-convolver at the block: our driver of the library (hollowtap_zita_peer), "
              << "its quantum and smallest partition the block, partitions growing to 8192, every cycle waiting for its "
              << "worker threads (process (true)), so it is never late and has no latency, as our engine; the CPU time "
              << "of its whole process (workers included) around the processing alone, the input already in memory, "
              << "median of " << repeats << " runs. This is the peer the stage's ratios use. LSP's stereo impulse reverb: "
              << "the plug-in hosted through lilv by another driver of ours (hollowtap_lsp_peer) at the block, wet only, "
              << "its equaliser off, our mono response on both channels (two paths, as ours), its worker run after "
              << "each block, timed the same way; the peer the whole chain's ratios use. "
              << "The other peers: the process's user + system CPU "
              << "time over all its threads, median of " << repeats << " runs, less a baseline run that reads and "
              << "writes the same files (ffmpeg copying the file; fconvolver with a one-sample response), so file work "
              << "is not counted against them. fconvolver runs its engine with 8192-sample blocks whatever partition its "
              << "configuration names (its outputs at 512 and 128 are bit-identical; checked below), so its rows measure zita-convolver "
              << "at 8192-sample blocks, not at the host's block, and no ratio is taken against them; its baseline "
              << "convolves too, so its row counts less than its convolving, and the row below it, less a plain copy of "
              << "the same files (sndfile-convert), counts a little more. brutefir runs uniform partitions of the "
              << "block, as many as the response needs, on raw float files; it forks processes and does not wait for "
              << "them, so every process it started is counted (this process adopts and reaps them); its baseline is "
              << "the same run with a one-sample response in one partition. A ratio above 1 means ours costs more. "
              << "Errors are the largest sample difference from our stage's output after alignment, over both "
              << "channels and the whole minute, relative to our output's peak.\n\n";

    double afirWet = 1.0;
    if (const auto ffmpeg = findProgram ("ffmpeg"); ffmpeg.isNotEmpty())
    {
        const double gain = measureAfirGain (ffmpeg, work, noise);
        if (gain > 0.0)
            afirWet = 1.0 / gain;

        std::cout << "ffmpeg's afir, with its automatic gain off (gtype=none), scales its output by " << fixed (gain, 4)
                  << " (measured on a unit impulse), so it runs with wet=" << fixed (afirWet, 4)
                  << " to put out the plain convolution like the others.\n\n";
    }

    for (const auto& text : blockList)
        if (const int block = text.getIntValue(); block > 0)
            compareAtBlock (block, work, repeats, raw, response, noise, afirWet);

    return 0;
}
} // namespace bench
