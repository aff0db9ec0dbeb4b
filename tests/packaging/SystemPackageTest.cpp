// The fixture's .deb installed into this very system with dpkg: hosts find the plug-ins where they
// look, the home installer takes the system's copy for the instrument's own, and removing the
// package leaves the system as it was. (That a name another package's command has is refused
// before anything is built is BuildInstrumentTest's.)
// Root only; the package is purged even when a check fails, and one run at a time holds the
// machine-wide lock (`SystemPackageWindow`), whichever build tree runs it.
#include "PackagingRun.h"

#include <Hosting.h>

#include <TestFiles.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <unistd.h>
#include <vector>

namespace nusk::packagingtest
{
namespace
{

const juce::String fixtureName = NUSK_FIXTURE_NAME;

// "not-installed" also for a package dpkg has never heard of.
juce::String packageStatus(const juce::String& package)
{
    const auto queried = run({"dpkg-query", "-W", "-f=${db:Status-Status}", package});
    return queried.status == 0 ? queried.output.trim() : juce::String{"not-installed"};
}

// dpkg, waiting while another engineer's apt or dpkg holds its lock.
Run dpkg(const juce::StringArray& arguments)
{
    juce::StringArray command{"dpkg"};
    command.addArray(arguments);
    for (int attempt = 0;; ++attempt)
    {
        auto ran = run(command);
        if (ran.status == 0 || !ran.output.contains("lock") || attempt == 120)
            return ran;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
}

// Purges the package however the test ends.
struct Purged
{
    ~Purged()
    {
        if (packageStatus(fixturePackage) != "not-installed")
        {
            dpkg({"--purge", fixturePackage});
        }
    }
};

TEST(SystemPackage, InstallsWhereHostsLookAndRemovesCleanly)
{
    if (geteuid() != 0)
    {
        GTEST_SKIP() << "installing the .deb into this system with dpkg needs root";
    }
    const SystemPackageWindow window;
    ASSERT_TRUE(window.held());
    ASSERT_TRUE(fixtureDeb().existsAsFile());
    // Whatever another run or a person installed stays untouched.
    ASSERT_EQ(packageStatus(fixturePackage), "not-installed")
        << fixturePackage << " is installed already; this test leaves it alone";
    const juce::File vst3{"/usr/lib/vst3/" + fixtureName + ".vst3"};
    const juce::File lv2{"/usr/lib/lv2/" + fixtureName + ".lv2"};
    ASSERT_FALSE(vst3.exists());
    ASSERT_FALSE(lv2.exists());
    // dpkg removes the folders it made for the package, the plug-in folders among them.
    const juce::StringArray folders{"/usr/lib/vst3", "/usr/lib/lv2", "/usr/lib/" + fixturePackage,
                                    "/usr/share/doc/" + fixturePackage};
    std::vector<bool> existedBefore;
    for (const auto& folder : folders)
        existedBefore.push_back(juce::File{folder}.exists());

    {
        Purged purged;
        const auto installed = dpkg({"-i", fixtureDeb().getFullPathName()});
        ASSERT_EQ(installed.status, 0) << installed.output;
        EXPECT_EQ(packageStatus(fixturePackage), "installed");

        EXPECT_EQ(juce::File{"/usr/bin/" + fixturePackage}.getLinkedTarget(),
                  juce::File{"/usr/lib/" + fixturePackage + "/" + fixtureName});
        EXPECT_TRUE(juce::File{"/usr/share/man/man1/" + fixturePackage + ".1.gz"}.existsAsFile());

        // A VST3 host's scan of /usr/lib/vst3 finds it, under the instrument's own name.
        juce::VST3PluginFormat format;
        const auto found =
            format.searchPathsForPlugins(juce::FileSearchPath{"/usr/lib/vst3"}, true, false);
        EXPECT_TRUE(found.contains(vst3.getFullPathName())) << found.joinIntoString("\n");
        auto loaded = hosting::load(vst3);
        ASSERT_NE(loaded.instance, nullptr);
        EXPECT_EQ(loaded.description.name, fixtureName);
        EXPECT_GT(
            hosting::render(*loaded.instance, 24000, {{0, juce::MidiMessage::noteOn(1, 26, 1.0f)}})
                .getMagnitude(0, 0, 24000),
            0.05f);
        loaded.instance.reset();
        // lilv finds it among the system's LV2 bundles.
        const auto lv2info = run({"lv2info", NUSK_FIXTURE_LV2_URI}, {"LV2_PATH=/usr/lib/lv2"});
        EXPECT_EQ(lv2info.status, 0) << lv2info.output;
        EXPECT_TRUE(lv2info.output.contains(lv2.getFullPathName())) << lv2info.output;

        // The home installer takes the system's copy of this instrument for its own, and no
        // other instrument may take its command.
        nusk::test::ScratchFolder home;
        const auto check = [&](const juce::String& name)
        {
            return run({"bash", NUSK_SOURCE_PATH "/packaging/home-install.sh", "--check",
                        "--command", fixturePackage, "--name", name},
                       {"HOME=" + home.folder.getFullPathName(), "PATH=/usr/bin:/bin"});
        };
        EXPECT_EQ(check(fixtureName).status, 0) << check(fixtureName).output;
        EXPECT_TRUE(check("Other Strings")
                        .output.contains(fixturePackage + " is already a command: /usr/bin/" +
                                         fixturePackage + " is another program"));

        // Installing the same package again is an upgrade; then it goes.
        const auto again = dpkg({"-i", fixtureDeb().getFullPathName()});
        EXPECT_EQ(again.status, 0) << again.output;
        const auto removed = dpkg({"-r", fixturePackage});
        EXPECT_EQ(removed.status, 0) << removed.output;
    }
    EXPECT_EQ(packageStatus(fixturePackage), "not-installed");
    EXPECT_FALSE(vst3.exists());
    EXPECT_FALSE(lv2.exists());
    EXPECT_FALSE(juce::File{"/usr/bin/" + fixturePackage}.existsAsFile());
    for (int i = 0; i < folders.size(); ++i)
        EXPECT_EQ(juce::File{folders[i]}.exists(), existedBefore[size_t(i)]) << folders[i];
}

} // namespace
} // namespace nusk::packagingtest
