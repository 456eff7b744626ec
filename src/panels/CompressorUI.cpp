/*
 * Builds and runs the editor panel of a compressor plugin with JUCE: knobs, meters, graphs and
 * buttons bound to a CompressorProcessor. A click goes through buttonClicked, which changes a view
 * toggle or writes to the processor, and then refreshUI reads the processor back to set lights and
 * visibility. refreshUI ends in resized, which picks the input, response or history layout from
 * the view toggles, or a reduced one for small windows. paint then derives its boxes and headings
 * from where the controls ended up, so layout has to come first. Change messages from the
 * processor and its threshold parameter enter the same path at refreshUI, and the view choice is
 * read from the settings at the start and written back at the end.
 */
#include "panels/CompressorUI.h"

#include "engine/Compressor.h"
#include "ui/Style.h"

namespace
{
using CompIndex = CompressorProcessor::ParamIndex;

// Both the opening size and the smallest size that gets the full layout: at 715 x 520 resized
// places the controls, at 714 x 520 it falls back to resized_mini.
constexpr int fullWidth = 715, fullHeight = 520;
// Goes through fromUTF8 because the plain const char* constructor of juce::String expects ASCII,
// and these bytes are not.
const juce::String bulletText = juce::String::fromUTF8 ("\xe2\x80\xa2");

void markSquare (juce::Component& c)
{
    c.getProperties().set ("square", true);
}

/** A copy of a style-sheet icon stroked and filled in the given colours; null when the sheet has none. */
std::unique_ptr<juce::Drawable> tintedIcon (Icon which, juce::Colour stroke, juce::Colour fill)
{
    // Points at the sheet's own drawable, so it stays const and the colours go on a copy;
    // recolouring the original would change the icon wherever else it is used.
    const auto* icon = findIcon (which);

    if (icon == nullptr)
        return nullptr;

    auto copy = icon->createCopy();

    // The tint reaches a single shape. If the icon is another kind of drawable, such as a
    // composite of several shapes, the cast gives null and the copy is returned in its original
    // colours.
    if (auto* path = dynamic_cast<juce::DrawableShape*> (copy.get()))
    {
        path->setStrokeFill (stroke);
        path->setFill (fill);

        // An icon drawn as a filled shape has no stroke of its own: give it one to show its colour.
        if (path->getStrokeType().getStrokeThickness() <= 0.0f)
            path->setStrokeThickness (1.2f);
    }

    return copy;
}
} // namespace

//==============================================================================
void paintHeader2 (juce::Graphics& g, juce::Component* component, juce::String text, juce::Rectangle<float> area)
{
    if (component == nullptr)
        return;

    // The gradient is radial, centred on the middle of the top edge with its rim at the top left
    // corner. For an area 100 wide the edge colour fades to the panel colour over 50 pixels to
    // either side, so the heading has no hard ends.
    g.setGradientFill (juce::ColourGradient (component->findColour (StyleSheet::edgeColorId), area.getCentreX(), area.getY(),
                                             component->findColour (StyleSheet::panelColorId), area.getX(), area.getY(), true));
    g.fillRect (area);
    g.setColour (component->findColour (StyleSheet::textAccent1ColorId));
    g.setFont (themeFont (10.0f, juce::Font::italic));
    // The last argument lets JUCE shorten text that is too wide with an ellipsis instead of
    // letting it run past the strip.
    g.drawText (text.toUpperCase(), area, juce::Justification::centred, true);
    g.setColour (component->findColour (StyleSheet::textColorId).withAlpha (0.5f));
    g.drawLine (area.getX(), area.getBottom(), area.getRight(), area.getBottom());
}

// Shows the number behind the level pointer as brightness, read afresh at each paint. The pointer
// may be null, which draws like level 0; otherwise its target has to stay alive as long as the LED
// can be painted.
void CompressorUI::ShaperLED::paint (juce::Graphics& g)
{
    // Clamped because withBrightness works on 0 to 1: a level of 1.7 is drawn at full brightness,
    // and -0.2 is drawn black.
    const float value = level != nullptr ? juce::jlimit (0.0f, 1.0f, *level) : 0.0f;
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (findColour (StyleSheet::accentColorId).interpolatedWith (juce::Colours::lightgreen, 0.33f).withBrightness (value));
    g.fillEllipse (bounds);
    g.setColour (findColour (StyleSheet::textColorId).withAlpha (0.5f));
    g.drawEllipse (bounds.reduced (1.0f), 1.2f);
}

