# A C host that loads libzelk.so with dlopen, unloads it and loads it again.
if(NOT WIN32)
  add_executable(unload_host ${CMAKE_CURRENT_SOURCE_DIR}/unload_host.c)
  target_include_directories(unload_host PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(unload_host PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(unload_host zelk)
  add_test(NAME unload COMMAND unload_host $<TARGET_FILE:zelk> WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  if(ZELK_SANITIZE)
    # The platform layer's tables are allocated once and never freed, so that they outlive every
    # static destructor; once the library is unloaded nothing points at them any more.
    set_tests_properties(unload PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:abort_on_error=1")
  endif()
endif()
