#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "services/libraryManager.h"

/** The content of the "Scan for Audio" window: the folders the library indexes, editable, and a
    "Scan" button that scans them. While the library's scan runs the content is darkened and says
    "scanning".

    Holds the library weakly: once the library is gone the button does nothing and no scan shows.
    Threads: message thread only. */
class ScanForAudioUI : public juce::Component,
                       public juce::Button::Listener,
                       public juce::Timer
{
public:
    static constexpr int contentWidth = 350;
    static constexpr int contentHeight = 420;
    static constexpr int timerIntervalMs = 100;

    explicit ScanForAudioUI (LibraryManager& library);
    ~ScanForAudioUI() override;

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void buttonClicked (juce::Button*) override;
    void timerCallback() override;

    /** Whether the "scanning" cover is drawn: while the library's scan runs. */
    virtual bool isShowingScan() const;

    juce::FileSearchPathListComponent& getFolderList() noexcept { return folderList; }
    juce::TextButton& getScanButton() noexcept { return scanButton; }

private:
    juce::WeakReference<LibraryManager> library;
    juce::FileSearchPathListComponent folderList;
    juce::TextButton scanButton { "Scan" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioUI)
};

/** The floating "Scan for Audio" window: always on top, a close button on the left of a 20-pixel
    title bar, centred on the screen. It shows itself when made and deletes itself (and its
    content) when closed. Message thread only. */
class ScanForAudioWindow : public juce::DocumentWindow
{
public:
    static constexpr int titleBarHeight = 20;
    static constexpr int extraSize = 20;

    explicit ScanForAudioWindow (LibraryManager& library);

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanForAudioWindow)
};

/** Opens a new "Scan for Audio" window for library, where the user edits the folders to index and
    starts a scan; the window deletes itself when closed, and the library closes any still open
    when it goes. Message thread. */
ScanForAudioWindow* openScanForAudioWindow (LibraryManager& library);
