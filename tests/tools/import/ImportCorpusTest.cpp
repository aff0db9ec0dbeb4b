// Every kept import fuzzing input (seeds and any input that once crashed) read again.
#include "ImportDoor.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

TEST(ImportDoor, KeptInputsAreReadOrRefused)
{
    const auto inputs = juce::File(NUSK_IMPORT_CORPUS).findChildFiles(juce::File::findFiles, false);
    ASSERT_FALSE(inputs.isEmpty());
    for (const auto& input : inputs)
    {
        SCOPED_TRACE(input.getFileName().toStdString());
        juce::MemoryBlock bytes;
        ASSERT_TRUE(input.loadFileAsData(bytes));
        // Survival is the test: the door stops the process on anything but a refusal or a sound
        // library, and the sanitizer builds turn any bad access into a failure.
        nusk::fuzz::readLibrary(static_cast<const std::uint8_t*>(bytes.getData()), bytes.getSize());
    }
}
