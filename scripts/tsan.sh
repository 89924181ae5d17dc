#!/usr/bin/env bash
# ThreadSanitizer over every place threads meet: the serial component's tests, Auto on ten
# emulated units through px800-cli (ten reader and ten writer threads, and the emulator's),
# and the window over real ports (the read threads posting into the Qt event loop). Longer
# than CI allows; CI runs the serial tests only. Qt itself is not instrumented: the memory
# calls it makes itself are not checked (tests/tsan.supp), our code on every thread is.
set -euo pipefail
cd "$(dirname "$0")/.."
# A build folder made before the window was part of this preset has it switched off.
cmake --preset tsan -DPX800_BUILD_GUI=ON >/dev/null
bash scripts/build.sh tsan serial_tests e2e_tests px800-cli px800-sim gui_tests
ctest --preset tsan-threads
