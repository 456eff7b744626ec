#include "engine/SplitFFT.h"
#include "engine/VectorClones.h"

#include <fftw3.h>
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace
{
std::mutex& plannerLock()
{
    // Built in static storage and never destroyed: the static destructors of a process that calls
    // exit() run while a host's threads may still plan. Nothing of it lives on the heap, so a bundle
    // unloaded by its host leaves nothing behind either.
    alignas (std::mutex) static unsigned char storage[sizeof (std::mutex)];
    static auto& lock = *new (storage) std::mutex();
    return lock;
}

/** Every length planned so far, and the measurements read for them. It goes when the framework shuts
    down, which a host's last release of the plug-in's instances brings about, never with the static
    destructors of a process ending through exit(): a host's audio thread may still be convolving with
    the plans then. */
struct PlanCache final : private juce::DeletedAtShutdown
{
    ~PlanCache() override
    {
        std::map<int, std::unique_ptr<SplitFFT>> gone;

        {
            const std::lock_guard<std::mutex> planner (plannerLock());
            current().store (nullptr);
            gone.swap (plans);
        }

        gone.clear(); // each plan takes the lock itself as it goes

        // No instance is left to plan or run a transform, and every plan is gone: FFTW's planner and
        // the measurements it read go too, else a bundle unloaded by its host leaves them on the heap
        // (the library goes with the bundle). Forgetting them invalidates every plan, so not if a plan
        // was made again meanwhile; the next plans set the planner up anew.
        const std::lock_guard<std::mutex> planner (plannerLock());

        if (current().load() == nullptr)
            fftwf_cleanup();
    }

    static std::atomic<PlanCache*>& current()
    {
        static std::atomic<PlanCache*> cache { nullptr };
        return cache;
    }

    /** The cache, made if there is none. Under the planner's lock. */
    static PlanCache& make()
    {
        auto* cache = current().load();

        if (cache == nullptr)
        {
            cache = new PlanCache();
            current().store (cache);
        }

        return *cache;
    }

    std::map<int, std::unique_ptr<SplitFFT>> plans;
    std::string measurementsRead; // the file importMeasuredPlansOnce read while this cache lives
};

/** Arrays of the planning's own alignment, so that every aligned array later runs the same code. */
struct PlanningArrays
{
    PlanningArrays (int length, int stride)
        : time (fftwf_alloc_real ((size_t) length)), bins (fftwf_alloc_complex ((size_t) stride))
    {
    }

    ~PlanningArrays()
    {
        fftwf_free (time);
        fftwf_free (bins);
    }

    float* time;
    fftwf_complex* bins;
};

// The layout changes, vectorised by the compiler.
HOLLOWTAP_VECTOR_CLONES
void splitBins (const float* __restrict interleaved, float* __restrict re, float* __restrict im, int bins) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        re[k] = interleaved[2 * k];
        im[k] = interleaved[2 * k + 1];
    }
}

HOLLOWTAP_VECTOR_CLONES
void interleaveBins (const float* __restrict re, const float* __restrict im, float* __restrict interleaved,
                     int bins) noexcept
{
    for (int k = 0; k < bins; ++k)
    {
        interleaved[2 * k] = re[k];
        interleaved[2 * k + 1] = im[k];
    }
}
} // namespace

const SplitFFT& SplitFFT::get (int length)
{
    // Planning a size again would cost far more than keeping it, so the plans stay until the framework
    // shuts down (see PlanCache).
    const std::lock_guard<std::mutex> planner (plannerLock());
    auto& entry = PlanCache::make().plans[length];

    if (entry == nullptr)
        entry.reset (new SplitFFT (length));

    return *entry;
}

namespace
{
// Buffering is ruled out because buffered plans allocate while they execute. The inverse may destroy
// its input, which is the caller's scratch.
constexpr unsigned forwardFlags = FFTW_NO_BUFFERING | FFTW_PRESERVE_INPUT;
constexpr unsigned inverseFlags = FFTW_NO_BUFFERING | FFTW_DESTROY_INPUT;

/** Floats from a spectrum's real parts to its imaginary parts: the bins below Nyquist rounded up to 16. */
int strideFor (int length) { return (length / 2 + 15) / 16 * 16; }
} // namespace

