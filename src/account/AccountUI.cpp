#include "account/AccountUI.h"

#include "core/InternalPlugin.h"

AccountUI::AccountUI (InternalPlugin* shown) : processor (shown)
{
    // Accounts live on the web service: offline, the window says so once instead of every sign-in
    // attempt failing with a notice.
    offline = shown == nullptr || ! shown->getWebClient().isOnline();
    setSize (defaultWidth, defaultHeight);
}

InternalPlugin* AccountUI::getProcessor() const noexcept
{
    return processor.get();
}

void AccountUI::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::backgroundColorId));

    if (offline)
    {
        g.setColour (findColour (StyleSheet::textColorId));
        g.setFont (juce::Font (15.0f));
        g.drawFittedText (juce::String (API_Adaptor::offlineNotice) + "\nSigning in, buying and uploading need one; "
                              "your presets are saved to your own library.",
                          getLocalBounds().reduced (24), juce::Justification::centred, 3);
    }
}
