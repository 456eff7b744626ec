// A reply of the web service, read into a tree as the client reads every reply.

#include "services/JsonToJuce.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static JsonToJuceReader reader;
    juce::ValueTree reply ("reply");
    reader.ReadJsonSynchronous (juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size), reply);
    return 0;
}
