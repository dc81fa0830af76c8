#!/usr/bin/env bash
# CI stage: the tests of independent exchange-file handles under
# ThreadSanitizer: threads reading different reports (and the same one) at
# once through the C interface, two games open at once in one thread, and
# writers replacing one orders.data at once under the directory lock.
# Only the unit-test program is built (without the tools), in build/tsan;
# then the game server's tests in build/tsan-server.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DCORVANTH_WERROR=ON \
  -DCORVANTH_BUILD_TOOLS=OFF -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
cmake --build build/tsan -j 8 --target corvanth_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ./build/tsan/tests/corvanth_tests --gtest_filter='CapiHandlesTest.*:CapiReadTest.*:CapiReplaceTest.*'

# The game server's C++ tests, with the server (its request threads, the
# scheduler and the host's programs it runs) built under ThreadSanitizer.
cmake -S . -B build/tsan-server -DCMAKE_BUILD_TYPE=Debug -DCORVANTH_WERROR=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread
cmake --build build/tsan-server -j 8 --target corvanth_server_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ./build/tsan-server/tests/server/corvanth_server_tests
echo "tsan: no data races"
