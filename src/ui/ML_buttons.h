#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "core/MySharedData.h"
#include "core/ParamLinkableComponent.h"
#include "ui/ColorShiftingComponent.h"

#include <functional>
#include <memory>

class MidiParam;

/** The colour rules of the parameter buttons, kept apart so that they can be checked without painting. */
namespace ButtonRules
{
/** The body's on colour: the parameter's colour at its brightness clamped to 0.1 .. 0.66. */
juce::Colour onColour (juce::Colour paramColour) noexcept;

/** The body's off colour: the on colour at half its brightness. */
juce::Colour offColour (juce::Colour paramColour) noexcept;

/** The glow around a button: none (radius 0, blue), learning (green, orange once mapped) or modulated
    (strongEdge mixed halfway toward blue). */
struct Glow
{
    float radius = 0.0f;
    juce::Colour colour { juce::Colours::blue };
};
Glow glowFor (bool learning, bool mapped, bool modulated, juce::Colour strongEdge) noexcept;

/** The icon or name colour: the parameter's colour kept bright in a dark theme (0.75 .. 1) and dark
    in a light one (0 .. 0.25), less saturated without an icon, hue-turned and 0.8 bright when a
    highlight-when-off parameter is off. */
juce::Colour foregroundColour (juce::Colour paramColour, bool darkTheme, bool hasIcon, bool highlightWhenOff,
                               bool on) noexcept;

/** True when the default look and feel's base colour is dark. */
bool isDarkTheme();
} // namespace ButtonRules

/** The on/off button bound to one parameter: its icon (or name) on the translucent button body, a
    press switching the parameter as one host gesture (toggle or momentary), glowing while the
    parameter learns MIDI, is mapped or is modulated.

    It holds its parameter only weakly. Host automation reaches it through a poll while it shows
    (ShowingPoll), which compares the plain value with the one last painted (a host write notifies
    nobody); learn, mapping and modulation changes through the parameter's change broadcasts.

    Threads: message thread only. */
class ML_Button : public ColorShiftingComponent,
                  public juce::ChangeListener,
                  public juce::SettableTooltipClient,
                  public juce::KeyListener,
                  public ParamLinkableComponent
{
public:
    explicit ML_Button (MidiParam* p);
    ~ML_Button() override;

    /** Glow and body colours from the parameter; on every change broadcast of it. */
    void refreshUI();

    /** The bound parameter; once that is gone, a stand-alone "button" parameter the button owns. */
    MidiParam* getMidiParam();

    /** Binds another parameter as a toggle (unless it is momentary already) over 0..1. */
    void setMidiParam (MidiParam* p);

    /** Makes the bound parameter a momentary or toggle button over 0..1. */
    void setAsButton (bool momentary);

    /** Connected edges make the body square ("square" true); 0 keeps it rounded. */
    void setConnectedEdges (int edges);
    int getConnectedEdges() const noexcept { return connectedEdges; }

    /** Records a key press (none with key code 0, no duplicates). Recorded keys act on nothing. */
    void addShortcut (const juce::KeyPress& key);
    const juce::Array<juce::KeyPress>& getShortcuts() const noexcept { return shortcuts; }

    /** Shows the notice "Please Press a Key". */
    void waitForKeyPress();

    ButtonRules::Glow getGlow() const noexcept { return glow; }

    /** True when the parameter's plain value differs from the one last painted: the repaint timer's
        question. */
    bool isStale() const;

    void paint (juce::Graphics& g) override;
    void resized() override {}
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { refreshUI(); }

    using juce::Component::keyPressed;
    using juce::Component::keyStateChanged;
    bool keyPressed (const juce::KeyPress&, juce::Component*) override { return false; }
    bool keyStateChanged (bool, juce::Component*) override { return false; }

    juce::SharedResourcePointer<MySharedData> sharedData;
    std::function<void()> onClick;

protected:
    /** The bound parameter while it exists and has a value object, else null. */
    MidiParam* liveParam() const;

private:
    void bind (MidiParam* p);
    void unbind();

    juce::Array<juce::KeyPress> shortcuts;
    juce::GlowEffect glowEffect;
    ButtonRules::Glow glow;
    int connectedEdges = 12;
    juce::WeakReference<MidiParam> param;
    juce::WeakReference<MidiParam> listened;
    std::unique_ptr<MidiParam> standIn;
    juce::Component::SafePointer<juce::Component> shortcutTarget;
    float lastPaintedValue = -1.0f;
    bool menuTookPress = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ML_Button)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ML_Button)
};

/** A parameter button split into a trigger area on the left and the parameter's icon on the right,
    repainted every 66 ms so that its owner's isActive and isTriggered show without notifications.
    A press on the left half acts as the button's; on the right half it only calls onClick.
    Message thread only. */
class TriggerButton : public ML_Button,
                      private juce::Timer
{
public:
    explicit TriggerButton (MidiParam* p);
    ~TriggerButton() override;

    /** Recolours the button from the parameter's colour for a state. */
    void refreshColorsByState (bool state);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    juce::Path triggerPath;
    float triggerAreaFraction = 0.4f;
    std::function<bool()> isActive = [] { return false; };
    std::function<bool()> isTriggered = [] { return false; };

private:
    void timerCallback() override { repaint(); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TriggerButton)
};

/** A framework text button drawn as a tab, with an optional icon before its name (the component's
    name, not the button text). Message thread only. */
class ML_TabButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    void paint (juce::Graphics& g) override;

    /** Replaces the icon's colour while the tab is on, unless fully transparent. */
    juce::Colour tabColour { juce::Colours::transparentBlack };
    juce::DrawablePath icon;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ML_TabButton)
};
