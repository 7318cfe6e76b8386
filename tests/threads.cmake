# The concurrency test reads the Windows Media test files too (made by tests/wm/make_media.sh),
# through the runtime module beside the test programs on native.
if(TARGET test_threads)
  target_compile_definitions(test_threads PRIVATE ZELK_WM_MEDIA_DIR="${CMAKE_CURRENT_BINARY_DIR}/wm-media")
  set_tests_properties(test_threads PROPERTIES FIXTURES_REQUIRED wm_media)
  if(TARGET zelk-wmvcore)
    add_dependencies(test_threads zelk-wmvcore)
  endif()
endif()
