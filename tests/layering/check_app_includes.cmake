# Fails when a C++ file outside src/app includes a header of src/app: the application sits on
# top of every subsystem, so nothing below it may reach up into it.
# Usage: cmake -DROOT=<source tree> -P check_app_includes.cmake
if(NOT ROOT)
  message(FATAL_ERROR "ROOT is not set")
endif()
file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/tests/*.h ${ROOT}/tests/*.cpp
  ${ROOT}/bench/*.h ${ROOT}/bench/*.cpp ${ROOT}/main.cpp)
set(offenders "")
foreach(source IN LISTS sources)
  if(source MATCHES "^src/app/")
    continue()
  endif()
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]app/")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    list(APPEND offenders "${source}: ${line}")
  endforeach()
endforeach()
if(offenders)
  list(JOIN offenders "\n  " listing)
  message(FATAL_ERROR "Files outside src/app include from src/app:\n  ${listing}")
endif()
message(STATUS "No file outside src/app includes from src/app")
