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

cmake -S . -B "$sanitize_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTUNOKA_SANITIZE=ON \
  -DTUNOKA_SANITIZE_LEAKS=ON >/dev/null
cmake --build "$sanitize_build" -j"$(nproc)"
# The leak checker stops the process's threads at exit, which some containers forbid; there the
# sanitizer run goes on without leak checks instead of failing every test.
probe=$(ASAN_OPTIONS=detect_leaks=1 "$sanitize_build/service/tunoka-service" --help 2>&1 >/dev/null || true)
if grep -q "LeakSanitizer has encountered a fatal error" <<<"$probe"; then
  echo "test.sh: the leak checker cannot run here; the sanitizer run goes on without it" >&2
  cmake -S . -B "$sanitize_build" -DTUNOKA_SANITIZE_LEAKS=OFF >/dev/null
fi
ctest --test-dir "$sanitize_build" --output-on-failure -j2 --timeout 600
