#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/DisplayUse.h"

#include <memory>

class AutoFilterProcessor;

/** The auto-filter's response graph. For now a stand-in that holds its processor and paints a plain
    frame; the drawn response, the type menu and the order menu come with the editors.

    Threads: message thread only. */
class FilterGraph : public juce::Component
{
public:
    explicit FilterGraph (AutoFilterProcessor* processorToShow);
    ~FilterGraph() override;

    AutoFilterProcessor* getProcessor() const noexcept { return processor; }

    void paint (juce::Graphics&) override;

private:
    AutoFilterProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterGraph)
};

/** The auto-filter's editor. For now a stand-in that shows its response graph over its whole area;
    the controls and the modulation row come with the editors.

    Threads: message thread only. */
class AutoFilterUI : public juce::Component
{
public:
    explicit AutoFilterUI (AutoFilterProcessor* processorToShow);
    ~AutoFilterUI() override;

    AutoFilterProcessor* getProcessor() const noexcept { return processor; }
    FilterGraph& getGraph() noexcept { return *graph; }

    void resized() override;

private:
    AutoFilterProcessor* processor;
    DisplayUse displayUse; // keeps the analyser shown here fed
    std::unique_ptr<FilterGraph> graph;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoFilterUI)
};
