// render: the old command, `nusk render` with its --bundle option, kept for one release.
#include <Cli.h>

int main(int argc, char** argv)
{
    return nusk::cli::run(argc, argv, {"render", nusk::cli::Subcommand::render});
}
