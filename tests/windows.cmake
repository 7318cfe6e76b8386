# Windows target only: zelk.dll loaded the way a host loads it.
if(WIN32)
  add_executable(windows_dll_host ${CMAKE_CURRENT_SOURCE_DIR}/windows_dll_host.cpp)
  target_include_directories(windows_dll_host PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(windows_dll_host PRIVATE GTest::gtest_main)
  add_dependencies(windows_dll_host zelk)
  add_test(NAME windows_dll_host COMMAND windows_dll_host)
endif()

# zelk-info.exe on a file whose name no ANSI code page holds, against the native zelk-info
# (ZELK_NATIVE_INFO, which the Windows stage builds).
if(WIN32)
  add_executable(write_wav ${CMAKE_CURRENT_SOURCE_DIR}/windows_info/write_wav.cpp)
  target_link_libraries(write_wav PRIVATE zelk_test_support)
  add_test(NAME windows_info_names COMMAND ${CMAKE_COMMAND} -DEMULATOR=${CMAKE_CROSSCOMPILING_EMULATOR}
    -DINFO=$<TARGET_FILE:zelk-info> -DNATIVE_INFO=${ZELK_NATIVE_INFO} -DWRITE_WAV=$<TARGET_FILE:write_wav>
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/windows-info -P ${CMAKE_CURRENT_SOURCE_DIR}/windows_info/check.cmake)
  set_tests_properties(windows_info_names PROPERTIES TIMEOUT 300)
endif()
