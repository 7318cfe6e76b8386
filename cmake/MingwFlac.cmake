# zelk::flac for the Windows target: the static libFLAC that scripts/test.d/30-windows.sh cross-builds
# from Debian's source package into ZELK_MINGW_PREFIX. (Its package config wants Ogg even when built
# without it, so the library is found directly.)
find_path(ZELK_MINGW_FLAC_INCLUDE_DIR FLAC/stream_decoder.h HINTS ${ZELK_MINGW_PREFIX}/include)
find_library(ZELK_MINGW_FLAC_LIBRARY NAMES libFLAC.a FLAC HINTS ${ZELK_MINGW_PREFIX}/lib)
if(NOT ZELK_MINGW_FLAC_INCLUDE_DIR OR NOT ZELK_MINGW_FLAC_LIBRARY)
  message(FATAL_ERROR "No cross-built libFLAC: set ZELK_MINGW_PREFIX to the prefix that "
    "scripts/test.d/30-windows.sh builds (build/windows/_deps/prefix).")
endif()
add_library(zelk::flac INTERFACE IMPORTED)
target_include_directories(zelk::flac INTERFACE ${ZELK_MINGW_FLAC_INCLUDE_DIR})
target_link_libraries(zelk::flac INTERFACE ${ZELK_MINGW_FLAC_LIBRARY})
# The static library: no dllimport on its declarations.
target_compile_definitions(zelk::flac INTERFACE FLAC__NO_DLL)
