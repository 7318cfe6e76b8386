# A C host built against the public header and the shared library only.
add_executable(c_host ${CMAKE_CURRENT_SOURCE_DIR}/c_host.c)
target_link_libraries(c_host PRIVATE zelk)
if(WIN32)
  target_link_options(c_host PRIVATE -static -static-libgcc)
endif()
add_test(NAME c_host COMMAND c_host c_host_sample.raw WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
