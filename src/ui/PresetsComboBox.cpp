/*
 * Shows the current preset or program name of a plugin instance and opens a menu to choose
 * another. The instance is either set directly or asked from a PluginReferencer. Listener
 * callbacks only raise flags, and a periodic poll takes them: refreshUI rebuilds the menu and the
 * name, while refreshMark renews just the name and its modified mark. A choice comes back through
 * menuCallback to applyMenuResult, which passes it to the instance. The box must leave the poll
 * and its broadcasters before it is destroyed.
 */
#include "ui/PresetsComboBox.h"

#include "core/InternalPlugin.h"
#include "ui/ShowingPoll.h"
#include "ui/Style.h"

namespace
{
constexpr int flagPollMs = 100;
} // namespace

PluginReferencer::PluginReferencer (juce::AudioPluginInstance* i)
{
    setInstance (i);
}

void PluginReferencer::setInstance (juce::AudioPluginInstance* i)
{
    instance = i;
    programProcessor = dynamic_cast<InternalPlugin*> (i);
    isProgramProcessor = programProcessor != nullptr;
    sendChangeMessage();
}

juce::AudioPluginInstance* PluginReferencer::getInstance() const
{
    // The flag stays set even when programProcessor has become null, so the raw pointer is not
    // handed out in its place.
    if (isProgramProcessor)
        return programProcessor.get();

    return instance;
}

//==============================================================================
PresetsComboBox::PresetsComboBox (juce::AudioPluginInstance* instance)
{
    listenTo (instance);
    refreshUI();
    ShowingPoll::add (*this, [this] { poll(); }, ShowingPoll::ticksFor (flagPollMs));
}

PresetsComboBox::PresetsComboBox (PluginReferencer* reference) : plugRef (reference)
{
    // This form sets no plugin of its own, so getPluginInstance asks the reference each time.
    if (plugRef != nullptr)
        plugRef->addChangeListener (this);

    refreshUI();
    ShowingPoll::add (*this, [this] { poll(); }, ShowingPoll::ticksFor (flagPollMs));
}

PresetsComboBox::~PresetsComboBox()
{
    // The poll's callback captures this, so it is taken out before anything else is torn down.
    ShowingPoll::remove (*this);
    stopListening();

    if (plugRef != nullptr)
        plugRef->removeChangeListener (this);
}

InternalPlugin* PresetsComboBox::getProgramProcessor() const
{
    return pluginIsProgramProcessor ? pluginAsProgramProcessor.get() : nullptr;
}

// Only adds registrations. When another instance is being listened to, stopListening must run
// first, as setPlugin does, because the members needed to unregister are overwritten here.
void PresetsComboBox::listenTo (juce::AudioPluginInstance* instance)
{
    plugin = instance;
    pluginAsProgramProcessor = dynamic_cast<InternalPlugin*> (instance);
    pluginIsProgramProcessor = pluginAsProgramProcessor != nullptr;

    if (plugin == nullptr)
        return;

    plugin->addListener (this);

    if (auto* p = getProgramProcessor())
    {
        p->addChangeListener (this);
        p->slotListBroadcaster.addChangeListener (this);
    }
}

void PresetsComboBox::stopListening()
{
    // A program processor that has gone needs no goodbye; another instance must still be there.
    auto* instance = pluginIsProgramProcessor ? static_cast<juce::AudioPluginInstance*> (getProgramProcessor()) : plugin;

    if (instance != nullptr)
    {
        instance->removeListener (this);

        if (auto* p = getProgramProcessor())
        {
            p->removeChangeListener (this);
            p->slotListBroadcaster.removeChangeListener (this);
        }
    }

    // Clearing these makes a second stopListening do nothing and lets getPluginInstance fall back
    // to plugRef.
    plugin = nullptr;
    pluginAsProgramProcessor = nullptr;
    pluginIsProgramProcessor = false;
}

void PresetsComboBox::setPlugRef (PluginReferencer* reference)
{
    if (plugRef != nullptr)
        plugRef->removeChangeListener (this);

    if (auto* p = getProgramProcessor())
        p->removeChangeListener (this);

    plugRef = reference;

    if (plugRef != nullptr)
        plugRef->addChangeListener (this);

    refreshUI();
}

void PresetsComboBox::setPlugin (juce::AudioPluginInstance* instance)
{
    stopListening();
    listenTo (instance);
}

juce::AudioPluginInstance* PresetsComboBox::getPluginInstance() const
{
    // The box's own plugin comes before the reference. A program processor that has gone is not
    // replaced by the raw pointer; the lookup goes on to plugRef.
    if (pluginIsProgramProcessor)
    {
        if (auto* p = getProgramProcessor())
            return p;
    }
    else if (plugin != nullptr)
    {
        return plugin;
    }

    return plugRef != nullptr ? plugRef->getInstance() : nullptr;
}

