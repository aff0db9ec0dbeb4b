// What `nusk build --package` made of the fixture folder (the nusk_packaging_build step): the
// three formats, a .deb read with dpkg-deb, unpacked with dpkg -x and loaded from there by a VST3
// host and lilv, and a tarball whose installer and uninstaller run in a scratch home folder.
#include "PackagingRun.h"

#include <Hosting.h>

#include <TestFiles.h>

#include <gtest/gtest.h>

#include <map>
#include <unistd.h>

namespace nusk::packagingtest
{
namespace
{

using nusk::test::ScratchFolder;

const juce::String fixtureName = NUSK_FIXTURE_NAME;

bool isExecutable(const juce::File& file)
{
    return access(file.getFullPathName().toRawUTF8(), X_OK) == 0;
}

juce::String architecture()
{
    return run({"dpkg", "--print-architecture"}).output.trim();
}

// One line of `dpkg-deb -c`: "drwxr-xr-x root/root 0 2026-01-01 00:00 ./usr/ [-> target]".
struct DebEntry
{
    juce::String mode, owner, link;
};

std::map<juce::String, DebEntry> debEntries(const juce::File& deb)
{
    std::map<juce::String, DebEntry> entries;
    for (const auto& line :
         juce::StringArray::fromLines(run({"dpkg-deb", "-c", deb.getFullPathName()}).output))
    {
        auto fields = juce::StringArray::fromTokens(line, " ", "");
        fields.removeEmptyStrings();
        if (fields.size() < 6)
            continue;
        // The path is everything after the time; it may hold spaces.
        const auto afterTime = line.fromFirstOccurrenceOf(" " + fields[4] + " ", false, false);
        const auto path =
            afterTime.upToFirstOccurrenceOf(" -> ", false, false).trimCharactersAtEnd("/");
        entries[path] = {fields[0], fields[1],
                         afterTime.fromFirstOccurrenceOf(" -> ", false, false)};
    }
    return entries;
}

// The paths of `entries` that match `wildcard`.
juce::StringArray matching(const std::map<juce::String, DebEntry>& entries,
                           const juce::String& wildcard)
{
    juce::StringArray found;
    for (const auto& [path, entry] : entries)
        if (path.matchesWildcard(wildcard, false))
            found.add(path);
    return found;
}

TEST(Packaging, TheScriptPrintsWhereEachFormatAndPackageIs)
{
    const auto log = juce::File{NUSK_PACKAGES_PATH ".log"}.loadFileAsString();
    ASSERT_TRUE(fixtureDeb().existsAsFile()) << log;
    ASSERT_TRUE(fixtureTarball().existsAsFile()) << log;
    const struct
    {
        juce::String line;
        juce::File result;
    } results[] = {
        {"VST3: " NUSK_FIXTURE_VST3,
         juce::File{NUSK_FIXTURE_VST3}.getChildFile("Contents/Resources/instrument.json")},
        {"LV2:  " NUSK_FIXTURE_LV2, juce::File{NUSK_FIXTURE_LV2}.getChildFile("manifest.ttl")},
        {"App:  " NUSK_FIXTURE_APP, juce::File{NUSK_FIXTURE_APP}},
        {"Package: " + fixtureDeb().getFullPathName(), fixtureDeb()},
        {"Package: " + fixtureTarball().getFullPathName(), fixtureTarball()},
    };
    for (const auto& [line, result] : results)
    {
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log;
        EXPECT_TRUE(result.existsAsFile()) << result.getFullPathName();
    }
}

TEST(Packaging, DebNamesItselfFromTheIdentityAndDependsOnWhatTheBinariesLink)
{
    const auto deb = fixtureDeb();
    ASSERT_TRUE(deb.existsAsFile());
    // "v2.1 beta" in instrument.json: the "v" goes, the space is not allowed in a Debian version.
    EXPECT_EQ(deb.getFileName(), fixturePackage + "_2.1+beta_" + architecture() + ".deb");

    const auto field = [&](const char* name) {
        return run({"dpkg-deb", "-f", deb.getFullPathName(), name}).output.trim();
    };
    EXPECT_EQ(field("Package"), fixturePackage);
    EXPECT_EQ(field("Version"), "2.1+beta");
    EXPECT_EQ(field("Architecture"), architecture());
    // Found by dpkg-shlibdeps in the binaries: the C and C++ runtimes, the sound system, the
    // fonts, the right-to-left text and the framework's codecs.
    const auto depends = field("Depends");
    for (const auto* library :
         {"libc6", "libstdc++6", "libasound2", "libfreetype6", "libfribidi0", "libflac12"})
        EXPECT_TRUE(depends.contains(juce::String(library) + " (")) << library << " in " << depends;
}

TEST(Packaging, DebPutsEachFormatWhereHostsAndDesktopsLook)
{
    const auto entries = debEntries(fixtureDeb());
    ASSERT_FALSE(entries.empty());
    const auto lib = "./usr/lib/" + fixturePackage;
    const struct
    {
        juce::String path, mode;
    } expected[] = {
        // Hosts open plug-ins without running them: no execute bit on them.
        {"./usr/lib/vst3/" + fixtureName + ".vst3/Contents/*-linux/" + fixtureName + ".so",
         "-rw-r--r--"},
        {"./usr/lib/vst3/" + fixtureName + ".vst3/Contents/Resources/samples/000.wav",
         "-rw-r--r--"},
        {"./usr/lib/lv2/" + fixtureName + ".lv2/*.so", "-rw-r--r--"},
        {"./usr/lib/lv2/" + fixtureName + ".lv2/manifest.ttl", "-rw-r--r--"},
        {"./usr/lib/lv2/" + fixtureName + ".lv2/Resources/instrument.json", "-rw-r--r--"},
        {lib + "/" + fixtureName, "-rwxr-xr-x"},
        {lib + "/Resources/samples/000.wav", "-rw-r--r--"},
        {"./usr/bin/" + fixturePackage, "lrwxrwxrwx"},
        {"./usr/share/applications/" + fixturePackage + ".desktop", "-rw-r--r--"},
        {"./usr/share/icons/hicolor/128x128/apps/" + fixturePackage + ".png", "-rw-r--r--"},
        {"./usr/share/man/man1/" + fixturePackage + ".1.gz", "-rw-r--r--"},
        {"./usr/share/doc/" + fixturePackage + "/copyright", "-rw-r--r--"},
        {"./usr/share/doc/" + fixturePackage + "/changelog.gz", "-rw-r--r--"},
    };
    for (const auto& [path, mode] : expected)
    {
        const auto found = matching(entries, path);
        ASSERT_EQ(found.size(), 1) << path;
        EXPECT_EQ(entries.at(found[0]).mode, mode) << path;
    }
    EXPECT_EQ(entries.at("./usr/bin/" + fixturePackage).link,
              "../lib/" + fixturePackage + "/" + fixtureName);

    for (const auto& [path, entry] : entries)
    {
        EXPECT_EQ(entry.owner, "root/root") << path;
        EXPECT_TRUE(path == "." || path == "./usr" || path.startsWith("./usr/bin") ||
                    path.startsWith("./usr/lib") || path.startsWith("./usr/share"))
            << path;
        // The identity is compiled in; no format carries its file.
        EXPECT_FALSE(path.endsWith("/identity.json")) << path;
    }
}

TEST(Packaging, UnpackedDebPlaysInAVst3HostAndLilvListsItsLv2)
{
    ScratchFolder root;
    ASSERT_EQ(
        run({"dpkg", "-x", fixtureDeb().getFullPathName(), root.folder.getFullPathName()}).status,
        0);
    const auto usr = root.folder.getChildFile("usr");

    // Stripped, moved and loaded from the package's own files, it still finds its instrument.
    auto loaded = hosting::load(usr.getChildFile("lib/vst3/" + fixtureName + ".vst3"));
    ASSERT_NE(loaded.instance, nullptr);
    EXPECT_EQ(loaded.description.name, fixtureName);
    EXPECT_TRUE(loaded.description.isInstrument);
    const auto audio =
        hosting::render(*loaded.instance, 24000, {{0, juce::MidiMessage::noteOn(1, 26, 1.0f)}});
    EXPECT_GT(audio.getMagnitude(0, 0, audio.getNumSamples()), 0.05f) << "the fixture's note plays";

    const auto lv2 = run({"lv2info", NUSK_FIXTURE_LV2_URI},
                         {"LV2_PATH=" + usr.getChildFile("lib/lv2").getFullPathName()});
    EXPECT_EQ(lv2.status, 0) << lv2.output;
    EXPECT_TRUE(lv2.output.contains(fixtureName)) << lv2.output;
    EXPECT_TRUE(lv2.output.contains(usr.getChildFile("lib/lv2").getFullPathName())) << lv2.output;

    // The command links to the app beside its instrument; the menu starts it by that command.
    const auto command = usr.getChildFile("bin/" + fixturePackage);
    EXPECT_EQ(command.getLinkedTarget(),
              usr.getChildFile("lib/" + fixturePackage + "/" + fixtureName));
    EXPECT_TRUE(isExecutable(command.getLinkedTarget()));
    const auto entry =
        usr.getChildFile("share/applications/" + fixturePackage + ".desktop").loadFileAsString();
    EXPECT_TRUE(entry.contains("\nExec=" + fixturePackage + "\n")) << entry;
    EXPECT_TRUE(entry.contains("\nIcon=" + fixturePackage + "\n")) << entry;
    EXPECT_TRUE(entry.contains("\nName=" + fixtureName + "\n")) << entry;

    const auto copyright =
        usr.getChildFile("share/doc/" + fixturePackage + "/copyright").loadFileAsString();
    EXPECT_TRUE(copyright.contains(
        juce::File{NUSK_FIXTURE_PATH}.getChildFile("NOTICE").loadFileAsString().trim()))
        << copyright;
    EXPECT_TRUE(copyright.contains("/usr/share/common-licenses/GPL-3")) << copyright;
}

// The package's names and texts pass Debian's checks: no errors, no warnings either.
TEST(Packaging, LintianFindsNoErrorsOrWarnings)
{
    if (!NUSK_LINTIAN_APPLIES)
    {
        GTEST_SKIP() << "a sanitizer build's binaries are not what a package ships";
    }
    // The script ran lintian on the package, as a maker sees it; its report is the part of the
    // script's output under its heading. The test command installs lintian, so a missing report is
    // a failure rather than a skip.
    const auto log =
        juce::StringArray::fromLines(juce::File{NUSK_PACKAGES_PATH ".log"}.loadFileAsString());
    const auto heading = log.indexOf("== lintian " + fixtureDeb().getFileName());
    ASSERT_GE(heading, 0) << "no lintian report (scripts/setup.sh installs lintian):\n"
                          << log.joinIntoString("\n");
    juce::StringArray report;
    for (auto i = heading + 1; i < log.size() && !log[i].startsWith("== "); ++i)
        report.add(log[i]);
    for (const auto& line : report)
        EXPECT_FALSE(line.startsWith("E: ") || line.startsWith("W: "))
            << report.joinIntoString("\n");
}

// The tarball's installer beside another instrument of the family, installed into the same home
// folder by the same installer, and a plug-in of the user's own.
TEST(Packaging, TarballInstallsIntoAHomeFolderAndItsUninstallerRemovesExactlyThat)
{
    ScratchFolder scratch;
    const auto home = scratch.folder.getChildFile("home");
    const auto unpacked = scratch.folder.getChildFile("unpacked");
    ASSERT_TRUE(home.getChildFile(".vst3/Mine.vst3").createDirectory());
    ASSERT_TRUE(home.getChildFile(".vst3/Mine.vst3/keep").replaceWithText("mine"));
    ASSERT_TRUE(unpacked.createDirectory());
    ASSERT_EQ(
        run({"tar", "-xzf", fixtureTarball().getFullPathName(), "-C", unpacked.getFullPathName()})
            .status,
        0);
    const auto top = unpacked.findChildFiles(juce::File::findDirectories, false);
    ASSERT_EQ(top.size(), 1);

    const juce::String noLocalBin = "PATH=/usr/bin:/bin";
    const auto withHome = [&](const juce::String& path) {
        return juce::StringArray{"HOME=" + home.getFullPathName(), path};
    };
    const auto other =
        run({"bash", NUSK_SOURCE_PATH "/packaging/home-install.sh", "--command", "vorrel-tamsk",
             "--vst3", NUSK_ENGINE_VST3, "--lv2", NUSK_ENGINE_LV2, "--app", NUSK_ENGINE_APP},
            withHome(noLocalBin));
    ASSERT_EQ(other.status, 0) << other.output;
    const auto before = listTree(home);

    const auto installed =
        run({"bash", top[0].getChildFile("install.sh").getFullPathName()}, withHome(noLocalBin));
    ASSERT_EQ(installed.status, 0) << installed.output;
    EXPECT_TRUE(
        installed.output.contains(home.getFullPathName() + "/.local/bin is not on your PATH"))
        << installed.output;

    const auto lib = ".local/lib/nusk/" + fixtureName;
    for (const auto& path : {".vst3/" + fixtureName + ".vst3/Contents/Resources/samples/000.wav",
                             ".lv2/" + fixtureName + ".lv2/manifest.ttl", lib + "/" + fixtureName,
                             lib + "/Resources/instrument.json",
                             ".local/share/applications/" + fixturePackage + ".desktop"})
        EXPECT_TRUE(home.getChildFile(path).existsAsFile()) << path;
    EXPECT_EQ(home.getChildFile(".local/bin/" + fixturePackage).getLinkedTarget(),
              home.getChildFile(lib + "/" + fixtureName));
    EXPECT_TRUE(isExecutable(home.getChildFile(".local/bin/" + fixturePackage).getLinkedTarget()));

    // Installing again replaces the older install whole, and says nothing of PATH once it has
    // the folder.
    const auto stale = home.getChildFile(".lv2/" + fixtureName + ".lv2/stale.ttl");
    ASSERT_TRUE(stale.replaceWithText("from an older version"));
    const auto once = listTree(home);
    const auto again =
        run({"bash", top[0].getChildFile("install.sh").getFullPathName()},
            withHome("PATH=" + home.getFullPathName() + "/.local/bin:/usr/bin:/bin"));
    ASSERT_EQ(again.status, 0) << again.output;
    EXPECT_FALSE(again.output.contains("PATH")) << again.output;
    EXPECT_FALSE(stale.exists());
    auto expected = once;
    expected.removeString(stale.getRelativePathFrom(home));
    EXPECT_EQ(listTree(home), expected);

    const auto removed =
        run({"bash", top[0].getChildFile("uninstall.sh").getFullPathName()}, withHome(noLocalBin));
    ASSERT_EQ(removed.status, 0) << removed.output;
    EXPECT_EQ(listTree(home), before);
}

// Two instruments of the family as .debs: different names and not one file in common, so dpkg
// installs them side by side and removing one leaves the other whole.
TEST(Packaging, TwoInstrumentsPackageAndInstallSideBySide)
{
    ScratchFolder scratch;
    const auto engineName = juce::File{NUSK_ENGINE_APP}.getFileName();
    const auto enginePackage = packageNameOf(juce::File{NUSK_ENGINE_FOLDER});
    EXPECT_EQ(enginePackage, "vorrel-tamsk");
    const auto packaging = scratch.folder.getChildFile("packaging");
    const auto output = scratch.folder.getChildFile("packages");
    const auto configured =
        run({"cmake", "-S", NUSK_SOURCE_PATH "/packaging", "-B", packaging.getFullPathName(),
             "-DNUSK_NAME=" + engineName, "-DNUSK_PACKAGE=" + enginePackage,
             "-DNUSK_VST3=" NUSK_ENGINE_VST3, "-DNUSK_LV2=" NUSK_ENGINE_LV2,
             "-DNUSK_APP=" NUSK_ENGINE_APP, "-DNUSK_OUTPUT=" + output.getFullPathName(),
             "-DNUSK_MAINTAINER=Packaging Test <test@plonkett.example>",
             "-DNUSK_PAGE_HOST=plonkett.example", "-DNUSK_ENGINE_VERSION=0"});
    ASSERT_EQ(configured.status, 0) << configured.output;
    // Left uncompressed: only its file list matters here.
    const auto packed =
        run({"cpack", "-G", "DEB", "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=none", "--config",
             packaging.getChildFile("CPackConfig.cmake").getFullPathName()});
    ASSERT_EQ(packed.status, 0) << packed.output;
    const auto engineDeb = onlyFile(output, enginePackage + "_*.deb");
    ASSERT_TRUE(engineDeb.existsAsFile()) << packed.output;

    EXPECT_NE(enginePackage, fixturePackage);
    const auto fixtureEntries = debEntries(fixtureDeb());
    for (const auto& [path, entry] : debEntries(engineDeb))
    {
        if (!entry.mode.startsWith("d"))
        {
            EXPECT_EQ(fixtureEntries.count(path), 0u) << path << " is in both packages";
        }
    }

    if (geteuid() != 0)
    {
        GTEST_SKIP() << "dpkg installs into a scratch root only as root";
    }
    const auto root = scratch.folder.getChildFile("root");
    ASSERT_TRUE(root.getChildFile("var/lib/dpkg/info").createDirectory());
    ASSERT_TRUE(root.getChildFile("var/lib/dpkg/updates").createDirectory());
    ASSERT_TRUE(root.getChildFile("var/lib/dpkg/status").create());
    // The scratch root holds no libraries, so the dependencies cannot be met there.
    const juce::StringArray dpkg{"dpkg", "--root=" + root.getFullPathName(), "--force-depends",
                                 "--no-triggers"};
    auto install = dpkg;
    install.addArray({"-i", engineDeb.getFullPathName(), fixtureDeb().getFullPathName()});
    const auto both = run(install);
    ASSERT_EQ(both.status, 0) << both.output;
    const auto bothFiles = listTree(root.getChildFile("usr"));
    auto remove = dpkg;
    remove.addArray({"-r", fixturePackage});
    const auto removed = run(remove);
    ASSERT_EQ(removed.status, 0) << removed.output;
    const auto left = listTree(root.getChildFile("usr"));
    for (const auto& path : left)
        EXPECT_TRUE(bothFiles.contains(path)) << path;
    for (const auto& path : bothFiles)
    {
        if (path.contains(fixturePackage) || path.contains(fixtureName))
            EXPECT_FALSE(left.contains(path)) << path << " stayed";
        else
            EXPECT_TRUE(left.contains(path)) << path << " went with the other package";
    }
}

} // namespace
} // namespace nusk::packagingtest
