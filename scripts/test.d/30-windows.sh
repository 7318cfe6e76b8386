# Windows target: zelk.dll cross-built with mingw-w64 against the real Win32 API, the whole test
# suite run under Wine. Skip it with ZELK_SKIP_STAGES="windows" (CI never does).
set -euo pipefail
b="$ZELK_ROOT/build/windows"
deps="$b/_deps"
prefix="$deps/prefix"
toolchain="$ZELK_ROOT/cmake/toolchain-mingw-w64.cmake"
jobs="$ZELK_JOBS"
sudo=""
[[ $(id -u) -ne 0 ]] && sudo=sudo
for tool in x86_64-w64-mingw32-g++-posix wine wineserver; do
  command -v "$tool" >/dev/null || { echo "$tool not found: run scripts/deps, or skip with ZELK_SKIP_STAGES=windows" >&2; exit 1; }
done
mkdir -p "$prefix"
# Dependency builds are long and chatty: their log is shown only when they fail.
quiet() { "$@" >"$deps/step.log" 2>&1 || { cat "$deps/step.log" >&2; return 1; }; }

# Unpacks Debian's source package PACKAGE of VERSION into DIR, once: source and build stay in the
# build tree, so a second run fetches nothing.
fetch_source() { # package version dir
  [[ -d "$3" ]] && return 0
  if ! apt-cache showsrc "$1=$2" 2>/dev/null | grep -qx "Version: $2"; then
    # Source lines for the same archives the binary lines name.
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
      $sudo tee /etc/apt/sources.list.d/zelk-deb-src.sources >/dev/null
    $sudo apt-get update -qq
  fi
  local dl="$deps/$1-download"
  rm -rf "$dl" && mkdir -p "$dl"
  (cd "$dl" && quiet apt-get source --download-only "$1=$2")
  quiet dpkg-source -x "$dl/$1_${2#*:}.dsc" "$3.tmp"
  mv "$3.tmp" "$3"
  rm -rf "$dl"
}

# Builds a fetched source's static libraries with CMake and installs them into the prefix; what it
# looks for it finds there, pkg-config included, never among the native libraries.
cross_build() { # name src [cmake options]
  local name=$1 src=$2
  shift 2
  PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" quiet cmake -S "$src" -B "$deps/$name-build" \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DZELK_MINGW_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  quiet cmake --build "$deps/$name-build" -j"$jobs"
  quiet cmake --install "$deps/$name-build"
}

# libFLAC, libogg and libvorbis have no mingw package: build the static libraries from Debian's
# source packages of the versions the native build uses.
flac_version=$(dpkg-query -W -f='${Version}' libflac-dev)
if [[ ! -f "$prefix/flac-$flac_version.stamp" ]]; then
  fetch_source flac "$flac_version" "$deps/flac-$flac_version"
  cross_build flac "$deps/flac-$flac_version" -DWITH_OGG=OFF -DBUILD_PROGRAMS=OFF \
    -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF -DBUILD_DOCS=OFF -DINSTALL_MANPAGES=OFF -DBUILD_CXXLIBS=OFF \
    -DWITH_STACK_PROTECTOR=OFF -DWITH_FORTIFY_SOURCE=OFF
  touch "$prefix/flac-$flac_version.stamp"
fi
ogg_version=$(dpkg-query -W -f='${Version}' libogg-dev)
if [[ ! -f "$prefix/ogg-$ogg_version.stamp" ]]; then
  fetch_source libogg "$ogg_version" "$deps/ogg-$ogg_version"
  cross_build ogg "$deps/ogg-$ogg_version" -DBUILD_TESTING=OFF -DINSTALL_DOCS=OFF
  touch "$prefix/ogg-$ogg_version.stamp"
