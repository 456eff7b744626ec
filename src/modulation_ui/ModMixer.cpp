/*
 * Builds one column per modulator slot, a slider over a button, and ties each to one parameter's
 * amount for that slot. The position in both lists is the slot number, so they are always cleared
 * and filled together. Messages from the processor lead to a full rebuild from a fresh copy of the
 * slots, while slider moves go straight to the parameter's value object. Closing is posted to the
 * message loop, because the mixer deletes itself.
 */
#include "modulation_ui/ModMixer.h"

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "ui/Style.h"

ModMixer::ModMixer (InternalPlugin* shown, int index)
    : processor (shown), parameterIndex (index)
{
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    if (auto* p = processor.get())
    {
        p->slotListBroadcaster.addChangeListener (this);
        p->addChangeListener (this);
    }

    refreshUI();
}

ModMixer::~ModMixer()
{
    if (auto* p = processor.get())
    {
        p->slotListBroadcaster.removeChangeListener (this);
        p->removeChangeListener (this);
    }

    buttons.clear();
    sliders.clear();
}

// Looked up afresh on each call, so the slider and button callbacks follow setFocusedParam and get
// null once the processor has gone.
MidiParam* ModMixer::getParam() const
{
    auto* p = processor.get();
    return p != nullptr ? p->getControlParameter (parameterIndex) : nullptr;
}

void ModMixer::refreshUI()
{
    buttons.clear();
    sliders.clear();

    auto* p = processor.get();
    if (p != nullptr && ! p->isLoadingOrSaving())
    {
        auto* param = getParam();
        auto* object = param != nullptr ? param->getParam() : nullptr;

        const auto slots = p->copyModSlots();

        for (int slot = 0; slot < slots.size(); ++slot)
        {
            const auto mod = slots[slot];

            auto* slider = sliders.add (new ModSlider (mod));
            // Amounts are stored as a fraction and shown in percent: 0.25 reads as 25. The value
            // goes in silently and before onValueChange is set, so filling the sliders never
            // writes back to the parameter.
            slider->setValue (object != nullptr ? object->getModScalar (slot) * 100.0 : 0.0, juce::dontSendNotification);
            slider->onValueChange = [this, slot] {
                if (auto* target = getParam())
                    if (auto* value = target->getParam())
                        value->setModScalar (slot, static_cast<float> (sliders[slot]->getValue() / 100.0));
            };
            addAndMakeVisible (slider);

            auto* button = buttons.add (new juce::DrawableButton ("mod " + juce::String (slot + 1),
                                                                  juce::DrawableButton::ImageFitted));
            if (mod != nullptr)
            {
                juce::DrawablePath icon;
                icon.setPath (mod->getIcon());
                icon.setFill (mod->getColour().withAlpha (0.1f));
                icon.setStrokeFill (mod->getColour());
                icon.setStrokeThickness (1.0f);
                button->setImages (&icon);
            }
            // The click comes from a button the mixer owns, so the mixer must outlive this
            // callback; closeSoon only posts the deletion.
            button->onClick = [this, slot] {
                if (auto* owner = processor.get())
                    owner->showAutomation (getParam(), slot);
                closeSoon (true);
            };
            addAndMakeVisible (button);
        }
    }

    // Grows for a slot added while open; a removed slot keeps the width.
    const auto wanted = sizeFor (sliders.size());
    // setSize calls resized only when the size really changes, so the other branch has to place
    // the new sliders and buttons itself.
    if (getWidth() < wanted.getWidth())
        setSize (wanted.getWidth(), wanted.getHeight());
    else
        resized();
    repaint();
}

void ModMixer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* p = processor.get();
    if (p == nullptr)
        return;

    // A slot-list message rebuilds even when the count is unchanged, since a slot may hold another
    // modulator now.
    if (source == &p->slotListBroadcaster)
        refreshUI();

    // Catches a count that still differs, for instance after a rebuild during loading left the
    // mixer empty: the next message after loading fills it.
    if (p->lockedModSlotCount() != sliders.size() && ! p->isLoadingOrSaving())
        refreshUI();
}

void ModMixer::setFocusedParam (int index)
{
    if (index == parameterIndex)
        return;

    parameterIndex = index;
    refreshUI();
}

int ModMixer::getModLayoutTriggered()
{
    for (int i = 0; i < buttons.size(); ++i)
    {
        if (buttons[i]->getToggleState())
        {
            buttons[i]->setToggleState (false, juce::dontSendNotification);
            return i;
        }
    }

    return -1;
}

void ModMixer::resized()
{
    const int h = getHeight();
    for (int i = 0; i < sliders.size(); ++i)
    {
        // Columns are 28 apart and 21 wide, so slot 2 spans 66 to 87. At height 150 its slider
        // runs from 10 to 116 and its button from 120 to 146.
        const int x = 10 + 28 * i;
        sliders[i]->setBounds (x, 10, 21, h - 44);
        buttons[i]->setBounds (x, h - 30, 21, 26);
    }
}

void ModMixer::paint (juce::Graphics& g)
{
    refreshColors();
    auto fill = findColour (StyleSheet::panelColorId);
    auto edge = findColour (StyleSheet::strongEdgeColorId);

    if (isMouseOverOrDragging (true))
    {
        fill = fill.withMultipliedBrightness (1.3f);
        edge = edge.withMultipliedBrightness (1.3f);
    }
    if (isOnDesktop())
    {
        fill = fill.withMultipliedBrightness (1.5f);
        edge = edge.withMultipliedBrightness (1.5f);
    }

    const auto bounds = getLocalBounds().toFloat();
    g.setColour (fill);
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (edge);
    g.drawRoundedRectangle (bounds.reduced (1.0f), 4.0f, 1.0f);
}

void ModMixer::mouseDown (const juce::MouseEvent& e)
{
    dragger.startDraggingComponent (this, e);
}

void ModMixer::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, nullptr);
}

void ModMixer::focusLost (FocusChangeType)
{
    // Focus moving from the mixer to one of its own sliders also arrives here; asking about
    // children too keeps the mixer open then.
    if (! hasKeyboardFocus (true))
        closeSoon (false);
}

void ModMixer::closeSoon (bool evenWithFocus)
{
    // One request at a time: a second posted deletion would be pointless while the first is
    // waiting.
    if (closing)
        return;
    closing = true;

    // Not from inside the focus change or the click that asked for it: the framework is still
    // walking this component then. Focus that came back in the meantime keeps the mixer open.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<ModMixer> (this), evenWithFocus] {
        // Null when something else, such as shutdown, deleted the mixer before the message
        // arrived.
        auto* mixer = safe.get();
        if (mixer == nullptr)
            return;

        if (! evenWithFocus && mixer->hasKeyboardFocus (true))
        {
            // Cleared so that the next loss of focus can ask again.
            mixer->closing = false;
            return;
        }

        if (mixer->isOnDesktop())
            mixer->removeFromDesktop();
        delete mixer;
    });
}