//==============================================================================
CompressorUI::CompressorUI (CompressorProcessor* processorToShow)
    : processor (processorToShow),
      displayUse (processorToShow),
      historyGraph (processorToShow),
      inputMeter (&processorToShow->getInputNode(), "In"),
      outputMeter (&processorToShow->getOutputNode(), "Out"),
      autoReleaseButton (&processorToShow->getParam (CompressorProcessor::autoReleaseIndex)),
      detectorEqButton (&processorToShow->getParam (CompressorProcessor::enableEqIndex)),
      autoMakeupButton (&processorToShow->getParam (CompressorProcessor::autoMakeupIndex)),
      bigRatio (&processorToShow->getParam (CompressorProcessor::ratioIndex)),
      bigThreshold (&processorToShow->getParam (CompressorProcessor::thresholdIndex)),
      detectorGraph (std::make_unique<ParaFreqGraph> (&processorToShow->getDetectorEQ())),
      bandControls (std::make_unique<ParityEditor::FilterBandControls> (&processorToShow->getDetectorEQ()))
{
    // The initialisers above have already dereferenced the pointer, so the panel can't be built
    // with a null processor.
    auto& p = *processor;
    getProperties().set ("miniview", true);

    // The three view buttons.
    const struct
    {
        juce::DrawableButton& button;
        Icon icon;
        juce::Colour colour, onColour, stroke, onStroke, fill, onFill;
        const char* setting;
    } views[] = {
        { inputButton, Icon::arrowIntoRight, juce::Colours::green.withBrightness (0.1f), juce::Colours::green, juce::Colours::lightgreen.withAlpha (0.6f),
          juce::Colours::lightgreen, juce::Colours::transparentBlack, juce::Colours::transparentBlack, "viewInOpts" },
        { responseButton, Icon::gear, juce::Colours::blue.withBrightness (0.1f), juce::Colours::blue, juce::Colours::lightblue.withAlpha (0.6f),
          juce::Colours::lightblue, juce::Colours::black, juce::Colours::darkblue, "viewRespOpts" },
        { historyButton, Icon::jagged, juce::Colours::gold.withBrightness (0.1f), juce::Colours::gold.withBrightness (0.66f),
          juce::Colours::gold.withAlpha (0.6f), juce::Colours::gold, juce::Colours::transparentBlack, juce::Colours::transparentBlack,
          "viewHistFull" },
    };

    // The values come from one copy taken before the loop. A key that was not stored yet reads as
    // false, so with no stored choice the panel opens in the history layout.
    const auto settings = p.getSettingsCopy();
    int iconSlot = 0;

    // Each view takes two neighbouring places in viewIcons, the normal icon first: slots 0 and 1
    // for input, 2 and 3 for response, 4 and 5 for history. A fourth view would need two more
    // slots there.
    for (const auto& v : views)
    {
        v.button.setClickingTogglesState (true);
        markSquare (v.button);
        auto& normal = viewIcons[iconSlot++];
        auto& on = viewIcons[iconSlot++];
        normal = tintedIcon (v.icon, v.stroke, v.fill);
        on = tintedIcon (v.icon, v.onStroke, v.onFill);
        // The arguments run normal, over, down, disabled, then normal while on. The nulls make
        // JUCE use the normal image for those states, so the toggle is what changes the icon.
        v.button.setImages (normal.get(), nullptr, nullptr, nullptr, on.get());
        v.button.setColour (juce::DrawableButton::backgroundColourId, v.colour);
        v.button.setColour (juce::DrawableButton::backgroundOnColourId, v.onColour);
        // Set without a notification, so restoring a stored view does not count as a click. The
        // click handlers are attached near the end of the constructor, once the controls they
        // touch exist.
        v.button.setToggleState ((bool) settings.getProperty (v.setting, false), juce::dontSendNotification);
        v.button.setWantsKeyboardFocus (false);
        addAndMakeVisible (v.button);
    }

    // A stored choice of both views keeps the input view, as the buttons' own rule would.
    if (inputButton.getToggleState() && responseButton.getToggleState())
        responseButton.setToggleState (false, juce::dontSendNotification);

    // Adds the knobs in parameter order, so sliders[i] belongs to parameter i. The rest of the
    // class indexes the array with the ParamIndex values and relies on this, so nothing else may
    // be inserted among them.
    for (int i = 0; i < CompressorProcessor::numParamIndices; ++i)
    {
        auto* slider = sliders.add (new ML_Slider (&p.getParam ((CompIndex) i)));
        slider->style = juce::Slider::RotaryHorizontalVerticalDrag;
        addAndMakeVisible (slider);
    }

    addAndMakeVisible (bigThreshold);
    addAndMakeVisible (bigRatio);
    addChildComponent (shaperLed);

    // These four buttons don't toggle on their own. Their lights are set in refreshUI from the
    // processor's mode, so clicking the lit one leaves it lit.
    const struct
    {
        juce::TextButton& button;
        juce::Colour onColour;
    } modes[] = { { compressButton, juce::Colours::green }, { expandButton, juce::Colours::teal },
                  { upButton, juce::Colours::orange }, { downButton, juce::Colours::brown } };

    for (const auto& m : modes)
    {
        markSquare (m.button);
        m.button.setColour (juce::TextButton::buttonOnColourId, m.onColour);
        // Captures the address of the member button itself, not of the table entry: the table is
        // local and gone by the time of a click, while the button lives as long as the panel.
        m.button.onClick = [this, b = &m.button] { buttonClicked (b); };
        addAndMakeVisible (m.button);
    }

    const struct
    {
        juce::TextButton& button;
        int edges;
        const char* tip;
    } routes[] = { { midByMid, juce::Button::ConnectedOnBottom, "Use Mid to compress Mid" },
                   { midBySide, juce::Button::ConnectedOnBottom, "Use Mid to compress Side" },
                   { sideByMid, juce::Button::ConnectedOnTop, "Use Side to compress Mid" },
                   { sideBySide, juce::Button::ConnectedOnTop, "Use Side to compress Side" } };

    for (const auto& r : routes)
    {
        // Unlike the mode buttons, these flip before onClick runs, so buttonClicked sees the new
        // state and can tell switching a route on from switching it off.
        r.button.setClickingTogglesState (true);
        r.button.setConnectedEdges (r.edges);
        r.button.setTooltip (r.tip);
        r.button.onClick = [this, b = &r.button] { buttonClicked (b); };
        // Added hidden; refreshUI shows the four routes while the input view is open and the
        // processor is in mid/side mode.
        addChildComponent (r.button);
    }

    stereoButton.setClickingTogglesState (true);
    markSquare (stereoButton);
    stereoButton.getProperties().set ("alwaysOn", true);
    stereoButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::darkblue);
    stereoButton.setToggleState (p.isMidSideMode(), juce::dontSendNotification);
    stereoButton.onClick = [this] { buttonClicked (&stereoButton); };
    addChildComponent (stereoButton);

    inputMeter.addSliderParam (&p.getParam (CompressorProcessor::preGainIndex), false);
    addAndMakeVisible (inputMeter);

    // Item ids start at 1 because JUCE reserves id 0 for no selection. The code below uses the
    // zero-based index instead: index 0 stands for parameter value 0 and index 1 for value 1.
    detectorInput.addItem ("Main (1 & 2)", 1);
    detectorInput.addItem ("Sidechain (3 & 4)", 2);
    detectorInput.setSelectedItemIndex (p.getParam (CompressorProcessor::sidechainIndex).getValue() != 0.0f ? 1 : 0,
                                        juce::dontSendNotification);
    // Attached after the first selection has been made, and that selection sends no notification,
    // so opening the panel does not write the parameter back.
    detectorInput.onChange = [this]
    {
        processor->getParam (CompressorProcessor::sidechainIndex).setValue (detectorInput.getSelectedItemIndex() == 1 ? 1.0f : 0.0f);
    };
    addChildComponent (detectorInput);

    outputMeter.addSliderParam (&p.getParam (CompressorProcessor::postGainIndex), false);
    addAndMakeVisible (outputMeter);
    addChildComponent (*detectorGraph);
    detectorGraph->infoButton.setVisible (false); // the detector's switch sits in that corner; the grid stays on
    addChildComponent (*bandControls);

    for (int i : { (int) CompressorProcessor::attackIndex, (int) CompressorProcessor::releaseIndex, (int) CompressorProcessor::mixIndex })
        sliders[i]->alwaysKnob = true;

    detectorEqButton.setColour (StyleSheet::edgeColorId, juce::Colours::yellowgreen);
    detectorEqButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    detectorEqButton.setTooltip ("Enable EQ in the detector");
    addChildComponent (detectorEqButton);

    // The edge flags are bits, left 1 and right 2, so 3 joins both sides and gives the button
    // square ends.
    autoReleaseButton.setConnectedEdges (3);
    autoReleaseButton.setTooltip ("Auto Release Mode\nAutomatically scale release time (avoids pumping)");
    addAndMakeVisible (autoReleaseButton);
    autoMakeupButton.setConnectedEdges (3);
    autoMakeupButton.setTooltip ("Auto Makeup \nAutomatically adjust output gain");
    addAndMakeVisible (autoMakeupButton);

    const struct
    {
        juce::TextButton& button;
        CompIndex index;
        const char* tip;
    } shapers[] = { { softButton, CompressorProcessor::softClipIndex, "Soft Clip\nClip the output to avoid distortion" },
                    { tradButton, CompressorProcessor::saturationIndex, "Saturate\nEnable Traditional saturation" },
                    { tapeButton, CompressorProcessor::tanhSaturationIndex, "Saturate\nEnable tape saturation" } };

    for (const auto& s : shapers)
    {
        s.button.setConnectedEdges (3);
        s.button.setTooltip (s.tip);
        s.button.setClickingTogglesState (true);
        s.button.setToggleState (p.getParam (s.index).isEnabled(), juce::dontSendNotification);
        // The index is captured by value and the button by address because the shapers table ends
        // with the constructor, while this callback runs later.
        s.button.onClick = [this, b = &s.button, index = s.index]
        {
            auto& param = processor->getParam (index);
            param.setEnabled (b->getToggleState());
            param.updateValue (1.0f, true, 0.0);
        };
        addChildComponent (s.button);
    }

    peakButton.setTooltip ("Peak Mode\nUse Peak as the trigger");
    peakButton.setColour (juce::TextButton::buttonColourId, juce::Colours::darkgrey);
    peakButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::darkred);
    rmsButton.setTooltip ("RMS Mode\nUse RMS as the trigger");
    rmsButton.setColour (juce::TextButton::buttonColourId, juce::Colours::darkgrey);
    rmsButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::lightgreen);

    // Neither button toggles by itself: a click writes the parameter and refreshUI lights one of
    // the two from it, so they can't both be on or both be off.
    for (auto* b : { &peakButton, &rmsButton })
    {
        b->setConnectedEdges (3);
        markSquare (*b);
        b->onClick = [this, b] { buttonClicked (b); };
        addChildComponent (*b);
    }

    // Has to exist before refreshUI runs, which dereferences it without a test, as do resized and
    // resized_mini.
    transferCurve = std::make_unique<TransferCurve> (processor);
    addAndMakeVisible (*transferCurve);

    p.getParam (CompressorProcessor::ratioIndex).customPrefix = ":1";

    addAndMakeVisible (historyGraph);
    auditionButton.setClickingTogglesState (true);
    auditionButton.setToggleState (p.isDetectorListening(), juce::dontSendNotification);
    auditionButton.onClick = [this] { processor->setDetectorListen (auditionButton.getToggleState()); };
    addChildComponent (auditionButton);

    for (auto* b : { &inputButton, &responseButton, &historyButton })
        b->onClick = [this, b] { buttonClicked (b); };

    // Listening starts once the child components are made, because the callback goes through
    // refreshUI, which touches nearly the whole panel. The destructor undoes both registrations.
    p.getParam (CompressorProcessor::thresholdIndex).addChangeListener (this);
    p.addChangeListener (this);

    // Sets visibility while the panel still has no size, so the resized call inside it returns
    // early. The setSize that follows changes the size from 0 x 0 and so triggers the first real
    // layout.
    refreshUI();
    setSize (fullWidth, fullHeight);
}

