# Windows target only: zelk.dll loaded the way a host loads it.
if(WIN32)
  add_executable(windows_dll_host ${CMAKE_CURRENT_SOURCE_DIR}/windows_dll_host.cpp)
  target_include_directories(windows_dll_host PRIVATE ${PROJECT_SOURCE_DIR}/include)
  target_link_libraries(windows_dll_host PRIVATE GTest::gtest_main)
  add_dependencies(windows_dll_host zelk)
  add_test(NAME windows_dll_host COMMAND windows_dll_host)
endif()
