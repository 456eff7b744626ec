#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/ColorShiftingComponent.h"

#include <functional>

/** Size rules of the drop-down lists. */
namespace DropDownRules
{
/** The popup's row height for a box of height h: h clamped to 12 .. 24. */
int itemHeight (int boxHeight) noexcept;

/** The height a box keeps: at most half its width. */
int limitedHeight (int width, int height) noexcept;

/** The scene key of a box: its name and its parent's, each reduced to a-z, A-Z, 0-9 and "_". */
juce::String sceneKey (const juce::String& boxName, const juce::String& parentName);
} // namespace DropDownRules

/** A drop-down that shows only the icon of its current choice; its popup lists the icons. A choice
    is announced through onChange and a change message. Message thread only. */
class ML_IconComboBox : public ColorShiftingComponent,
                        public juce::ChangeBroadcaster
{
public:
    explicit ML_IconComboBox (const juce::String& name);

    /** Appends a copy of icon; an id of -1 stands for the choice's position + 1. */
    void addIconItem (const juce::DrawablePath& icon, int id);

    /** Gives the icon at index the path of icon; an index outside the icons is ignored. */
    void changeIcon (int index, const juce::DrawablePath& icon);

    void setSelectedId (int id);
    int getSelectedId() const noexcept;
    int getNumIcons() const noexcept { return icons.size(); }
    const juce::Array<int>& getIds() const noexcept { return ids; }
    const juce::DrawablePath* getIcon (int index) const noexcept { return icons[index]; }

    /** The popup's rows: one icon-only row per choice under id index + 1. */
    juce::PopupMenu buildMenu() const;

    /** A popup result: 0 (dismissed) and the current choice change nothing. */
    void menuChoice (int result);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent& e) override;
    void colourChanged() override {}

    int selectedIndex = 0;
    std::function<void()> onChange;

protected:
    void clearIcons();

private:
    juce::OwnedArray<juce::DrawablePath> icons;
    juce::Array<int> ids;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ML_IconComboBox)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ML_IconComboBox)
};

/** The framework's combo box with the program's colour handling and its choice saved in a scene
    under a key made of its own and its parent's names. Message thread only. */
class ML_ComboBox : public juce::ComboBox
{
public:
    explicit ML_ComboBox (const juce::String& name);

    /** Copies every explicitly set colour to the children. */
    void colourChanged() override;

    /** Stores the selected index under the box's key; nothing when the key reduces to nothing. */
    void saveToScene (juce::ValueTree& scene);

    /** Selects the stored index (0 when missing), notifying asynchronously; nothing for an empty key. */
    void loadFromScene (juce::ValueTree& scene);

    juce::String getSceneKey() const;

    juce::Label nameLabel;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ML_ComboBox)
};