// Stores the three toggles under the keys the constructor reads, so the next panel opens in the
// same view. It uses the processor throughout, so the processor has to outlive the panel; without
// the removals it would keep a pointer to a deleted listener.
CompressorUI::~CompressorUI()
{
    processor->setSetting ("viewHistFull", historyButton.getToggleState());
    processor->setSetting ("viewRespOpts", responseButton.getToggleState());
    processor->setSetting ("viewInOpts", inputButton.getToggleState());
    processor->removeChangeListener (this);
    processor->getParam (CompressorProcessor::thresholdIndex).removeChangeListener (this);
}

// Maps a Part to the matching child for callers outside the class. The pointers are borrowed: the
// panel keeps ownership and they end with it. There is no default case, so a compiler with switch
// warnings on can report a Part that was added but not handled here.
juce::Component* CompressorUI::getPart (Part part)
{
    switch (part)
    {
        case Part::historyButton: return &historyButton;
        case Part::responseButton: return &responseButton;
        case Part::inputButton: return &inputButton;
        case Part::compressButton: return &compressButton;
        case Part::expandButton: return &expandButton;
        case Part::upButton: return &upButton;
        case Part::downButton: return &downButton;
        case Part::peakButton: return &peakButton;
        case Part::rmsButton: return &rmsButton;
        case Part::midByMid: return &midByMid;
        case Part::midBySide: return &midBySide;
        case Part::sideByMid: return &sideByMid;
        case Part::sideBySide: return &sideBySide;
        case Part::stereoButton: return &stereoButton;
        case Part::auditionButton: return &auditionButton;
        case Part::detectorInput: return &detectorInput;
        case Part::detectorEqButton: return &detectorEqButton;
        case Part::autoReleaseButton: return &autoReleaseButton;
        case Part::autoMakeupButton: return &autoMakeupButton;
        case Part::softButton: return &softButton;
        case Part::tradButton: return &tradButton;
        case Part::tapeButton: return &tapeButton;
        case Part::shaperLed: return &shaperLed;
        case Part::historyGraph: return &historyGraph;
        case Part::transferCurve: return transferCurve.get();
        case Part::inputMeter: return &inputMeter;
        case Part::outputMeter: return &outputMeter;
        case Part::detectorGraph: return detectorGraph.get();
        case Part::bandControls: return bandControls.get();
        case Part::bigThreshold: return &bigThreshold;
        case Part::bigRatio: return &bigRatio;
    }

    // Reached for a value outside the enumeration, for example one cast from an integer.
    return nullptr;
}

