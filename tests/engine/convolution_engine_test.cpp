// The partitioned convolution engine on its own: its output against a direct-form convolution for
// every partition layout the tests can force (levels on the audio thread and on the worker, a
// response longer than the partitions grow, one tap), a worker made slow, a reset, and its
// real-time behaviour; and the transforms' measured plans.

#include <gtest/gtest.h>

#include "ReverbTestSupport.h"
#include "engine/PartitionedConvolver.h"
#include "engine/SplitFFT.h"
#include "support/AllocationCounter.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <thread>

#include <fftw3.h>

namespace convolution_engine_test
{

using namespace hollowtap::test;

namespace
{
using Level = PartitionedConvolver::Level;

/** Runs x through engine (the same signal on every channel, channel 1 scaled by -0.5) in blocks
    whose sizes nextBlock gives; returns each channel's output. */
std::vector<std::vector<float>> convolve (PartitionedConvolver& engine, const std::vector<float>& x, int channels,
                                          const std::function<int()>& nextBlock,
                                          const std::function<void()>& betweenBlocks = {})
{
    std::vector<std::vector<float>> y ((size_t) channels);
    std::vector<std::vector<float>> block ((size_t) channels);

    for (size_t done = 0; done < x.size();)
    {
        const int n = (int) std::min<size_t> ((size_t) std::max (1, nextBlock()), x.size() - done);
        float* io[2] {};

        for (int ch = 0; ch < channels; ++ch)
        {
            block[(size_t) ch].assign (x.begin() + (std::ptrdiff_t) done, x.begin() + (std::ptrdiff_t) done + n);
            if (ch == 1)
                for (auto& s : block[1])
                    s *= -0.5f;
            io[ch] = block[(size_t) ch].data();
        }

        engine.process (io, channels, n);

        for (int ch = 0; ch < channels; ++ch)
            y[(size_t) ch].insert (y[(size_t) ch].end(), block[(size_t) ch].begin(), block[(size_t) ch].end());

        done += (size_t) n;

        if (betweenBlocks)
            betweenBlocks();
    }

    return y;
}

/** The worst difference of y (both channels) from reference (channel 0's expected output), against
    the reference's peak. */
double worstError (const std::vector<std::vector<float>>& y, const std::vector<double>& reference)
{
    double peak = 1.0e-30, worst = 0.0;

    for (auto r : reference)
        peak = std::max (peak, std::abs (r));

    for (size_t ch = 0; ch < y.size(); ++ch)
        for (size_t i = 0; i < reference.size(); ++i)
            worst = std::max (worst, std::abs ((double) y[ch][i] - (ch == 1 ? -0.5 : 1.0) * reference[i]));

    return worst / peak;
}

/** A layout that grows fast and hands everything from 256 samples up to the worker, so that short
    responses reach worker levels and the level that does not grow any more. */
std::vector<Level> smallLayout (int length)
{
    return PartitionedConvolver::scheduleFor (length, 2, 1024, 256);
}

struct SlowWorker
{
    SlowWorker() { PartitionedConvolver::setWorkerHookForTesting ([] { std::this_thread::sleep_for (std::chrono::milliseconds (3)); }); }
    ~SlowWorker() { PartitionedConvolver::setWorkerHookForTesting (nullptr); }
};
} // namespace

TEST (ConvolutionEngine, EveryLevelStartsAtTwiceItsPartitionAndTheLayoutCoversTheResponse)
{
    for (const int length : { 1, 64, 65, 1000, 144000, 400000 })
    {
        SCOPED_TRACE (length);
        const auto layout = PartitionedConvolver::scheduleFor (length);
        int covered = PartitionedConvolver::directLength;

        for (size_t i = 0; i < layout.size(); ++i)
        {
            EXPECT_EQ (layout[i].offset, covered);
            EXPECT_GE (layout[i].offset, (i == 0 ? 1 : 2) * layout[i].size) << "level " << i;
            EXPECT_EQ (layout[i].onWorker, layout[i].size >= PartitionedConvolver::defaultSmallestOnWorker);
            EXPECT_LE (layout[i].size, PartitionedConvolver::defaultLargest);
            covered += layout[i].count * layout[i].size;
        }

        EXPECT_GE (covered, length);
    }
}

TEST (ConvolutionEngine, TheOutputIsTheDirectConvolutionForEveryLayoutAndBlockPattern)
{
    struct Pattern { const char* name; std::vector<int> sizes; };
    const Pattern patterns[] = {
        { "single samples", { 1 } },
        { "64", { 64 } },
        { "odd", { 333 } },
        { "4096", { 4096 } },
        { "changing", { 1, 17, 300, 64, 1024, 5, 999, 4096 } },
    };

    struct Row { const char* shows; int length; bool small; };
    const Row rows[] = {
        { "one tap", 1, false },
        { "direct form only", 64, false },
        { "one tap past the direct form", 65, false },
        { "levels on the audio thread", 2500, false },
        { "worker levels", 9000, true },
        { "longer than the partitions grow", 16000, true },
    };

    const auto x = noise (14000, 0.5f, 3);

    for (const auto& row : rows)
    {
        const auto h = noise ((size_t) row.length, 1.0f, (unsigned) row.length);
        const auto reference = directConvolution (x, std::vector<double> (h.begin(), h.end()));

        for (const auto& pattern : patterns)
            for (const int channels : { 1, 2 })
            {
                SCOPED_TRACE (juce::String (row.shows) + ", blocks " + pattern.name + ", channels " + juce::String (channels));
                const auto layout = row.small ? smallLayout (row.length) : PartitionedConvolver::scheduleFor (row.length);
                PartitionedConvolver engine (h.data(), row.length, layout);
                size_t next = 0;
                const auto y = convolve (engine, x, channels, [&] { return pattern.sizes[next++ % pattern.sizes.size()]; });
                EXPECT_LE (worstError (y, reference), 1.0e-5);
            }
    }
}

TEST (ConvolutionEngine, TheHostsBlockRunsAUniformHeadAndEveryOtherCallTheSmallLevelsWithTheSameOutput)
{
    // Layouts: the default, the tests' small one, or the engine's own for the host's block.
    enum Layout { standard, small, own };
    struct Row { const char* shows; int length; Layout layout; int hostBlock; int uniformSize; int uniformCount; };
    const Row rows[] = {
        { "no level as large as the head", 300, standard, 512, 512, 1 },
        { "levels on the audio thread", 2500, standard, 128, 128, 16 },
        { "levels on the audio thread", 2500, standard, 256, 256, 8 },
        { "worker levels", 48000, standard, 512, 512, 4 },
        { "worker levels, an announced 8192", 48000, standard, 8192, 1024, 2 },
        { "a worker level smaller than the block", 9000, small, 1024, 256, 2 },
        { "the engine's own layout, 1024 on the audio thread", 48000, own, 512, 512, 16 },
        { "the engine's own layout, 1024 on the audio thread beside the head", 48000, own, 128, 128, 16 },
    };

    const auto x = noise (20000, 0.5f, 5);

    for (const auto& row : rows)
    {
        const auto h = noise ((size_t) row.length, 1.0f, (unsigned) row.length + 7);
        const auto reference = directConvolution (x, std::vector<double> (h.begin(), h.end()));
        const int B = row.uniformSize;

        // Whole blocks; calls that leave the block grid and come back; random sizes.
        std::vector<int> random;
        juce::Random sizes (11);
        for (int i = 0; i < 64; ++i)
            random.push_back (1 + sizes.nextInt (2 * B));

        struct Pattern { const char* name; std::vector<int> sizes; bool allUniform; };
        const Pattern patterns[] = {
            { "the block", { B }, true },
            { "two blocks", { 2 * B }, true },
            { "off the grid and back", { B, B, 100, B - 100, B, 3, 2 * B - 3, B, B / 2, B / 2 }, false },
            { "random", random, false },
        };

        for (const auto& pattern : patterns)
            for (const int channels : { 1, 2 })
            {
                SCOPED_TRACE (juce::String (row.shows) + ", host block " + juce::String (row.hostBlock) + ", calls "
                              + pattern.name + ", channels " + juce::String (channels));
                const auto layout = row.layout == small ? smallLayout (row.length) : PartitionedConvolver::scheduleFor (row.length);
                auto engine = row.layout == own ? std::make_unique<PartitionedConvolver> (h.data(), row.length, row.hostBlock)
                                                : std::make_unique<PartitionedConvolver> (h.data(), row.length, layout, row.hostBlock);
                ASSERT_EQ (engine->getUniformHeadSize(), B);
                EXPECT_EQ (engine->getUniformHeadCount(), row.uniformCount);

                size_t next = 0;
                const auto y = convolve (*engine, x, channels, [&] { return pattern.sizes[next++ % pattern.sizes.size()]; });

                EXPECT_LE (worstError (y, reference), 1.0e-5);

                // Every whole call ran the uniform head; the shortened last one did not.
                const auto call = (size_t) pattern.sizes[0];
                if (pattern.allUniform)
                    EXPECT_EQ (engine->getUniformBlocks(), (std::uint64_t) (x.size() / call * call / (size_t) B));
                else if (std::string (pattern.name) != "random")
                    EXPECT_GT (engine->getUniformBlocks(), 0u);
            }
    }

    // Below 128 samples the small levels are as good as a uniform head.
    const auto h = noise (2500, 1.0f, 9);
    EXPECT_EQ (PartitionedConvolver (h.data(), 2500, 64).getUniformHeadSize(), 0);
    EXPECT_EQ (PartitionedConvolver (h.data(), 2500, 0).getUniformHeadSize(), 0);
}

TEST (ConvolutionEngine, ASlowWorkerChangesNothingInTheOutputBecauseTheAudioThreadComputesLateResults)
{
    const int length = 12000;
    const auto h = noise ((size_t) length, 1.0f, 21);
    const auto x = noise (30000, 0.5f, 22);

    // Paced a little so that the worker has time for some jobs and is late for others.
    const auto pace = [] { std::this_thread::sleep_for (std::chrono::microseconds (200)); };
    const auto reference = directConvolution (x, std::vector<double> (h.begin(), h.end()));

    // The small levels in 64-sample calls, and the uniform head in calls of the host's 128.
    for (const int hostBlock : { 0, 128 })
    {
        SCOPED_TRACE (hostBlock);
        const int call = hostBlock > 0 ? hostBlock : 64;

        PartitionedConvolver onTime (h.data(), length, smallLayout (length), hostBlock);
        const auto expected = convolve (onTime, x, 2, [call] { return call; }, pace);
        EXPECT_LE (worstError (expected, reference), 1.0e-5);

        const SlowWorker slow;
        PartitionedConvolver late (h.data(), length, smallLayout (length), hostBlock);
        const auto y = convolve (late, x, 2, [call] { return call; }, pace);

        EXPECT_GT (late.getLateResults(), 0u);
        EXPECT_LE (worstError (y, reference), 1.0e-5);

        double worst = 0.0, peak = 0.0;
        for (size_t ch = 0; ch < 2; ++ch)
            for (size_t i = 0; i < x.size(); ++i)
            {
                worst = std::max (worst, (double) std::abs (y[ch][i] - expected[ch][i]));
                peak = std::max (peak, (double) std::abs (expected[ch][i]));
            }
        EXPECT_LE (worst, 1.0e-6 * peak) << "late results are the worker's results, to float round-off";
    }
}

TEST (ConvolutionEngine, AResetForgetsTheInputEvenWhileTheWorkerIsBehind)
{
    const int length = 9000;
    const auto h = noise ((size_t) length, 1.0f, 31);
    const auto before = noise (20000, 0.5f, 32);
    const auto after = noise (20000, 0.5f, 33);
    const auto reference = directConvolution (after, std::vector<double> (h.begin(), h.end()));

    for (const bool slowWorker : { false, true })
        for (const int hostBlock : { 0, 128 })
        {
            SCOPED_TRACE (juce::String (slowWorker ? "slow worker" : "worker on time") + ", host block " + juce::String (hostBlock));
            std::unique_ptr<SlowWorker> slow (slowWorker ? new SlowWorker() : nullptr);
            PartitionedConvolver engine (h.data(), length, smallLayout (length), hostBlock);
            convolve (engine, before, 2, [] { return 128; });
            engine.reset();

            // After the reset, calls off the host's grid first, then on it.
            size_t next = 0;
            const int calls[] { 100, 28, 128 };
            const auto y = convolve (engine, after, 2, [&] { return next < 2 ? calls[next++] : 128; });
            EXPECT_LE (worstError (y, reference), 1.0e-5);
        }
}

TEST (ConvolutionEngine, ItsWorkerThreadIsNamedWhileTheEngineLives)
{
    // Profilers and the benchmark's CPU accounting find the workers by this name.
    const auto workersNamed = []
    {
        int found = 0;
        for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        {
            std::ifstream comm (task.getChildFile ("comm").getFullPathName().toStdString());
            std::string name;
            std::getline (comm, name);
            found += name == "hollowtap-conv" ? 1 : 0;
        }
        return found;
    };

    const int before = workersNamed();
    const auto h = noise (20000, 1.0f, 51);
    {
        const PartitionedConvolver engine (h.data(), (int) h.size(), 128);
        EXPECT_EQ (workersNamed(), before + 1);
    }
    EXPECT_EQ (workersNamed(), before);
}

namespace
{
std::atomic<std::uint64_t> blocksWhileExiting { 0 };
std::atomic<bool> exiting { false };

/** A host that ends through exit() while its audio thread still convolves: the process's static
    destructors run, and a handler registered before the engine's first transform runs after every
    static made since, holding the exit there a while so that the audio thread keeps convolving past
    them. Ends the process; the exit code is 0 only if nothing crashed on the way out. */
[[noreturn]] void exitWhileConvolving()
{
    std::atexit ([]
                 {
                     exiting = true;
                     const auto before = blocksWhileExiting.load();
                     const auto until = std::chrono::steady_clock::now() + std::chrono::seconds (10);

                     // Exits 3 if the audio thread made no progress here, which would make the run prove nothing.
                     while (blocksWhileExiting.load() < before + 200)
                         if (std::chrono::steady_clock::now() > until)
                             std::_Exit (3);
                 });

    const auto h = noise (20000, 1.0f, 77);

    // Held for good, like a plug-in whose host never got to unload it.
    auto* engine = new PartitionedConvolver (h.data(), (int) h.size(), 128);
    std::atomic<bool> started { false };

    std::thread ([engine, &started]
                 {
                     std::vector<float> left (128), right (128);
                     float* io[2] { left.data(), right.data() };

                     for (std::uint64_t n = 0;; ++n)
                     {
                         for (size_t i = 0; i < left.size(); ++i)
                             left[i] = right[i] = (float) ((n * 128 + i) % 97) / 97.0f - 0.5f;

                         engine->process (io, 2, 128);
                         started = true;

                         if (exiting)
                             ++blocksWhileExiting;
                     }
                 })
        .detach();

    while (! started)
        std::this_thread::yield();

    std::exit (0);
}
} // namespace

TEST (ConvolutionEngine, AProcessEndedByExitWhileAThreadKeepsConvolvingExitsCleanly)
{
    // A fresh process, so that this one's transforms are first made there, after its exit handler.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (exitWhileConvolving(), ::testing::ExitedWithCode (0), "");
}

TEST (ConvolutionEngine, ProcessingAllocatesNothing)
{
    if (! AllocationCounter::countsMalloc())
        GTEST_SKIP() << "the sanitizer runtime owns malloc";

    const int length = 48000;
    const auto h = noise ((size_t) length, 1.0f, 41);
    std::vector<float> left (4096), right (4096);
    float* io[2] { left.data(), right.data() };

    for (const int hostBlock : { 0, 512 })
    {
        SCOPED_TRACE (hostBlock);
        PartitionedConvolver engine (h.data(), length, hostBlock);

        // With a uniform head, the calls move between it and the small levels.
        for (int round = 0; round < 200; ++round)
            for (const int n : { 64, 1, 333, 4096, 110, 512, 512 })
            {
                AllocationCounter allocations;
                engine.process (io, 2, n);
                ASSERT_EQ (allocations.count(), 0u) << n << " samples";
            }

        AllocationCounter allocations;
        engine.reset();
        EXPECT_EQ (allocations.count(), 0u);
    }
}

TEST (TransformPlans, MeasuredPlansAreWrittenAndReadBackAndTransformAsEstimatedOnesDo)
{
    // Lengths the engine never plans, so that no earlier test in this process has them cached.
    const int lengths[] { 16, 32 };
    juce::TemporaryFile plans (".wisdom");
    const auto path = plans.getFile().getFullPathName();

    ASSERT_TRUE (SplitFFT::exportMeasuredPlans (path.toRawUTF8(), lengths[0], lengths[1]));
    ASSERT_TRUE (plans.getFile().existsAsFile());

    // Only what the file holds counts: forget what measuring taught this process.
    fftwf_forget_wisdom();
    ASSERT_TRUE (SplitFFT::importMeasuredPlans (path.toRawUTF8()));

    for (const int n : lengths)
    {
        SCOPED_TRACE (n);
        const auto& fft = SplitFFT::get (n);
        EXPECT_TRUE (fft.isMeasured());

        // The forward transform against the plain sum, then the inverse back to n times the input.
        const auto floats = [&] (size_t count)
        {
            const auto bytes = (count * sizeof (float) + SplitFFT::alignment - 1) / SplitFFT::alignment * SplitFFT::alignment;
            return std::unique_ptr<float, decltype (&std::free)> (
                static_cast<float*> (std::aligned_alloc (SplitFFT::alignment, bytes)), &std::free);
        };
        const auto stride = (size_t) fft.getStride();
        auto time = floats ((size_t) n), spectrum = floats (2 * stride), scratch = floats ((size_t) fft.getScratchFloats()),
             back = floats ((size_t) n);
        const auto x = noise ((size_t) n, 1.0f, 90 + n);
        std::copy (x.begin(), x.end(), time.get());

        fft.forward (time.get(), spectrum.get(), scratch.get());

        // Bins 0 .. n / 2, the last (Nyquist, real) where bin 0's imaginary part would be.
        for (int k = 0; k <= n / 2; ++k)
        {
            double re = 0.0, im = 0.0;
            for (int t = 0; t < n; ++t)
            {
                const double angle = -2.0 * juce::MathConstants<double>::pi * k * t / n;
                re += x[(size_t) t] * std::cos (angle);
                im += x[(size_t) t] * std::sin (angle);
            }

            if (k == n / 2)
            {
                EXPECT_NEAR (spectrum.get()[stride], re, 1.0e-4) << "Nyquist";
                EXPECT_NEAR (im, 0.0, 1.0e-4);
                continue;
            }

            EXPECT_NEAR (spectrum.get()[k], re, 1.0e-4) << "bin " << k;
            if (k > 0)
                EXPECT_NEAR (spectrum.get()[stride + (size_t) k], im, 1.0e-4) << "bin " << k;
        }

        fft.inverse (spectrum.get(), back.get(), scratch.get());
        for (int t = 0; t < n; ++t)
            EXPECT_NEAR (back.get()[t], n * x[(size_t) t], 1.0e-4) << "sample " << t;
    }
}

TEST (TransformPlans, AFileWithoutValidMeasurementsIsRefusedAndChangesNothing)
{
    juce::TemporaryFile garbage (".wisdom");
    ASSERT_TRUE (garbage.getFile().replaceWithText ("(fftw-3.3.10 fftwf_wisdom #x0 #x0 #x0 #x0\n  (not a plan"));

    EXPECT_FALSE (SplitFFT::importMeasuredPlans (garbage.getFile().getFullPathName().toRawUTF8()));
    EXPECT_FALSE (SplitFFT::importMeasuredPlans (garbage.getFile().getSiblingFile ("missing.wisdom").getFullPathName().toRawUTF8()));
    EXPECT_FALSE (SplitFFT::importMeasuredPlans ("relative.wisdom"));
    EXPECT_FALSE (SplitFFT::importMeasuredPlans (nullptr));

    // A length with nothing measured for it is estimated, as before.
    EXPECT_FALSE (SplitFFT::get (8).isMeasured());
}

} // namespace convolution_engine_test
