# Run after a test executable is built (see QuirloTestSuites.cmake): lists its suites and writes one
# ctest test per suite to SUITES_FILE. A suite's time limit is the sum of its cases' (10 minutes
# each, as when each case was a test of its own): it guards against a hang only, and a suite of slow
# cases on a busy machine must not reach it. Its cost is its number of cases, so that a first run, with no times of an earlier one,
# starts the largest suites first rather than ending on one.
execute_process(COMMAND ${EXECUTABLE} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIRECTORY} TIMEOUT 300
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${TARGET} --gtest_list_tests failed (${status}):\n${listing}${errors}")
endif()

# Lines are "Suite." (typed and parameterised suites add "  # ...") and "  Case" beneath; only the
# names matter, so list separators and brackets in the comments go first.
string(REGEX REPLACE "[][;\\\\]" "_" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
foreach(line IN LISTS lines)
  if(line MATCHES "^([^ #]+)\\.")
    set(suite ${CMAKE_MATCH_1})
    if(NOT suite MATCHES "^DISABLED_")
      list(APPEND suites ${suite})
      set(cases_${suite} 0)
    endif()
  elseif(line MATCHES "^  ([^ #]+)" AND DEFINED cases_${suite} AND NOT CMAKE_MATCH_1 MATCHES "^DISABLED_")
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
  endif()
endforeach()

set(content "")
foreach(suite IN LISTS suites)
  if(cases_${suite} EQUAL 0)
    continue()
  endif()
  math(EXPR timeout "600 * ${cases_${suite}}")
  string(APPEND content
    "add_test([==[${suite}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==]"
    " TIMEOUT ${timeout} COST ${cases_${suite}})\n")
endforeach()
file(WRITE ${SUITES_FILE} "${content}")
