#include "core/AtomicFileWriter.h"

#include "core/QuietLog.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // The rename only makes the swap atomic; without a sync the new name could reach the disk
    // before the new data does, leaving an empty file after a power cut.
    bool syncToDisk (const juce::File& file, juce::String& problem)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);

        if (fd < 0)
        {
            problem = std::strerror (errno);
            return false;
        }

        const bool ok = ::fsync (fd) == 0;

        if (! ok)
            problem = std::strerror (errno);

        ::close (fd);
        return ok;
    }

    /** The failure a person is shown: what could not be written, and why when the system said. */
    juce::Result couldNotWrite (const juce::File& target, const juce::String& problem)
    {
        return juce::Result::fail ("Could not write " + target.getFullPathName() + (problem.isNotEmpty() ? ": " + problem : juce::String()));
    }
}

juce::Result AtomicFileWriter::write (const juce::File& target,
                                      const std::function<bool (juce::OutputStream&)>& writeContent,
                                      size_t bufferSize, int permissions)
{
    if (target.isDirectory())
        return juce::Result::fail ("A folder stands where the file should be: " + target.getFullPathName());

    // A pipe, a device or a socket under the file's name is someone else's: it is not replaced.
    if (struct stat status {}; ::stat (target.getFullPathName().toRawUTF8(), &status) == 0 && ! S_ISREG (status.st_mode))
    {
        logIfListened ("Not written over " + target.getFullPathName() + ": it is not a regular file");
        return couldNotWrite (target, "it is not a regular file");
    }

    const auto folder = target.getParentDirectory();

    // Another thread may make the same folder at the same moment; what counts is that it is there.
    if (const auto made = folder.createDirectory(); made.failed() && ! folder.isDirectory())
        return made;

    // A fresh generator, not the framework's shared one: that one is not thread-safe, and the
    // framework itself draws from it on web workers (multipart boundaries).
    const auto temporary = folder.getChildFile (target.getFileName() + ".tmp-"
                                                + juce::String::toHexString (juce::Random().nextInt64()));

    if (permissions >= 0)
    {
        // Made empty with its permissions first: no reader ever finds content in a wider mode.
        const int fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, (mode_t) permissions);

        if (fd < 0)
            return couldNotWrite (target, std::strerror (errno));

        const bool restricted = ::fchmod (fd, (mode_t) permissions) == 0;
        const juce::String problem (restricted ? "" : std::strerror (errno));
        ::close (fd);

        if (! restricted)
        {
            temporary.deleteFile();
            return couldNotWrite (target, problem);
        }
    }

    bool written = false;
    juce::String problem;
    {
        juce::FileOutputStream out (temporary, bufferSize);

        if (out.openedOk())
        {
            written = writeContent (out);
            out.flush();
            written = written && out.getStatus().wasOk();
        }

        problem = out.getStatus().getErrorMessage();
    }

    if (written)
        written = syncToDisk (temporary, problem);

    if (written)
    {
        if (std::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
            return juce::Result::ok();

        problem = std::strerror (errno);
    }

    temporary.deleteFile();
    return couldNotWrite (target, problem);
}

juce::Result AtomicFileWriter::write (const juce::File& target, const juce::MemoryBlock& content)
{
    return write (target, [&content] (juce::OutputStream& out) { return out.write (content.getData(), content.getSize()); });
}
