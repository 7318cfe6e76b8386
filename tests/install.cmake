# The installed tree as a host sees it: install into a prefix of its own, build the C host against
# it through pkg-config and through find_package, and run both and the installed zelk-info.
if(NOT WIN32 AND NOT ZELK_SANITIZE)
  add_test(NAME install_tree COMMAND ${CMAKE_COMMAND}
    -DBUILD_DIR=${PROJECT_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DLIBDIR=${CMAKE_INSTALL_LIBDIR}
    -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install-tree -DC_COMPILER=${CMAKE_C_COMPILER}
    -DCONFIG=$<CONFIG> -P ${CMAKE_CURRENT_SOURCE_DIR}/install/check.cmake)
  set_tests_properties(install_tree PROPERTIES TIMEOUT 300)
endif()
