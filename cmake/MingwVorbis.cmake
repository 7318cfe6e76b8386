# zelk::vorbis for the Windows target: the static libvorbisfile, libvorbis and libogg that
# scripts/test.d/30-windows.sh cross-builds from Debian's source packages into ZELK_MINGW_PREFIX.
find_path(ZELK_MINGW_VORBIS_INCLUDE_DIR vorbis/vorbisfile.h HINTS ${ZELK_MINGW_PREFIX}/include)
find_path(ZELK_MINGW_OGG_INCLUDE_DIR ogg/ogg.h HINTS ${ZELK_MINGW_PREFIX}/include)
find_library(ZELK_MINGW_VORBISFILE_LIBRARY NAMES libvorbisfile.a vorbisfile HINTS ${ZELK_MINGW_PREFIX}/lib)
find_library(ZELK_MINGW_VORBISENC_LIBRARY NAMES libvorbisenc.a vorbisenc HINTS ${ZELK_MINGW_PREFIX}/lib)
find_library(ZELK_MINGW_VORBIS_LIBRARY NAMES libvorbis.a vorbis HINTS ${ZELK_MINGW_PREFIX}/lib)
find_library(ZELK_MINGW_OGG_LIBRARY NAMES libogg.a ogg HINTS ${ZELK_MINGW_PREFIX}/lib)
if(NOT ZELK_MINGW_VORBIS_INCLUDE_DIR OR NOT ZELK_MINGW_OGG_INCLUDE_DIR OR NOT ZELK_MINGW_VORBISFILE_LIBRARY
   OR NOT ZELK_MINGW_VORBISENC_LIBRARY OR NOT ZELK_MINGW_VORBIS_LIBRARY OR NOT ZELK_MINGW_OGG_LIBRARY)
  message(FATAL_ERROR "No cross-built libvorbis and libogg: set ZELK_MINGW_PREFIX to the prefix that "
    "scripts/test.d/30-windows.sh builds (build/windows/_deps/prefix).")
endif()
add_library(zelk::vorbis INTERFACE IMPORTED)
target_include_directories(zelk::vorbis INTERFACE ${ZELK_MINGW_VORBIS_INCLUDE_DIR} ${ZELK_MINGW_OGG_INCLUDE_DIR})
# In link order: each library before the ones it uses.
target_link_libraries(zelk::vorbis INTERFACE ${ZELK_MINGW_VORBISFILE_LIBRARY} ${ZELK_MINGW_VORBIS_LIBRARY}
  ${ZELK_MINGW_OGG_LIBRARY})
# The tests make their streams with libvorbis's encoder.
add_library(zelk::vorbisenc INTERFACE IMPORTED)
target_link_libraries(zelk::vorbisenc INTERFACE ${ZELK_MINGW_VORBISENC_LIBRARY} ${ZELK_MINGW_VORBIS_LIBRARY}
  ${ZELK_MINGW_OGG_LIBRARY})
