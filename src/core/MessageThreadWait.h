#pragma once

#if JUCE_LINUX || JUCE_BSD

#include <juce_events/juce_events.h>

// The framework's declaration of its run loop's file descriptors has no include guard: this is the
// one place the bundle's wrapper unit includes it.
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

/** Sleeps the plug-in's own message thread until there is something for it to do: one of the run
    loop's file descriptors can be read (a posted message or timer callback, which the framework
    signals through its message queue's socket, or an X event), or wake() was called.

    The framework's loop polls its queue and sleeps a millisecond between polls, a thousand wake-ups
    a second for a plug-in that nobody looks at. Its own blocking wait holds the run loop's lock
    while it sleeps, which would stall a host thread registering the plug-in's descriptors with its
    own run loop; this waits on a copy of the descriptors instead, and is woken when they change.

    Threads: waitForEvent() on the message thread only; wake() from any thread. */
class MessageThreadWait : private juce::LinuxEventLoopInternal::Listener
{
public:
    MessageThreadWait() : wakeFd (::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

    ~MessageThreadWait() override
    {
        if (listening)
            juce::LinuxEventLoopInternal::deregisterLinuxEventLoopListener (*this);

        if (wakeFd >= 0)
            ::close (wakeFd);
    }

    /** Returns when a descriptor of the run loop can be read, or after wake(). */
    void waitForEvent()
    {
        // The run loop exists once the thread has made itself the message thread.
        if (! listening)
        {
            juce::LinuxEventLoopInternal::registerLinuxEventLoopListener (*this);
            listening = true;
        }

        const auto fds = juce::LinuxEventLoopInternal::getRegisteredFds();
        pollFds.clear();

        for (const int fd : fds)
            pollFds.push_back ({ fd, POLLIN, 0 });

        if (wakeFd >= 0)
            pollFds.push_back ({ wakeFd, POLLIN, 0 });

        // Without an event descriptor, a short sleep keeps the thread answering as before.
        const int timeoutMs = wakeFd >= 0 ? -1 : 1;

        if (::poll (pollFds.data(), (nfds_t) pollFds.size(), timeoutMs) > 0 && wakeFd >= 0
            && (pollFds.back().revents & POLLIN) != 0)
        {
            std::uint64_t count = 0;
            [[maybe_unused]] const auto read = ::read (wakeFd, &count, sizeof (count));
        }
    }

    /** Makes the current or next waitForEvent() return. */
    void wake() noexcept
    {
        if (wakeFd < 0)
            return;

        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write (wakeFd, &one, sizeof (one));
    }

private:
    // The descriptors changed (another thread may have added one): wait again on the new set.
    void fdCallbacksChanged() override { wake(); }

    const int wakeFd;
    bool listening = false;
    std::vector<pollfd> pollFds;
};

#endif
