// check: the old command, `nusk check`, kept for one release.
#include <Cli.h>

int main(int argc, char** argv)
{
    return nusk::cli::run(argc, argv, {"check", nusk::cli::Subcommand::check});
}
