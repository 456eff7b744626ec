// Hosts the stereo impulse reverb of the LSP collection headless through lilv, the way a Linux host
// would at a given block, for `hollowtap_bench compare`: wet only, its equaliser off, the same mono
// response on both channels (two paths, left to left and right to right), every other port at its
// default. The response file is set as a host does, with a patch:Set message on the plug-in's atom
// input; its worker runs on this thread after each run().
//
//   hollowtap_lsp_peer BLOCK RESPONSE.wav INPUT.f32 OUTPUT.f32
//
// INPUT and OUTPUT are two channels of raw floats, one after the other. On stdout: "config ...",
// then "cpu SECONDS latency SAMPLES frames N", the CPU time of the whole process (every thread)
// around the processing alone, the loading of the response left out.

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{
constexpr const char* reverbUri = "http://lsp-plug.in/plugins/lv2/impulse_reverb_stereo";
constexpr const char* fileKeyUri = "http://lsp-plug.in/plugins/lv2/impulse_reverb_stereo/ports#ifn0";
// The raw input carries no sample rate, so it is taken to be at this one. It is what the plug-in
// is instantiated with, and it also sets how many blocks the settling wait lasts.
constexpr double reverbRate = 48000.0;
constexpr size_t atomCapacity = 1 << 16;

// Numbers URIs for the plug-in and for this host alike. names is indexed by id and ids is the
// reverse lookup, so the two must grow together; the lock covers both, since a plug-in may map
// from threads of its own.
struct UridTable
{
    std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    // The empty name takes up slot 0 because LV2 reserves URID 0 for no value. The first URI
    // mapped in main(), the atom Int type, therefore gets 1 and the next, the Float type, gets 2.
    std::vector<std::string> names { "" };

    LV2_URID map (const char* uri)
    {
        std::lock_guard<std::mutex> hold (lock);
        if (const auto found = ids.find (uri); found != ids.end())
            return found->second;
        names.emplace_back (uri);
        // The name has just been appended, so its index is the new size less one.
        return ids[uri] = (LV2_URID) (names.size() - 1);
    }

    const char* unmap (LV2_URID id)
    {
        std::lock_guard<std::mutex> hold (lock);
        // An id that was never handed out gives null instead of reading past the end.
        return id < names.size() ? names[id].c_str() : nullptr;
    }
};

LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri) { return static_cast<UridTable*> (handle)->map (uri); }
const char* unmapUri (LV2_URID_Unmap_Handle handle, LV2_URID id) { return static_cast<UridTable*> (handle)->unmap (id); }

/** Work the plug-in schedules and the answers it gives, both run on the processing thread between
    run() calls, in order. */
struct WorkQueue
{
    // Each element is one whole message, copied out of the caller's memory. runBlock() empties
    // both queues from the front, which keeps the order of arrival.
    std::deque<std::vector<std::uint8_t>> requests, responses;
};

