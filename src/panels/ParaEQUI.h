#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/DisplayUse.h"
#include "panels/FFTUI.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ML_Combobox.h"
#include "ui/ML_Slider.h"
#include "ui/XYControl.h"

#include <functional>
#include <memory>

class ParityEQAP;
class FilterBand;
class LimiterControl;
class AudioLevelIndicator;

/** The pure rules of the equaliser's graph and editor, so that tests can call them without a
    component. */
namespace ParaEQRules
{
constexpr float gainSpanDb = 36.0f;
constexpr float grabRadius = 16.0f;
constexpr int xMenuOffset = 1000000; // far above every code a parameter menu uses
constexpr int yMenuOffset = 2000000;

/** x for a frequency: the width times its place on the mel axis, held within the graph. */
float xForFrequency (float hz, float width) noexcept;

/** y for a gain: +36 dB at the top, -36 dB at the bottom; and back. */
float yForGain (float dB, float height) noexcept;
float gainForY (float y, float height) noexcept;

/** y of a band without gain: (1 - q - m) held within 0..1, times the height. */
float gainlessY (float qNormalised, float modulation, float height) noexcept;

/** The analysis length of a length choice: 50, 100 or 250 ms. */
float lengthMs (int choice) noexcept;

/** A stored choice of 0..2, or fallback for anything else. */
int storedChoice (const juce::var& stored, int fallback) noexcept;

/** Shelves and peaks have a gain; pass filters, band-pass and notch have none. */
bool typeHasGain (int type) noexcept;
} // namespace ParaEQRules

//==============================================================================
/** The equaliser's interactive frequency-response graph: the summed response and each band's own
    over a mel axis, a marker and a drag handle per band, up to three live spectra above the curves,
    and an options panel for the spectra. Clicks focus, drag, create and open the menus of bands.

    Threads: message thread only. */
class ParaFreqGraph : public XY_Graph,
                      public juce::ChangeBroadcaster,
                      private juce::ChangeListener
{
public:
    /** Which spectra show, how they are coloured and how long their analyses are. */
    class FFT_Graph_Options : public ColorShiftingComponent
    {
    public:
        explicit FFT_Graph_Options (ParityEQAP* equaliserToShow);
        ~FFT_Graph_Options() override;

        /** Each button's toggle follows its row's choice, without notification. */
        void refreshUI();

        /** Applies the length choice to the three analysers. */
        void applyLength();

        void paint (juce::Graphics&) override;
        void resized() override;

        int display = 1, colour = 2, length = 1;
        std::function<void (int, int)> onSettings;

        juce::Button& getDisplayButton (int i) noexcept { return *displayButtons[i]; }
        juce::Button& getColourButton (int i) noexcept { return *colourButtons[i]; }
        juce::Button& getLengthButton (int i) noexcept { return *lengthButtons[i]; }

    private:
        ParityEQAP* equaliser;
        juce::OwnedArray<juce::Button> displayButtons, colourButtons, lengthButtons;
        std::unique_ptr<juce::Drawable> colourIcons[3];

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFT_Graph_Options)
    };

    explicit ParaFreqGraph (ParityEQAP* equaliserToShow);
    ~ParaFreqGraph() override;

    ParityEQAP* getEqualiser() const noexcept { return equaliser; }

    void setFocusedFilter (int band);
    int getFocusedFilter() const noexcept { return focused; }

    juce::Point<float> getFilterXY (int band, bool handle);
    float getFilterY (int band);

    float getXforF (float hz) override;
    float getYforGain (float dB) override;
    float getGainforY (float y);

    juce::String getName() const { return "Magnitude"; }

    void refreshGraph() override;
    void paint (juce::Graphics&) override;
    void paintInfo (juce::Graphics& g) override { drawFrequencyGrid (g); }
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;

    /** The band menu a right-click opens on band's handle: the x and y parameters' menus, offset. */
    juce::PopupMenu buildBandMenu();

    /** Applies display and colour choices to the spectrum views. */
    void applyDisplay (int display, int colour);

    std::function<void()> onFocusChanged;

    // Seen by tests, the editor and the gallery.
    juce::TextButton& getFFTButton() noexcept { return fftButton; }
    FFT_Graph_Options& getOptions() noexcept { return options; }
    FFTGraphView& getInputView() noexcept { return inputView; }
    FFTGraphView& getOutputView() noexcept { return outputView; }
    FFTGraphView& getDifferenceView() noexcept { return differenceView; }
    bool isHighlighting() const noexcept { return highlight; }
    /** The colour a band's marker is drawn in. */
    juce::Colour bandColour (int band) const;
    /** The opaque canvas the spectra, the grid and the "i" and "fft" toggles lie on. */
    juce::Colour canvasColour() const;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    FilterBand* bandAt (int k) const;
    void matchTogglesToCanvas();

    ParityEQAP* equaliser;
    int focused = 0;
    juce::TextButton fftButton { "fft", "info" };
    FFT_Graph_Options options;
    FFTGraphView inputView, outputView, differenceView;
    bool highlight = false;
    juce::ColourGradient outputGradient, differenceGradient; // what the display choice gave them

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParaFreqGraph)
};