// Changes what drives the mid or the side channel. The processor takes both choices in one call,
// so the other one is read back and passed along unchanged: setRouting (true, 1) while side is at
// 0 sends 1 for mid and 0 for side. The values are 0 for mid, 1 for side and 2 for neither button
// lit.
void CompressorUI::setRouting (bool mid, int value)
{
    const int midBy = mid ? value : processor->getMidCompBy();
    const int sideBy = mid ? processor->getSideCompBy() : value;
    processor->setMidSide (processor->isMidSideMode(), midBy, sideBy);
}

// Handles the view, mode, routing, stereo and detector buttons. The branches change state and
// leave the look of the panel to the refreshUI at the end, which also corrects a toggle whose
// partner was just switched on.
void CompressorUI::buttonClicked (juce::Button* b)
{
    auto& p = *processor;
    const int mode = p.getMode();
    // Splits the mode into two independent choices: modes 0 and 1 compress, 2 and 3 expand, and
    // the odd ones work upward. A mode button changes one half and keeps the other, so Expand
    // clicked in mode 1 gives upward expansion, not downward.
    const bool compressOn = mode < 2, downOn = mode != 1 && mode != 3;

    if (b == &inputButton)
    {
        // Input and response exclude each other, but both may be off: clicking the lit one again
        // switches it off and leaves the history layout.
        if (inputButton.getToggleState())
            responseButton.setToggleState (false, juce::dontSendNotification);
    }
    else if (b == &responseButton)
    {
        if (responseButton.getToggleState())
            inputButton.setToggleState (false, juce::dontSendNotification);
    }
    else if (b == &historyButton)
    {
        // The click has already flipped the history button, perhaps to off, so it is set on
        // explicitly. The layout code doesn't read this toggle; clearing the other two is what
        // brings the history layout back.
        inputButton.setToggleState (false, juce::dontSendNotification);
        responseButton.setToggleState (false, juce::dontSendNotification);
        historyButton.setToggleState (true, juce::dontSendNotification);
    }
    else if (b == &compressButton) p.setMode (downOn ? CompressorProcessor::downwardCompression : CompressorProcessor::upwardCompression);
    else if (b == &expandButton)   p.setMode (downOn ? CompressorProcessor::downwardExpansion : CompressorProcessor::upwardExpansion);
    else if (b == &upButton)       p.setMode (compressOn ? CompressorProcessor::upwardCompression : CompressorProcessor::upwardExpansion);
    else if (b == &downButton)     p.setMode (compressOn ? CompressorProcessor::downwardCompression : CompressorProcessor::downwardExpansion);
    else if (b == &midByMid)       setRouting (true, midByMid.getToggleState() ? 0 : 2);
    else if (b == &midBySide)      setRouting (true, midBySide.getToggleState() ? 1 : 2);
    else if (b == &sideByMid)      setRouting (false, sideByMid.getToggleState() ? 0 : 2);
    else if (b == &sideBySide)     setRouting (false, sideBySide.getToggleState() ? 1 : 2);
    else if (b == &stereoButton)   p.setMidSide (stereoButton.getToggleState(), p.getMidCompBy(), p.getSideCompBy());
    else if (b == &peakButton)     p.getParam (CompressorProcessor::usePeakIndex).setValue (1.0f);
    else if (b == &rmsButton)      p.getParam (CompressorProcessor::usePeakIndex).setValue (0.0f);

    // Runs for the view buttons too, since switching views changes visibility and bounds but not
    // the size, and JUCE would not call resized by itself.
    refreshUI();
}

