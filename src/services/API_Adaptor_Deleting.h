#pragma once

#include "services/API_Adaptor.h"

#include <juce_events/juce_events.h>

/** A web client that owns itself: it sends the start-up ping and deletes itself once its worker
    has finished (or at once, when there was nothing to send). One still alive when the framework
    shuts down is deleted then.

    Threads: message thread. */
class API_Adaptor_Deleting : public API_Adaptor,
                             public juce::DeletedAtShutdown
{
public:
    /** Makes a client that sends the usage ping, unless this process sent it already, and then
        goes away by itself. Returns it while it lives (tests), else nullptr. */
    static API_Adaptor_Deleting* sendUsagePing();

    /** Deletes the client once its worker has nothing left to do. */
    void threadComplete() override;

private:
    API_Adaptor_Deleting() = default;
};
