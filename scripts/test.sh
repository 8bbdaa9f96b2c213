#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Needs no display.
# Then builds everything again with AddressSanitizer and UndefinedBehaviorSanitizer and runs every
# test once more: memory errors, leaks and undefined behaviour fail the test that reaches them.
# TUNOKA_BUILD_DIR and TUNOKA_SANITIZE_BUILD_DIR name the two build folders (build, build-asan).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TUNOKA_BUILD_DIR:-build}
sanitize_build=${TUNOKA_SANITIZE_BUILD_DIR:-build-asan}

bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j2 --timeout 600

cmake -S . -B "$sanitize_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNOKA_SANITIZE=ON >/dev/null
cmake --build "$sanitize_build" -j"$(nproc)"
ctest --test-dir "$sanitize_build" --output-on-failure -j2 --timeout 600
