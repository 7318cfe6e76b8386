# ThreadSanitizer over the concurrency test: many threads opening and reading every format in
# every mode (the media runtime included) while the log callback changes. Any report fails.
set -euo pipefail
b="$ZELK_ROOT/build/tsan"
cmake -S "$ZELK_ROOT" -B "$b" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_TSAN=ON -DZELK_WERROR=ON >/dev/null
cmake --build "$b" -j"$ZELK_JOBS" --target test_threads
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$b" -R '^test_threads$' --output-on-failure
