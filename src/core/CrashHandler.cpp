#include "core/CrashHandler.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace
{
    // Resolved when the handler is installed: the crashing thread must not have to take the
    // folder layout's lock, which it might itself be holding, nor allocate (the heap may be what
    // broke), so the paths wait here as plain characters.
    juce::File& crashLogFile()
    {
        static juce::File file;
        return file;
    }

    char logPath[4096] {}, logFolder[4096] {};

    void copyPath (char (&destination)[4096], const juce::String& path)
    {
        const auto utf8 = path.toStdString();
        const auto length = utf8.size() < sizeof (destination) ? utf8.size() : 0; // too long: no log
        std::memcpy (destination, utf8.data(), length);
        destination[length] = 0;
    }

    /** Lines of text built in a fixed buffer and written to a file descriptor: safe in a signal
        handler, which may neither allocate nor take locks. */
    class SignalSafeWriter
    {
    public:
        explicit SignalSafeWriter (int fdToUse) : fd (fdToUse) {}
        ~SignalSafeWriter() { flush(); }

        SignalSafeWriter& text (const char* s)
        {
            while (s != nullptr && *s != 0)
                put (*s++);
            return *this;
        }

        SignalSafeWriter& number (unsigned long long value, unsigned base)
        {
            char digits[32];
            int count = 0;

            do
            {
                const auto digit = (unsigned) (value % base);
                digits[count++] = (char) (digit < 10 ? '0' + digit : 'a' + digit - 10);
                value /= base;
            } while (value != 0 && count < 32);

            while (count > 0)
                put (digits[--count]);

            return *this;
        }

        void flush()
        {
            for (size_t done = 0; done < used;)
            {
                const auto written = ::write (fd, buffer + done, used - done);
                if (written <= 0)
                    break;
                done += (size_t) written;
            }

            used = 0;
        }

    private:
        void put (char c)
        {
            if (used == sizeof (buffer))
                flush();
            buffer[used++] = c;
        }

        int fd;
        char buffer[1024];
        size_t used = 0;
    };
}

CrashHandler::CrashHandler (const juce::File& logFile)
{
    crashLogFile() = logFile;
    copyPath (logPath, logFile.getFullPathName());
    copyPath (logFolder, logFile.getParentDirectory().getFullPathName());

    // The first backtrace loads the unwinder, which allocates: that happens here, not in a crash.
    void* frames[4];
    ::backtrace (frames, 4);

    saved = true;
    for (size_t i = 0; i < handledSignals.size(); ++i)
        saved = saved && ::sigaction (handledSignals[i], nullptr, &previousActions[i]) == 0;

    juce::SystemStats::setApplicationCrashHandler (myCrashHandlerFunction);

    for (size_t i = 0; i < handledSignals.size(); ++i)
        saved = saved && ::sigaction (handledSignals[i], nullptr, &installedActions[i]) == 0;
}

CrashHandler::~CrashHandler()
{
    if (! saved)
        return;

    for (size_t i = 0; i < handledSignals.size(); ++i)
    {
        struct sigaction current {};

        if (::sigaction (handledSignals[i], nullptr, &current) == 0 && current.sa_handler == installedActions[i].sa_handler)
            ::sigaction (handledSignals[i], &previousActions[i], nullptr);
    }
}

void CrashHandler::myCrashHandlerFunction (void*)
{
    if (logPath[0] == 0)
        return;

    ::mkdir (logFolder, 0755);
    const int fd = ::open (logPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

    if (fd < 0)
        return;

    void* frames[64];
    const int count = ::backtrace (frames, 64);

    {
        // One line per frame, as the framework's own trace reads: index, module, symbol and offset,
        // address; lines end in "\r\n" and the last has no line end.
        SignalSafeWriter out (fd);

        for (int i = 0; i < count; ++i)
        {
            const auto address = reinterpret_cast<unsigned long long> (frames[i]);
            Dl_info info {};
            out.number ((unsigned) i, 10).text (i < 10 ? "   " : "  ");

            if (::dladdr (frames[i], &info) != 0 && info.dli_fname != nullptr)
            {
                out.text (info.dli_fname).text ("(");

                if (info.dli_sname != nullptr)
                    out.text (info.dli_sname).text ("+0x").number (address - reinterpret_cast<unsigned long long> (info.dli_saddr), 16);

                out.text (") ");
            }

            out.text ("[0x").number (address, 16).text ("]");

            if (i + 1 < count)
                out.text ("\r\n");
        }
    }

    ::close (fd);
}

void CrashHandler::writeCrashLog (const juce::File& logFile, const juce::String& trace)
{
    const auto text = trace.trim();

    if (text.isEmpty() || logFile == juce::File())
        return;

    logFile.getParentDirectory().createDirectory();
    logFile.deleteFile();
    logFile.appendText (text, false, false, "\r\n");
}
