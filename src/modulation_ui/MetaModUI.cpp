/*
 * Centres a modulator's one meta slider in its editor and places it again whenever the editor
 * changes size.
 */
#include "modulation_ui/MetaModUI.h"

MetaModUI::MetaModUI (MetaMod* mod)
    : AutoModUI (*mod), modulator (mod), metaSlider (&mod->meta)
{
    metaSlider.alwaysKnob = true;
    addAndMakeVisible (metaSlider);
    setSize (400, 400);
}

MetaModUI::~MetaModUI() = default;

void MetaModUI::resized()
{
    metaSlider.setBounds (knobBoundsFor (getWidth(), getHeight()));
}