//==============================================================================
/** The equaliser's full editor: the graph with a band chooser and the focused band's controls
    below it, and a side strip with the mix, the output meter and the limiter.

    Threads: message thread only. */
class ParityEditor : public ColorShiftingComponent,
                     private juce::ChangeListener
{
public:
    /** The focused band's controls: switch, type, slope, frequency, gain, Q, channels and removal. */
    class FilterBandControls : public ColorShiftingComponent,
                               private juce::ChangeListener
    {
    public:
        explicit FilterBandControls (ParityEQAP* equaliserToShow);
        ~FilterBandControls() override;

        ParityEQAP* getEqualiser() const noexcept { return equaliser; }

        /** Shows the focused band without writing anything back. */
        void refreshUI();

        void paint (juce::Graphics&) override;
        void resized() override;

        // Seen by tests and the gallery.
        ML_Slider& getSlider (int i) noexcept { return *sliders[i]; } // 0 Freq, 1 Gain, 2 Q
        juce::DrawableButton& getEnableButton() noexcept { return enableButton; }
        ML_IconComboBox& getTypeChooser() noexcept { return typeChooser; }
        juce::ComboBox& getOrderCombo() noexcept { return orderCombo; }
        juce::TextButton& getLeftButton() noexcept { return leftButton; }
        juce::TextButton& getRightButton() noexcept { return rightButton; }
        juce::TextButton& getRemoveButton() noexcept { return removeButton; }

    private:
        /** Follows the equaliser's focus: bound to the band that is focused now, whoever focused it. */
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        FilterBand* focusedBand() const;
        void typeChosen();
        void orderChosen();

        ParityEQAP* equaliser;
        std::unique_ptr<ML_Slider> sliders[3];
        juce::DrawableButton enableButton { "enable", juce::DrawableButton::ImageFitted };
        std::unique_ptr<juce::Drawable> enableImages[2];
        ML_IconComboBox typeChooser { "type" };
        ML_ComboBox orderCombo { "order" };
        juce::TextButton leftButton { "L" }, rightButton { "R" }, removeButton { "X" };
        bool refreshing = false;
        int shownBand = -1; // the band the controls were last bound to

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterBandControls)
    };

    /** The band chooser: one coloured item per band, ticked at the focused one. */
    class FilterSelectorCombo : public ML_ComboBox
    {
    public:
        explicit FilterSelectorCombo (ParityEQAP* equaliserToShow);

        juce::PopupMenu buildMenu() const;
        void menuChosen (int result);

        void showPopup() override;
        void paint (juce::Graphics&) override;

        /** The "filter" placeholder shown while no band is focused, and the box under it. */
        juce::Colour placeholderInk() const;
        juce::Colour placeholderBackdrop() const;

    private:
        ParityEQAP* equaliser;
    };

    explicit ParityEditor (ParityEQAP* equaliserToShow);
    ~ParityEditor() override;

    ParityEQAP* getEqualiser() const noexcept { return equaliser; }

    void refreshUI();
    void paint (juce::Graphics&) override {}
    void resized() override;

    // Seen by tests and the gallery.
    ParaFreqGraph& getGraph() noexcept { return graph; }
    ML_Slider& getMixSlider() noexcept { return *mixSlider; }
    FilterSelectorCombo& getChooser() noexcept { return chooser; }
    FilterBandControls& getBandControls() noexcept { return bandControls; }
    juce::Component& getLimiterPanel() noexcept;
    juce::Component& getMeter() noexcept;
    juce::TextButton& getExpandButton() noexcept { return expandButton; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    /** What the editor shows of the equaliser, to tell a change that needs a new layout. */
    juce::String shownState() const;

    ParityEQAP* equaliser;
    DisplayUse displayUse; // keeps the meters and streams shown here fed
    ParaFreqGraph graph;
    std::unique_ptr<ML_Slider> mixSlider;
    FilterSelectorCombo chooser;
    std::unique_ptr<LimiterControl> limiter;
    FilterBandControls bandControls;
    std::unique_ptr<AudioLevelIndicator> meter;
    juce::TextButton expandButton { ">>" };
    juce::String lastShown;
    int followedBand = -1; // the equaliser's focus the graph was last brought to

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParityEditor)
};
