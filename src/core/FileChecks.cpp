#include "core/FileChecks.h"

#include <atomic>

namespace
{
std::atomic<int> fileChecksMade { 0 };
}

bool FileChecks::existsAsFile (const juce::File& file)
{
    ++fileChecksMade;
    return file.existsAsFile();
}

int FileChecks::getCount() noexcept
{
    return fileChecksMade.load();
}
