/*
 * Builds the panel that edits a plugin's modulator slots: a row of tabs, one editor per slot with
 * only the focused one showing, and a right-hand column for choosing a parameter and setting how
 * strongly the focused slot modulates it. Slot changes arrive through the slot-list broadcast or a
 * periodic check; both lead to a rebuild that matches tabs and editors to the slots, then a
 * refresh that sets focus, colours and values, then the layout. Tabs and editors are parallel
 * arrays, so index i means the same slot in both, and changes to them are made under one lock.
 * Components are created and deleted outside that lock, because their registration with the shared
 * poll takes the poll's own lock first.
 */
#include "modulation_ui/AutoModLayout.h"
#include "ui/ShowingPoll.h"

#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "modulation_ui/AutoModUI.h"
#include "modulation_ui/ModControllerUI.h"
#include "ui/Style.h"

#include <map>

namespace
{
constexpr int panelCheckIntervalMs = 100;

/** The newest output of a modulator as its display values give it; 0 before any block. */
float latestOutput (AutoMod& modulator)
{
    // Reads one copy of the display values and takes its last entry. A NaN or infinite value
    // becomes 0 and anything else is limited to -1..1, so 1.7 gives 1.0 and the bar drawing gets a
    // finite number.
    const auto values = modulator.getLatestData();
    if (values.isEmpty())
        return 0.0f;
    const float v = values.getLast();
    return std::isfinite (v) ? juce::jlimit (-1.0f, 1.0f, v) : 0.0f;
}
} // namespace

//==============================================================================
ModSlider::ModSlider (AutoMod::Ptr modulator)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox),
      SyncRepaintProxy (this),
      mod (std::move (modulator))
{
    // The slider works in signed percent; amountMoved() divides by 100 and refreshUI() multiplies
    // by 100, so this range corresponds to a modulation scalar of -1..1.
    setRange (-100.0, 100.0);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 100, 20);
    setNumDecimalPlacesToDisplay (0);
    setTextValueSuffix (" %");
    setSliderSnapsToMousePosition (true);
}

void ModSlider::setModulator (AutoMod::Ptr modulator)
{
    // refreshUI() calls this on each full refresh, so an unchanged modulator must not cost a
    // repaint.
    if (mod != modulator)
    {
        mod = std::move (modulator);
        repaint();
    }
}

void ModSlider::paint (juce::Graphics& g)
{
    if (mod != nullptr)
    {
        const int w = getWidth(), h = getHeight();
        const float middle = (float) h / 2.0f;
        // The bars run from the middle of the slider to the position for the newest output, one
        // along each side; the ordinary slider is drawn on top of them afterwards.
        const float end = barEnd (latestOutput (*mod), h);
        const auto colour = mod->getColour();

        // The gradient's second point is moved one pixel away when the bar has no length, since a
        // gradient needs two distinct points.
        g.setGradientFill (juce::ColourGradient (colour.withAlpha (0.1f), 0.0f, middle,
                                                 colour.withAlpha (0.66f), 0.0f, end == middle ? middle + 1.0f : end, false));
        g.drawLine (3.0f, middle, 3.0f, end, 4.0f);
        g.drawLine ((float) w - 3.0f, middle, (float) w - 3.0f, end, 4.0f);
    }

    juce::Slider::paint (g);
}

