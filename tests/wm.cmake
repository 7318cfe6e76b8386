# The Windows Media reader's tests: files made by the ffmpeg CLI before they run, on the host
# of either target; the runtime module beside the test programs on native.
set(ZELK_WM_MEDIA_DIR ${CMAKE_CURRENT_BINARY_DIR}/wm-media)
add_test(NAME wm_media COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/wm/make_media.sh ${ZELK_WM_MEDIA_DIR})
set_tests_properties(wm_media PROPERTIES FIXTURES_SETUP wm_media TIMEOUT 300)
if(TARGET test_wm)
  target_compile_definitions(test_wm PRIVATE ZELK_WM_MEDIA_DIR="${ZELK_WM_MEDIA_DIR}")
  set_tests_properties(test_wm PROPERTIES FIXTURES_REQUIRED wm_media)
  if(TARGET zelk-wmvcore)
    add_dependencies(test_wm zelk-wmvcore)
  endif()
endif()
