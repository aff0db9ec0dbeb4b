// Every kept loader fuzzing input (seeds and any input that once crashed) built and played again.
#include "CorpusReplay.h"
#include "LoaderDoor.h"

TEST(LoaderDoor, KeptInputsBuildAndPlay)
{
    nusk::test::replayKeptInputs(NUSK_LOADER_CORPUS, nusk::fuzz::buildAndPlay);
}
