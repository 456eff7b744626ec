#include "account/UserProfileLayout.h"

#include "core/ServiceConfig.h"

UserProfileLayout::UserProfileLayout() : loginLayout (std::make_unique<LoginLayout>())
{
    offline = ServiceConfig::serviceAddress().isEmpty();
    loginLayout->addChangeListener (this);
    addChildComponent (*loginLayout);
    addChildComponent (usernameCaption);
    addChildComponent (nameLabel);
    addChildComponent (logoutButton);

    logoutButton.onClick = [this]
    {
        sharedData->logout();
        refreshUI();
        sendChangeMessage();
    };

    refreshUI();
}

UserProfileLayout::~UserProfileLayout()
{
    loginLayout->removeChangeListener (this);
}

void UserProfileLayout::refreshUI()
{
    const bool signedIn = sharedData->is_Logged_In();
    loginLayout->setVisible (! signedIn);
    usernameCaption.setVisible (signedIn);
    nameLabel.setVisible (signedIn);
    logoutButton.setVisible (signedIn);
    nameLabel.setText (signedIn ? sharedData->getUserName() : juce::String(), juce::dontSendNotification);
    resized();
    repaint();
}

void UserProfileLayout::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::backgroundColorId));

    if (offline && loginLayout->isVisible())
    {
        g.setColour (findColour (StyleSheet::textColorId).withMultipliedAlpha (0.6f));
        g.setFont (themeFont (13.0f));
        g.drawFittedText (API_Adaptor::offlineNotice, loginLayout->getBounds().withY (loginLayout->getBottom()).withHeight (36).reduced (10, 0),
                          juce::Justification::centredTop, 2);
    }
}

void UserProfileLayout::resized()
{
    if (getHeight() < 200)
        setSize (getWidth(), 200);

    loginLayout->setBounds (getLocalBounds().withSizeKeepingCentre (juce::jmin (400, getWidth()), 200));

    usernameCaption.setBounds (20, 20, 90, 25);
    nameLabel.setBounds (115, 20, juce::jmax (0, getWidth() - 135), 25);
    logoutButton.setBounds (20, 60, 100, 25);
}

void UserProfileLayout::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUI();
    sendChangeMessage();
}
