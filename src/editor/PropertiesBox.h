#pragma once

#include "account/UserBox.h"
#include "core/MySharedData.h"
#include "ui/ColorShiftingComponent.h"

/** The browser's details pane for one preset: its name, its tags as chips, its comments and the card
    of its author. A tree without properties means nothing is chosen: the pane then greets the user.

    Threads: message thread only. */
class PropertiesBox : public ColorShiftingComponent
{
public:
    explicit PropertiesBox (juce::ValueTree item);

    /** Shows item (a handle, not a copy) and, for a valid one, asks the card for its "id". */
    void setItem (juce::ValueTree item);
    juce::ValueTree getItem() const { return item; }

    void paint (juce::Graphics&) override;
    void resized() override;

    UserInfoBox& getCard() noexcept { return card; }

    /** Where the tags go in a pane paneWidth wide, given each tag's text width (0 for an empty tag,
        which gets no chip and an empty rectangle). The row is centred when the widths plus 10 each
        fit in paneWidth - 20, else it starts at x 10; a chip that would reach paneWidth - 10 starts a
        new row, at x 10, 17 lower (a chip's height and a gap, so rows do not overlap). Rows start at
        y 38; a tag's text is 12 high, its chip one pixel larger all round and 15 high, and the next
        tag starts 5 after it. Tags are measured and drawn in a 12-point font that fills their line. */
    static juce::Array<juce::Rectangle<float>> layoutTagChips (const juce::Array<float>& tagWidths, int paneWidth);

    /** The tags of a "tags" text: split at white space, quoted parts kept together. */
    static juce::StringArray splitTags (const juce::String& tags);

    static constexpr const char* welcomeText =
        "Welcome to the Preset Browser! \n\n Search for the latest presets from Marrowlake users worldwide!\n\n";

private:
    juce::ValueTree item;
    UserInfoBox card { -1 };
    juce::SharedResourcePointer<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertiesBox)
};
