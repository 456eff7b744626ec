// Loads the built bundle's shared object the way a VST3 host does and checks the identity it
// declares: factory information, the two classes and the entry points.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/vsttypes.h>

#include "support/TestEnvironment.h"
#include "support/Vst3Module.h"

namespace vst3_identity_test
{

using namespace Steinberg;

namespace
{
using LoadedModule = hollowtap::test::Vst3Module;

std::string classIdOf (const TUID cid)
{
    // FUID::toString writes 32 hexadecimal digits and a terminating zero, 33 characters in all, so
    // 40 leaves room to spare.
    char text[40] = {};
    FUID::fromTUID (cid).toString (text);
    return text;
}
} // namespace

TEST (Vst3Identity, TheBundleExportsTheLinuxEntryPointsAndItsFactoryNamesTheVendor)
{
    const auto so = hollowtap::test::builtBundleSharedObject();
    ASSERT_TRUE (so.existsAsFile()) << so.getFullPathName();
    EXPECT_EQ (so.getFileName(), "Hollowtap.so");
    EXPECT_EQ (hollowtap::test::builtBundle().getFileName(), "Hollowtap.vst3");

    LoadedModule module (so);
    // Checked first, so that a failed load ends the test with the dynamic linker's own message
    // before a null entry point is called.
    ASSERT_NE (module.handle, nullptr) << dlerror();
    ASSERT_NE (module.entry, nullptr);
    ASSERT_NE (module.exit, nullptr);
    ASSERT_NE (module.getFactory, nullptr);
    ASSERT_TRUE (module.entered);

    auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);

    PFactoryInfo info {};
    ASSERT_EQ (factory->getFactoryInfo (&info), kResultOk);
    EXPECT_STREQ (info.vendor, "Marrowlake Software");
    EXPECT_STREQ (info.url, "");
    EXPECT_STREQ (info.email, "");
    // Masked, because other flags may be set beside this one.
    EXPECT_TRUE ((info.flags & PFactoryInfo::kUnicode) != 0);

    // The caller owns the reference getFactory() returned; it is given back while module, declared
    // earlier, still exists.
    factory->release();
}

TEST (Vst3Identity, TheFactoryDeclaresTheComponentAndTheControllerClasses)
{
    LoadedModule module (hollowtap::test::builtBundleSharedObject());
    ASSERT_TRUE (module.entered);
    auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);

    // The vendor, version, SDK version and subcategories checked below are in PClassInfo2, which
    // the base factory interface cannot deliver.
    IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (IPluginFactory2::iid, reinterpret_cast<void**> (&factory2)), kResultOk);
    ASSERT_NE (factory2, nullptr);

    struct Expected
    {
        const char* category;
        const char* classId;
    };

    // Compared by index, so the order counts too: component first, controller second. Hosts find a
    // saved plug-in by its class ID, so a changed digit would orphan existing projects. The two
    // IDs differ only in digits 9 to 16.
    const Expected expected[] = {
        { "Audio Module Class", "ABCDEF019182FAEB4D726C6B486C7774" },
        { "Component Controller Class", "ABCDEF011234ABCD4D726C6B486C7774" },
    };

    // Fatal on a mismatch, which keeps the loop's indices valid for both the factory and expected.
    ASSERT_EQ (factory->countClasses(), 2);

    for (int i = 0; i < 2; ++i)
    {
        PClassInfo2 info {};
        ASSERT_EQ (factory2->getClassInfo2 (i, &info), kResultOk);
        SCOPED_TRACE (info.category);

        EXPECT_STREQ (info.category, expected[i].category);
        EXPECT_EQ (classIdOf (info.cid), expected[i].classId);
        EXPECT_STREQ (info.name, "Hollowtap");
        EXPECT_STREQ (info.vendor, "Marrowlake Software");
        EXPECT_STREQ (info.version, "9.12");
        EXPECT_STREQ (info.sdkVersion, kVstVersionString);
        // The line above follows whichever SDK headers the test is built with; this literal makes
        // an SDK change show up as a failure.
        EXPECT_STREQ (info.sdkVersion, "VST 3.7.2");
        EXPECT_EQ (info.cardinality, (int32) PClassInfo::kManyInstances);

        if (i == 0)
            EXPECT_STREQ (info.subCategories, "Fx");
    }

    // A successful queryInterface added a reference of its own, so both pointers need a release.
    factory2->release();
    factory->release();
}

} // namespace vst3_identity_test
