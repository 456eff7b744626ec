/*
 * Spawns a child with its output routed into a pipe and tracks its end without blocking. childPid
 * stays 0 until a start succeeds, and exitCode stays -1 until reap has collected the child;
 * isRunning, getExitCode and kill all go through reap first. Reading uses only the pipe, apart
 * from that state, which is what lets it run on a second thread.
 */
#include "support/Subprocess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace hollowtap::test
{
Subprocess::~Subprocess()
{
    if (outputPipe >= 0)
        ::close (outputPipe);

    reap();
}

bool Subprocess::start (const juce::StringArray& arguments, int streamFlags)
{
    // One object runs one child in its life: childPid is not cleared when the child ends, so a
    // second start is refused.
    if (arguments.isEmpty() || childPid != 0)
        return false;

    // Close-on-exec: children other threads start meanwhile must not hold this pipe open.
    int ends[2] {};

    if (::pipe2 (ends, O_CLOEXEC) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);

    const auto route = [&] (int stream, int flag)
    {
        // The duplicate does not inherit close-on-exec, so the child keeps the stream while the
        // original ends close. Both streams share one pipe when both are wanted.
        if ((streamFlags & flag) != 0)
            posix_spawn_file_actions_adddup2 (&actions, ends[1], stream);
        else
            posix_spawn_file_actions_addopen (&actions, stream, "/dev/null", O_WRONLY, 0);
    };

    route (STDOUT_FILENO, wantStdOut);
    route (STDERR_FILENO, wantStdErr);

    std::vector<std::string> text;
    std::vector<char*> argv;

    for (const auto& argument : arguments)
        text.push_back (argument.toStdString());

    // Pointers are taken only once text is complete, since growing the vector moves the strings
    // and would leave earlier pointers dangling.
    for (auto& argument : text)
        argv.push_back (argument.data());

    argv.push_back (nullptr);

    pid_t pid = 0;
    const bool started = ::posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    // The parent's copy of the write end must go too, or a read would never see the end of the
    // output.
    posix_spawn_file_actions_destroy (&actions);
    ::close (ends[1]);

    if (! started)
    {
        ::close (ends[0]);
        // childPid is still 0, so start may be tried again.
        return false;
    }

    childPid = pid;
    outputPipe = ends[0];
    exitCode = -1;
    return true;
}

void Subprocess::reap()
{
    // A collected pid may be given to another process, so it is not waited for twice.
    if (childPid == 0 || exitCode >= 0)
        return;

    int status = 0;
    pid_t result = 0;

    do
        result = ::waitpid (childPid, &status, WNOHANG);
    while (result < 0 && errno == EINTR);

    // An exit with 3 gives 3; a child ended by SIGKILL, signal 9, gives 137.
    if (result == childPid)
        exitCode = WIFEXITED (status) ? WEXITSTATUS (status)
                 : WIFSIGNALED (status) ? 128 + WTERMSIG (status) : 0;
    else if (result < 0)
        exitCode = 0; // not our child any more: nothing left to wait for
}

bool Subprocess::isRunning()
{
    reap();
    return childPid != 0 && exitCode < 0;
}

int Subprocess::readProcessOutput (void* destination, int numBytes)
{
    if (outputPipe < 0)
        return 0;

    auto* bytes = static_cast<char*> (destination);
    int total = 0;

    while (total < numBytes)
    {
        const auto got = ::read (outputPipe, bytes + total, (size_t) (numBytes - total));

        if (got > 0)
            total += (int) got;
        else if (got == 0 || errno != EINTR)
            break;
    }

    return total;
}

juce::String Subprocess::readAllProcessOutput()
{
    juce::MemoryOutputStream output;
    char buffer[4096];

    for (;;)
    {
        const auto got = readProcessOutput (buffer, (int) sizeof (buffer));

        if (got > 0)
            output.write (buffer, (size_t) got);

        // readProcessOutput fills the buffer unless the pipe ended or failed, so a short count
        // means there is no more.
        if (got < (int) sizeof (buffer))
            break;
    }

    return output.toString();
}

bool Subprocess::waitForProcessToFinish (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) juce::jmax (0, timeoutMs);

    while (isRunning())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}

juce::uint32 Subprocess::getExitCode()
{
    reap();
    return (juce::uint32) juce::jmax (0, exitCode);
}

bool Subprocess::kill()
{
    // Checking first reaps an ended child, so its old pid is not signalled; nothing left to kill
    // counts as success. The call does not wait for the child to end.
    return ! isRunning() || ::kill (childPid, SIGKILL) == 0;
}
} // namespace hollowtap::test
