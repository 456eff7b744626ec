/*
 * Draws the icons of a wave-shape box from the tables of a preview generator, so that they can
 * follow the settings of the generator being edited. matchWaveGen() copies those settings to the
 * preview and asks it to refresh; when the preview sends a change message, redrawIcons() reads its
 * tables and rebuilds the items.
 */
#include "modulation_ui/WaveformComboBox.h"

#include "core/Theme.h"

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
    // Some setters above ask for no refresh in this class, so one request here covers them all.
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
        // One and a half passes through the table, starting three quarters in: with n = 1000 and w
        // = 4 the indices are 750, 125, 500 and 875.
        const auto i = (int) ((juce::int64) (0.75 * n + ((double) x / (double) w) * 1.5 * n) % n);
        const float y = -(float) h * table.getUnchecked (i);

        if (x == 0)
            path.startNewSubPath ((float) x, y);
        else
            path.lineTo ((float) x, y);
    }

    // A nearly flat wave would be blown up to fill the icon: a small upright line keeps its scale.
    const auto bounds = path.getBounds();
    // At w = 30 the path is 29 wide, so the added line is 2.9 high. An exactly flat path has no
    // height and gets no line.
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
    // Returning before clearIcons() keeps the old icons until a later call finds the renderer
    // idle.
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
    noise.setPath (findIconPath (Icon::noise));
    noise.setStrokeFill (juce::Colours::lightgrey);
    noise.setFill (juce::Colours::lightgrey.withAlpha (0.0f));
    noise.setStrokeThickness (1.5f);
    // The fixed id fits the loop's number-plus-one rule only while WaveGenerator::noise is 5; a
    // shape added before it needs a new id here.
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
