# Native build (RelWithDebInfo), warnings as errors, all tests.
set -euo pipefail
b="$ZELK_ROOT/build/native"
cmake -S "$ZELK_ROOT" -B "$b" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_WERROR=ON >/dev/null
cmake --build "$b" -j"$ZELK_JOBS"

# What a host loads: libzelk.so defines exactly the fifteen names, the media runtime module exactly
# what the library looks up in it.
exports_of() { nm -D --defined-only "$1" | awk '{print $NF}' | sort | tr '\n' ' '; }
check_exports() {
  local got
  got=$(exports_of "$1")
  if [[ "$got" != "$2" ]]; then
    echo "$(basename "$1") exports: $got" >&2
    echo "expected exactly: $2" >&2
    exit 1
  fi
}
check_exports "$b/libzelk.so" "AsyncIOAvailable Close GetFormatInfo GetInstrument GetSections Open ReadAsyncf \
ReadAsyncs Readd Readf Readi Reads Seek SetAsyncCallback SetLogCallback "
check_exports "$b/libzelk-wmvcore.so" "WMCreateEditor WMCreateSyncReader "
echo "libzelk.so: 15 exports; libzelk-wmvcore.so: 2 exports"

ctest --test-dir "$b" -j"$ZELK_JOBS" --output-on-failure

# The README's first command, in a build of its own: what it builds must open a media file through
# the runtime module, not only the formats zelk reads itself.
first="$ZELK_ROOT/build/first-command"
if ! ZELK_BUILD_DIR="$first" "$ZELK_ROOT/scripts/setup-and-run" >"$first.log" 2>&1 ||
  ! grep -q '^format: *Windows Media / ' "$first.log"; then
  cat "$first.log" >&2
  echo "scripts/setup-and-run did not open its media sample" >&2
  exit 1
fi
echo "scripts/setup-and-run: $(grep -c '^format:' "$first.log") samples described"
