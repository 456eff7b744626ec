#pragma once

#include "core/ServiceConfig.h"
#include "services/API_Adaptor.h"

/** The form fields that several endpoint operations attach in the same way. Any thread: the
    account values are read under the account tree's lock. */
namespace ServiceFields
{
/** The fields that say who asks: the e-mail of a signed-in user, else the hub id, else nothing. */
inline juce::URL withAccountIdentity (const juce::URL& url)
{
    const auto identity = API_Adaptor::getAccountIdentity();

    if (identity.email.isNotEmpty() && identity.email != ServiceConfig::anonymousEmail())
        return url.withParameter ("user_email", identity.email);

    if (identity.hubId.isNotEmpty())
        return url.withParameter ("hub_id", identity.hubId);

    return url;
}

inline juce::String accountEmail() { return API_Adaptor::getAccountIdentity().email; }

/** The e-mail field when the account has one that is not empty. */
inline juce::URL withEmailIfSet (const juce::URL& url, const char* key)
{
    const auto email = accountEmail();
    return email.isNotEmpty() ? url.withParameter (key, email) : url;
}

/** The e-mail field whenever the account tree has one, even an empty one. */
inline juce::URL withEmailIfPresent (const juce::URL& url, const char* key)
{
    const auto user = API_Adaptor::getUserData();
    const juce::ScopedLock sl (API_Adaptor::getUserDataLock());
    return user.hasProperty ("email") ? url.withParameter (key, user["email"].toString()) : url;
}

inline juce::URL withIf (const juce::URL& url, bool condition, const juce::String& key, const juce::String& value)
{
    return condition ? url.withParameter (key, value) : url;
}
} // namespace ServiceFields
