#include "core/ServiceConfig.h"

#include <cstdlib>
#include <optional>

namespace
{
    std::optional<juce::String> environmentValue (const char* name)
    {
        if (const auto* raw = std::getenv (name))
            return juce::String (juce::CharPointer_UTF8 (raw)).trim();

        return std::nullopt;
    }
}

juce::String ServiceConfig::websiteAddress()
{
    auto address = environmentValue ("HOLLOWTAP_WEBSITE_URL").value_or ("https://www.marrowlake-software.com");

    while (address.endsWithChar ('/'))
        address = address.dropLastCharacters (1);

    return address;
}

juce::String ServiceConfig::serviceAddress()
{
    const auto address = environmentValue ("HOLLOWTAP_SERVICE_URL").value_or ("https://api.marrowlake-software.com/")
                             .trimCharactersAtEnd ("/");
    return address.isEmpty() ? juce::String() : address + "/"; // empty: no service configured
}

juce::URL ServiceConfig::productsPage()
{
    return juce::URL (websiteAddress() + "/products/");
}

juce::StringArray ServiceConfig::administratorIdentities()
{
    const auto configured = environmentValue ("HOLLOWTAP_ADMIN_IDENTITIES")
                                .value_or ("marrowlake_admin,admin@marrowlake-software.com");

    juce::StringArray identities;
    identities.addTokens (configured, ",;", {});
    identities.trim();
    identities.removeEmptyStrings();
    return identities;
}

bool ServiceConfig::isAdministrator (const juce::String& identity)
{
    const auto candidate = identity.trim();

    if (candidate.isEmpty())
        return false;

    for (const auto& admin : administratorIdentities())
        if (candidate.equalsIgnoreCase (admin))
            return true;

    return false;
}

juce::String ServiceConfig::anonymousEmail()
{
    return "anonymous@marrowlake-software.com";
}
