# quirlo_add_test_suites(<target>): one ctest test per googletest suite of <target>, named after the
# suite and running it with --gtest_filter=<suite>.*, instead of one process per case: on a busy
# machine most of a sanitizer test case's time is its process start. googletest still prints each
# case's result, and `ctest -R <suite>` still picks a suite. The suites are listed after each build
# of the executable, as gtest_discover_tests does.
set(QUIRLO_TEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QuirloTestSuitesList.cmake)

function(quirlo_add_test_suites target)
  set(suites_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXECUTABLE=$<TARGET_FILE:${target}> -D TARGET=${target}
      -D WORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR} -D SUITES_FILE=${suites_file}
      -P ${QUIRLO_TEST_SUITES_SCRIPT}
    BYPRODUCTS ${suites_file}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS \"${suites_file}\")\n"
    "  include(\"${suites_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
