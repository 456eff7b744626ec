// A pack archive as the library lists it before installing: every entry's name, kind and size
// checked against the caps; an archive that passes has its first file entry inflated, as the
// installer reads it.

#include "services/libraryManager.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::ZipFile zip (new juce::MemoryInputStream (data, size, false), true);

    if (LibraryManager::checkArchive (zip, (juce::int64) size).failed())
        return 0;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        if (zip.getEntry (i)->filename.endsWithChar ('/'))
            continue;

        if (std::unique_ptr<juce::InputStream> in { zip.createStreamForEntry (i) })
        {
            char buffer[4096];
            for (int total = 0; total < (1 << 20);)
            {
                const auto got = in->read (buffer, sizeof (buffer));
                if (got <= 0)
                    break;
                total += got;
            }
        }

        break;
    }

    return 0;
}
