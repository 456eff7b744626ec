// Runs zita-convolver's Convproc the way a host would at a given block: the engine's quantum and its
// smallest partition are the block, partitions grow to 8192, and every process() call waits for the
// worker levels (process (true)), so no cycle is ever late and the output is complete at zero
// latency. Used by `hollowtap_bench compare`, which hands it raw float files and checks its output.
//
//   hollowtap_zita_peer BLOCK RESPONSE.f32 INPUT.f32 OUTPUT.f32
//
// RESPONSE is one channel; INPUT and OUTPUT are two channels one after the other (all of the left,
// then all of the right). The same response is convolved with each channel (two paths). On stdout:
// a line "config ..." describing the engine as configured, then "cpu SECONDS late CYCLES frames N",
// the CPU time of the whole process (every thread, the workers included) from the start of
// processing to the workers' end, the configuration, a silent lead-in and the file work left out.

#include <zita-convolver.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr unsigned int zitaLargestPartition = 8192;
constexpr unsigned int zitaLeadIn = 16 * zitaLargestPartition;

bool readFloats (const char* path, std::vector<float>& into)
{
    FILE* file = std::fopen (path, "rb");
    if (file == nullptr)
        return false;

    std::fseek (file, 0, SEEK_END);
    const long bytes = std::ftell (file);
    std::fseek (file, 0, SEEK_SET);
    into.resize ((size_t) (bytes > 0 ? bytes : 0) / sizeof (float));
    const bool ok = std::fread (into.data(), sizeof (float), into.size(), file) == into.size();
    std::fclose (file);
    return ok && ! into.empty();
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + 1.0e-6 * (double) t.tv_usec; };
    return seconds (usage.ru_utime) + seconds (usage.ru_stime);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 5)
    {
        std::fprintf (stderr, "usage: %s BLOCK RESPONSE.f32 INPUT.f32 OUTPUT.f32\n", argv[0]);
        return 2;
    }

    const unsigned int block = (unsigned int) std::atoi (argv[1]);
    std::vector<float> response, input;
    if (block < Convproc::MINQUANT || block > Convproc::MAXQUANT || ! readFloats (argv[2], response)
        || ! readFloats (argv[3], input) || input.size() % 2 != 0)
    {
        std::fprintf (stderr, "zita driver: bad block or unreadable files\n");
        return 2;
    }

    const size_t frames = input.size() / 2;
    const float* inputs[2] = { input.data(), input.data() + frames };
    std::vector<float> output (input.size(), 0.0f);
    float* outputs[2] = { output.data(), output.data() + frames };

    // Two inputs, two outputs, one path each: half the matrix is used.
    const float density = 0.5f;
    const unsigned int options = Convproc::OPT_FFTW_MEASURE;

    Convproc engine;
    engine.set_options (options);
    if (engine.configure (2, 2, (unsigned int) response.size(), block, block, zitaLargestPartition, density) != 0
        || engine.impdata_create (0, 0, 1, response.data(), 0, (int) response.size()) != 0
        || engine.impdata_create (1, 1, 1, response.data(), 0, (int) response.size()) != 0)
    {
        std::fprintf (stderr, "zita driver: configure failed\n");
        return 1;
    }

    std::printf ("config quantum %u, partitions %u to %u, density %.2f, FFTW measured plans, process (true), "
                 "response %zu samples, %u samples of silence first\n",
                 block, block, zitaLargestPartition, (double) density, response.size(), zitaLeadIn);
    engine.print (stderr);

    if (engine.start_process (0, SCHED_OTHER) != 0)
    {
        std::fprintf (stderr, "zita driver: start_process failed\n");
        return 1;
    }

    // A silent lead-in, as our engine gets while its response loads: started cold, the engine's
    // output is not the plain convolution of what it is given until its larger partitions have
    // cycled a few times, and on a loaded machine its threads may take a while to start. So the run
    // starts after a moment's pause and sixteen of the largest partitions of silence.
    usleep (200000);
    for (unsigned int i = 0; i < zitaLeadIn / block; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
            std::memset (engine.inpdata ((unsigned int) ch), 0, block * sizeof (float));
        engine.process (true);
    }

    const double before = processCpuSeconds();
    unsigned long late = 0;
    for (size_t done = 0; done < frames; done += block)
    {
        const size_t count = frames - done < block ? frames - done : block;
        for (int ch = 0; ch < 2; ++ch)
        {
            float* in = engine.inpdata ((unsigned int) ch);
            std::memcpy (in, inputs[ch] + done, count * sizeof (float));
            std::memset (in + count, 0, (block - count) * sizeof (float));
        }

        if ((engine.process (true) & Convproc::FL_LATE) != 0)
            ++late;

        for (int ch = 0; ch < 2; ++ch)
            std::memcpy (outputs[ch] + done, engine.outdata ((unsigned int) ch), count * sizeof (float));
    }

    engine.stop_process();
    while (! engine.check_stop())
        usleep (1000);

    const double cpu = processCpuSeconds() - before;
    engine.cleanup();

    FILE* out = std::fopen (argv[4], "wb");
    if (out == nullptr || std::fwrite (output.data(), sizeof (float), output.size(), out) != output.size())
    {
        std::fprintf (stderr, "zita driver: cannot write %s\n", argv[4]);
        return 1;
    }
    std::fclose (out);

    std::printf ("cpu %.6f late %lu frames %zu\n", cpu, late, frames);
    return 0;
}
