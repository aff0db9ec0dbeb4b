#include "ToolRun.h"

namespace nusk::tooltest
{

namespace
{

ToolRun runTool(const char* path, const juce::StringArray& arguments)
{
    juce::StringArray command{path};
    command.addArray(arguments);
    return nusk::test::runCommand(command, 300000);
}

} // namespace

ToolRun runRender(const juce::StringArray& arguments)
{
    return runTool(NUSK_RENDER_PATH, arguments);
}

ToolRun runCheck(const juce::StringArray& arguments)
{
    return runTool(NUSK_CHECK_PATH, arguments);
}

ToolRun runCMake(const juce::StringArray& arguments)
{
    return runTool(NUSK_CMAKE_PATH, arguments);
}

juce::File builtBundle()
{
    return juce::File{NUSK_BUNDLE_PATH};
}

juce::File demoResources()
{
    return juce::File{NUSK_RESOURCES_PATH};
}

} // namespace nusk::tooltest
