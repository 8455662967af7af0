# veloxa_add_test(NAME SOURCES... [LIBS ...]): one GoogleTest executable,
# registered with CTest test by test. Test executables land in tests/bin so a
# test can place scripted stand-in libraries beside them.
function(veloxa_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin
    INSTALL_RPATH "$ORIGIN:${VELOXA_BIN_DIR}")
  target_compile_definitions(${name} PRIVATE
    VELOXA_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
    VELOXA_BIN_DIR="${VELOXA_BIN_DIR}"
    VELOXA_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/tests/bin")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()