namespace
{
/** Under the planner's lock. */
bool readMeasurements (const char* path)
{
    std::error_code error;
    return path != nullptr && std::filesystem::path (path).is_absolute() && std::filesystem::is_regular_file (path, error)
           && fftwf_import_wisdom_from_filename (path) != 0;
}
} // namespace

bool SplitFFT::importMeasuredPlans (const char* path)
{
    const std::lock_guard<std::mutex> planner (plannerLock());
    return readMeasurements (path);
}

bool SplitFFT::importMeasuredPlansOnce (const char* path)
{
    const std::lock_guard<std::mutex> planner (plannerLock());
    auto& cache = PlanCache::make();

    if (path != nullptr && cache.measurementsRead == path)
        return true;

    if (! readMeasurements (path))
        return false;

    cache.measurementsRead = path;
    return true;
}

bool SplitFFT::exportMeasuredPlans (const char* path, int smallest, int largest)
{
    const std::lock_guard<std::mutex> planner (plannerLock());

    for (int n = std::max (2, smallest); n <= largest; n *= 2)
    {
        PlanningArrays arrays (n, n / 2 + 1);
        auto forward = fftwf_plan_dft_r2c_1d (n, arrays.time, arrays.bins, FFTW_MEASURE | forwardFlags);
        auto inverse = fftwf_plan_dft_c2r_1d (n, arrays.bins, arrays.time, FFTW_MEASURE | inverseFlags);

        if (forward == nullptr || inverse == nullptr)
            return false;

        fftwf_destroy_plan (forward);
        fftwf_destroy_plan (inverse);
    }

    return fftwf_export_wisdom_to_filename (path) != 0;
}

SplitFFT::SplitFFT (int n) : length (n), stride (strideFor (n))
{
    PlanningArrays arrays (n, n / 2 + 1);

    // Measured plans only where the installer's measurements hold them: measuring here would hold the
    // first load of a response up for seconds on a busy machine. Otherwise FFTW estimates.
    forwardPlan = fftwf_plan_dft_r2c_1d (n, arrays.time, arrays.bins, FFTW_MEASURE | FFTW_WISDOM_ONLY | forwardFlags);
    inversePlan = fftwf_plan_dft_c2r_1d (n, arrays.bins, arrays.time, FFTW_MEASURE | FFTW_WISDOM_ONLY | inverseFlags);
    measured = forwardPlan != nullptr && inversePlan != nullptr;

    if (! measured)
    {
        if (forwardPlan != nullptr)
            fftwf_destroy_plan ((fftwf_plan) forwardPlan);

        if (inversePlan != nullptr)
            fftwf_destroy_plan ((fftwf_plan) inversePlan);

        forwardPlan = fftwf_plan_dft_r2c_1d (n, arrays.time, arrays.bins, FFTW_ESTIMATE | forwardFlags);
        inversePlan = fftwf_plan_dft_c2r_1d (n, arrays.bins, arrays.time, FFTW_ESTIMATE | inverseFlags);
    }

    jassert (forwardPlan != nullptr && inversePlan != nullptr);
}

SplitFFT::~SplitFFT()
{
    const std::lock_guard<std::mutex> planner (plannerLock());
    fftwf_destroy_plan ((fftwf_plan) forwardPlan);
    fftwf_destroy_plan ((fftwf_plan) inversePlan);
}

void SplitFFT::forward (const float* time, float* spectrum, float* scratch) const noexcept
{
    fftwf_execute_dft_r2c ((fftwf_plan) forwardPlan, const_cast<float*> (time), reinterpret_cast<fftwf_complex*> (scratch));
    splitBins (scratch, spectrum, spectrum + stride, length / 2);
    spectrum[stride] = scratch[length]; // Nyquist (real) where DC's imaginary part, always 0, would be
}

void SplitFFT::inverse (const float* spectrum, float* time, float* scratch) const noexcept
{
    interleaveBins (spectrum, spectrum + stride, scratch, length / 2);
    scratch[1] = 0.0f;
    scratch[length] = spectrum[stride];
    scratch[length + 1] = 0.0f;
    fftwf_execute_dft_c2r ((fftwf_plan) inversePlan, reinterpret_cast<fftwf_complex*> (scratch), time);
}
