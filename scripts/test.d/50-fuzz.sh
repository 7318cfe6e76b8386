# Every libFuzzer target under ASan+UBSan for a bounded time, all at once so the
# stage takes about one run however many targets there are. Any finding fails.
set -euo pipefail
if ! command -v clang++ >/dev/null 2>&1; then
  echo "clang++ not found; fuzz targets skipped"
  exit 0
fi
b="$ZELK_ROOT/build/fuzz"
secs=${ZELK_FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S "$ZELK_ROOT" -B "$b" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZELK_FUZZ=ON -DZELK_SANITIZE=ON -DZELK_TESTS=OFF -DZELK_WERROR=ON >/dev/null
mapfile -t names < <(cd "$ZELK_ROOT/fuzz" && ls fuzz_*.cpp 2>/dev/null | sed 's/\.cpp$//' | sort)
if [ ${#names[@]} -eq 0 ]; then
  echo "no fuzz targets"
  exit 0
fi
# Only the fuzz executables: clang does not put the sanitizer runtime into the shared library.
cmake --build "$b" -j"$ZELK_JOBS" --target "${names[@]}"
targets=()
for n in "${names[@]}"; do targets+=("$b/fuzz/$n"); done

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
declare -A pids
for t in "${targets[@]}"; do
  name=$(basename "$t")
  corpus="$b/corpus/$name"
  artifacts="$b/artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  seeds=()
  [ -d "$ZELK_ROOT/fuzz/corpus/$name" ] && seeds=("$ZELK_ROOT/fuzz/corpus/$name")
  # A target's fuzz/NAME.lsan names leaks of an uninstrumented library that it must not report;
  # the slow unwinder follows stacks through that library to the names.
  lsan="" asan="$ASAN_OPTIONS"
  if [ -f "$ZELK_ROOT/fuzz/$name.lsan" ]; then
    lsan="suppressions=$ZELK_ROOT/fuzz/$name.lsan"
    asan="$asan:fast_unwind_on_malloc=0"
  fi
  # New inputs go to the first directory; the checked-in seeds stay untouched.
  ASAN_OPTIONS="$asan" LSAN_OPTIONS="$lsan" "$t" -max_total_time="$secs" -rss_limit_mb=768 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}" >"$b/$name.log" 2>&1 &
  pids[$name]=$!
done

failed=0
for name in "${!pids[@]}"; do
  if wait "${pids[$name]}"; then
    echo "$name: $(grep -E '^stat::number_of_executed_units' "$b/$name.log" | awk '{print $2}') runs, no finding"
  else
    echo "$name: FINDING (log $b/$name.log, inputs in $b/artifacts/$name/)"
    tail -n 60 "$b/$name.log"
    failed=1
  fi
done
exit $failed
