#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MidiParam.h"
#include "engine/modulation/AutoMod.h"
#include "ui/ColorShiftingComponent.h"
#include "ui/ML_Combobox.h"
#include "ui/ML_Slider.h"

class InternalPlugin;
class MySharedData;

/** A vertical slider for one slot's modulation amount on a parameter, in percent (-100 to 100), with
    two bars at its sides that follow the modulator's latest output.

    Threads: message thread only; the bars read the modulator's display values, never its state. */
class ModSlider : public juce::Slider,
                  public SyncRepaintProxy
{
public:
    explicit ModSlider (AutoMod::Ptr modulator);

    /** The modulator whose output the bars show (null: no bars). */
    void setModulator (AutoMod::Ptr modulator);
    AutoMod* getModulator() const noexcept { return mod.get(); }

    /** The height of a bar's far end for output v in a slider h pixels high: h/2 is zero. */
    static float barEnd (float v, int h) noexcept { return (float) h * (1.0f - v) / 2.0f; }

    void paint (juce::Graphics&) override;

private:
    AutoMod::Ptr mod;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModSlider)
};

/** The per-parameter modulation panel ("Mods"): a tab per modulator slot of one processor, the
    editor of the focused slot below them, and on the right a parameter chooser, the focused slot's
    amount slider on that parameter and the parameter's own slider. The panel follows the shared
    focused parameter: touching another parameter re-targets it at the next 100 ms check.

    Tabs follow the slots by identity: a modulator keeps its tab and editor when its slot moves. A
    press only edits slots; the tabs it removes go in the rebuild the slot-list broadcast brings.

    Threads: message thread only. Slots are read as a reference-counted copy taken under the slot
    lock; the check only tries that lock. */
class AutoModLayout : public ColorShiftingComponent,
                      private juce::ChangeListener
{
public:
    /** One slot's tab: its kind, an enable square on the left, a trace of the output, and on the
        focused tab of an inactive modulator an "X" square on the right. */
    class ModSelector : public juce::TextButton,
                        public SyncRepaintProxy
    {
    public:
        explicit ModSelector (AutoMod::Ptr modulator);

        AutoMod* getModulator() const noexcept { return mod.get(); }
        bool isActive() const;

        /** The tab's label for a kind; blank and MIDI modulators have none. */
        static juce::String kindLabel (AutoMod::MOD_TYPE kind);

        void paintButton (juce::Graphics&, bool, bool) override;

    private:
        AutoMod::Ptr mod;
        juce::DrawablePath enableIcon;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModSelector)
    };

    /** processor may be null (an empty panel); the panel keeps only a weak reference. */
    AutoModLayout (InternalPlugin* processor, int parameterIndex);
    ~AutoModLayout() override;

    InternalPlugin* getProcessor() const noexcept;
    int getParameterIndex() const noexcept { return focusedParamIndex; }

    /** Chooses the parameter by its index in the processor's list. */
    void setFocusedParam (int index);

    /** Brings the tint, the parameter, the editors and the tabs in line with the focused slot. A
        press passes mayRebuild false: the tabs are then rebuilt only by the slot-list broadcast. */
    void refreshUI (bool mayRebuild = true);

    /** Makes the tabs and editors follow the slots by identity. */
    void rebuildEditors();

    /** The 100 ms check (run while the panel is showing): adopts a parameter touched elsewhere and rebuilds when
        the tabs no longer match the slots; skipped while the slot lock is busy. */
    void checkSlotsAndParameter();
    void setChecking (bool shouldCheck);

    /** What a press on a tab at x (tab coordinates) does; the panel's mouse listener calls it. */
    void pressedTab (ModSelector& tab, int x);

    /** The slot whose editor the panel shows; callers may set it before refreshUI. */
    int focusedModIndex = 0;

    static constexpr int defaultWidth = 430, defaultHeight = 210;

    /** Where everything goes in a panel of width x height with the given tabs. Hidden tabs and
        buttons get empty bounds. */
    struct Layout
    {
        juce::Array<juce::Rectangle<int>> tabs;
        bool previousShown = false, nextShown = false, addShown = false;
        juce::Rectangle<int> previous, next, add, editors, chooser, amount, parameter;
    };

    static Layout layoutFor (int width, int height, int numTabs, int firstVisible);

    /** The number of tabs shown side by side at a width. */
    static int tabsThatFit (int width) noexcept { return juce::jmax (1, (width - 70) / 80); }

    int getNumTabs() const;
    ModSelector* getTab (int index) const;
    juce::Component* getEditor (int index) const;
    ModSlider& getAmountSlider() noexcept { return amountSlider; }
    ML_Slider& getParameterSlider() noexcept { return paramSlider; }
    ML_ComboBox& getChooser() noexcept { return chooser; }
    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getAddButton() noexcept { return addButton; }
    int getFirstVisibleTab() const noexcept { return firstVisibleMod; }

    void resized() override;
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void chooserChanged();
    void amountMoved();
    void addClicked();
    juce::Component* makeEditorFor (AutoMod* modulator);
    int indexOfParameter (const MidiParam* param) const;

    juce::SharedResourcePointer<MySharedData> sharedData;
    juce::WeakReference<InternalPlugin> processor;

    juce::CriticalSection tabLock;
    juce::OwnedArray<ModSelector> tabs;
    juce::OwnedArray<juce::Component> editors;

    // Declared before the slider that may show it: the slider holds parameters weakly.
    MidiParam noneParam { "none", juce::NormalisableRange<float> (0.0f, 1.0f) };
    ML_Slider paramSlider { nullptr };
    ML_ComboBox chooser { "parameters" };
    ModSlider amountSlider { nullptr };

    int focusedParamIndex = 0;

    juce::TextButton nextButton { ">" }, previousButton { "<" }, addButton { "+" };
    int firstVisibleMod = 0;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AutoModLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AutoModLayout)
};
