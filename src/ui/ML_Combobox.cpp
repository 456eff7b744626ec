/*
 * Implements two drop-downs and their shared size and key rules. The icon box keeps icons and ids
 * in parallel arrays and tracks its choice by position; a press builds a menu whose asynchronous
 * result comes back through menuChoice, which stores the choice and announces it. The text box
 * leaves choosing to the framework's combo box and adds saving and loading of the selected index
 * in a scene tree.
 */
#include "ui/ML_Combobox.h"

#include "ui/ParamMenus.h"
#include "ui/Style.h"

//==============================================================================
int DropDownRules::itemHeight (int boxHeight) noexcept
{
    return juce::jlimit (12, 24, boxHeight);
}

int DropDownRules::limitedHeight (int width, int height) noexcept
{
    const int half = (int) ((float) width * 0.5f);
    // A 100 x 80 box is cut to 50, while 100 x 40 keeps its 40.
    return (float) height > (float) width * 0.5f ? half : height;
}

juce::String DropDownRules::sceneKey (const juce::String& boxName, const juce::String& parentName)
{
    static const juce::String allowed ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
    // "ML combobox" in a parent named "Filter 1" gives "MLcomboboxFilter1". Renaming either one
    // changes the key, and a choice stored under the old key is no longer found.
    return boxName.retainCharacters (allowed) + parentName.retainCharacters (allowed);
}

//==============================================================================
ML_IconComboBox::ML_IconComboBox (const juce::String& name)
{
    setName (name);
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void ML_IconComboBox::addIconItem (const juce::DrawablePath& icon, int id)
{
    auto* copy = icons.add (new juce::DrawablePath());
    copy->setPath (icon.getPath());
    copy->setFill (icon.getFill());
    copy->setStrokeFill (icon.getStrokeFill());
    copy->setStrokeType (icon.getStrokeType());
    // The icon is already in the array here, so the first one added with -1 gets id 1. Both arrays
    // must grow together, as positions link them.
    ids.add (id == -1 ? icons.size() : id);
}

void ML_IconComboBox::changeIcon (int index, const juce::DrawablePath& icon)
{
    if (auto* target = icons[index])
        target->setPath (icon.getPath());
}

void ML_IconComboBox::clearIcons()
{
    icons.clear();
    ids.clear();
}

void ML_IconComboBox::setSelectedId (int id)
{
    // An unknown id gives -1: the box then shows no icon and getSelectedId returns 0.
    const int index = ids.indexOf (id);
    if (index == selectedIndex)
        return;

    selectedIndex = index;
    // onChange runs at once, with selectedIndex already updated; the change message reaches its
    // listeners later, from the message loop.
    if (onChange)
        onChange();
    sendChangeMessage();
    repaint();
}

int ML_IconComboBox::getSelectedId() const noexcept
{
    return juce::isPositiveAndBelow (selectedIndex, ids.size()) ? ids.getUnchecked (selectedIndex) : 0;
}

juce::PopupMenu ML_IconComboBox::buildMenu() const
{
    juce::PopupMenu menu;
    // Rows count from 1 because a popup reports 0 when it is dismissed; menuChoice takes the 1 off
    // again.
    for (int i = 0; i < icons.size(); ++i)
        menu.addCustomItem (i + 1, std::make_unique<CustomMenuItem> (icons[i], juce::String(), 0), nullptr, "title");
    return menu;
}

void ML_IconComboBox::menuChoice (int result)
{
    if (result == 0 || result - 1 == selectedIndex)
        return;

    selectedIndex = result - 1;
    if (onChange)
        onChange();
    sendChangeMessage();
    repaint();
}

void ML_IconComboBox::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    if (w < 10 || h < 10)
        return;

    g.fillAll (findColour (StyleSheet::shadeColorId));

    if (auto* icon = icons[selectedIndex])
        icon->drawWithin (g, juce::Rectangle<int> (4, 4, juce::jmax (w - 8, 0), juce::jmax (h - 8, 0)).toFloat(),
                          juce::RectanglePlacement::stretchToFit, 1.0f);
}

void ML_IconComboBox::resized()
{
    const int h = DropDownRules::limitedHeight (getWidth(), getHeight());
    // setSize calls resized again, but the new height already meets the limit, so the second pass
    // stops here.
    if (h != getHeight())
        setSize (getWidth(), h);
}

void ML_IconComboBox::mouseDown (const juce::MouseEvent&)
{
    // The menu outlives this call and the box may be deleted while it is open, so the callback
    // checks a weak reference first.
    const juce::WeakReference<ML_IconComboBox> weakThis (this);
    buildMenu().showMenuAsync (juce::PopupMenu::Options()
                                   .withTargetComponent (this)
                                   .withMinimumWidth (getWidth())
                                   .withMaximumNumColumns (1)
                                   .withStandardItemHeight (DropDownRules::itemHeight (getHeight())),
                               [weakThis] (int result)
                               {
                                   if (auto* box = weakThis.get())
                                       box->menuChoice (result);
                               });
}

//==============================================================================
ML_ComboBox::ML_ComboBox (const juce::String& name) : juce::ComboBox (name)
{
    nameLabel.setName ("SliderName-nameLabel");
    // The caption takes the constructor's name now, because setName below replaces the component's
    // name.
    nameLabel.setText (getName(), juce::dontSendNotification);
    nameLabel.setJustificationType (juce::Justification::centred);
    nameLabel.setFont (themeFont (12.0f, juce::Font::italic));
    nameLabel.setColour (juce::Label::textColourId, findColour (StyleSheet::textColorId));
    nameLabel.setSize (getWidth(), 10);
    nameLabel.setVisible (false);
    nameLabel.setWantsKeyboardFocus (false);
    nameLabel.setName ("namelabel");
    setName ("ML combobox");
}

void ML_ComboBox::colourChanged()
{
    for (auto* child : getChildren())
        copyAllExplicitColoursTo (*child);
}

juce::String ML_ComboBox::getSceneKey() const
{
    return DropDownRules::sceneKey (getName(), getParentComponent() != nullptr ? getParentComponent()->getName()
                                                                                 : juce::String());
}

void ML_ComboBox::saveToScene (juce::ValueTree& scene)
{
    const auto key = getSceneKey();
    if (key.isEmpty() || ! scene.isValid())
        return;

    // With nothing selected, -1 is stored, and loading it clears the selection again.
    scene.getOrCreateChildWithName (key, nullptr).setProperty ("selectedIndex", getSelectedItemIndex(), nullptr);
}

void ML_ComboBox::loadFromScene (juce::ValueTree& scene)
{
    const auto key = getSceneKey();
    if (key.isEmpty())
        return;

    const auto child = scene.getChildWithName (key);
    const int index = child.isValid() ? (int) child.getProperty ("selectedIndex", 0) : 0;
    setSelectedItemIndex (index, juce::sendNotificationAsync);
}
