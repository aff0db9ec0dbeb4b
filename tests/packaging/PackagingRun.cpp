#include "PackagingRun.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace nusk::packagingtest
{

namespace
{

const char* const windowLockPath = "/run/lock/nusk-system-package-test.lock";

// Set while this process installs the package: its own commands must not wait for themselves.
bool installingHere = false;

// A shared hold for one command; none where the lock cannot be opened (not root: the
// system-package test skips there and never installs).
struct SharedHold
{
    SharedHold() : fd(installingHere ? -1 : open(windowLockPath, O_CREAT | O_RDWR, 0644))
    {
        if (fd >= 0)
            flock(fd, LOCK_SH);
    }
    ~SharedHold()
    {
        if (fd >= 0)
            close(fd);
    }
    SharedHold(const SharedHold&) = delete;
    SharedHold& operator=(const SharedHold&) = delete;
    int fd;
};

} // namespace

SystemPackageWindow::SystemPackageWindow() : fd(open(windowLockPath, O_CREAT | O_RDWR, 0644))
{
    locked = fd >= 0 && flock(fd, LOCK_EX) == 0;
    installingHere = locked;
}

SystemPackageWindow::~SystemPackageWindow()
{
    installingHere = false;
    if (fd >= 0)
        close(fd);
}

Run run(const juce::StringArray& command, const juce::StringArray& environment)
{
    const SharedHold hold;
    juce::StringArray line;
    if (!environment.isEmpty())
        line.add("env");
    line.addArray(environment);
    line.addArray(command);
    return nusk::test::runCommand(line, 900000);
}

Run buildInstrument(const juce::StringArray& arguments, const juce::File& folder,
                    const juce::StringArray& environment)
{
    juce::StringArray command{NUSK_CLI_PATH, "build", "--build-dir", NUSK_BUILD_PATH};
    command.addArray(arguments);
    command.add(folder.getFullPathName());
    return run(command, environment);
}

juce::String packageNameOf(const juce::File& folder)
{
    const auto identity = run({"cmake", "-DNUSK_IDENTITY_FOLDER=" + folder.getFullPathName(), "-P",
                               NUSK_SOURCE_PATH "/plugin/Identity.cmake"});
    return identity.output.fromFirstOccurrenceOf("\npackageName: ", false, false)
        .upToFirstOccurrenceOf("\n", false, false);
}

juce::StringArray listTree(const juce::File& folder)
{
    auto listed = run({"find", folder.getFullPathName(), "-mindepth", "1", "-printf", "%P\\n"});
    auto entries = juce::StringArray::fromLines(listed.output.trimEnd());
    entries.removeEmptyStrings();
    entries.sort(false);
    return entries;
}

juce::File onlyFile(const juce::File& folder, const juce::String& wildcard)
{
    const auto found = folder.findChildFiles(juce::File::findFiles, false, wildcard);
    return found.size() == 1 ? found.getFirst() : juce::File{};
}

juce::File packages()
{
    return juce::File{NUSK_PACKAGES_PATH};
}

juce::File fixtureDeb()
{
    return onlyFile(packages(), fixturePackage + "_*.deb");
}

juce::File fixtureTarball()
{
    return onlyFile(packages(), fixturePackage + "-*.tar.gz");
}

} // namespace nusk::packagingtest
