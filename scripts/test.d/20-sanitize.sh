# Native build with AddressSanitizer and UndefinedBehaviorSanitizer, all tests.
set -euo pipefail
b="$ZELK_ROOT/build/sanitize"
cmake -S "$ZELK_ROOT" -B "$b" -DCMAKE_BUILD_TYPE=Debug -DZELK_SANITIZE=ON -DZELK_WERROR=ON >/dev/null
cmake --build "$b" -j"$ZELK_JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$b" -j"$ZELK_JOBS" --output-on-failure
