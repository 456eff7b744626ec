/*
 * Shows the account strip in one of two states, chosen in each layout by whether a user is signed
 * in. The constructor hooks up the buttons and the user data; a property change in those data
 * updates the picture and then lays out and repaints the strip. resized has to run before
 * painting, because paint and drawsTable work out the table's room from the bounds it gave the
 * picture and the account button. Clicks sign the user out, open the account window or open the
 * customer page.
 */
#include "account/UserLayoutStrip.h"

#include <cmath>

#include "core/BrowserLauncher.h"
#include "core/ServiceConfig.h"
#include "core/UserNotice.h"
#include "editor/AP_Layout.h"
#include "ui/Contrast.h"

UserLayoutStrip::UserLayoutStrip()
{
    accountButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    accountButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::teal);

    juce::DrawablePath plus;
    // With a look-and-feel other than StyleSheet, or without the icon, the path stays empty and
    // the button is still built.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        if (const auto* icon = sheet->getIcon (Icon::plus))
            plus.setPath (icon->getPath());
    plus.setFill (juce::Colours::greenyellow);
    // The button keeps copies, so the local drawable may go. The fifth image is the one for the
    // toggled-on state set below.
    addCashButton.setImages (&plus, nullptr, nullptr, nullptr, &plus);
    addCashButton.setButtonText ("Add Cash");
    addCashButton.setTooltip ("Add Cash");
    addCashButton.setToggleState (true, juce::dontSendNotification);
    addCashButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::green.withAlpha (0.5f));

    addAndMakeVisible (userPicture);
    addAndMakeVisible (accountButton);
    addAndMakeVisible (addCashButton);
    accountButton.addListener (this);
    addCashButton.addListener (this);

    // A ValueTree holds its listeners in the handle they were added to, so this handle has to live
    // as long as the strip.
    userData = sharedData->getUserData();
    userData.addListener (this);
    // Comes last because it runs resized, which places the children added above.
    setSize (300, 200);
}

UserLayoutStrip::~UserLayoutStrip()
{
    userData.removeListener (this);
    accountButton.removeListener (this);
    addCashButton.removeListener (this);
}

juce::URL UserLayoutStrip::customerPage()
{
    // The path is appended as it stands, so the service address has to end in a slash.
    return juce::URL (ServiceConfig::serviceAddress() + "customer/view");
}

juce::String UserLayoutStrip::moneyText (double balance)
{
    // The balance comes from the service: an amount no account can hold (and NaN or infinity,
    // whose conversion to an integer is undefined) is shown as unknown.
    if (! (std::abs (balance) < maxShownBalance))
        return unknownMoneyText;

    // 12.99 gives "$12" and -3.7 gives "$-3".
    return "$" + juce::String ((juce::int64) balance);
}

bool UserLayoutStrip::drawsTable() const
{
    // The width that paint splits into its two columns. At 300 x 200 the picture takes 192 and the
    // button 96, which leaves 4, so no table is drawn; at 300 x 40 it is 244.
    const int avail = getWidth() - 8 - userPicture.getWidth() - accountButton.getWidth();
    return sharedData->is_Logged_In() && getWidth() >= 100 && getHeight() >= 30 && avail >= 5;
}

void UserLayoutStrip::resized()
{
    const int w = getWidth(), h = getHeight();

    if (sharedData->is_Logged_In())
    {
        userPicture.setVisible (true);
        addCashButton.setVisible (true);
        userPicture.setBounds (4, 4, juce::jmax (0, h - 8), juce::jmax (0, h - 8));
        // buttonClicked compares with this text to tell a sign-out from opening the account
        // window, so the two have to change together.
        accountButton.setButtonText ("X");
        // At height 40 the picture is 32 square and each button 16, at 4 to 20 and 21 to 37.
        const int s = juce::jmax (0, (int) ((float) (h - 8) * 0.5f));
        accountButton.setBounds (w - 4 - s, 4, s, s);
        addCashButton.setBounds (w - 4 - s, h / 2 + 1, accountButton.getWidth(), s);
        userPicture.repaint();
    }
    else
    {
        accountButton.setButtonText (sharedData->getEmail().isNotEmpty() ? "Login" : "Sign Up");
        accountButton.setBounds (getLocalBounds().withSizeKeepingCentre (100, 20));
        userPicture.setVisible (false);
        addCashButton.setVisible (false);
    }
}

void UserLayoutStrip::paint (juce::Graphics& g)
{
    refreshColors();

    if (! drawsTable())
        return;

    const auto name = sharedData->getUserName();
    const auto money = moneyText (sharedData->getUserBalance());
    const auto shade = findColour (StyleSheet::edgeColorId).withMultipliedBrightness (0.55f);
    const auto text = findColour (StyleSheet::textColorId);
    const float avail = (float) (getWidth() - 8 - userPicture.getWidth() - accountButton.getWidth());
    // Half the inner height for each row: at height 40, r is 16 and the rows start at 4 and 21,
    // level with the two buttons. drawsTable asks for a height of 30, so r is at least 11 and the
    // caption height r - 8 stays positive.
    const float r = (float) (getHeight() - 8) * 0.5f;
    const float x0 = (float) userPicture.getRight() + 2.0f, y2 = r + 5.0f;
    const float x1 = x0 + 0.33f * avail + 2.0f, w2 = 0.66f * avail;

    const auto labels = [&] (const juce::String& caption, float y, float textY)
    {
        g.setColour (shade);
        g.fillRect (juce::Rectangle<float> (x0, y, 0.33f * avail, r - 1.0f));
        g.setColour (Contrast::readableOn (text.withMultipliedBrightness (0.7f), { shade }));
        g.setFont (themeFont (12.0f).italicised());
        g.drawText (caption, (int) (x0 + 4.0f), (int) textY, (int) (0.33f * avail - 8.0f), (int) (r - 8.0f),
                    juce::Justification::centredLeft, true);
    };

    const auto value = [&] (const juce::String& shown, float y, float towardsGold)
    {
        g.setColour (shade);
        g.fillRect (juce::Rectangle<float> (x1, y, w2 - 4.0f, r - 1.0f));
        g.setColour (Contrast::readableOn (text.interpolatedWith (juce::Colours::gold, towardsGold), { shade }));
        g.setFont (themeFont (14.0f));
        g.drawText (shown, (int) (x1 + 4.0f), (int) y, (int) (w2 - 12.0f), (int) r, juce::Justification::centredRight, true);
    };

    labels ("user ", 4.0f, 8.0f);
    labels ("balance", y2, y2 + 4.0f);
    value (name, 4.0f, 0.2f);
    value (money, y2, 0.4f);
}

void UserLayoutStrip::buttonClicked (juce::Button* button)
{
    if (button == &addCashButton)
    {
        if (ServiceConfig::serviceAddress().isEmpty())
            postUserNotice (API_Adaptor::offlineNotice);
        else
            BrowserLauncher::open (customerPage());
        return;
    }

    if (button != &accountButton)
        return;

    if (accountButton.getButtonText() == "X")
    {
        sharedData->logout();
        // Called directly, so the signed-out view does not depend on logout changing a property.
        resized();
        repaint();
        return;
    }

    // Outside an AP_Layout the search gives null and the click does nothing.
    if (auto* layout = findParentComponentOfClass<AP_Layout>())
        layout->launchAccountUI();
}

void UserLayoutStrip::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
{
    // Any property change leads here, which is cheap because a repeated id does nothing. Signed
    // out, resized hides the picture instead.
    if (sharedData->is_Logged_In())
        userPicture.setUserToDisplay (sharedData->getUserId());

    resized();
    repaint();
}
