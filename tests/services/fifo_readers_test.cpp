// Every file the product reads, with a named pipe in its place: each reader refuses it at once with a
// line and leaves it as it is. A reader that opened it as a file would wait for a writer for good;
// here a rescuer keeps opening each pipe's write end until the test ends, so such a reader fails the
// test (no refusal line) instead of hanging it. Runs in a process of its own: the crash log is sent
// once per process.

#include <gtest/gtest.h>

#include "content/ResponseRoom.h"
#include "core/AudioFileRules.h"
#include "core/InstallerUnpacker.h"
#include "core/PictureLoader.h"
#include "core/SafeValueTreeReader.h"
#include "core/shared_state_fixture.h"
#include "services/API_Adaptor.h"
#include "services/PresetTestSupport.h"
#include "services/ServiceDownload.h"
#include "support/StandinProcess.h"

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace fifo_readers_test
{

using namespace hollowtap::test;

namespace
{
/** The lines logged while it lives, from any thread. */
class LoggedLines : public juce::Logger
{
public:
    LoggedLines() { juce::Logger::setCurrentLogger (this); }
    ~LoggedLines() override { juce::Logger::setCurrentLogger (nullptr); }

    void logMessage (const juce::String& line) override
    {
        const std::lock_guard<std::mutex> locked (mutex);
        lines.add (line);
    }

    bool contains (const juce::String& line) const
    {
        const std::lock_guard<std::mutex> locked (mutex);
        return lines.contains (line);
    }

private:
    mutable std::mutex mutex;
    juce::StringArray lines;
};

/** Opens the write end of each pipe again and again until it goes, so that a reader blocked in an
    open or a read of one is let go (with nothing to read) instead of holding the test for good. */
class PipeRescuer
{
public:
    explicit PipeRescuer (juce::StringArray pipePaths)
        : paths (std::move (pipePaths)), thread ([this]
          {
              while (! done)
              {
                  for (const auto& path : paths)
                      if (const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                          ::close (fd);

                  std::this_thread::yield();
              }
          })
    {
    }

    ~PipeRescuer()
    {
        done = true;
        thread.join();
    }

private:
    const juce::StringArray paths;
    std::atomic<bool> done { false };
    std::thread thread;
};

bool isPipe (const juce::File& file)
{
    struct stat status {};
    return ::lstat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISFIFO (status.st_mode);
}

class FifoReaders : public SharedStateTest
{
protected:
    StandinProcess standin;
    ScopedEnvironment service { "HOLLOWTAP_SERVICE_URL", standin.address().toRawUTF8() };
};
} // namespace

TEST_F (FifoReaders, EachReaderRefusesAPipeInPlaceOfItsFileAtOnceWithALineAndLeavesItAlone)
{
    ASSERT_TRUE (standin.isRunning()) << standin.startupError().toStdString();

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto elsewhere = root.getChildFile ("elsewhere");

    struct Reader
    {
        const char* reads;
        juce::File file;
        std::function<void (PresetLibrary&)> read; // empty: read as an instance starts
    };

    const std::vector<Reader> readers {
        { "the product's settings", settingsDir().getChildFile (MySharedData::getCurrentProductName() + ".settings"), [] (PresetLibrary&) {
              juce::SharedResourcePointer<MySharedData> shared;
              const juce::ScopedLock locked (MySharedData::getSettingsLock());
              shared->getSettingsFor (MySharedData::getCurrentProductName()); } },
        { "the user's file", settingsDir().getChildFile ("user"), {} },
        { "a library file", libraryDir().getChildFile ("Presets"), {} },
        { "the crash log", API_Adaptor::crashLogFile(), {} },
        { "a picture", elsewhere.getChildFile ("pack.png"), [&] (PresetLibrary&) { PictureLoader::load (elsewhere.getChildFile ("pack.png")); } },
        { "a response", elsewhere.getChildFile ("hall.wav"),
          [&] (PresetLibrary&) { AudioFileRules::open (formats, elsewhere.getChildFile ("hall.wav")); } },
        { "a response's picture", elsewhere.getChildFile ("room.wav"),
          [&] (PresetLibrary&) { ResponseRoom::pictureOf (elsewhere.getChildFile ("room.wav"), 64, 64); } },
        { "a preset", presetDir().getChildFile ("Scripted/User/Pipe.fx"), [] (PresetLibrary& library) { library.loadPreset ("Pipe", false); } },
        { "a downloaded picture", elsewhere.getChildFile ("thumb.part"), [&] (PresetLibrary&) {
              ServiceDownload::holdsWhatItsNamePromises (elsewhere.getChildFile ("thumb.part"), elsewhere.getChildFile ("thumb.png")); } },
        { "a downloaded preset", elsewhere.getChildFile ("preset.part"), [&] (PresetLibrary&) {
              ServiceDownload::holdsWhatItsNamePromises (elsewhere.getChildFile ("preset.part"), elsewhere.getChildFile ("Hall.fx")); } },
        { "a downloaded archive", elsewhere.getChildFile ("pack.part"), [&] (PresetLibrary&) {
              ServiceDownload::holdsWhatItsNamePromises (elsewhere.getChildFile ("pack.part"), elsewhere.getChildFile ("Pack.zip")); } },
        { "a content archive", elsewhere.getChildFile ("content.zip"),
          [&] (PresetLibrary&) { LibraryManager::checkArchive (elsewhere.getChildFile ("content.zip")); } },
        { "an installer archive", elsewhere.getChildFile ("installer.zip"), [&] (PresetLibrary&) {
              InstallerUnpacker::unpack (elsewhere.getChildFile ("installer.zip"), elsewhere.getChildFile ("unpacked"), nullptr); } },
    };

    juce::StringArray paths;

    for (const auto& reader : readers)
    {
        ASSERT_TRUE (reader.file.getParentDirectory().createDirectory().wasOk()) << reader.reads;
        ASSERT_EQ (::mkfifo (reader.file.getFullPathName().toRawUTF8(), 0666), 0) << reader.reads;
        paths.add (reader.file.getFullPathName());
    }

    LoggedLines log;
    const auto refused = [&log] (const juce::File& file) { return log.contains ("Refused " + file.getFullPathName() + ": it is not a regular file"); };

    {
        PipeRescuer rescuer (paths);

        // An instance starts: the shared state reads the user's file and the library, and the web
        // client finds a crash log and sends it.
        PresetTestProcessor processor;
        PresetLibrary library { processor };
        EXPECT_TRUE (waitForQuietLibrary (processor.getSharedData()));

        for (const auto& reader : readers)
            if (! reader.read)
                EXPECT_TRUE (pumpUntil ([&] { return refused (reader.file); }, eventCeilingMs)) << reader.reads;

        for (const auto& reader : readers)
            if (reader.read)
                reader.read (library);

        processor.stopLoadThreads();
    }

    for (const auto& reader : readers)
    {
        EXPECT_TRUE (refused (reader.file)) << reader.reads << ": read as a file, not refused";
        EXPECT_TRUE (isPipe (reader.file)) << reader.reads << ": the pipe is left alone";
    }
}

} // namespace fifo_readers_test
