#pragma once

#include "services/API_Adaptor.h"

#include <vector>

namespace hollowtap::test
{
/** Sees every request the web clients build while it lives, as the clients hand them on, whether
    or not a service is there to receive them. Make it before the clients it watches and keep it
    until they are gone; one at a time.

    Threads: requests arrive on whichever thread builds them; the readers may run on any thread. */
class RequestRecorder
{
public:
    RequestRecorder()
    {
        API_Adaptor::setRequestObserver ([this] (const API_Adaptor& client, const API_Adaptor::RecordedRequest& request)
        {
            const juce::ScopedLock sl (lock);
            seen.push_back ({ &client, request });
        });
    }

    ~RequestRecorder() { API_Adaptor::setRequestObserver ({}); }

    /** What client built so far, oldest first. */
    std::vector<API_Adaptor::RecordedRequest> of (const API_Adaptor& client) const
    {
        const juce::ScopedLock sl (lock);
        std::vector<API_Adaptor::RecordedRequest> result;

        for (const auto& entry : seen)
            if (entry.client == &client)
                result.push_back (entry.request);

        return result;
    }

    void clear (const API_Adaptor& client)
    {
        const juce::ScopedLock sl (lock);
        seen.erase (std::remove_if (seen.begin(), seen.end(), [&] (const Entry& e) { return e.client == &client; }), seen.end());
    }

private:
    struct Entry
    {
        const API_Adaptor* client;
        API_Adaptor::RecordedRequest request;
    };

    juce::CriticalSection lock;
    std::vector<Entry> seen;

    JUCE_DECLARE_NON_COPYABLE (RequestRecorder)
};
} // namespace hollowtap::test