LV2_Worker_Status scheduleWork (LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    // LV2 lets the plug-in reuse its data as soon as this returns, so the bytes are copied.
    // Nothing is worked on here, because the call comes from inside run().
    static_cast<WorkQueue*> (handle)->requests.emplace_back (bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status respondToWork (LV2_Worker_Respond_Handle handle, uint32_t size, const void* data)
{
    const auto* bytes = static_cast<const std::uint8_t*> (data);
    static_cast<WorkQueue*> (handle)->responses.emplace_back (bytes, bytes + size);
    return LV2_WORKER_SUCCESS;
}

// The element count is the byte count divided by four, so 10 bytes give 2 floats and the odd tail
// is dropped. A failed ftell gives -1, which is taken as 0, and an empty result counts as a
// failure, so main() always has samples to process.
bool readFloatFile (const char* path, std::vector<float>& into)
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

// Adds user and system time: 1 s and 250000 us of one count as 1.25 s. Only the difference between
// two calls is of use here.
double cpuOfProcess()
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
        std::fprintf (stderr, "usage: %s BLOCK RESPONSE.wav INPUT.f32 OUTPUT.f32\n", argv[0]);
        return 2;
    }

    // Text that is not a number becomes 0, which the lower bound below rejects.
    const int32_t block = std::atoi (argv[1]);
    std::vector<float> input;
    // An odd number of samples cannot be two channels of equal length.
    if (block < 16 || block > 16384 || ! readFloatFile (argv[3], input) || input.size() % 2 != 0)
    {
        std::fprintf (stderr, "reverb driver: bad block or unreadable input\n");
        return 2;
    }
    const size_t frames = input.size() / 2;

    LilvWorld* world = lilv_world_new();
    lilv_world_load_all (world);
    LilvNode* uri = lilv_new_uri (world, reverbUri);
    const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
    if (plugin == nullptr)
    {
        std::fprintf (stderr, "reverb driver: %s is not installed\n", reverbUri);
        // A code of its own tells a missing plug-in from bad arguments (2) and from a failure
        // later on (1).
        return 3;
    }

    // The table, the queues, the options and the features are handed over by pointer, so they must
    // stay where they are until the instance has been freed.
    UridTable urids;
    LV2_URID_Map map { &urids, mapUri };
    LV2_URID_Unmap unmap { &urids, unmapUri };
    WorkQueue work;
    LV2_Worker_Schedule schedule { &work, scheduleWork };
    float sampleRate = (float) reverbRate;
    const LV2_URID atomInt = urids.map (LV2_ATOM__Int), atomFloat = urids.map (LV2_ATOM__Float);
    // Minimum, maximum and nominal length all point at the same block, which promises the plug-in
    // that every run() has exactly that size. The entry with key 0 ends the list.
    const LV2_Options_Option options[] = {
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &block },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &block },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &block },
        { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &sampleRate },
        { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
    };
    // The bounded block length feature is a bare promise and carries no data; the others carry the
    // structures set up above.
    LV2_Feature mapFeature { LV2_URID__map, &map }, unmapFeature { LV2_URID__unmap, &unmap },
        optionsFeature { LV2_OPTIONS__options, (void*) options }, scheduleFeature { LV2_WORKER__schedule, &schedule },
        boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    const LV2_Feature* features[] = { &mapFeature, &unmapFeature, &optionsFeature, &scheduleFeature, &boundedFeature, nullptr };

    LilvInstance* instance = lilv_plugin_instantiate (plugin, reverbRate, features);
    if (instance == nullptr)
    {
        std::fprintf (stderr, "reverb driver: instantiation failed\n");
        return 1;
    }
    // Null when the plug-in offers no worker interface, in which case runBlock() skips the queues.
    const auto* worker = static_cast<const LV2_Worker_Interface*> (lilv_instance_get_extension_data (instance, LV2_WORKER__interface));

    // Ports: controls at their defaults, then the settings of this comparison.
    const uint32_t portCount = lilv_plugin_get_num_ports (plugin);
    std::vector<float> controls (portCount, 0.0f), minimum (portCount), maximum (portCount);
    lilv_plugin_get_port_ranges_float (plugin, minimum.data(), maximum.data(), controls.data());
    // lilv reports NaN for a port without a default, and NaN is the one value that differs from
    // itself. Such ports start at 0.
    for (auto& value : controls)
        if (value != value)
            value = 0.0f;

    // Looks a port up by symbol, as indices may differ between builds of the plug-in; -1 means
    // there is no such port.
    const auto portIndex = [&] (const char* symbol) -> int
    {
        LilvNode* name = lilv_new_string (world, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, name);
        lilv_node_free (name);
        return port == nullptr ? -1 : (int) lilv_port_get_index (plugin, port);
    };
    const std::pair<const char*, float> settings[] = {
        { "dry", 0.0f }, { "wet", 1.0f }, { "g_out", 1.0f }, { "pd", 0.0f }, { "wpp", 0.0f },
        // left input, file 1's first track, to the left output; the right the same to the right
        { "csf0", 1.0f }, { "cst0", 0.0f }, { "cim0", -100.0f }, { "com0", -100.0f }, { "cam0", 0.0f }, { "mk0", 1.0f },
        { "csf1", 1.0f }, { "cst1", 0.0f }, { "cim1", 100.0f }, { "com1", 100.0f }, { "cam1", 0.0f }, { "mk1", 1.0f },
        { "csf2", 0.0f }, { "cam2", 1.0f }, { "csf3", 0.0f }, { "cam3", 1.0f },
    };
    // A symbol the plug-in lacks ends the run, since a comparison with one of these settings left
    // at its default would measure something else.
    for (const auto& [symbol, value] : settings)
    {
        const int index = portIndex (symbol);
        if (index < 0)
        {
            std::fprintf (stderr, "reverb driver: no port %s\n", symbol);
            return 1;
        }
        controls[(size_t) index] = value;
    }

    // The ports are connected to the storage of these vectors, so they must not be resized after
    // the loop over the ports.
    std::vector<float> audioIn[2], audioOut[2];
    for (auto* buffers : { audioIn, audioOut })
        for (int ch = 0; ch < 2; ++ch)
            buffers[ch].assign ((size_t) block, 0.0f);
    // LV2 requires atoms to be aligned to 64 bits, which a plain byte array does not promise.
    alignas (8) static std::uint8_t atomIn[atomCapacity], atomOut[atomCapacity];

    LilvNode* audioClass = lilv_new_uri (world, LILV_URI_AUDIO_PORT);
    LilvNode* atomClass = lilv_new_uri (world, LV2_ATOM__AtomPort);
    LilvNode* inputClass = lilv_new_uri (world, LILV_URI_INPUT_PORT);
    int audioInputs = 0, audioOutputs = 0;
    // Every port has to be connected before the first run(). Control ports, inputs and outputs
    // alike, point at their own element of controls, so a setting is a plain write and a result a
    // plain read after run().
    for (uint32_t i = 0; i < portCount; ++i)
    {
        const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
        const bool isInput = lilv_port_is_a (plugin, port, inputClass);
        if (lilv_port_is_a (plugin, port, audioClass))
            lilv_instance_connect_port (instance, i, isInput ? audioIn[audioInputs++ % 2].data() : audioOut[audioOutputs++ % 2].data());
        else if (lilv_port_is_a (plugin, port, atomClass))
            lilv_instance_connect_port (instance, i, isInput ? (void*) atomIn : (void*) atomOut);
        else
            lilv_instance_connect_port (instance, i, &controls[i]);
    }

    // These are read back from controls, where the plug-in writes them during run().
    const int statusPort = portIndex ("ifs0"), lengthPort = portIndex ("ifl0"), latencyPort = portIndex ("out_latency");
    const LV2_URID sequenceType = urids.map (LV2_ATOM__Sequence), chunkType = urids.map (LV2_ATOM__Chunk);

    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, &map);
    // A sequence whose size covers its body header alone holds no events.
    const auto emptyInput = [&]
    {
        auto* sequence = reinterpret_cast<LV2_Atom_Sequence*> (atomIn);
        sequence->atom.size = sizeof (LV2_Atom_Sequence_Body);
        sequence->atom.type = sequenceType;
        sequence->body.unit = 0;
        sequence->body.pad = 0;
    };
    // LV2 has the host announce the room in an output buffer as a Chunk of that size. The plug-in
    // overwrites this header with its own sequence, so it is written afresh before each run().
    const auto prepareOutput = [&]
    {
        auto* atom = reinterpret_cast<LV2_Atom*> (atomOut);
        atom->size = (uint32_t) (atomCapacity - sizeof (LV2_Atom));
        atom->type = chunkType;
    };

    // The response file, as a host's file chooser sets it.
    {
        lv2_atom_forge_set_buffer (&forge, atomIn, atomCapacity);
        LV2_Atom_Forge_Frame sequenceFrame, objectFrame;
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
        // Frame 0 puts the event at the first sample of the first block run.
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &objectFrame, 0, urids.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, urids.map (fileKeyUri));
        lv2_atom_forge_key (&forge, urids.map (LV2_PATCH__value));
        // The length leaves out the terminating zero, which the forge appends itself.
        lv2_atom_forge_path (&forge, argv[2], (uint32_t) std::strlen (argv[2]));
        // Frames nest, so the object is closed before the sequence that holds it.
        lv2_atom_forge_pop (&forge, &objectFrame);
        lv2_atom_forge_pop (&forge, &sequenceFrame);
    }

    // One host cycle: run(), then the scheduled work, then the answers to it, then end_run(). The
    // order matters, as work() fills the responses that the second loop hands back.
    const auto runBlock = [&]
    {
        prepareOutput();
        lilv_instance_run (instance, (uint32_t) block);
        // Cleared after each run so that the file message left in the buffer is delivered once;
        // otherwise every block would set the response again.
        emptyInput();
        if (worker != nullptr)
        {
            while (! work.requests.empty())
            {
                // Moved out and popped before the call, so the bytes stay alive while the
                // callbacks add to the queues.
                const auto request = std::move (work.requests.front());
                work.requests.pop_front();
                worker->work (lilv_instance_get_handle (instance), respondToWork, &work, (uint32_t) request.size(), request.data());
            }
            while (! work.responses.empty())
            {
                // Work scheduled from within a response stays queued until the next block, because
                // the request loop is already over.
                const auto response = std::move (work.responses.front());
                work.responses.pop_front();
                worker->work_response (lilv_instance_get_handle (instance), (uint32_t) response.size(), response.data());
            }
            // end_run is optional in the worker interface.
            if (worker->end_run != nullptr)
                worker->end_run (lilv_instance_get_handle (instance));
        }
    };

    lilv_instance_activate (instance);

    // Silence until the response is loaded and in use (its status 0 and a length), then a little more.
    int settle = -1;
    // settle is -1 while waiting, then counts down the blocks still to run, and 0 ends the loop.
    // The limit on i ends the wait for a response that never loads.
    for (int i = 0; i < 200000 && settle != 0; ++i)
    {
        runBlock();
        if (settle < 0 && controls[(size_t) statusPort] == 0.0f && controls[(size_t) lengthPort] > 0.0f)
            settle = (int) (reverbRate / block);
        else if (settle > 0)
            --settle;
    }
    if (settle != 0)
    {
        std::fprintf (stderr, "reverb driver: the response did not load (status %g)\n", (double) controls[(size_t) statusPort]);
        return 1;
    }

    std::printf ("config block %d, wet only, equaliser off, one mono response on two paths, FFT size setting %g (default), "
                 "response %.1f ms as loaded\n",
                 block, (double) controls[(size_t) portIndex ("fft")], (double) controls[(size_t) lengthPort]);

    // Allocated and zeroed before the clock starts, so this is not counted.
    std::vector<float> output (input.size(), 0.0f);
    const double before = cpuOfProcess();
    // The last block is filled up with zeros and only its real samples are kept: 1000 frames at a
    // block of 512 run as 512 and 488. The output is as long as the input, so a tail beyond it is
    // not written, and the latency is reported, not removed.
    for (size_t done = 0; done < frames; done += (size_t) block)
    {
        const size_t count = std::min (frames - done, (size_t) block);
        for (int ch = 0; ch < 2; ++ch)
        {
            std::memcpy (audioIn[ch].data(), input.data() + (size_t) ch * frames + done, count * sizeof (float));
            std::memset (audioIn[ch].data() + count, 0, ((size_t) block - count) * sizeof (float));
        }
        runBlock();
        for (int ch = 0; ch < 2; ++ch)
            std::memcpy (output.data() + (size_t) ch * frames + done, audioOut[ch].data(), count * sizeof (float));
    }
    const double cpu = cpuOfProcess() - before;
    // -1 stands for a plug-in without a latency port.
    const float latency = latencyPort >= 0 ? controls[(size_t) latencyPort] : -1.0f;

    // The instance goes before the world its plug-in description belongs to, and the nodes before
    // the world too.
    lilv_instance_deactivate (instance);
    lilv_instance_free (instance);
    lilv_node_free (audioClass);
    lilv_node_free (atomClass);
    lilv_node_free (inputClass);
    lilv_node_free (uri);
    lilv_world_free (world);

    FILE* out = std::fopen (argv[4], "wb");
    if (out == nullptr || std::fwrite (output.data(), sizeof (float), output.size(), out) != output.size())
    {
        std::fprintf (stderr, "reverb driver: cannot write %s\n", argv[4]);
        return 1;
    }
    std::fclose (out);

    std::printf ("cpu %.6f latency %g frames %zu\n", cpu, (double) latency, frames);
    return 0;
}
