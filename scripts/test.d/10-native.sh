# Native build (RelWithDebInfo), warnings as errors, all tests.
set -euo pipefail
b="$ZELK_ROOT/build/native"
cmake -S "$ZELK_ROOT" -B "$b" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_WERROR=ON >/dev/null
cmake --build "$b" -j"$ZELK_JOBS"
ctest --test-dir "$b" -j"$ZELK_JOBS" --output-on-failure
