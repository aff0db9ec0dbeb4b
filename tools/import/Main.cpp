// import: the old command, `nusk import`, kept for one release.
#include <Cli.h>

int main(int argc, char** argv)
{
    return nusk::cli::run(argc, argv, {"import", nusk::cli::Subcommand::import});
}
