#include "ToolRun.h"

namespace nusk::tooltest
{

namespace
{

ToolRun runTool(const char* path, const juce::StringArray& arguments)
{
    juce::StringArray command{path};
    command.addArray(arguments);
    juce::ChildProcess process;
    ToolRun run;
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(300000);
    run.status = static_cast<int>(process.getExitCode());
    return run;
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

// CTest runs tests side by side, each in its own process: the process ID keeps their folders apart.
ReadWav readWav(const juce::File& file)
{
    ReadWav result;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(file.createInputStream().release(), true));
    if (reader == nullptr)
        return result;
    result.sampleRate = reader->sampleRate;
    result.audio.setSize(static_cast<int>(reader->numChannels),
                         static_cast<int>(reader->lengthInSamples));
    reader->read(&result.audio, 0, static_cast<int>(reader->lengthInSamples), 0, true, true);
    return result;
}

} // namespace nusk::tooltest