// Serves both registrations made in the constructor. A threshold change also asks the history
// graph to refresh itself; for the processor's other changes, updating the panel is enough.
void CompressorUI::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &processor->getParam (CompressorProcessor::thresholdIndex))
        historyGraph.triggerRefresh();

    refreshUI();
}

// Brings the panel in line with the processor and the view toggles, and can be repeated at no harm
// to either. Toggles are set without notification because a notification would run onClick, then
// buttonClicked, then this method again.
void CompressorUI::refreshUI()
{
    auto& p = *processor;
    const bool R = responseButton.getToggleState(), I = inputButton.getToggleState(), S = p.isMidSideMode();
    const int mode = p.getMode();

    // The release knob is greyed out while auto release is on. The output slider below follows
    // auto makeup in the same way, after a null test because the meter may have no slider to give.
    sliders[CompressorProcessor::releaseIndex]->setEnabled (p.getParam (CompressorProcessor::autoReleaseIndex).getParamValue() == 0.0f);

    if (auto* out = outputMeter.getSlider())
        out->setEnabled (p.getParam (CompressorProcessor::autoMakeupIndex).getParamValue() == 0.0f);

    for (auto* b : { &compressButton, &expandButton, &upButton, &downButton })
        b->setVisible (R);

    compressButton.setToggleState (mode < 2, juce::dontSendNotification);
    expandButton.setToggleState (mode >= 2, juce::dontSendNotification);
    upButton.setToggleState (mode == 1 || mode == 3, juce::dontSendNotification);
    downButton.setToggleState (mode != 1 && mode != 3, juce::dontSendNotification);

    detectorInput.setVisible (I);
    stereoButton.setVisible (I);
    stereoButton.setToggleState (S, juce::dontSendNotification);
    stereoButton.setButtonText (S ? "Mid " + bulletText + " Side" : "Left " + bulletText + " Right");

    for (auto* b : { &midByMid, &midBySide, &sideByMid, &sideBySide })
        b->setVisible (S && I);

    // A routing value of 2 matches neither test, so both buttons of that row go dark. That is the
    // state left by clicking a lit route.
    midByMid.setToggleState (p.getMidCompBy() == 0, juce::dontSendNotification);
    midBySide.setToggleState (p.getMidCompBy() == 1, juce::dontSendNotification);
    sideByMid.setToggleState (p.getSideCompBy() == 0, juce::dontSendNotification);
    sideBySide.setToggleState (p.getSideCompBy() == 1, juce::dontSendNotification);
    // The link knob and the routing grid occupy the same place under the stereo button, so exactly
    // one of them is shown in the input view: the grid in mid/side mode, the knob otherwise.
    sliders[CompressorProcessor::stereoLinkIndex]->setVisible (I && ! S);

    historyGraph.setVisible (true);

    // The casts give the list one element type; the compiler can't deduce it from four different
    // pointer types.
    for (juce::Component* c : { (juce::Component*) detectorGraph.get(), (juce::Component*) bandControls.get(),
                                (juce::Component*) &detectorEqButton, (juce::Component*) &auditionButton })
        c->setVisible (I);

    // Provisional for small windows: resized, called at the end, goes to resized_mini there, which
    // shows the curve whatever the view.
    transferCurve->setVisible (R);
    bigThreshold.setVisible (R);
    bigRatio.setVisible (R);
    peakButton.setVisible (R);
    rmsButton.setVisible (R);
    const bool usePeak = p.getParam (CompressorProcessor::usePeakIndex).getParamValue() != 0.0f;
    rmsButton.setToggleState (! usePeak, juce::dontSendNotification);
    peakButton.setToggleState (usePeak, juce::dontSendNotification);
    sliders[CompressorProcessor::kneeIndex]->setVisible (R);
    sliders[CompressorProcessor::lookaheadIndex]->setVisible (R);

    for (auto* b : { &softButton, &tradButton, &tapeButton })
        b->setVisible (false);

    shaperLed.setVisible (false);

    // Parameters the editor places nowhere (their own switches, the meters' sliders, stored choices).
    for (int i : { (int) CompressorProcessor::enabledIndex, (int) CompressorProcessor::preGainIndex, (int) CompressorProcessor::postGainIndex,
                   (int) CompressorProcessor::autoMakeupIndex, (int) CompressorProcessor::sidechainIndex,
                   (int) CompressorProcessor::midSideModeIndex, (int) CompressorProcessor::autoReleaseIndex,
                   (int) CompressorProcessor::usePeakIndex, (int) CompressorProcessor::softClipIndex,
                   (int) CompressorProcessor::saturationIndex, (int) CompressorProcessor::tanhSaturationIndex,
                   (int) CompressorProcessor::enableEqIndex })
        sliders[i]->setVisible (false);

    // Has to follow the visibility changes above, since it hides or shows more controls by view
    // and by window size, and its decision is the one that should stand.
    resized();
    repaint();
}

