/*
 * Turns the result of a parameter's context menu into one action on that parameter. Decoding is a
 * separate step that maps the code to a kind and an argument. Dispatch then switches on the kind
 * and calls the parameter, runs a window callback supplied by the owner, or hands the code to the
 * value object. The return value tells whether the code was answered, not whether anything
 * changed.
 */
#include "core/ParamMenuDispatcher.h"

#include "core/MidiParam.h"
#include "core/ObjectWithParamArray.h"
#include "core/ParamLinkableComponent.h"
#include "core/Quantization.h"

ParamMenuCommand decodeParamMenuCode (int code) noexcept
{
    using Kind = ParamMenuCommand::Kind;

    switch (code)
    {
        case MidiLearnMenuCodes::addMidiTrigger: return { Kind::mapNextMidi, 0 };
        case MidiLearnMenuCodes::clearShortcuts: return { Kind::clearMidiMap, 0 };
        case ParamMenuCodes::openModMixer: return { Kind::openModMixer, 0 };
        case ParamMenuCodes::toggleInvert: return { Kind::toggleInvert, 0 };
        case ParamMenuCodes::openRangeEditor: return { Kind::openRangeEditor, 0 };
        default: break;
    }

    // The span is half open: 30007 gives linkToParam with argument 7, while 40000 is left for the
    // quantisation test below.
    if (code >= ParamLinkMenuCodes::linkBase && code < ParamLinkMenuCodes::linkBase + ParamLinkMenuCodes::linkSpan)
        return { Kind::linkToParam, code - ParamLinkMenuCodes::linkBase };

    if (decodeQuantMenuCode (code).kind != QuantMenuCommand::Kind::notQuantization)
        return { Kind::quantization, code };

    // This test has no upper bound, so it comes after the bounded families; 100002 gives argument
    // 2.
    if (code >= MidiLearnMenuCodes::mappedItemBase)
        return { Kind::mappedMidiItem, code - MidiLearnMenuCodes::mappedItemBase };

    return {};
}

bool ParamMenuDispatcher::dispatch (int resultCode, MidiParam* p) const
{
    if (resultCode <= 0 || p == nullptr)
        return false;

    const auto command = decodeParamMenuCode (resultCode);
    using Kind = ParamMenuCommand::Kind;

    switch (command.kind)
    {
        case Kind::mapNextMidi:
            p->mapNextMidi();
            return true;

        case Kind::clearMidiMap:
            p->clearMap();
            return true;

        case Kind::toggleInvert:
            p->setInverted (! p->isInverted());
            return true;

        // An unset callback opens nothing, yet the code still counts as answered.
        case Kind::openModMixer:
            if (openModMixer)
                openModMixer (*p);
            return true;

        case Kind::openRangeEditor:
            if (openRangeEditor)
                openRangeEditor (*p);
            return true;

        case Kind::linkToParam:
        {
            // The decoder lets no negative index through, so only the upper end needs checking
            // here.
            if (linkableParams == nullptr || command.argument >= linkableParams->getNumParams())
                return false;

            // Modulator controls keep their own names when they borrow another parameter's value.
            const bool takeName = ! p->getDisplayName().startsWith ("Mod");
            p->linkToParam (linkableParams->getMidiParam (command.argument), takeName, true);
            return true;
        }

        case Kind::quantization:
            return p->getParam() != nullptr && p->getParam()->applyQuantMenuCode (resultCode);

        case Kind::mappedMidiItem:
            return true;

        case Kind::none:
            break;
    }

    return false;
}
