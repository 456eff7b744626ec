#pragma once

#include "account/UserBox.h"
#include "ui/ColorShiftingComponent.h"

/** A compact account strip. Signed in: the user's picture, a two-row table (the user's name and
    balance), a button "X" that signs out and a plus button that opens the service's customer page.
    Signed out: one centred button, "Login" or "Sign Up", that opens the account window of the
    editor above it. It follows the user data.

    Threads: message thread only. */
class UserLayoutStrip : public ColorShiftingComponent,
                        private juce::Button::Listener,
                        private juce::ValueTree::Listener
{
public:
    UserLayoutStrip();
    ~UserLayoutStrip() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The balance as the table shows it: "$" and its whole-number part, truncated towards zero;
        unknownMoneyText for NaN and amounts of maxShownBalance or more either way. */
    static juce::String moneyText (double balance);
    static constexpr double maxShownBalance = 1.0e12;
    static constexpr const char* unknownMoneyText = "$?";

    /** Whether the table is drawn at this size for a signed-in user. */
    bool drawsTable() const;

    UserImageBox& getPicture() noexcept { return userPicture; }
    juce::TextButton& getAccountButton() noexcept { return accountButton; }
    juce::DrawableButton& getAddCashButton() noexcept { return addCashButton; }

    /** The page "Add Cash" opens. */
    static juce::URL customerPage();

private:
    void buttonClicked (juce::Button*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;

    UserImageBox userPicture;
    juce::TextButton accountButton { "Register" };
    juce::DrawableButton addCashButton { "add", juce::DrawableButton::ImageFitted };
    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::ValueTree userData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UserLayoutStrip)
};
