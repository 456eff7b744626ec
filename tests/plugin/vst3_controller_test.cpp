// What a host that talks to the built bundle's edit controller directly reads from it: the
// parameters it publishes and their values, with nothing handed to the controller beforehand (the
// framework's own host hands it the component's state first, which hides what the controller starts
// with). And a host that loads and unloads the bundle again and again, as hosts that scan or
// reload their plug-ins do.

#include <gtest/gtest.h>

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <juce_core/juce_core.h>

#include "content/FactoryContent.h"
#include "support/MessagePump.h"
#include "support/ResultAssertions.h"
#include "support/TestEnvironment.h"
#include "support/Vst3Module.h"

#include <map>

namespace vst3_controller_test
{

using namespace Steinberg;

namespace
{
template <typename Interface>
struct Released
{
    ~Released() { reset(); }
    void reset()
    {
        if (object != nullptr)
            object->release();
        object = nullptr;
    }
    Interface* operator->() const { return object; }
    Interface* object = nullptr;
};

juce::String textOf (const Vst::String128 text)
{
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

/** A component and its controller, made and connected as a host makes them, and nothing more. */
class BareHost : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE (hollowtap::test::succeeded (FactoryContent::install())); }

    void SetUp() override
    {
        ASSERT_TRUE (module.entered);
        factory.object = module.getFactory();
        ASSERT_NE (factory.object, nullptr);

        for (int32 i = 0; i < factory->countClasses(); ++i)
        {
            PClassInfo info {};
            ASSERT_EQ (factory->getClassInfo (i, &info), kResultOk);

            if (juce::String (info.category) == kVstAudioEffectClass)
                ASSERT_EQ (factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component.object)), kResultOk);
        }

        ASSERT_NE (component.object, nullptr);
        ASSERT_EQ (component->initialize (nullptr), kResultOk);

        TUID controllerClass {};
        ASSERT_EQ (component->getControllerClassId (controllerClass), kResultOk);
        ASSERT_EQ (factory->createInstance (controllerClass, Vst::IEditController::iid, reinterpret_cast<void**> (&controller.object)), kResultOk);
        ASSERT_NE (controller.object, nullptr);
        ASSERT_EQ (controller->initialize (nullptr), kResultOk);

        ASSERT_EQ (component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint.object)), kResultOk);
        ASSERT_EQ (controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint.object)), kResultOk);
        componentPoint->connect (controllerPoint.object);
        controllerPoint->connect (componentPoint.object);
        connected = true;
    }

    void TearDown() override
    {
        if (connected)
        {
            componentPoint->disconnect (controllerPoint.object);
            controllerPoint->disconnect (componentPoint.object);
        }

        componentPoint.reset();
        controllerPoint.reset();

        if (controller.object != nullptr)
            controller->terminate();

        if (component.object != nullptr)
            component->terminate();

        controller.reset();
        component.reset();
        factory.reset();
    }

    struct Published
    {
        Vst::ParameterInfo info;
        double value;
    };

    /** The host parameters by title: not the MIDI controller stand-ins. */
    std::map<juce::String, Published> hostParameters()
    {
        std::map<juce::String, Published> result;

        for (int32 i = 0; i < controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            EXPECT_EQ (controller->getParameterInfo (i, info), kResultOk);
            const auto title = textOf (info.title);

            if (! title.startsWith ("MIDI CC"))
                result[title] = { info, controller->getParamNormalized (info.id) };
        }

        return result;
    }

    juce::String textFor (const Published& p)
    {
        Vst::String128 text {};
        EXPECT_EQ (controller->getParamStringByValue (p.info.id, p.value, text), kResultOk);
        return textOf (text);
    }

    hollowtap::test::Vst3Module module { hollowtap::test::builtBundleSharedObject() };
    Released<IPluginFactory> factory;
    Released<Vst::IComponent> component;
    Released<Vst::IEditController> controller;
    Released<Vst::IConnectionPoint> componentPoint, controllerPoint;
    bool connected = false;
};
} // namespace

TEST_F (BareHost, AFreshInstancesControllerReadsTheValuesOfTheDefaultPresetItPlays)
{
    const auto published = hostParameters();
    const auto& preset = FactoryContent::presets().front();
    ASSERT_FALSE (preset.parameters.empty());

    for (const auto& [name, plain] : preset.parameters)
    {
        SCOPED_TRACE (name);
        const auto found = published.find (name);
        ASSERT_NE (found, published.end());
        EXPECT_NEAR (textFor (found->second).getFloatValue(), plain, 0.01f * std::max (1.0f, std::abs (plain)));
    }
}

TEST_F (BareHost, OnlyTheBypassIsPublishedInSteps)
{
    // Every level the product's parameters hold is continuous; the host's bypass switch has two states.
    const std::map<juce::String, int32> steps {
        { "Mix", 0 }, { "Push", 0 }, { "PreDelay", 0 }, { "Hi", 0 }, { "Mid Hi", 0 },
        { "Mid", 0 }, { "Lo", 0 }, { "Out", 0 }, { "Bypass", 1 },
    };

    const auto published = hostParameters();
    EXPECT_EQ (published.size(), steps.size());

    for (const auto& [title, p] : published)
    {
        SCOPED_TRACE (title);
        ASSERT_EQ (steps.count (title), 1u) << "a parameter nobody expects";
        EXPECT_EQ (p.info.stepCount, steps.at (title));
    }
}

// In a process of its own that links none of the libraries the bundle uses, so they are unloaded with
// it: in the sanitizer build the leak checker at that process's end reports whatever an unload left
// on the heap (this process keeps those libraries loaded and would see nothing).
TEST (BundleReloads, LoadingPlayingAndUnloadingTheBundleAgainAndAgainLeavesNothingBehind)
{
    const auto cycles = juce::File (HOLLOWTAP_TEST_HOST_TOOL).getSiblingFile ("hollowtap-bundle-cycles");
    ASSERT_TRUE (cycles.existsAsFile()) << cycles.getFullPathName();

    // The leak checker's tracer now and then crashes in a process that leaked nothing: that is the
    // checker failing, and the cycles run once more.
    juce::String output;
    juce::uint32 exitCode = 0;

    for (int attempt = 0; attempt < 2; ++attempt)
    {
        juce::ChildProcess process;
        ASSERT_TRUE (process.start (juce::StringArray { cycles.getFullPathName(), hollowtap::test::builtBundleSharedObject().getFullPathName(), "4" },
                                    juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
        output = process.readAllProcessOutput();
        ASSERT_TRUE (process.waitForProcessToFinish (hollowtap::test::eventCeilingMs));
        exitCode = process.getExitCode();

        if (! output.contains ("LeakSanitizer has encountered a fatal error"))
            break;
    }

    EXPECT_EQ (exitCode, 0u) << output;
    EXPECT_FALSE (output.contains ("detected memory leaks") || output.contains ("leaked")) << output;
}

} // namespace vst3_controller_test