// The layout for small windows: the history graph over the whole area with the transfer curve on
// top. Other controls keep their last bounds, so both are brought to the front to lie above them.
void CompressorUI::resized_mini()
{
    const int W = getWidth(), H = getHeight();
    // Starts 17 pixels beyond the left edge and is wider by the same amount, so its right edge
    // still meets the panel's: at W = 400 it spans -17 to 400.
    historyGraph.setBounds (-17, 0, W + 17, H);
    historyGraph.toFront (false);
    // Read after the graph has its new bounds. The graph's top is at 0 here, so its zero line can
    // serve as a panel coordinate without conversion, and the curve fills the space from there
    // down.
    const int y0 = historyGraph.getZeroDbLine();
    transferCurve->setBounds (0, y0, W, H - y0);
    transferCurve->setVisible (true);
    transferCurve->toFront (false);
}

// Places the controls for the present size and view. Below 150 x 100 nothing is moved, and a
// window short of the full size in either direction gets the reduced layout, so 800 x 400 is still
// reduced.
void CompressorUI::resized()
{
    const int W = getWidth(), H = getHeight();

    if (W < 150 || H < 100)
        return;

    if (W < fullWidth || H < fullHeight)
    {
        resized_mini();
        return;
    }

    // The panel is split into twelve columns: one at either side for the meters, ten between them
    // for the graph. At W = 715, u is about 59.6.
    const float u = (float) W / 12.0f;
    const bool R = responseButton.getToggleState(), I = inputButton.getToggleState();
    auto slider = [this] (CompIndex i) -> ML_Slider& { return *sliders[i]; };

    // Needed when the window grows from the reduced size, where the curve was shown regardless of
    // the view.
    transferCurve->setVisible (R);

    // Two thirds of a column, with a sixth left free on either side: at W = 715 the meter is 39
    // wide and starts at x = 9.
    const int meterW = (int) (2.0f * u / 3.0f);
    inputMeter.setBounds ((int) (u / 6.0f), 4, meterW, H / 2);
    // The view buttons' box lies between the rotated caption and the graph, whose faded edge
    // would show it through.
    const auto box = viewsBox();
    const int viewX = (int) box.getX() + 3, viewW = (int) box.getWidth() - 6;
    // The three buttons stack without gaps from H - 64 to H - 4. paint measures its box from the
    // top one, so moving it moves the box.
    historyButton.setBounds (viewX, H - 64, viewW, 20);
    responseButton.setBounds (viewX, H - 44, viewW, 20);
    inputButton.setBounds (viewX, H - 24, viewW, 20);

    // The input view gives the lower third to the detector's controls and sets no bounds for these
    // knobs, so they are hidden there. refreshUI leaves their visibility to this loop.
    for (auto i : { CompressorProcessor::thresholdIndex, CompressorProcessor::ratioIndex, CompressorProcessor::attackIndex,
                    CompressorProcessor::releaseIndex })
        slider (i).setVisible (! I);

    autoReleaseButton.setVisible (! I);

    // Mirrors the input meter at the right edge: 715 - 39.7 - 9.9 gives x = 665.
    const int outX = (int) ((float) W - 2.0f * u / 3.0f - u / 6.0f);
    outputMeter.setBounds (outX, 4, meterW, H / 2);
    autoMakeupButton.setBounds (outX, outputMeter.getBottom() + 4, meterW, 15);
    slider (CompressorProcessor::mixIndex).setBounds (outX, autoMakeupButton.getBottom() + 4, meterW, 50);

    // Centres a button of half the knob's width under the release knob, overlapping it by 3
    // pixels: a knob at x = 400 that is 80 wide gives a button from 420 to 460. Call it after the
    // release knob has been placed, as it reads those bounds.
    const auto placeAutoRelease = [&]
    {
        const auto r = slider (CompressorProcessor::releaseIndex).getBounds();
        autoReleaseButton.setBounds (r.getX() + r.getWidth() / 4, r.getBottom() - 3, r.getWidth() / 2, 15);
    };

    if (I)
    {
        historyGraph.setBounds ((int) u, 0, (int) ((float) W - 2.0f * u), 2 * H / 3);
        historyGraph.toBack();
        // The 18 pixels below the graph leave room for the 12 pixel heading that paint puts over
        // the detector controls. At H = 520 the row starts at 364 and the heading at 352.
        const int eqY = 2 * H / 3 + 18;
        detectorGraph->setBounds ((int) (3.0f * u + 4.0f), eqY, (int) (8.0f * u - 8.0f), H - eqY - 15);
        bandControls->setBounds ((int) (3.0f * u + 4.0f), H - 19, (int) (8.0f * u - 4.0f), 15);
        detectorEqButton.setBounds (detectorGraph->getX() + 5, detectorGraph->getY() + 5, 15, 15);
        // The switch lies inside the detector graph's corner, so it has to be above the graph to
        // be seen and clicked.
        detectorEqButton.toFront (false);

        const int x = (int) (u + 4.0f), w = (int) (2.0f * u - 8.0f);
        detectorInput.setBounds (x, eqY, w, 15);
        auditionButton.setBounds (x, detectorInput.getBottom() + 4, w, 15);
        // The 23 pixel gap holds the "Stereo" heading, which takes the last 12 of them.
        stereoButton.setBounds (x, auditionButton.getBottom() + 23, w, 15);
        slider (CompressorProcessor::stereoLinkIndex).setBounds (x, stereoButton.getBottom(), w, 40);
        // Divides the column in three: the first third stays empty for the row labels drawn in
        // paint, the other two hold the routing buttons. At W = 715, w is 111 and a third is 37.
        const int third = w / 3, row = stereoButton.getBottom();
        midByMid.setBounds (x + third, row, third, 15);
        midBySide.setBounds (x + 2 * third, row, third, 15);
        sideByMid.setBounds (x + third, row + 15, third, 15);
        sideBySide.setBounds (x + 2 * third, row + 15, third, 15);
    }
    else if (R)
    {
        historyGraph.setBounds ((int) u, 0, (int) ((float) W - 2.0f * u), H - 84);
        historyGraph.toBack();
        const auto graph = historyGraph.getBounds();
        const int zero = historyGraph.getZeroDbLine();
        // The zero line is measured from the graph's top, so the curve runs from it to 4 pixels
        // above the graph's bottom. Wherever the line falls, the curve ends at H - 88, which is
        // 432 at H = 520.
        const int band = graph.getHeight() - zero - 4;
        transferCurve->setBounds (graph.getX() + 20, graph.getY() + zero, (int) (0.66f * (float) graph.getWidth()), band);

        // The knob size follows the graph: at 715 x 520 it is 595 x 436, so j is 1031 / 15, or 68.
        // The knobs end at 508, within the 84 pixels kept free below the graph.
        const int j = (graph.getHeight() + graph.getWidth()) / 15;
        const int curveBottom = transferCurve->getBottom();
        auto& lookahead = slider (CompressorProcessor::lookaheadIndex);
        auto& knee = slider (CompressorProcessor::kneeIndex);
        lookahead.setBounds ((int) (u + 16.0f), curveBottom + 16, j, j - 10);
        // Steps of less than a full j let neighbouring knobs overlap, here by a fifth, which keeps
        // the row short enough to leave room for the mode buttons at its right.
        knee.setBounds ((int) (u + 16.0f + 0.8f * (float) j), curveBottom + 16, j, j - 10);
        auto& threshold = slider (CompressorProcessor::thresholdIndex);
        auto& ratio = slider (CompressorProcessor::ratioIndex);
        threshold.setBounds (knee.getRight() + 8, curveBottom + 8, j, j);
        ratio.setBounds ((int) ((float) threshold.getX() + 0.9f * (float) j), curveBottom + 8, j, j);
        auto& attack = slider (CompressorProcessor::attackIndex);
        auto& release = slider (CompressorProcessor::releaseIndex);
        attack.setBounds (ratio.getRight() + 8, curveBottom + 16, j, j - 10);
        release.setBounds ((int) ((float) attack.getX() + 0.75f * (float) j), curveBottom + 16, j, j - 10);
        placeAutoRelease();

        const int x0 = 3 * W / 4;
        // Half of a block two columns wide, less 8 pixels: 55 at W = 715, so the pairs run from
        // 536 to 646 and stay inside the graph's span, which ends at 654.
        const int z = (int) ((2.0f * u - 8.0f) / 2.0f);
        compressButton.setBounds (x0, curveBottom + 20, z, 15);
        expandButton.setBounds (x0 + z, curveBottom + 20, z, 15);
        downButton.setBounds (x0, compressButton.getBottom(), z, 15);
        upButton.setBounds (x0 + z, compressButton.getBottom(), z, 15);
        // The 16 pixels above this pair make room for the "Detector" heading.
        peakButton.setBounds (x0, downButton.getBottom() + 16, z, 15);
        rmsButton.setBounds (x0 + z, downButton.getBottom() + 16, z, 15);
    }
    else
    {
        historyGraph.setBounds ((int) u, 0, (int) ((float) W - 2.0f * u), H);
        historyGraph.toBack();
        const auto graph = historyGraph.getBounds();
        // The knobs lie over the graph here and can be larger: (520 + 595) / 12 gives 92 at the
        // opening size.
        const int k = (graph.getHeight() + graph.getWidth()) / 12;
        const int y = graph.getBottom() - k - 4;
        slider (CompressorProcessor::thresholdIndex).setBounds (W / 2 - 2 * k, y, k, k);
        slider (CompressorProcessor::ratioIndex).setBounds (W / 2 - k, y, k, k);
        slider (CompressorProcessor::attackIndex).setBounds (W / 2, y, k, k - 10);
        // Attack and release are 10 pixels shorter than the other two, which makes room for the
        // auto release button: at H = 520 the knob ends at 506 and the button at 518.
        slider (CompressorProcessor::releaseIndex).setBounds ((int) ((float) W / 2.0f + 0.8f * (float) k), y, k, k - 10);
        placeAutoRelease();
    }

    // Knobs laid over the history graph show their values on its dark fill, whatever the theme.
    for (auto* s : sliders)
        s->getProperties().set (SliderRules::captionOnShadeKey,
                                historyGraph.isVisible() && historyGraph.getBounds().contains (s->getBounds()));
}

