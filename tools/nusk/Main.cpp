// nusk: a maker's tools in one command (import, check, render, build, new).
#include "Cli.h"

int main(int argc, char** argv)
{
    return nusk::cli::run(argc, argv, {});
}
