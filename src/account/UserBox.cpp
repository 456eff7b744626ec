#include "account/UserBox.h"

namespace
{
const juce::Identifier labelNameKey { "label_name" }, nameKey { "name" };
} // namespace

UserInfoBox::UserInfoBox (int userId)
{
    addAndMakeVisible (nameLabel);
    nameLabel.setJustificationType (juce::Justification::centredLeft);
    nameLabel.setInterceptsMouseClicks (false, false);
    setRepaintsOnMouseActivity (true);
    setUser (userId);
}

void UserInfoBox::setUser (int userId)
{
    if (userId >= 0)
        requestedId = userId;
}

void UserInfoBox::setUser (juce::ValueTree userTree)
{
    user = userTree;

    const auto& key = user.hasProperty (labelNameKey) ? labelNameKey : nameKey;
    nameLabel.setText (user.hasProperty (key) ? user[key].toString() : juce::String ("-"), juce::sendNotification);
    repaint();
}

void UserInfoBox::resized()
{
    nameLabel.setBounds (getLocalBounds().reduced (4).withHeight (juce::jmin (getHeight() - 8, 20)));
}

void UserInfoBox::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::panelColorId));
    nameLabel.setColour (juce::Label::textColourId, findColour (StyleSheet::textColorId));
}
