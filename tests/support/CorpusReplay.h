#pragma once

#include "Deadline.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace nusk::test
{

// Replays every kept fuzzing input in `corpus` (its seeds and any input that once crashed) through
// `door`, each named in any failure, and runs `after` on what it left. Survival in time is the
// test: the doors stop the process on a fault, the sanitizer builds turn any bad access into a
// failure, and an input still running at the fuzzers' time limit ends the tests. Header-only, as
// the fuzzers that share the support library have no test framework.
inline void replayKeptInputs(const char* corpus,
                             const std::function<void(const std::uint8_t*, std::size_t)>& door,
                             const std::function<void()>& after = {})
{
    const auto inputs = juce::File(corpus).findChildFiles(juce::File::findFiles, false);
    ASSERT_FALSE(inputs.isEmpty()) << corpus;
    for (const auto& input : inputs)
    {
        SCOPED_TRACE(input.getFileName().toStdString());
        juce::MemoryBlock bytes;
        ASSERT_TRUE(input.loadFileAsData(bytes));
        runWithin(replayTimeLimit, input.getFullPathName().toStdString(),
                  [&]
                  { door(static_cast<const std::uint8_t*>(bytes.getData()), bytes.getSize()); });
        if (after)
            after();
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

} // namespace nusk::test