//==============================================================================
void PresetsComboBox::refreshUI()
{
    auto* instance = getPluginInstance();

    if (instance == nullptr)
    {
        setEnabled (false);
        return;
    }

    menu.clear();
    setEnabled (true);

    auto* processor = dynamic_cast<InternalPlugin*> (instance);

    if (processor == nullptr)
    {
        shownName = instance->getProgramName (instance->getCurrentProgram());
        const int current = instance->getCurrentProgram();

        for (int i = 0; i < instance->getNumPrograms(); ++i)
        {
            const auto name = instance->getProgramName (i);
            // Item ids are the index plus one, since 0 means that the menu was dismissed: program
            // 0 has id 1, and applyMenuResult takes the one off again.
            menu.addColouredItem (i + 1, name.isNotEmpty() ? name : juce::String ("program"),
                                  juce::Colours::lightblue.withRotatedHue ((float) i / 500.0f), true, i == current);
        }

        repaint();
        return;
    }

    // Only tried, so the message thread does not wait for a preset being loaded or saved. Once
    // gained, the lock is held until this method returns, across the reads of names and packs.
    const juce::ScopedTryLock presetsHeld (processor->presetLock);

    // The load/save thread holds the lock while it applies a preset, often the very one whose name
    // this box waits for: the timer tries again, or the name would stay blank until the next change.
    if (! presetsHeld.isLocked())
    {
        refreshRequested = true;
        return;
    }

    // Must come before the lookup of current, which searches the list for shownName.
    refreshMark();

    const auto names = processor->getPresetsList();
    // A modified preset is shown as "*name*". That text is normally not in the list, so current is
    // -1 and no item is ticked.
    const int current = names.indexOf (shownName, false);

    auto packs = processor->getPresetPacks();
    // The empty entry stands for presets without a pack. Added last, it puts the "No Pack" submenu
    // at the end.
    packs.add ({});

    if (packs.size() >= 2)
    {
        const auto* icon = findIcon (Icon::copies, *this);

        for (int t = 0; t < packs.size(); ++t)
        {
            const auto presets = processor->getPresetsInPack (packs[t]);

            if (presets.isEmpty())
                continue;

            juce::PopupMenu pack;

            for (const auto& name : presets)
            {
                // The id comes from the place in the whole list, not in the pack, because
                // setPreset gets just that number. A preset at index 7 has id 8 in whichever pack
                // it is shown; a name missing from the list gets no item.
                const int v = names.indexOf (name, true);

                if (v >= 0)
                    pack.addColouredItem (v + 1, name, juce::Colours::lightblue.withRotatedHue ((float) t / 500.0f),
                                          true, v == current);
            }

            menu.addSubMenu (packs[t].isNotEmpty() ? packs[t] : juce::String ("No Pack"), pack, true,
                             icon != nullptr ? icon->createCopy() : nullptr, false);
        }
    }

    repaint();
}

void PresetsComboBox::applyMenuResult (int result)
{
    if (result <= 0)
        return;

    if (auto* instance = getPluginInstance())
    {
        if (auto* processor = dynamic_cast<InternalPlugin*> (instance))
            processor->setPreset (result - 1);
        else
            instance->setCurrentProgram (result - 1);
    }

    repaint();
}

void PresetsComboBox::menuCallback (int result, PresetsComboBox* box)
{
    // forComponent passes null when the box was deleted while its menu was open.
    if (box != nullptr)
        box->applyMenuResult (result);
}

void PresetsComboBox::refreshMark()
{
    auto* processor = getProgramProcessor();

    if (processor == nullptr)
        return;

    auto name = processor->getCurrentPresetName();

    // A sound without a preset has nothing to differ from.
    if (name.isNotEmpty() && processor->isStateModified())
        name = "*" + name + "*";

    if (sharedData->debugView)
        name << " - " << processor->getCurrentMetadata()["product_version"].toString();

    // Polling may bring the same name again, so an unchanged one causes neither a repaint nor a
    // callback. The new name is stored before the callback runs, so a listener that asks for
    // getIdealWidth gets the width for it.
    if (name != shownName)
    {
        shownName = name;
        repaint();

        if (onShownNameChanged)
            onShownNameChanged();
    }
}

void PresetsComboBox::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
{
    // Parameter changes can be reported from the audio thread, so this only raises a flag and
    // leaves locks, strings and painting to poll.
    markRequested = true;
}

void PresetsComboBox::audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&)
{
    refreshRequested = true;
}

