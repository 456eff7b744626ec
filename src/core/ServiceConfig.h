#pragma once

#include <juce_core/juce_core.h>

/** Addresses and identities that belong to a deployment rather than to the code: the maker's web
    site (whose products page command 208 opens), the administrator identities that unlock the
    editors' administrator tools, and the placeholder e-mail of signed-out users.

    Each value has a built-in default and can be replaced through an environment variable:
    HOLLOWTAP_WEBSITE_URL (the site's base address) and HOLLOWTAP_ADMIN_IDENTITIES (identities
    separated by commas or semicolons; an empty value means "no administrators").

    Threads: any thread but the audio thread. The environment is read at every call, so a test can
    change it between calls. */
struct ServiceConfig
{
    /** The maker's web site without a trailing slash. */
    static juce::String websiteAddress();

    /** The web service's base address, ending in "/", from HOLLOWTAP_SERVICE_URL. Empty (the
        product is offline) when the variable is unset, empty or not a safe address. */
    static juce::String serviceAddress();

    /** Whether the product may send anything to address: "https", or "http" to a loopback host
        (127.0.0.0/8, [::1], "localhost"). Passwords and e-mail travel as form fields, so nothing
        goes out in clear text across a network. */
    static bool isSafeAddress (const juce::String& address);

    /** The products page: the web site followed by "/products/". */
    static juce::URL productsPage();

    /** The identities (user names or e-mail addresses) that count as administrators, trimmed. */
    static juce::StringArray administratorIdentities();

    /** True when identity equals one of the administrator identities, ignoring case. */
    static bool isAdministrator (const juce::String& identity);

    /** The address getEmail() reports for a user who is not signed in. */
    static juce::String anonymousEmail();

    /** The OAuth client identifier the product signs in with at Google, from
        HOLLOWTAP_GOOGLE_CLIENT_ID. No default: without one, signing in with Google is off. */
    static juce::String googleClientId();

    /** Google's consent page, from HOLLOWTAP_GOOGLE_AUTH_URL when that is a safe address (see
        isSafeAddress), else Google's own. */
    static juce::String googleAuthAddress();

    /** A text that marks an asset link as one on a retired media host, whose clip's description is
        then asked for afresh; from HOLLOWTAP_RETIRED_MEDIA_MARKER. Empty (no link is retired) by
        default. */
    static juce::String retiredMediaHostMarker();
};
