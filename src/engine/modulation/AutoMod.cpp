/*
 * Gives modulators their colour, icon and three switch parameters, and carries their output from
 * the audio thread to the display. The owner registers evaluation records with addState; at the
 * end of a block updateQueue makes the record the display record and queues one value, which
 * getLatestData later drains into a ring on the message thread. stateLock guards the record list,
 * the display record and the retired one. Functions that wait for the lock drop references only
 * after unlocking, while updateQueue merely tries it and parks a replaced record.
 */
#include "engine/modulation/AutoMod.h"

#include "core/Theme.h"
#include "modulation_ui/AutoModUI.h"

#include <algorithm>

namespace
{
constexpr int modColourId = ThemeColourIds::edgeColorId;

/** The "Range" icons: unipolar is an axis corner with a plus above it, bipolar a vertical axis with a
    centre line, a plus above and a minus below. */
juce::Path unipolarIcon()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (0.0f, 20.0f);
    p.lineTo (16.0f, 20.0f);
    p.startNewSubPath (6.0f, 8.0f);
    p.lineTo (14.0f, 8.0f);
    p.startNewSubPath (10.0f, 4.0f);
    p.lineTo (10.0f, 12.0f);
    return p;
}

// Both icons span 16 by 20 units, so a button that fits them to its area draws them at one scale.
juce::Path bipolarIcon()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (0.0f, 20.0f);
    p.startNewSubPath (0.0f, 10.0f);
    p.lineTo (16.0f, 10.0f);
    p.startNewSubPath (7.0f, 3.0f);
    p.lineTo (13.0f, 3.0f);
    p.startNewSubPath (10.0f, 0.0f);
    p.lineTo (10.0f, 6.0f);
    p.startNewSubPath (6.0f, 16.0f);
    p.lineTo (14.0f, 16.0f);
    return p;
}

/** The icon of each kind; kinds 2 and 6 share one. */
constexpr Icon iconForType[AutoMod::numModTypes] = { Icon::plus,   Icon::sine,   Icon::jagged,  Icon::envelope,
                                                     Icon::steps,  Icon::powerOn, Icon::jagged, Icon::powerOff };
} // namespace

//==============================================================================
AutoMod::ModState::ModState (int capacity)
{
    const auto reserved = std::max (capacity, reservedSamples);
    input.ensureStorageAllocated (reserved);
    output.ensureStorageAllocated (reserved);
}

void AutoMod::ModState::reserve (int n)
{
    input.ensureStorageAllocated (n);
    output.ensureStorageAllocated (n);
}

void AutoMod::ModState::resetForNewOwner() noexcept
{
    // clearQuick sets the size to 0 but keeps the memory. The next prepareOutput then grows the
    // array from empty, so the samples it adds are 0 and nothing of the old modulator shows
    // through.
    output.clearQuick();
    input.clearQuick();
    sampleCounter = 0;
    inputLevel = 0.0f;
    numSamples = 0;
    position = 0.0f;
    stage = 0;
    running = false;
    stageStartLevel = 0.0f;
    lastValue = 0.0f;
    peakLevel = 0.0f;
    heldLevel = 0.0f;
    holdCount = 0.0f;
}

float* AutoMod::ModState::prepareOutput (int n) noexcept
{
    if (n <= 0)
        return nullptr;

    // Never shrinks: a smaller size would let the array release its reserved storage.
    if (output.size() < n)
        output.resize (n);

    return output.getRawDataPointer();
}

//==============================================================================
juce::Colour AutoMod::colourAt (float index)
{
    // Only the hue depends on index; saturation, brightness and alpha are fixed. Hue wraps at 1,
    // so index 11 gives the same colour as index 1.
    return juce::LookAndFeel::getDefaultLookAndFeel().findColour (modColourId)
        .withSaturation (0.9f)
        .withAlpha (1.0f)
        .withBrightness (0.9f)
        .withRotatedHue (index * 0.1f);
}

AutoMod::AutoMod()
{
    // The shared state has installed the style sheet as the default look and feel by now.
    colour = colourAt (modIndex.fetch_add (1.0f) + 1.0f);

    displayQueue.setTotalSize (displayQueueSize);
    // Filled to full length now, because getLatestData reads all 70 places unchecked even before a
    // block has run.
    recentValues.insertMultiple (0, 0.0f, recentValueCount);
    activeStates.reserve (reservedActiveStates);

    setUpBaseParameters();
}

AutoMod::~AutoMod()
{
    // Weak references must turn null here, before the members are destroyed, or a holder could
    // still reach a half-destroyed modulator.
    masterReference.clear();
}

void AutoMod::setUpBaseParameters()
{
    // Two-state switches: the buttons show them, hosts see them as on or off, and a learned controller
    // flips them instead of sweeping them.
    for (auto* p : { &sync, &range, &loopMode })
    {
        p->setMaxRange (0.0f, 1.0f);
        p->setRange (0.0f, 1.0f);
        p->buttonMode = MidiParam::toggle;
        p->getParam()->isButton = true;
        p->getParam()->setIntegerOnly (true);
    }

    if (auto* icon = findIcon (Icon::metronome))
    {
        sync.getParam()->setIconPath (icon->getPath());
        sync.getParam()->setOnIconPath (icon->getPath());
    }

    sync.getParam()->setColor (juce::Colours::gold, false);

    // Looping shows the cycle, one pass per trigger a single arrow.
    loopMode.getParam()->setIconPath (findIconPath (Icon::arrowRight));
    loopMode.getParam()->setOnIconPath (findIconPath (Icon::cycle));
    loopMode.getParam()->setColor (juce::Colours::lightskyblue, false);

    range.getParam()->setIconPath (unipolarIcon());
    range.getParam()->setOnIconPath (bipolarIcon());
    range.getParam()->setColor (juce::Colours::white, false);

    // Both start at 1, so a new modulator is bipolar and looping; sync is left out and keeps its
    // initial value.
    for (auto* p : { &range, &loopMode })
    {
        p->setDefaultValue (1.0f, false);
        p->updateValue (p->convertTo0to1 (1.0f), false, 0.0);
    }
}

