#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <exception>
#include <functional>
#include <thread>
#include <type_traits>

/* How a host reaches its message thread: the command-line host and the bundle benchmark both run
   their work on a thread of their own while the main thread dispatches messages. */
namespace host
{
/** Runs fn on the message thread and waits for it; the caller is the work thread. What fn throws
    is thrown again here, on the caller's thread, and never reaches the message loop. */
template <typename Fn>
void onMessageThread (Fn&& fn)
{
    auto* mm = juce::MessageManager::getInstance();

    if (mm->isThisTheMessageThread())
    {
        fn();
        return;
    }

    std::exception_ptr thrown;
    auto guarded = [&fn, &thrown]
    {
        try
        {
            fn();
        }
        catch (...)
        {
            thrown = std::current_exception();
        }
    };

    using Callable = decltype (guarded);
    mm->callFunctionOnMessageThread ([] (void* p) -> void*
                                     {
                                         (*static_cast<Callable*> (p))();
                                         return nullptr;
                                     },
                                     &guarded);

    if (thrown != nullptr)
        std::rethrow_exception (thrown);
}

/** Runs work on its own thread while this (message) thread dispatches messages, like a host
    whose audio thread and message thread are separate. Returns work's result, or failed when
    it never set one. */
inline int runWithMessageLoop (const std::function<int()>& work, int failed)
{
    std::atomic<int> result { failed };

    std::thread worker ([&]
                        {
                            result = work();
                            juce::MessageManager::getInstance()->stopDispatchLoop();
                        });

    juce::MessageManager::getInstance()->runDispatchLoop();
    worker.join();
    return result;
}
} // namespace host
