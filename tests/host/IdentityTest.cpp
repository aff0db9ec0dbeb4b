// What a host reads from the bundle before and while it instantiates the instrument.
#include "Identity.h"
#include "OpenedModule.h"
#include "PluginHost.h"
#include "TestBundle.h"

#include <gtest/gtest.h>

#include <pluginterfaces/vst/ivstcomponent.h>

#include <cstring>

using namespace nusk::test;

namespace
{

bool sameId(const Steinberg::TUID id, const nusk::Uid& expected)
{
    return std::memcmp(id, expected.data(), expected.size()) == 0;
}

} // namespace

TEST(Identity, ScannedDescriptionNamesTheInstrument)
{
    TestBundle bundle;
    const auto found = scan(bundle.bundle());
    ASSERT_EQ(1, found.size());
    const auto& d = *found.getFirst();
    EXPECT_EQ("Vorrel Tamsk", d.name.toStdString());
    EXPECT_EQ("Plonkett Company", d.manufacturerName.toStdString());
    EXPECT_EQ("0.1.11", d.version.toStdString());
    EXPECT_EQ("Instrument|Sampler", d.category.toStdString());
    EXPECT_TRUE(d.isInstrument);
    EXPECT_EQ(0, d.numInputChannels);
    EXPECT_EQ(2, d.numOutputChannels);

    auto loaded = load(bundle);
    ASSERT_NE(nullptr, loaded.instance);
    EXPECT_EQ("Vorrel Tamsk", loaded.instance->getName().toStdString());
    EXPECT_TRUE(loaded.instance->acceptsMidi());
    EXPECT_FALSE(loaded.instance->producesMidi());
}

TEST(Identity, FactoryRecordsCarryTheBuildIdentifiers)
{
    TestBundle bundle;
    OpenedModule module(bundle.binary());
    ASSERT_NE(nullptr, module.factory) << dlerror();

    Steinberg::PFactoryInfo info{};
    ASSERT_EQ(Steinberg::kResultOk, module.factory->getFactoryInfo(&info));
    EXPECT_STREQ("Plonkett Company", info.vendor);
    EXPECT_STRNE("", info.url);
    EXPECT_STREQ("", info.email);
    EXPECT_EQ(Steinberg::PFactoryInfo::kUnicode, info.flags);

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ(Steinberg::kResultOk,
              module.factory->queryInterface(Steinberg::IPluginFactory2::iid, reinterpret_cast<void**>(&factory2)));
    ASSERT_EQ(2, factory2->countClasses());

    struct Expected
    {
        nusk::IdIndex id;
        const char* category;
    };
    const Expected classes[] = {{nusk::componentId, "Audio Module Class"},
                                {nusk::controllerId, "Component Controller Class"}};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(classes[i].category);
        Steinberg::PClassInfo2 c{};
        ASSERT_EQ(Steinberg::kResultOk, factory2->getClassInfo2(i, &c));
        EXPECT_TRUE(sameId(c.cid, nusk::ids[classes[i].id]));
        EXPECT_STREQ(classes[i].category, c.category);
        EXPECT_STREQ("Vorrel Tamsk", c.name);
        EXPECT_EQ(Steinberg::PClassInfo::kManyInstances, c.cardinality);
        EXPECT_EQ(2u, c.classFlags);
        EXPECT_STREQ("Instrument|Sampler", c.subCategories);
        EXPECT_STREQ("Plonkett Company", c.vendor);
        EXPECT_STREQ("0.1.11", c.version);
        EXPECT_STREQ("VST 3.8.0", c.sdkVersion);
    }
    factory2->release();

    // The framework's controller finds its processor through this private interface.
    Steinberg::Vst::IComponent* component = nullptr;
    ASSERT_EQ(Steinberg::kResultOk,
              module.factory->createInstance(reinterpret_cast<Steinberg::FIDString>(nusk::ids[nusk::componentId].data()),
                                             Steinberg::Vst::IComponent::iid, reinterpret_cast<void**>(&component)));
    Steinberg::FUnknown* processorInterface = nullptr;
    Steinberg::TUID processorIid;
    std::memcpy(processorIid, nusk::ids[nusk::processorInterfaceId].data(), sizeof(processorIid));
    EXPECT_EQ(Steinberg::kResultOk,
              component->queryInterface(processorIid, reinterpret_cast<void**>(&processorInterface)));
    if (processorInterface != nullptr)
        processorInterface->release();
    component->release();
}

TEST(Identity, LoadsWithoutAnyResourcesFolder)
{
    TestBundle bundle(false);
    auto loaded = load(bundle);
    ASSERT_NE(nullptr, loaded.instance);
    EXPECT_EQ("Vorrel Tamsk", loaded.instance->getName().toStdString());
}