//==============================================================================
void AutoMod::processAutomation (ModState::Ptr) {}
void AutoMod::loadScene (juce::ValueTree) {}
void AutoMod::saveScene (juce::ValueTree) {}

juce::Component* AutoMod::getEditor()
{
    // The Ptr counts a reference, so the modulator must already be held by another one: from a
    // count of 0, releasing this one would delete it.
    return new BlankModUI (Ptr (this));
}

void AutoMod::setType (MOD_TYPE newType)
{
    // exchange stores and compares in one step, so setting the same kind again sends nothing.
    if (type.exchange (newType) != newType)
        sendChangeMessage();
}

//==============================================================================
void AutoMod::addState (const ModState::Ptr& state)
{
    if (state == nullptr)
        return;

    const juce::ScopedLock sl (stateLock);

    // Compares pointers, not contents. A second entry for one record would outlive removeState,
    // which erases only the first match.
    if (std::find (activeStates.begin(), activeStates.end(), state) == activeStates.end())
        activeStates.push_back (state);
}

void AutoMod::removeState (const ModState* state)
{
    ModState::Ptr released;

    {
        const juce::ScopedLock sl (stateLock);
        const auto found = std::find_if (activeStates.begin(), activeStates.end(),
                                         [state] (const ModState::Ptr& p) { return p.get() == state; });

        if (state == nullptr || found == activeStates.end())
            return;

        // Moved out rather than destroyed in the vector, so the last reference goes after the lock.
        released = std::move (*found);
        activeStates.erase (found);

        if (displayState.get() == state)
            displayState = nullptr; // still held by released
    }
}

int AutoMod::getNumActiveStates() const
{
    const juce::ScopedLock sl (stateLock);
    return (int) activeStates.size();
}

AutoMod::ModState::Ptr AutoMod::getActiveState (int index) const
{
    const juce::ScopedLock sl (stateLock);
    // The list may have shrunk since getNumActiveStates returned, so callers must expect null. The
    // returned Ptr keeps the record alive after the lock is released.
    return juce::isPositiveAndBelow (index, activeStates.size()) ? activeStates[(size_t) index] : nullptr;
}

AutoMod::ModState::Ptr AutoMod::getDisplayState() const
{
    const juce::ScopedLock sl (stateLock);
    return displayState;
}

void AutoMod::setDisplayState (const ModState::Ptr& state)
{
    // Declared before the lock so that it is destroyed after it: a record whose last reference
    // goes here is deleted with stateLock free.
    ModState::Ptr previous;
    const juce::ScopedLock sl (stateLock);
    previous = std::move (displayState);
    displayState = state;
}

//==============================================================================
void AutoMod::updateQueue (const ModState::Ptr& state) noexcept
{
    if (state == nullptr)
        return;

    const juce::ScopedTryLock stl (stateLock);

    if (! stl.isLocked() || activeStates.empty())
        return;

    if (displayState != state)
    {
        // Park the old record for the message thread to release; dropping it here could free it.
        if (displayState != nullptr && retiredDisplayState == nullptr)
        {
            retiredDisplayState = std::move (displayState);
            displayStateRetired.store (true, std::memory_order_release);
        }

        displayState = state;
    }

    const float value = state->getLastOutput();
    displayQueue.writeTo (&value, 1);
}

juce::Array<float> AutoMod::getLatestData()
{
    // The flag spares the lock when no record waits, and exchange clears it in the same step.
    if (displayStateRetired.exchange (false, std::memory_order_acquire))
    {
        ModState::Ptr released;
        const juce::ScopedLock sl (stateLock);
        released = std::move (retiredDisplayState);
    }

    if (displayQueue.getNumReady() > 2)
    {
        const auto read = displayQueue.readToArray (&recentValues, recentWritePos);
        // The next write position also marks the oldest value. From 65, ten new values lead to (65
        // + 10) % 70 = 5, and the loop below starts reading at 5.
        recentWritePos = (recentWritePos + read) % recentValueCount;
    }

    juce::Array<float> ordered;
    ordered.ensureStorageAllocated (recentValueCount);

    for (int i = 0; i < recentValueCount; ++i)
        ordered.add (recentValues.getUnchecked ((recentWritePos + i) % recentValueCount));

    return ordered;
}

juce::Path AutoMod::getIcon() const
{
    return getIconFor (getType());
}

juce::Path AutoMod::getIconFor (MOD_TYPE kind)
{
    // The kind's number is the index into iconForType, so that table must keep the order of
    // MOD_TYPE: lfoMod is 1 and finds Icon::sine there.
    const auto index = static_cast<int> (kind);

    if (index < 0 || index >= numModTypes)
        return {};

    return findIconPath (iconForType[index]);
}
