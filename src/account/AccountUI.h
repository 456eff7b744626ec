#pragma once

#include "ui/ColorShiftingComponent.h"

class InternalPlugin;
class MySharedData;

/** The content of the "My Account" window: a column of three tabs ("MY ACCOUNT", "NEWS",
    "GET UPDATES") on the left chooses which of three pages shows in a scrolling area on the right.
    The window owns the pages for its whole life and only swaps which one shows, so the news are
    asked for once per opening. It keeps the processor it was opened for weakly: the window may
    outlive it until the processor closes its windows.

    Threads: message thread only. */
class AccountUI : public ColorShiftingComponent,
                  private juce::ChangeListener
{
public:
    /** The tab column. */
    class SectionSelector : public juce::Component,
                            public juce::ChangeBroadcaster
    {
    public:
        static constexpr int numTabs = 3;

        /** The tab a press at y selects, for the column's current height. */
        int tabAt (int y) const;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;

        int getSelectedIndex() const noexcept { return selectedIndex; }

        /** Selects a tab as a press would, with the change message. */
        void select (int index);

    private:
        int selectedIndex = 0;
    };

    explicit AccountUI (InternalPlugin* processor);
    ~AccountUI() override;

    /** Lays the window out again. */
    void refreshUI() { resized(); }

    void paint (juce::Graphics&) override;
    void resized() override;

    InternalPlugin* getProcessor() const noexcept;

    /** Whether the window says that no web service is set up (decided when it opens). */
    bool showsOfflineNote() const noexcept { return offline; }

    SectionSelector& getSelector() noexcept { return selector; }
    juce::Viewport& getViewport() noexcept { return viewport; }

    /** The pages in tab order: profile, news, updates. */
    juce::Component* getPage (int index) const noexcept { return pages[index]; }

    static constexpr int defaultWidth = 640, defaultHeight = 422;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    juce::OwnedArray<juce::Component> pages;
    juce::Viewport viewport;
    SectionSelector selector;
    juce::WeakReference<InternalPlugin> processor;
    bool offline = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AccountUI)
};
