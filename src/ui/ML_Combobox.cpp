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
    return (float) height > (float) width * 0.5f ? half : height;
}

juce::String DropDownRules::sceneKey (const juce::String& boxName, const juce::String& parentName)
{
    static const juce::String allowed ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_");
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
    const int index = ids.indexOf (id);
    if (index == selectedIndex)
        return;

    selectedIndex = index;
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
    if (h != getHeight())
        setSize (getWidth(), h);
}

void ML_IconComboBox::mouseDown (const juce::MouseEvent&)
{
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

//==============================================================================
WaveformComboBox::WaveformComboBox (const juce::String& name) : ML_IconComboBox (name)
{
    preview.addChangeListener (this);
}

WaveformComboBox::~WaveformComboBox()
{
    preview.removeChangeListener (this);
}

void WaveformComboBox::matchWaveGen (WaveGenerator* source)
{
    if (source == nullptr)
        return;

    setSkew (source->getSkew());
    setPhase (source->getPhaseAngleTarget());
    setStereo (source->isStereo());
    setHardSync (source->isHardSync());
    setToneOffset (source->getToneOffset());
    preview.setBlepOvertoneDepth (source->getBlepOvertoneDepth());
    preview.triggerRefresh();
}

void WaveformComboBox::setSkew (float skew)
{
    if (skew != preview.getSkew())
    {
        preview.setSkew (skew);
        preview.triggerRefresh();
    }
}

void WaveformComboBox::setPhase (float phase) { preview.setPhaseAngleTarget (phase); }
void WaveformComboBox::setStereo (bool stereo) { preview.setStereo (stereo); }
void WaveformComboBox::setHardSync (bool hardSync) { preview.setHardSync (hardSync); }

void WaveformComboBox::setToneOffset (float semitones)
{
    if (semitones != preview.getToneOffset())
    {
        preview.setToneOffset (semitones);
        preview.triggerRefresh();
    }
}

juce::Path WaveformComboBox::wavePath (const juce::Array<float>& table, int w, int h)
{
    juce::Path path;
    const int n = table.size();
    if (n <= 0)
        return path;

    for (int x = 0; x < w; ++x)
    {
        const auto i = (int) ((juce::int64) (0.75 * n + ((double) x / (double) w) * 1.5 * n) % n);
        const float y = -(float) h * table.getUnchecked (i);

        if (x == 0)
            path.startNewSubPath ((float) x, y);
        else
            path.lineTo ((float) x, y);
    }

    // A nearly flat wave would be blown up to fill the icon: a small upright line keeps its scale.
    const auto bounds = path.getBounds();
    if (bounds.getWidth() > 0.0f && bounds.getHeight() > 0.0f && bounds.getHeight() < 0.1f)
    {
        path.startNewSubPath (0.0f, -0.05f * bounds.getWidth());
        path.lineTo (0.0f, 0.05f * bounds.getWidth());
    }

    return path;
}

void WaveformComboBox::redrawIcons()
{
    const int w = getWidth(), h = getHeight();
    if (w == 0 || h == 0 || preview.getRenderer().isBusy())
        return;

    clearIcons();

    for (int type = 0; type < WaveGenerator::noise; ++type)
    {
        juce::DrawablePath icon;
        icon.setPath (wavePath (preview.getRenderer().copyFirstLevel (type), w, h));
        icon.setStrokeFill (juce::Colours::lightgrey);
        icon.setFill (juce::Colours::lightgrey.withAlpha (0.0f));
        icon.setStrokeThickness (3.0f);
        addIconItem (icon, type + 1);
    }

    juce::DrawablePath noise;
    if (auto* style = dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel()))
        if (auto* icon = style->getIcon (84))
            noise.setPath (icon->getPath());
    noise.setStrokeFill (juce::Colours::lightgrey);
    noise.setFill (juce::Colours::lightgrey.withAlpha (0.0f));
    noise.setStrokeThickness (1.5f);
    addIconItem (noise, 6);

    repaint();
}

void WaveformComboBox::resized()
{
    ML_IconComboBox::resized();

    if (getNumIcons() == 0)
    {
        redrawIcons();
        preview.triggerRefresh();
    }

    repaint();
}

void WaveformComboBox::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &preview)
        redrawIcons();
}
