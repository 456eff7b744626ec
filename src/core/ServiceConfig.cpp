/*
 * Resolves the product's deployment addresses and identities, mostly from environment variables
 * read afresh at each call, with a built-in value or an empty string where a variable is unset.
 * The service address and a replacement for Google's consent page must also pass isSafeAddress
 * before they are handed out. That check relies on isLoopbackHost to decide which plain http hosts
 * it accepts.
 */
#include "core/ServiceConfig.h"

#include <cstdlib>
#include <optional>

namespace
{
    // Only an unset variable gives nullopt. One that is set but empty gives an empty string, so
    // value_or keeps it instead of the default.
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

    // Every trailing slash goes, so that productsPage can append "/products/" without doubling it.
    while (address.endsWithChar ('/'))
        address = address.dropLastCharacters (1);

    return address;
}

juce::String ServiceConfig::serviceAddress()
{
    // No built-in address: a host name nobody runs would receive whatever the product sends.
    const auto address = environmentValue ("HOLLOWTAP_SERVICE_URL").value_or ("").trimCharactersAtEnd ("/");

    // The slash is added before the check, so the text checked is exactly the text returned.
    if (address.isEmpty() || ! isSafeAddress (address + "/"))
        return {};

    return address + "/";
}

namespace
{
    bool isLoopbackHost (const juce::String& host)
    {
        if (host.equalsIgnoreCase ("localhost") || host == "[::1]")
            return true;

        juce::StringArray octets;
        octets.addTokens (host, ".", {});

        if (octets.size() != 4 || octets[0] != "127")
            return false;

        for (const auto& octet : octets)
            if (octet.isEmpty() || octet.length() > 3 || ! octet.containsOnly ("0123456789") || octet.getIntValue() > 255)
                return false;

        return true;
    }
}

bool ServiceConfig::isSafeAddress (const juce::String& address)
{
    const auto schemeEnd = address.indexOf ("://");

    // Covers both a missing separator (-1) and an empty scheme (0).
    if (schemeEnd <= 0)
        return false;

    const auto scheme = address.substring (0, schemeEnd).toLowerCase();
    const auto rest = address.substring (schemeEnd + 3);
    const auto authorityEnd = rest.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);

    // Credentials, back-slashes and odd characters are where parsers disagree about the host.
    if (authority.isEmpty() || ! authority.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]"))
        return false;

    if (scheme == "https")
        return true;

    if (scheme != "http")
        return false;

    // The brackets stay in the host because isLoopbackHost compares with "[::1]". For
    // "localhost:8080" the host is "localhost" and the port ":8080"; "[::1]x" leaves "x", which
    // the port test refuses.
    const auto host = authority.startsWithChar ('[') ? authority.upToFirstOccurrenceOf ("]", true, false)
                                                     : authority.upToFirstOccurrenceOf (":", false, false);
    const auto port = authority.substring (host.length());

    if (port.isNotEmpty() && ! (port.startsWithChar (':') && port.substring (1).containsOnly ("0123456789")))
        return false;

    return isLoopbackHost (host);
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
    // Blank entries drop out: "a; ,b" gives "a" and "b", and an empty value gives an empty list.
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

juce::String ServiceConfig::retiredMediaHostMarker()
{
    return environmentValue ("HOLLOWTAP_RETIRED_MEDIA_MARKER").value_or ("");
}

juce::String ServiceConfig::googleClientId()
{
    return environmentValue ("HOLLOWTAP_GOOGLE_CLIENT_ID").value_or ("");
}

juce::String ServiceConfig::googleAuthAddress()
{
    const auto address = environmentValue ("HOLLOWTAP_GOOGLE_AUTH_URL").value_or ("");

    // An unsafe replacement falls back to the default here, whereas serviceAddress answers with an
    // empty string.
    if (address.isNotEmpty() && isSafeAddress (address))
        return address;

    return "https://accounts.google.com/o/oauth2/v2/auth";
}
