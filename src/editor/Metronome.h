#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"

#include <functional>

/** The beat display of the tempo widget: one cell per beat of the bar, lit up to the current beat of
    the shared play head; it looks at the play head on each tick of the shared poll while showing and
    repaints when the lit cells or the bar's length change.

    Threads: message thread only. */
class MetronomeDisplay : public juce::Component
{
public:
    MetronomeDisplay();
    ~MetronomeDisplay() override;

    /** Repaints when what paint would draw changed since the last look. */
    void poll();

    void paint (juce::Graphics&) override;

    /** Draws the lit cells for position into area, starting from colour first. Nothing for a
        tempo of 0, a numerator of 0 or less, or a negative beat. */
    static void paintBeats (juce::Graphics& g, juce::Rectangle<float> area,
                            const juce::AudioPlayHead::PositionInfo& position, juce::Colour first);

    /** The number of cells paintBeats lights for position: the beat + 1, or 0 when it draws nothing. */
    static int litCells (const juce::AudioPlayHead::PositionInfo& position);

private:
    juce::SharedResourcePointer<MySharedData> sharedData;
    int shownCells = -1, shownNumerator = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeDisplay)
};

/** The tempo widget: "BPM", a tempo label that takes a typed tempo, a "Tap" button whose second tap
    sets the tempo from the time between the two, and the beat display. Tempos go to the shared play
    head, clamped to 20..300; a single tap is forgotten after two seconds.

    Threads: message thread only. */
class MetronomeWidget : public juce::Component,
                        public juce::Button::Listener,
                        public juce::Label::Listener
{
public:
    /** The clock in milliseconds that taps are timed with; high-resolution time when empty. */
    using Clock = std::function<double()>;

    explicit MetronomeWidget (Clock clock = {});
    ~MetronomeWidget() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void labelTextChanged (juce::Label*) override;

    /** Follows the play head's tempo and forgets a single tap after two seconds; the shared poll
        calls it on each of its ticks while the widget shows. */
    void poll();

    juce::Label& getTempoLabel() noexcept { return tempoLabel; }
    juce::TextButton& getTapButton() noexcept { return tapButton; }
    MetronomeDisplay& getDisplay() noexcept { return display; }
    bool isTapPending() const noexcept { return tapPending; }

    static constexpr double minimumBpm = 20.0, maximumBpm = 300.0;

private:
    void setTempo (double bpm);
    void restoreTapColours();

    juce::Label tempoLabel { "tempo", "120" };
    juce::TextButton tapButton { "Tap" };
    MetronomeDisplay display;
    juce::SharedResourcePointer<MySharedData> sharedData;
    Clock clock;
    double shownBpm = 120.0;
    double tapStartMs = 0.0; // the clock at the first tap of a pending pair
    bool tapPending = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetronomeWidget)
};