//==============================================================================
AutoModLayout::ModSelector::ModSelector (AutoMod::Ptr modulator)
    : juce::TextButton ("test"), SyncRepaintProxy (this), mod (std::move (modulator))
{
    // Without a StyleSheet as the default look-and-feel the icon keeps an empty path, and the tab
    // still works but shows no enable symbol.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        if (auto* icon = sheet->getIcon (0))
            enableIcon.setPath (icon->getPath());

    enableIcon.setFill (juce::Colours::transparentBlack);
    enableIcon.setStrokeType (juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

bool AutoModLayout::ModSelector::isActive() const
{
    // A blank slot counts as inactive even if its enabled flag is set. Painting and pressedTab()
    // both use this test, so what the tab shows and what a press does stay in step.
    return mod != nullptr && mod->isEnabled() && mod->getType() != AutoMod::blankMod;
}

juce::String AutoModLayout::ModSelector::kindLabel (AutoMod::MOD_TYPE kind)
{
    return kind == AutoMod::midiMod ? juce::String() : ModRow::ModContainer::kindLabel (kind);
}

void AutoModLayout::ModSelector::paintButton (juce::Graphics& g, bool, bool)
{
    const int w = getWidth(), h = getHeight();
    // A tab too small for its contents, or without a modulator, draws nothing; the code below may
    // therefore use mod without further checks.
    if (h < 15 || w < 20 || mod == nullptr)
        return;

    const bool focused = getToggleState(), active = isActive();
    const auto panel = findColour (StyleSheet::panelColorId);
    const auto bounds = getLocalBounds().toFloat();

    if (focused)
    {
        g.setGradientFill (juce::ColourGradient (panel.withMultipliedBrightness (0.5f), 0.0f, 0.0f,
                                                 panel, 0.0f, (float) h, false));
        g.fillRoundedRectangle (bounds, 4.0f);

        juce::ColourGradient edge (findColour (StyleSheet::edgeColorId), 0.0f, 0.0f, panel, 0.0f, (float) h, false);
        edge.addColour (0.6, juce::Colours::transparentBlack);
        g.setGradientFill (edge);
        // A 1.2 pixel stroke extends 0.6 to each side of its path, so insetting by 0.6 keeps the
        // outline inside the tab.
        g.drawRoundedRectangle (bounds.reduced (0.6f), 4.0f, 1.2f);
    }
    else
    {
        g.setColour (panel.withMultipliedBrightness (0.5f));
        g.fillRoundedRectangle (bounds, 4.0f);
        // Squares off the two lower corners, so that only the top of an unfocused tab looks
        // rounded.
        g.fillRect (0, h - 4, w, 4);
    }

    enableIcon.setStrokeFill (active ? mod->getColour().withAlpha (0.66f) : juce::Colours::white.withAlpha (0.66f));
    enableIcon.drawWithin (g, { (float) (h / 4), (float) (h / 4), (float) (h / 2), (float) (h / 2) },
                           juce::RectanglePlacement::stretchToFit, 0.5f);

    if (const auto label = kindLabel (mod->getType()); label.isNotEmpty())
    {
        // The theme's text colour unless it is too close to the tab's fill (a light theme's dark
        // text on the darkened tab), and faint enough to leave the focused tab the clearest.
        const auto fill = focused ? panel.withMultipliedBrightness (0.75f) : panel.withMultipliedBrightness (0.5f);
        auto ink = findColour (StyleSheet::textColorId);
        // Brightness runs from 0 to 1. Text at 0.3 on a fill at 0.1 differs by only 0.2 and is
        // replaced by a contrasting colour; text at 0.9 on the same fill is kept.
        if (std::abs (ink.getPerceivedBrightness() - fill.getPerceivedBrightness()) < 0.4f)
            ink = fill.contrasting (1.0f);
        g.setColour (active ? ink.withAlpha (focused ? 0.8f : 0.55f) : ink.withAlpha (0.5f));
        g.setFont (12.0f);
        g.drawFittedText (label, h, 0, w - 20 - h, h, juce::Justification::centredLeft, 1);
    }

    if (active)
    {
        // The newer half of the display values, as the row's tiles draw them.
        auto values = mod->getLatestData();
        values.removeRange (0, values.size() / 2);
        // The trace takes the right-hand third of the tab: at a width of 90 it starts at x = 60
        // and is 26 wide, leaving 4 pixels at the edge.
        const auto trace = ModRow::ModContainer::tracePath (values, { (float) (2 * w / 3), 2.0f, (float) (w / 3 - 4), (float) (h - 4) });
        if (! trace.isEmpty())
        {
            g.setColour (mod->getColour());
            g.strokePath (trace, juce::PathStrokeType (1.33f));
        }
    }
    else if (focused && ! mod->builtIn)
    {
        // The X is drawn under the conditions in which pressedTab() accepts a press there, in the
        // same square of side h at the right edge. Dark grey marks a blank slot, which a press
        // removes; light grey marks a disabled modulator, which a press turns into a blank slot.
        g.setColour (mod->getType() == AutoMod::blankMod ? juce::Colours::darkgrey : juce::Colours::lightgrey);
        g.setFont ((float) (h - 6));
        g.drawFittedText ("X", w - h, 0, h, h, juce::Justification::centred, 1);
    }
}

//==============================================================================
AutoModLayout::AutoModLayout (InternalPlugin* shown, int parameterIndex)
    : processor (shown), focusedParamIndex (parameterIndex)
{
    // The processor may be null or go away later, so each method fetches the pointer again and
    // checks it instead of keeping it.
    auto* p = processor.get();

    paramSlider.setMidiParam (p != nullptr ? p->getControlParameter (parameterIndex) : nullptr, true);
    paramSlider.setAlwaysOnTop (true);
    addAndMakeVisible (paramSlider);

    chooser.setAlwaysOnTop (true);
    chooser.setTextWhenNothingSelected ("params");
    if (p != nullptr)
        for (int i = 0; i < p->getNumParams(); ++i)
            if (auto* param = p->getControlParameter (i))
                chooser.addItem (param->getName (10), i + 1);
    addAndMakeVisible (chooser);

    if (p != nullptr)
        amountSlider.setModulator (p->getMod (0));
    // Programmatic updates of this slider use dontSendNotification; otherwise showing another
    // slot's amount would run this handler and write the value back.
    amountSlider.onValueChange = [this] { amountMoved(); };
    addAndMakeVisible (amountSlider);

    for (auto* button : { &nextButton, &previousButton, &addButton })
    {
        button->getProperties().set ("square", 1);
        addChildComponent (button);
    }
    nextButton.getProperties().set ("alwaysOn", 1);
    for (auto* button : { &nextButton, &previousButton })
    {
        button->setColour (juce::TextButton::buttonOnColourId, juce::Colours::darkgrey);
        button->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    }

    nextButton.onClick = [this]
    {
        // Scrolling stops once the last tab is in view: with 10 tabs and room for 4, the first
        // visible index goes no higher than 6. resized() limits it again when tabs go or the width
        // changes.
        if (firstVisibleMod + tabsThatFit (getWidth()) < getNumTabs())
            ++firstVisibleMod;
        resized();
    };
    previousButton.onClick = [this]
    {
        if (firstVisibleMod > 0)
            --firstVisibleMod;
        resized();
    };
    addButton.onClick = [this] { addClicked(); };

    // The chooser's handler runs once shortly after opening: the panel's parameter becomes the
    // shared focused one, so the check does not switch it back. It becomes so at once as well: on a
    // busy message thread the check's timer can come first and would take the parameter focused
    // before this panel opened.
    chooser.setSelectedItemIndex (parameterIndex, juce::sendNotificationAsync);
    sharedData->focusedParam = p != nullptr ? p->getControlParameter (parameterIndex) : nullptr;
    chooser.onChange = [this] { chooserChanged(); };

    // The panel can be deleted before the message loop gets to this call, so it holds a weak
    // reference and does nothing if the panel is gone.
    juce::MessageManager::callAsync ([safe = juce::WeakReference<AutoModLayout> (this)]
    {
        if (auto* panel = safe.get())
            panel->rebuildEditors();
    });

    chooser.setSelectedItemIndex (parameterIndex, juce::dontSendNotification);
    refreshUI();
    setSize (defaultWidth, defaultHeight);

    if (p != nullptr)
    {
        // Both broadcasters reach changeListenerCallback(), which acts only on the slot list's.
        p->addChangeListener (this);
        p->slotListBroadcaster.addChangeListener (this);
    }

    // Listening to nested children as well brings presses on the tabs to mouseDown() of this
    // panel, where pressedTab() handles them.
    addMouseListener (this, true);
    ShowingPoll::add (*this, [this] { checkSlotsAndParameter(); }, ShowingPoll::ticksFor (panelCheckIntervalMs));
    refreshUI();
}

AutoModLayout::~AutoModLayout()
{
    // The periodic check stops first, so that it cannot look at tabs and editors while they are
    // being taken down.
    ShowingPoll::remove (*this);
    removeMouseListener (this);

    if (auto* p = processor.get())
    {
        p->removeChangeListener (this);
        p->slotListBroadcaster.removeChangeListener (this);
    }

    // The slider lets go of the placeholder before the placeholder goes.
    paramSlider.setMidiParam (nullptr, false);

    // The editors and tabs go outside the lock: their views leave the shared poll, whose tick takes
    // the poll's lock and then this one (the count of tabs).
    juce::OwnedArray<juce::Component> goneEditors;
    juce::OwnedArray<ModSelector> goneTabs;
    {
        // The two local arrays are declared outside this block, so they delete their contents at
        // the end of the destructor, after the lock has been released.
        const juce::ScopedLock sl (tabLock);
        goneEditors.swapWith (editors);
        goneTabs.swapWith (tabs);
    }
}

InternalPlugin* AutoModLayout::getProcessor() const noexcept
{
    return processor.get();
}

int AutoModLayout::getNumTabs() const
{
    const juce::ScopedLock sl (tabLock);
    return tabs.size();
}

AutoModLayout::ModSelector* AutoModLayout::getTab (int index) const
{
    const juce::ScopedLock sl (tabLock);
    // An index out of range gives nullptr, which checkSlotsAndParameter() treats as a sign that a
    // rebuild is due. The lock covers only the lookup, not later use of the returned pointer.
    return tabs[index];
}

juce::Component* AutoModLayout::getEditor (int index) const
{
    const juce::ScopedLock sl (tabLock);
    return editors[index];
}

void AutoModLayout::setChecking (bool shouldCheck)
{
    if (shouldCheck)
        ShowingPoll::add (*this, [this] { checkSlotsAndParameter(); }, ShowingPoll::ticksFor (panelCheckIntervalMs));
    else
        ShowingPoll::remove (*this);
}

int AutoModLayout::indexOfParameter (const MidiParam* param) const
{
    // Returns -1 for null and for a parameter that is not this processor's. The shared focused
    // parameter may be such a one, and the check then leaves the panel as it is.
    auto* p = processor.get();
    if (p == nullptr || param == nullptr)
        return -1;

    for (int i = 0; i < p->getNumParams(); ++i)
        if (p->getControlParameter (i) == param)
            return i;
    return -1;
}

void AutoModLayout::setFocusedParam (int index)
{
    // Changes only this panel and leaves the shared focused parameter alone, unlike
    // chooserChanged().
    focusedParamIndex = index;
    chooser.setSelectedItemIndex (index, juce::dontSendNotification);
    refreshUI();
}

void AutoModLayout::chooserChanged()
{
    auto* p = processor.get();
    const int index = chooser.getSelectedItemIndex();

    auto* param = p != nullptr && index >= 0 ? p->getControlParameter (index) : nullptr;
    // The shared parameter is set together with the panel's index, so the next check finds them in
    // agreement and does not switch back. With nothing selected the index is -1, the shared
    // parameter becomes null and refreshUI() shows the placeholder.
    sharedData->focusedParam = param;
    focusedParamIndex = index;
    chooser.setSelectedItemIndex (index, juce::dontSendNotification);
    refreshUI();
}

void AutoModLayout::amountMoved()
{
    // The placeholder stands for "no parameter" and must not receive an amount. For a real
    // parameter the value goes to the focused slot's entry, so 35 % is stored as 0.35.
    if (auto* param = paramSlider.getMidiParam(); param != nullptr && param != &noneParam)
        if (auto* value = param->getParam())
            value->setModScalar (focusedModIndex, (float) (amountSlider.getValue() / 100.0));
    repaint();
}

void AutoModLayout::addClicked()
{
    auto* p = processor.get();
    if (p == nullptr)
        return;

    // Behind a trailing MIDI modulator the new slot is not the last one: focus where it went.
    if (auto added = p->addMod (AutoMod::blankMod))
        focusedModIndex = juce::jmax (0, p->indexOfMod (added.get()));

    // Does not rebuild here; the new slot's tab and editor come with the slot-list broadcast or
    // the periodic check.
    refreshUI (false);
}

juce::Component* AutoModLayout::makeEditorFor (AutoMod* modulator)
{
    // Never returns null: a modulator without an editor gets an empty component, so that each tab
    // has a partner at the same index. The caller takes ownership.
    auto* editor = modulator != nullptr ? modulator->getEditor() : nullptr;
    if (editor == nullptr)
        editor = new juce::Component();

    return editor;
}

void AutoModLayout::refreshUI (bool mayRebuild)
{
    auto* p = processor.get();
    // While the processor is loading or saving, its slots are not read; the panel is only laid out
    // and repainted with what it has.
    if (p == nullptr || p->isLoadingOrSaving())
    {
        resized();
        repaint();
        return;
    }

    const auto slots = p->copyModSlots();
    if (slots.isEmpty())
        return;

    // Wraps the index into range from either side. With 4 slots, 4 becomes 0 and -1 becomes 3; the
    // second remainder is needed because % keeps the sign of a negative number.
    focusedModIndex = ((focusedModIndex % slots.size()) + slots.size()) % slots.size();
    auto* focused = slots[focusedModIndex].get();

    // Tint the panel towards the focused modulator's colour.
    const auto themeBase = juce::LookAndFeel::getDefaultLookAndFeel().findColour (StyleSheet::baseColorId);
    setBaseColorShift (focused->getColour().getHue() - themeBase.getHue(), 1.01f);
    refreshColors();

    // rebuildEditors() calls back with mayRebuild false, which keeps the two methods from calling
    // each other endlessly. Click handlers also pass false, so that the tab being clicked is not
    // deleted inside its own callback.
    if (mayRebuild && slots.size() != getNumTabs())
    {
        rebuildEditors(); // ends by refreshing again
        return;
    }

    auto* param = focusedParamIndex >= 0 ? p->getControlParameter (focusedParamIndex) : nullptr;
    if (param == nullptr)
    {
        paramSlider.setMidiParam (&noneParam, false);
        // The name serves as a flag that the label already says "none", so the label is refreshed
        // only on the change to it.
        if (paramSlider.getName() != "none")
        {
            paramSlider.setName ("none");
            paramSlider.refreshLabel();
        }
    }
    else
    {
        paramSlider.setMidiParam (param, true);
        if (auto* value = param->getParam())
            amountSlider.setValue (value->getModScalar (focusedModIndex) * 100.0, juce::dontSendNotification);
    }

    // The bars follow the slot whose amount the slider edits.
    amountSlider.setModulator (focused);

    {
        // Goes by the number of editors, which can differ from the number of slots until the next
        // rebuild.
        const juce::ScopedLock sl (tabLock);
        for (int i = 0; i < editors.size(); ++i)
        {
            auto* editor = editors[i];
            // A slot index past the end yields null here, which happens when slots have been
            // removed but their editors have not yet.
            auto* slot = slots[i].get();
            editor->setVisible (i == focusedModIndex);
            if (slot != nullptr && slot->getType() != AutoMod::blankMod)
                editor->setEnabled (slot->isEnabled());

            if (auto* tab = tabs[i])
            {
                tab->setToggleState (i == focusedModIndex, juce::dontSendNotification);
                editor->copyAllExplicitColoursTo (*tab);
                tab->repaint();
            }

            if (i == focusedModIndex)
                editor->copyAllExplicitColoursTo (amountSlider);
        }
    }

    resized();
    repaint();
}

void AutoModLayout::rebuildEditors()
{
    auto* p = processor.get();
    if (p == nullptr)
        return;

    // Matches the existing tabs and editors to this copy of the slot list by modulator identity,
    // so components of slots that stayed are kept and only moved. It works in three steps: create
    // what is missing, reorder under the lock, delete what is left over after the lock.
    const auto slots = p->copyModSlots();

    // The tabs and editors of new slots are made before the lock is taken: their views register
    // with the shared poll, whose tick takes the poll's lock and then this one (the count of tabs).
    std::map<AutoMod*, std::pair<std::unique_ptr<ModSelector>, std::unique_ptr<juce::Component>>> made;

    // Those of slots that went are deleted after the lock, for the same reason.
    juce::OwnedArray<juce::Component> goneEditors;
    juce::OwnedArray<ModSelector> goneTabs;
    {
        juce::Array<AutoMod*> missing;
        {
            // This first pass only finds out which slots have no tab yet; the lock is released
            // before their components are made.
            const juce::ScopedLock sl (tabLock);

            for (auto* slot : slots)
            {
                bool known = false;
                for (int j = 0; j < tabs.size() && ! known; ++j)
                    known = tabs[j]->getModulator() == slot;

                if (! known)
                    missing.addIfNotAlreadyThere (slot);
            }
        }

        for (auto* slot : missing)
            made[slot] = { std::make_unique<ModSelector> (slot), std::unique_ptr<juce::Component> (makeEditorFor (slot)) };
    }

    {
        const juce::ScopedLock sl (tabLock);

        // After each step, positions 0 to pos match the slots. For tabs A B C and slots A X C, X
        // is inserted at 1 (A X B C), then C moves from 3 to 2 (A X C B), which leaves the
        // departed B at the end.
        for (int pos = 0; pos < slots.size(); ++pos)
        {
            auto* slot = slots.getObjectPointerUnchecked (pos);

            int found = -1;
            for (int j = 0; j < tabs.size() && found < 0; ++j)
                if (tabs[j]->getModulator() == slot)
                    found = j;

            if (found < 0)
            {
                // Looking up a slot that was not prepared above adds an empty pair to the map; its
                // parts are then made on the spot.
                auto& parts = made[slot];
                auto* tab = tabs.insert (pos, parts.first != nullptr ? parts.first.release() : new ModSelector (slot));
                auto* editor = editors.insert (pos, parts.second != nullptr ? parts.second.release() : makeEditorFor (slot));
                // The tab shows at once, whereas the editor is added hidden until refreshUI()
                // shows the focused one.
                addAndMakeVisible (tab);
                addChildComponent (editor);
            }
            else if (found != pos)
            {
                tabs.move (found, pos);
                editors.move (found, pos);
            }
        }

        // Whatever lies beyond the slot count belongs to slots that went. These components leave
        // the panel now, but are only handed to the local arrays, which delete them when the
        // method returns.
        while (tabs.size() > slots.size())
        {
            removeChildComponent (tabs.getLast());
            removeChildComponent (editors.getLast());
            goneTabs.add (tabs.removeAndReturn (tabs.size() - 1));
            goneEditors.add (editors.removeAndReturn (editors.size() - 1));
        }

        for (int i = 0; i < tabs.size(); ++i)
        {
            auto* tab = tabs[i];
            if (tab->getParentComponent() != this)
                addAndMakeVisible (tab);
            tab->setColour (juce::TextButton::buttonColourId, slots[i]->getColour());
            // The handler captures the position, not the tab, so it has to be set again on each
            // rebuild: an insertion or move would otherwise leave it focusing the wrong slot.
            tab->onClick = [this, i]
            {
                focusedModIndex = i;
                refreshUI (false);
            };
        }
    }

    refreshUI (false);
}

void AutoModLayout::checkSlotsAndParameter()
{
    auto* p = processor.get();
    if (p == nullptr)
        return;

    // Follows a parameter that became focused elsewhere, provided it belongs to this processor and
    // is not already the one shown.
    if (const int touched = indexOfParameter (sharedData->focusedParam.get()); touched >= 0 && touched != focusedParamIndex)
    {
        focusedParamIndex = touched;
        chooser.setSelectedItemIndex (touched, juce::dontSendNotification);
        refreshUI();
    }

    juce::ReferenceCountedArray<AutoMod> slots;
    // If the slots cannot be copied right now, the comparison is left to a later tick.
    if (! p->tryCopyModSlots (slots))
        return;

    // A differing count is enough to rebuild; the loop below catches replaced or reordered slots
    // whose count stayed the same.
    if (slots.size() != getNumTabs())
    {
        rebuildEditors();
        return;
    }

    for (int i = 0; i < slots.size(); ++i)
    {
        auto* tab = getTab (i);
        auto* editor = getEditor (i);
        bool stale = tab == nullptr || tab->getModulator() != slots.getObjectPointerUnchecked (i) || editor == nullptr;

        // Only the focused editor has to be visible, have a size and not be nearly transparent;
        // the others are hidden on purpose.
        if (! stale && i == focusedModIndex)
            stale = ! editor->isVisible() || editor->getWidth() <= 0 || editor->getHeight() <= 0 || editor->getAlpha() < 0.1f;

        if (stale)
        {
            rebuildEditors();
            return;
        }
    }
}

void AutoModLayout::pressedTab (ModSelector& tab, int x)
{
    auto* mod = tab.getModulator();
    // Only a tab that is already focused reacts. The first press on another tab ends here, and its
    // onClick focuses it on release, so switching tabs does not also toggle or clear a slot.
    if (! tab.getToggleState() || mod == nullptr)
        return;

    const int h = tab.getHeight();

    // The square of side h at the left, where the icon is drawn, toggles the modulator. A blank
    // slot is never active, so pressing there can only enable it.
    if (x <= h)
    {
        const bool enable = ! tab.isActive();
        if (mod->isEnabled() != enable)
        {
            mod->setEnabled (enable);
            mod->sendChangeMessage();
        }
    }

    // Clearing takes two presses: the first turns a disabled modulator into a blank slot, the
    // second removes the blank slot. Built-in modulators are exempt.
    if (! tab.isActive() && x >= tab.getWidth() - h && ! mod->builtIn)
    {
        if (auto* p = processor.get())
        {
            // Only the slots change here; the tab goes with the slot-list broadcast.
            if (const int index = p->indexOfMod (mod); index >= 0)
            {
                if (mod->getType() != AutoMod::blankMod)
                    p->setMod (index, AutoMod::blankMod);
                else
                    p->removeMod (index);
            }
        }
    }

    // Without a rebuild, the tab whose press is being handled stays alive until the event is
    // finished.
    refreshUI (false);
}

void AutoModLayout::mouseDown (const juce::MouseEvent& e)
{
    // The event may come from any child of the panel; the cast lets only tabs through.
    if (auto* tab = dynamic_cast<ModSelector*> (e.eventComponent))
        pressedTab (*tab, e.getEventRelativeTo (tab).getPosition().x);
}

void AutoModLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (auto* p = processor.get(); p != nullptr && source == &p->slotListBroadcaster)
        rebuildEditors();
}

AutoModLayout::Layout AutoModLayout::layoutFor (int width, int height, int numTabs, int firstVisible)
{
    // Computes positions from its arguments alone. The list of tabs has one entry per tab, with an
    // empty rectangle for those scrolled out of view, so resized() can use the same index for
    // both.
    Layout layout;

    const int n = width - 70;
    const int k = tabsThatFit (width);
    const double a = n - 4;
    double c = 0.0;
    int offset = 0;

    if (numTabs <= k)
    {
        // All tabs fit, so 22 pixels are set aside for the add button. If 4 tabs fit in a width of
        // 470, a is 396 and c is 99 - 5.5 = 93.5; tabs are 92 wide, start at 0, 93, 187 and 280,
        // and the add button follows at 374.
        c = a / k - 22.0 / k;
        layout.addShown = true;
    }
    else
    {
        if (firstVisible > 0)
        {
            layout.previousShown = true;
            layout.previous = { 0, 0, 15, 20 };
            offset = 15;
            // Each arrow costs 15 pixels, spread over the k visible tabs. With the same 396 and 4
            // tabs, both arrows give c = 99 - 3.75 - 3.75 = 91.5, and the first tab starts at 15.
            c = a / k - 15.0 / k;
        }
        else
        {
            c = a / k;
        }

        if (firstVisible + k < numTabs)
        {
            layout.nextShown = true;
            layout.next = { (int) a - 19, 0, 15, 20 };
            c -= 15.0 / k;
        }
        else
        {
            // The add button appears only once the last tab is in view, in the place of the next
            // arrow.
            c -= 22.0 / k;
            layout.addShown = true;
        }
    }

    int lastRight = -1;
    for (int i = 0; i < numTabs; ++i)
    {
        if (i >= firstVisible && i < firstVisible + k)
        {
            const juce::Rectangle<int> tab ((int) ((i - firstVisible) * c + offset), 0, (int) (c - 1.0), 21);
            layout.tabs.add (tab);
            lastRight = tab.getRight();
        }
        else
        {
            layout.tabs.add ({});
        }
    }

    // Follows the last visible tab, or sits at the left edge when there are no tabs.
    if (layout.addShown)
        layout.add = lastRight >= 0 ? juce::Rectangle<int> (lastRight + 2, 0, 20, 20) : juce::Rectangle<int> (2, 0, 20, 20);

    layout.editors = { 4, 28, (int) a - 8, height - 36 };
    layout.chooser = { width - 70, 4, 66, 20 };
    layout.amount = { width - 70, 28, 20, height - 32 };
    layout.parameter = { width - 24, 28, 20, height - 32 };
    return layout;
}

void AutoModLayout::resized()
{
    const int count = getNumTabs();
    // Removing tabs or widening the panel can leave the scroll position too far right. With room
    // for 4, a position of 6 is pulled back to 1 when only 5 tabs remain.
    firstVisibleMod = juce::jlimit (0, juce::jmax (0, count - tabsThatFit (getWidth())), firstVisibleMod);
    const auto layout = layoutFor (getWidth(), getHeight(), count, firstVisibleMod);

    previousButton.setVisible (layout.previousShown);
    previousButton.setBounds (layout.previous);
    nextButton.setVisible (layout.nextShown);
    nextButton.setBounds (layout.next);
    addButton.setVisible (layout.addShown && processor.get() != nullptr);
    addButton.setBounds (layout.add);

    {
        const juce::ScopedLock sl (tabLock);
        for (int i = 0; i < tabs.size(); ++i)
        {
            tabs[i]->setVisible (! layout.tabs[i].isEmpty());
            tabs[i]->setBounds (layout.tabs[i]);
            // Every editor gets the same area, hidden ones too, so changing focus needs only a
            // change of visibility.
            editors[i]->setBounds (layout.editors);
        }
    }

    chooser.setBounds (layout.chooser);
    // "params" is a little wider than the narrow chooser's text area: let it squeeze rather than cut.
    for (auto* child : chooser.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            label->setMinimumHorizontalScale (0.5f);
    amountSlider.setBounds (layout.amount);
    paramSlider.setBounds (layout.parameter);
}

void AutoModLayout::paint (juce::Graphics& g)
{
    refreshColors();
    g.fillAll (findColour (StyleSheet::backgroundColorId));

    const juce::ScopedLock sl (tabLock);
    if (tabs.isEmpty())
        return;

    // The index may still refer to a slot whose editor has gone, so it is limited before it is
    // used.
    if (focusedModIndex >= editors.size())
        focusedModIndex = editors.size() - 1;

    auto* editor = editors[focusedModIndex];
    const auto c = editor != nullptr ? editor->findColour (StyleSheet::panelColorId) : findColour (StyleSheet::panelColorId);
    const int h = getHeight(), w = getWidth();

    const float top = (float) tabs.getFirst()->getBottom();
    juce::ColourGradient fill (c, 0.0f, top, c.withMultipliedBrightness (0.2f).withAlpha (0.5f), 0.0f, (float) (h / 2), false);
    fill.addColour (0.25, c.withMultipliedBrightness (0.33f));
    g.setGradientFill (fill);
    // The editors share one area, so the first one's bounds serve for all. Expanding by 8 brings
    // the fill from y = 28 up to y = 20, where it meets the 21 pixel high tabs.
    g.fillRect (editors.getFirst()->getBounds().expanded (8));

    // The column is 4 pixels wider than the 70 that layoutFor() reserves for the controls, which
    // leaves a margin on their left.
    const juce::Rectangle<float> column ((float) (w - 74), 0.0f, 74.0f, (float) h);
    juce::ColourGradient edge (c.withMultipliedLightness (1.5f), 0.0f, top, c.withMultipliedBrightness (0.33f), 0.0f, (float) (h / 2), false);
    edge.addColour (0.25, c.withMultipliedBrightness (0.66f));
    g.setGradientFill (edge);
    g.drawRoundedRectangle (column.reduced (0.75f), 4.0f, 1.5f);

    juce::ColourGradient shade (c.withAlpha (0.45f), 0.0f, top, c.withAlpha (0.15f), 0.0f, (float) (h / 2), false);
    shade.addColour (0.25, c.withAlpha (0.35f));
    g.setGradientFill (shade);
    g.fillRoundedRectangle (column, 4.0f);
}
