/*
 * Builds the popup menu for choosing a parameter to link to. getParamMenu walks linkableParams in
 * order: a list that is also an AudioProcessor shows host names with coloured groups, any other
 * shows display names.
 */
#include "core/ParamLinkableComponent.h"

#include "core/MidiParam.h"
#include "core/ObjectWithParamArray.h"

namespace
{
constexpr int groupBaseColourId = 10006;
constexpr int hostNameLength = 10;
} // namespace

juce::Colour ParamLinkableComponent::getGroupBaseColour()
{
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();

    // Asked first because findColour asserts and returns black for an unset id.
    if (lookAndFeel.isColourSpecified (groupBaseColourId))
        return lookAndFeel.findColour (groupBaseColourId);

    return juce::Colours::skyblue;
}

juce::PopupMenu ParamLinkableComponent::getParamMenu (MidiParam* current) const
{
    juce::PopupMenu menu;

    if (linkableParams == nullptr)
        return menu;

    auto* list = linkableParams;
    auto* processor = dynamic_cast<juce::AudioProcessor*> (list);

    const auto baseColour = getGroupBaseColour().withSaturation (0.5f);
    juce::String lastGroup;
    int groupCounter = 0;

    for (int i = 0; i < list->getNumParams(); ++i)
    {
        // Taken from the list index, not the menu row, so skipped parameters don't shift the ids
        // of later ones.
        const int id = ParamLinkMenuCodes::linkBase + i;
        auto* candidate = list->getControlParameter (i);
        const bool ticked = current != nullptr && candidate != nullptr && candidate->getParam() == current->getParam();

        if (processor != nullptr)
        {
            // A JUCE Array returns null past its end, so entries the processor doesn't have get
            // empty text and are skipped.
            auto* hostParameter = processor->getParameters()[i];
            const auto text = hostParameter != nullptr ? hostParameter->getName (hostNameLength) : juce::String();

            if (text.isEmpty())
                continue;

            if (const auto group = list->getParameterGroup (i); group.isNotEmpty())
            {
                if (group != lastGroup)
                {
                    menu.addSectionHeader (group);
                    lastGroup = group;
                    ++groupCounter;
                }

                // The third group turns the hue by 0.3; the tenth completes the circle, back at
                // the base hue.
                menu.addColouredItem (id, text, baseColour.withRotatedHue ((float) groupCounter / 10.0f), true, ticked);
            }
            else
            {
                menu.addItem (id, text, true, ticked);
            }
        }
        else
        {
            const auto text = candidate != nullptr ? candidate->getDisplayName() : juce::String();

            if (text.isNotEmpty())
                menu.addItem (id, text, true, ticked);
        }
    }

    return menu;
}
