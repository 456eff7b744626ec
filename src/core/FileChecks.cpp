/*
 * Opens the path first and judges the open descriptor afterwards, so type, size and bytes all
 * belong to the same file. readRegular builds on openRegular and hands its failures on with their
 * outcome and reason. The descriptor is closed by hand on each failing path until a
 * RegularFileStream takes it over. The counter behind existsAsFile is separate: opening and
 * reading leave it alone.
 */
#include "core/FileChecks.h"

#include "core/QuietLog.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::atomic<int> fileChecksMade { 0 };

juce::String errorText (int error)
{
    return juce::String (std::strerror (error));
}

/** A regular file's descriptor as a stream; it closes the descriptor. */
class RegularFileStream final : public juce::InputStream
{
public:
    // The size is the one found at opening; getTotalLength and isExhausted keep to it even if the
    // file grows later.
    RegularFileStream (int descriptor, juce::int64 bytes) : fd (descriptor), size (bytes) {}
    ~RegularFileStream() override { ::close (fd); }

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return position >= size; }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // The descriptor moves first, so a failed seek leaves position as it was.
        if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
            return false;

        position = newPosition;
        return true;
    }

    int read (void* destination, int maxBytes) override
    {
        int total = 0;

        // The system may deliver fewer bytes than asked for, so the loop goes on until the request
        // is filled or nothing more comes.
        while (total < maxBytes)
        {
            const auto got = ::read (fd, static_cast<char*> (destination) + total, (size_t) (maxBytes - total));

            // A signal interrupted the call before it moved a byte, so the same request is made
            // again.
            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                break;

            total += (int) got;
        }

        position += total;
        return total;
    }

private:
    int fd;
    juce::int64 size;
    juce::int64 position = 0;
};
} // namespace

bool FileChecks::existsAsFile (const juce::File& file)
{
    ++fileChecksMade;
    return file.existsAsFile();
}

int FileChecks::getCount() noexcept
{
    return fileChecksMade.load();
}

FileChecks::Opened FileChecks::openRegular (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path.isEmpty())
        return { nullptr, Outcome::missing, "there is no file" };

    // Not blocking: a pipe's open waits for a writer. The type is judged on what was opened.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
    {
        const int error = errno;

        // ENOTDIR means that a parent in the path is not a folder, so nothing can exist under that
        // name.
        if (error == ENOENT || error == ENOTDIR)
            return { nullptr, Outcome::missing, "there is no such file" };

        return { nullptr, Outcome::unreadable, "it cannot be opened (" + errorText (error) + ")" };
    }

    struct stat status {};

    if (::fstat (fd, &status) != 0)
    {
        // Saved before close, which may overwrite errno.
        const int error = errno;
        ::close (fd);
        return { nullptr, Outcome::unreadable, "it cannot be examined (" + errorText (error) + ")" };
    }

    // Opening a folder for reading succeeds, so it has to be told apart here.
    if (S_ISDIR (status.st_mode))
    {
        ::close (fd);
        return { nullptr, Outcome::missing, "a folder has its name" };
    }

    if (! S_ISREG (status.st_mode))
    {
        ::close (fd);
        logIfListened ("Refused " + path + ": it is not a regular file");
        return { nullptr, Outcome::refused, "it is not a regular file" };
    }

    // A regular file never blocks; reads go on as for any file.
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    // From here the stream owns the descriptor.
    return { std::make_unique<RegularFileStream> (fd, (juce::int64) status.st_size), Outcome::opened, {} };
}

FileChecks::Read FileChecks::readRegular (const juce::File& file, juce::int64 maxBytes, bool takeHeadOfLarger)
{
    auto opened = openRegular (file);

    if (opened.stream == nullptr)
        return { {}, opened.outcome, opened.reason };

    const auto size = opened.stream->getTotalLength();
    // The stream counts in int; stopping one below its maximum leaves room for the extra byte. A
    // negative limit becomes 0.
    maxBytes = juce::jlimit ((juce::int64) 0, (juce::int64) std::numeric_limits<int>::max() - 1, maxBytes);

    if (size > maxBytes && ! takeHeadOfLarger)
        return { {}, Outcome::oversized, "it is larger than " + juce::String (maxBytes) + " bytes" };

    // A file that grows while it is read is read to its size when opened, plus the one byte that
    // tells it grew: that is then refused as oversized only when it passes the limit.
    const auto wanted = juce::jmin (size + (takeHeadOfLarger ? 0 : 1), maxBytes + (takeHeadOfLarger ? 0 : 1));
    // With a limit of 100, a file of 10 bytes asks for 11: unchanged it gives 10, grown to 50 it
    // gives 11 and is accepted. A file of 100 asks for 101, and getting them all means oversized.
    Read result;
    result.bytes.setSize ((size_t) juce::jmax ((juce::int64) 0, wanted));
    const auto got = wanted > 0 ? opened.stream->read (result.bytes.getData(), (int) wanted) : 0;

    if (got < 0)
        return { {}, Outcome::unreadable, "it cannot be read" };

    // Drops the unused room, normally the one extra byte.
    result.bytes.setSize ((size_t) got);

    if (! takeHeadOfLarger && (juce::int64) got > maxBytes)
        return { {}, Outcome::oversized, "it is larger than " + juce::String (maxBytes) + " bytes" };

    result.outcome = Outcome::opened;
    return result;
}
