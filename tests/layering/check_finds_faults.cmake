# Runs check_floors.cmake on a small tree with one fault of each kind (and includes that keep to
# the floors beside them) and fails unless it reports exactly those faults, each with file and line.
# Usage: cmake -DCHECK=<check_floors.cmake> -DWORK=<empty scratch folder> -P check_finds_faults.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT CHECK OR NOT WORK)
  message(FATAL_ERROR "CHECK and WORK must be set")
endif()
file(REMOVE_RECURSE ${WORK})

file(WRITE ${WORK}/docs/ARCHITECTURE.md "# Fixture\n\n```floors\napp           # top\nkb, importer\ndispatch\ndb export    # one floor\nutil\nplugins\n```\n")
file(WRITE ${WORK}/src/util/text.h "#pragma once\n")
file(WRITE ${WORK}/src/db/store.h "#pragma once\n#include <string>\n#include \"util/text.h\"\n")
file(WRITE ${WORK}/src/db/store.cpp "#include \"db/store.h\"\n\n#include \"export/writer.h\"\n")
file(WRITE ${WORK}/src/export/writer.h "#pragma once\n// #include \"app/setup.h\"\n  #  include \"db/store.h\"\n")
file(WRITE ${WORK}/src/dispatch/registry.h "#pragma once\n#include \"db/store.h\"\n#include \"kb/engine.h\"\n")
file(WRITE ${WORK}/src/kb/engine.h "#pragma once\n#include \"dispatch/registry.h\"\n#include \"importer/import.h\"\n")
file(WRITE ${WORK}/src/importer/import.h "#pragma once\n#include <gtest/gtest.h>\n")
file(WRITE ${WORK}/src/app/setup.h "#pragma once\n#include \"kb/engine.h\"\n")
file(WRITE ${WORK}/src/markdown/mirror.cpp "#include \"util/text.h\"\n")
file(WRITE ${WORK}/tests/support/harness.h "#pragma once\n#include \"db/store.h\"\n#include <app/setup.h>\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${CHECK}
  RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output_too)
file(REMOVE_RECURSE ${WORK})
if(result EQUAL 0)
  message(FATAL_ERROR "The check passed a tree that breaks the floors:\n${output_too}")
endif()

string(REPLACE "\n" ";" lines "${output}")
set(found "")
foreach(line IN LISTS lines)
  if(line MATCHES "^    (.+)$")
    list(APPEND found "${CMAKE_MATCH_1}")
  endif()
endforeach()
set(expected
  "docs/ARCHITECTURE.md:9: src/plugins does not exist"
  "src/markdown: on no floor (add it to the floors in docs/ARCHITECTURE.md)"
  "src/db/store.cpp:3: #include \"export/writer.h\" closes a loop on floor 2: src/export reaches back to src/db"
  "src/dispatch/registry.h:3: #include \"kb/engine.h\" reaches up from src/dispatch (floor 3) to src/kb (floor 4)"
  "src/export/writer.h:3: #  include \"db/store.h\" closes a loop on floor 2: src/db reaches back to src/export"
  "tests/support/harness.h:3: #include <app/setup.h> reaches into src/app from outside src/")
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  list(JOIN found "\n  " found_text)
  list(JOIN expected "\n  " expected_text)
  message(FATAL_ERROR "The check reported:\n  ${found_text}\nexpected:\n  ${expected_text}\n\n${output}")
endif()
message(STATUS "The check reports each fault of the fixture with its file and line")
