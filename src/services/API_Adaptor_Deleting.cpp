#include "services/API_Adaptor_Deleting.h"

API_Adaptor_Deleting* API_Adaptor_Deleting::sendUsagePing()
{
    auto* client = new API_Adaptor_Deleting();

    // A client that sends nothing would otherwise sit idle until the process ends.
    if (! client->pingUsageStats() && client->getNumQueuedRequests() == 0)
    {
        delete client;
        return nullptr;
    }

    return client;
}

void API_Adaptor_Deleting::threadComplete()
{
    if (getNumQueuedRequests() > 0)
    {
        API_Adaptor::threadComplete();
        return;
    }

    delete this;
}