// Gives the x and width shared by the view buttons and the box painted behind them, so the two
// can't drift apart. The height is 0 because both callers take their vertical position from
// elsewhere.
juce::Rectangle<float> CompressorUI::viewsBox() const
{
    // Right of the caption (x 4..19), left of the graph (x u).
    const float u = (float) getWidth() / 12.0f;
    // The lower limit of 20 clears the caption and applies up to a width of about 936: at W = 715,
    // u / 3 - 6 is 13.9, so x is 20 and the box is 35.6 wide. At W = 1200 the formula takes over
    // with 27.3.
    const float x = juce::jmax (20.0f, u / 3.0f - 6.0f);
    return { x, 0.0f, juce::jmax (20.0f, u - 4.0f - x), 0.0f };
}

// The heading strip resting on a control's top edge, 12 pixels high. A factor of 2 makes it span a
// pair of equally wide buttons from the left one, so 55 becomes 110.
juce::Rectangle<int> CompressorUI::boundsAbove (juce::Component& c, int widthFactor) const
{
    return { c.getX(), c.getY() - 12, c.getWidth() * widthFactor, 12 };
}

// Draws the background, the views box, the caption and the headings. It reads the children's
// bounds and visibility, so it relies on refreshUI and resized having run.
void CompressorUI::paint (juce::Graphics& g)
{
    const int W = getWidth(), H = getHeight();

    if (W < 300 || H < 300)
        return;

    refreshColors();
    const float u = (float) W / 12.0f;
    // Leaves 24 pixels over the top view button for the "Views" heading: at H = 520 the box starts
    // at 432, the heading fills 436 to 451 and the buttons start at 456.
    const float boxY = (float) historyButton.getY() - 24.0f;

    const float boxX = viewsBox().getX(), boxW = viewsBox().getWidth();
    g.setColour (findColour (StyleSheet::panelColorId));
    g.fillRoundedRectangle (boxX, boxY, boxW, (float) H - boxY, 4.0f);
    // Fills the ten middle columns over the full height; it shows where the history graph stops
    // short, as in the input and response views.
    g.fillRect (u, 0.0f, (float) W - 2.0f * u, (float) H);

    paintHeader2 (g, this, "Views", { boxX, boxY + 4.0f, boxW, 15.0f });

    const bool R = responseButton.getToggleState(), I = inputButton.getToggleState();
    // The history layout has no caption, so the empty string skips the drawing below.
    const juce::String caption = I ? "Input" : (R ? "Response" : "");

    if (caption.isNotEmpty())
    {
        // Restores the transform at the end of this block; without it the headings drawn
        // afterwards would be rotated as well.
        juce::Graphics::ScopedSaveState saved (g);
        // A quarter turn anticlockwise about a point level with the text's middle, so the caption
        // reads upward. The rectangle below, 68 wide and 15 high, ends up at x 4 to 19 and from H
        // - 14 up to H - 82.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, 11.5f, (float) H - 11.5f));
        g.setColour (findColour (StyleSheet::textColorId).withAlpha (0.5f));
        g.setFont (themeFont (15.0f, juce::Font::italic));
        g.drawText (caption, juce::Rectangle<float> (14.0f, (float) H - 19.0f, 68.0f, 15.0f), juce::Justification::centredLeft, false);
    }

    // Ties each heading to the control beneath it, so it moves and disappears with that control
    // and needs no view test of its own.
    const struct
    {
        juce::Component& under;
        const char* text;
        int widthFactor;
    } headers[] = { { compressButton, "Mode", 2 }, { detectorInput, "Trigger", 1 }, { *detectorGraph, "Input Filter", 1 },
                    { stereoButton, "Stereo", 1 }, { peakButton, "Detector", 2 } };

    for (const auto& h : headers)
        if (h.under.isVisible())
            paintHeader2 (g, this, h.text, boundsAbove (h.under, h.widthFactor).toFloat());

    // Stands for the whole grid, since refreshUI shows and hides the four routes together.
    if (midByMid.isVisible())
    {
        g.setColour (findColour (StyleSheet::textColorId));
        g.setFont (themeFont (12.0f));
        // Shifted left by one button width into the empty third that resized leaves beside the
        // grid. The letter names the channel being compressed in that row, and the buttons choose
        // what drives it.
        g.drawText ("M -> ", midByMid.getBounds().translated (-midByMid.getWidth(), 0).withHeight (15), juce::Justification::centred);
        g.drawText ("S  -> ", sideByMid.getBounds().translated (-sideByMid.getWidth(), 0).withHeight (15), juce::Justification::centred);
    }
}
