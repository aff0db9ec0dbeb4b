// With a "memoryBudget", the load budget counts what stays in memory: a library whose frames
// counted as floats pass the 256 MiB load budget loads every recording when it streams, reading
// each file's header and head alone. Without one, the same files load as they always have.
#include "SharedRecordings.h"
#include "StreamPlan.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace
{

constexpr int sparseRecordings = 30;
constexpr std::int64_t sparseFrames = 1300000; // 29.5 s at 44.1 kHz, 9.9 MiB as floats

// A 16-bit mono WAV of silence whose frames are a hole in the file: big in length, instant to
// write, nothing on disk.
bool writeSparseWav(const juce::File& file)
{
    const std::int64_t dataBytes = sparseFrames * 2;
    juce::MemoryOutputStream header;
    header.write("RIFF", 4);
    header.writeInt(static_cast<int>(36 + dataBytes));
    header.write("WAVEfmt ", 8);
    header.writeInt(16);
    header.writeShort(1); // PCM
    header.writeShort(1); // mono
    header.writeInt(44100);
    header.writeInt(44100 * 2);
    header.writeShort(2);
    header.writeShort(16);
    header.write("data", 4);
    header.writeInt(static_cast<int>(dataBytes));
    if (!file.replaceWithData(header.getData(), header.getDataSize()))
        return false;
    return truncate(file.getFullPathName().toRawUTF8(),
                    static_cast<off_t>(header.getDataSize()) + dataBytes) == 0;
}

juce::var manifest(bool budget)
{
    juce::Array<juce::var> entries;
    for (int i = 0; i < sparseRecordings; ++i)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty("file", juce::String::formatted("samples/big/%02d.wav", i));
        entry->setProperty("root", 30 + i);
        entry->setProperty("keys", juce::Array<juce::var>{30 + i, 30 + i});
        entries.add(juce::var(entry));
    }
    auto* slot = new juce::DynamicObject();
    slot->setProperty("name", "big");
    slot->setProperty("recordings", entries);
    auto* root = new juce::DynamicObject();
    root->setProperty("playback", "keyboard");
    root->setProperty("samples", juce::Array<juce::var>{juce::var(slot)});
    if (budget)
        root->setProperty("memoryBudget", 32);
    return juce::var(root);
}

} // namespace

class LoadBudget : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        folder().deleteRecursively();
        ASSERT_TRUE(folder().getChildFile("samples/big").createDirectory());
        for (int i = 0; i < sparseRecordings; ++i)
            ASSERT_TRUE(writeSparseWav(
                folder().getChildFile(juce::String::formatted("samples/big/%02d.wav", i))));
    }
    static void TearDownTestSuite() { folder().deleteRecursively(); }

    static juce::File folder()
    {
        return juce::File::getSpecialLocation(juce::File::tempDirectory)
            .getChildFile("nusk-load-budget-" + juce::String(getpid()));
    }
};

TEST_F(LoadBudget, StreamedLibraryPastTheLoadBudgetLoadsEveryRecordingAsItsHead)
{
    static_assert(vorrel::bytesPerFrame * sparseFrames * sparseRecordings >
                  vorrel::sampleBudgetBytes);
    const auto instrument = vorrel::describeInstrument(manifest(true));
    const auto counting = vorrel::heldCounting(folder(), instrument);
    EXPECT_TRUE(counting.countsHeld);
    EXPECT_TRUE(counting.streams) << "74 MiB at their own resolution pass 32 MiB";

    vorrel::LoadedRecordings loaded;
    vorrel::loadAll(folder(), instrument, loaded);
    ASSERT_EQ(sparseRecordings, static_cast<int>(loaded.library.library.recordings.size()));
    ASSERT_EQ(std::size_t{sparseRecordings}, loaded.streamed.size());
    std::int64_t counted = 0;
    for (std::size_t i = 0; i < loaded.library.pool.size(); ++i)
    {
        const auto& sample = loaded.library.pool[i];
        EXPECT_EQ(sparseFrames, sample.frameCount());
        EXPECT_EQ(vorrel::headFrames, sample.heldFrames()) << "read no further than its head";
        EXPECT_EQ(static_cast<int>(i), sample.stream);
        EXPECT_EQ(sparseFrames, loaded.streamed[i].frames);
        counted += loaded.library.report[i].load.cost;
    }
    EXPECT_EQ(std::int64_t{sparseRecordings} * vorrel::headFrames * 2, counted)
        << "each counts its 16-bit mono head";
    EXPECT_EQ(counted, loaded.library.budgetUsed);
}

TEST_F(LoadBudget, WithoutAMemoryBudgetTheFloatCountStillLeavesTheLastOnesOut)
{
    const auto instrument = vorrel::describeInstrument(manifest(false));
    EXPECT_FALSE(vorrel::heldCounting(folder(), instrument).countsHeld);
    vorrel::LoadedRecordings loaded;
    vorrel::loadAll(folder(), instrument, loaded);
    const auto fitting =
        static_cast<int>(vorrel::sampleBudgetBytes / (vorrel::bytesPerFrame * sparseFrames));
    ASSERT_EQ(fitting, static_cast<int>(loaded.library.library.recordings.size()));
    EXPECT_TRUE(loaded.streamed.empty());
    for (int i = 0; i < sparseRecordings; ++i)
    {
        const auto& load = loaded.library.report[static_cast<std::size_t>(i)].load;
        EXPECT_EQ(i < fitting ? vorrel::SlotLoad::Outcome::loaded
                              : vorrel::SlotLoad::Outcome::rejected,
                  load.outcome)
            << "recording " << i;
        if (i < fitting)
            EXPECT_EQ(sparseFrames, loaded.library.pool[static_cast<std::size_t>(i)].heldFrames());
        else
            EXPECT_EQ(vorrel::Acceptance::overBudget, load.acceptance);
    }
}
