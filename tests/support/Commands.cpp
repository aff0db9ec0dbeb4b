#include "Commands.h"

namespace nusk::test
{

CommandRun runCommand(const juce::StringArray& command, int timeoutMs, int streams)
{
    CommandRun run;
    juce::ChildProcess process;
    if (!process.start(command, streams))
        return run;
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish(timeoutMs);
    run.status = static_cast<int>(process.getExitCode());
    return run;
}

} // namespace nusk::test
