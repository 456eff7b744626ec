#include "engine/SplitFFT.h"

#include <fftw3.h>
#include <juce_core/juce_core.h>

#include <map>
#include <memory>
#include <mutex>

namespace
{
std::mutex& plannerLock()
{
    static std::mutex lock;
    return lock;
}

/** Arrays of the planning's own alignment, so that every aligned array later runs the same code. */
struct PlanningArrays
{
    PlanningArrays (int length, int stride)
        : time (fftwf_alloc_real ((size_t) length)), re (fftwf_alloc_real (2 * (size_t) stride)), im (re + stride)
    {
    }

    ~PlanningArrays()
    {
        fftwf_free (time);
        fftwf_free (re);
    }

    float *time, *re, *im;
};
} // namespace

const SplitFFT& SplitFFT::get (int length)
{
    // The cache lives as long as the process (or the loaded bundle): engines anywhere may hold its
    // plans, and planning a size again would cost far more than keeping it.
    // The lock is made first so that it outlives the cache, whose plans take it when destroyed.
    auto& lock = plannerLock();
    static std::map<int, std::unique_ptr<SplitFFT>> cache;

    const std::lock_guard<std::mutex> planner (lock);
    auto& entry = cache[length];

    if (entry == nullptr)
        entry.reset (new SplitFFT (length));

    return *entry;
}

SplitFFT::SplitFFT (int n) : length (n), stride ((n / 2 + 1 + 15) / 16 * 16)
{
    PlanningArrays arrays (n, stride);
    fftwf_iodim dimension { n, 1, 1 };

    // Estimated plans: measuring every length would hold the first load of a response up for seconds
    // on a busy machine. Buffering is ruled out because buffered plans allocate while they execute.
    const unsigned flags = FFTW_ESTIMATE | FFTW_NO_BUFFERING;
    forwardPlan = fftwf_plan_guru_split_dft_r2c (1, &dimension, 0, nullptr, arrays.time, arrays.re, arrays.im,
                                                 flags | FFTW_PRESERVE_INPUT);
    inversePlan = fftwf_plan_guru_split_dft_c2r (1, &dimension, 0, nullptr, arrays.re, arrays.im, arrays.time,
                                                 flags | FFTW_DESTROY_INPUT);
    jassert (forwardPlan != nullptr && inversePlan != nullptr);
}

SplitFFT::~SplitFFT()
{
    const std::lock_guard<std::mutex> planner (plannerLock());
    fftwf_destroy_plan ((fftwf_plan) forwardPlan);
    fftwf_destroy_plan ((fftwf_plan) inversePlan);
}

void SplitFFT::forward (const float* time, float* spectrum) const noexcept
{
    fftwf_execute_split_dft_r2c ((fftwf_plan) forwardPlan, const_cast<float*> (time), spectrum, spectrum + stride);
}

void SplitFFT::inverse (float* spectrum, float* time) const noexcept
{
    fftwf_execute_split_dft_c2r ((fftwf_plan) inversePlan, spectrum, spectrum + stride, time);
}
