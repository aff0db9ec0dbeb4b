// Every kept import fuzzing input read again: the door stops the process on anything but a
// refusal or a sound library.
#include "CorpusReplay.h"
#include "ImportDoor.h"

TEST(ImportDoor, KeptInputsAreReadOrRefused)
{
    nusk::test::replayKeptInputs(NUSK_IMPORT_CORPUS, nusk::fuzz::readLibrary);
}
