# Files written by other programs, made before test_foreign_files runs, on the host of either
# target.
set(ZELK_FOREIGN_DIR ${CMAKE_CURRENT_BINARY_DIR}/foreign-files)
add_test(NAME foreign_files COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/foreign/make_files.sh ${ZELK_FOREIGN_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR}/data/wav/sampler_source.wav)
set_tests_properties(foreign_files PROPERTIES FIXTURES_SETUP foreign_files TIMEOUT 300)
if(TARGET test_foreign_files)
  target_compile_definitions(test_foreign_files PRIVATE ZELK_FOREIGN_DIR="${ZELK_FOREIGN_DIR}")
  set_tests_properties(test_foreign_files PROPERTIES FIXTURES_REQUIRED foreign_files)
endif()