fi
# libvorbis after the libogg it is built against: a new libogg rebuilds it. With the floating-point
# options of Debian's own build (its configure's -ffast-math, its -O2) the DLL decodes to the same
# bits as the native library, so both targets meet the same decodes exactly.
vorbis_version=$(dpkg-query -W -f='${Version}' libvorbis-dev)
vorbis_cflags="-O2 -ffast-math -fsigned-char -D_REENTRANT -DNDEBUG"
vorbis_stamp="$prefix/vorbis-$vorbis_version-ogg-$ogg_version-$(md5sum <<<"$vorbis_cflags" | cut -c1-8).stamp"
if [[ ! -f "$vorbis_stamp" ]]; then
  fetch_source libvorbis "$vorbis_version" "$deps/vorbis-$vorbis_version"
  rm -rf "$deps/vorbis-build"
  cross_build vorbis "$deps/vorbis-$vorbis_version" -DCMAKE_C_FLAGS_RELEASE="$vorbis_cflags"
  touch "$vorbis_stamp"
fi

# GoogleTest from the sources Debian ships for exactly this.
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
if [[ ! -f "$prefix/gtest-$gtest_version.stamp" ]]; then
  quiet cmake -S /usr/src/googletest -B "$deps/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix"
  quiet cmake --build "$deps/gtest-build" -j"$jobs"
  quiet cmake --install "$deps/gtest-build"
  touch "$prefix/gtest-$gtest_version.stamp"
fi

# The native zelk-info, which zelk-info.exe is compared with: in the native stage's build tree, where
# it is already built when that stage ran.
native="$ZELK_ROOT/build/native"
cmake -S "$ZELK_ROOT" -B "$native" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_WERROR=ON >/dev/null
cmake --build "$native" -j"$jobs" --target zelk-info

cmake -S "$ZELK_ROOT" -B "$b" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZELK_MINGW_PREFIX="$prefix" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELK_WERROR=ON -DZELK_NATIVE_INFO="$native/tools/zelk-info" >/dev/null
cmake --build "$b" -j"$jobs"

# What a host loads: exactly the fifteen plain names, and no DLL beyond the system's.
dll="$b/bin/zelk.dll"
dump=$(x86_64-w64-mingw32-objdump -p "$dll")
exports=$(awk '/\[Ordinal\/Name Pointer\] Table/ {on=1; next} on && /^\t\[ *[0-9]+\]/ {print $NF; next} on {on=0}' \
  <<<"$dump" | sort | tr '\n' ' ')
expected="AsyncIOAvailable Close GetFormatInfo GetInstrument GetSections Open ReadAsyncf ReadAsyncs Readd Readf \
Readi Reads Seek SetAsyncCallback SetLogCallback "
if [[ "$exports" != "$expected" ]]; then
  echo "zelk.dll exports: $exports" >&2
  echo "expected exactly: $expected" >&2
  exit 1
fi
# For hosts of another toolchain: zelk.def names the same fifteen, and the import library is beside it.
def_exports=$(awk '/^EXPORTS/ {on=1; next} on && NF {print $1}' "$b/bin/zelk.def" | sort | tr '\n' ' ')
if [[ "$def_exports" != "$expected" ]]; then
  echo "zelk.def lists: $def_exports" >&2
  echo "expected exactly: $expected" >&2
  exit 1
fi
[[ -f "$b/bin/libzelk.dll.a" ]] || { echo "no import library libzelk.dll.a beside zelk.dll" >&2; exit 1; }
system_dlls=" kernel32.dll msvcrt.dll user32.dll advapi32.dll ole32.dll oleaut32.dll shell32.dll "
for dep in $(awk '/DLL Name:/ {print tolower($3)}' <<<"$dump"); do
  if [[ "$system_dlls" != *" $dep "* ]]; then
    echo "zelk.dll imports $dep, which is not a system DLL" >&2
    exit 1
  fi
done
echo "zelk.dll: 15 exports (zelk.def, libzelk.dll.a beside it), imports $(awk '/DLL Name:/ {printf "%s ", $3}' <<<"$dump")"

# Wine, headless, in a prefix of its own. Without winedbg a crashing test exits non-zero instead of
# being caught by the debugger and passing; a persistent wineserver makes each test start fast.
export WINEDEBUG=-all WINEDLLOVERRIDES="winedbg.exe=d"
WINEPREFIX=$(mktemp -d)
export WINEPREFIX
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
}
trap cleanup EXIT
wineserver -p
wine wineboot -i >/dev/null 2>&1
ctest --test-dir "$b" -j"$jobs" --output-on-failure
