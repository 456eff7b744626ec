#pragma once

#include "ui/ColorShiftingComponent.h"

/** The "GET UPDATES" page: for now an empty themed page of its final size.

    Threads: message thread only. */
class UpdatePanel : public ColorShiftingComponent
{
public:
    explicit UpdatePanel (juce::ValueTree userData);

    void paint (juce::Graphics&) override;

    static constexpr int defaultWidth = 500, defaultHeight = 550;

private:
    juce::ValueTree userData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePanel)
};