void PresetsComboBox::changeListenerCallback (juce::ChangeBroadcaster*)
{
    markRequested = true;
}

void PresetsComboBox::poll()
{
    // The flag is taken before the work starts. A request raised meanwhile, also the one refreshUI
    // makes when the preset lock is busy, therefore survives until the next tick.
    if (refreshRequested.exchange (false))
    {
        // A full refresh renews the mark as well, so a pending mark request is covered by it.
        markRequested = false;
        refreshUI();
    }
    else if (markRequested.exchange (false))
    {
        refreshMark();
    }
}

//==============================================================================
void PresetsComboBox::mouseDown (const juce::MouseEvent&)
{
    refreshUI();
    // Returns at once; the choice arrives later in menuCallback. Rows follow the box's height
    // within 12 to 24 pixels, so a box 30 high gets rows of 24.
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withMinimumWidth (getWidth())
                            .withMaximumNumColumns (1)
                            .withStandardItemHeight (juce::jlimit (12, 24, getHeight())),
                        juce::ModalCallbackFunction::forComponent (menuCallback, this));
}

juce::String PresetsComboBox::getDisplayText() const
{
    if (getPluginInstance() == nullptr || shownName.isEmpty())
        return " presets ";

    return shownName;
}

juce::Font PresetsComboBox::fontFor (const juce::String& shown) const
{
    // The italic marks an instance whose name is still blank; without an instance the same
    // placeholder text uses the default font.
    return getPluginInstance() != nullptr && shownName.isEmpty() ? themeFont (12.0f, juce::Font::italic) : juce::Font();
}

int PresetsComboBox::getIdealWidth() const
{
    // Centred text clears the arrow, which starts at W - 0.7 H, by 2 pixels: W >= text + 1.4 H + 4.
    const auto shown = getDisplayText();
    // With H = 20 and a text 60 wide this gives 60 + 28 + 8 = 96. The text then ends at 48 + 30 =
    // 78, and the arrow starts at 82.
    return (int) std::ceil (fontFor (shown).getStringWidthFloat (shown) + 1.4f * (float) getHeight() + 8.0f);
}

void PresetsComboBox::paint (juce::Graphics& g)
{
    refreshColors();
    const int W = getWidth(), H = getHeight();

    g.fillAll (findColour (StyleSheet::shadeColorId).withAlpha (0.25f));

    const auto edge = findColour (StyleSheet::edgeColorId);
    g.setGradientFill (juce::ColourGradient (edge.withAlpha (0.0f), 0.0f, 0.0f, edge.withAlpha (0.9f), 0.0f, (float) H, false));
    g.drawRect (0, 0, W, H, 1);

    auto text = findColour (StyleSheet::textColorId);
    const bool hasInstance = getPluginInstance() != nullptr;

    g.setFont (fontFor (getDisplayText()));

    if (hasInstance && shownName.startsWith ("*"))
        text = text.withRotatedHue (0.1f);

    // The arrow lies in a square of side m at the right end. For a box of 100 by 20, m = 20 and o
    // = 80, so it spans x = 86 to 94 with its tip at y = 13.
    const float m = (float) juce::jmin (W, H), o = (float) W - m;

    // A name too long for the box would run under the arrow: it ends before the arrow then.
    auto textArea = juce::Rectangle<int> (4, 3, W - 8, H - 6);
    const auto shown = getDisplayText();
    const auto textWidth = g.getCurrentFont().getStringWidthFloat (shown);
    const int arrowLeft = (int) (o + 0.3f * m);

    // In that box, text 80 wide would end at 50 + 40 = 90, past 84, so the area is cut to end at
    // 84. The text is then centred in what is left and shortened with an ellipsis if it still does
    // not fit.
    if ((float) textArea.getCentreX() + textWidth * 0.5f > (float) arrowLeft - 2.0f)
        textArea.setRight (arrowLeft - 2);

    g.setColour (text);
    g.drawText (shown, textArea, juce::Justification::centred, true);

    juce::Path arrow;
    arrow.addTriangle (o + 0.5f * m, 0.65f * m, o + 0.7f * m, 0.45f * m, o + 0.3f * m, 0.45f * m);
    g.setColour (findColour (StyleSheet::textColorId).withAlpha (isEnabled() ? 0.15f : 0.15f * 0.3f));
    g.fillPath (arrow);
}

void PresetsComboBox::resized()
{
    // Keeps the height to at most half the width: 60 by 40 becomes 60 by 30. setSize calls resized
    // again, but the new height passes the test, so it ends there.
    if ((float) getHeight() > (float) getWidth() * 0.5f)
        setSize (getWidth(), (int) ((float) getWidth() * 0.5f));
}
