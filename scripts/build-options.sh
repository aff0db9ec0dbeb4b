# The one configuration of build/ that the README's commands and `nusk build` share:
# whatever one of them compiles, the others reuse. Sourced, not run.
# shellcheck disable=SC2034
nusk_build_options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DNUSK_BUILD_TESTS=ON -DNUSK_WERROR=ON)
