#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;

/** The row of modulator tiles shown under the toolbar while the automation toggle is on. For now an
    empty themed strip of 430 x 210 that only paints its background; the layout gives it its bounds.

    Threads: message thread only. */
class ModRow : public ColorShiftingComponent
{
public:
    /** processor may be null; the row keeps only a weak reference. */
    explicit ModRow (InternalPlugin* processor);
    ~ModRow() override;

    void paint (juce::Graphics&) override;

private:
    juce::WeakReference<InternalPlugin> processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModRow)
};
