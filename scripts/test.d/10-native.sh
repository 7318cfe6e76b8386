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
