#include "modulation_ui/MetaModUI.h"

MetaModUI::MetaModUI (MetaMod* mod)
    : modulator (mod)
{
    metaSlider.setName ("Meta");
    metaSlider.setRange (-100.0, 100.0);
    metaSlider.setTextValueSuffix ("%");
    addAndMakeVisible (metaSlider);

    setSize (400, 400);
}

MetaModUI::~MetaModUI() = default;

void MetaModUI::resized()
{
    metaSlider.setBounds (getLocalBounds().reduced (40));
}
