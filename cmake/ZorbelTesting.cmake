# Test helpers. Every test process runs under tests/support/isolate, which gives it fresh
# HOME, XDG, TMPDIR, WIN32POSIX_MACHINE_DIR and CommonProgramFiles folders, so no test
# touches the real user's or machine's state and tests can run in parallel.

find_package(GTest REQUIRED)
include(GoogleTest)

set(ZORBEL_ISOLATE ${PROJECT_SOURCE_DIR}/tests/support/isolate)

# zorbel_add_test(NAME SOURCES src... LIBS lib... [PROPERTIES prop value...])
function(zorbel_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zorbel_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zorbel_test_support GTest::gmock GTest::gtest)
  set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR ${ZORBEL_ISOLATE})
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ${ARG_PROPERTIES})
endfunction()

# zorbel_add_test_tree(PREFIX LIBS lib... [EXCLUDE folder...]): one test program per folder below
# the current source folder that holds *Test.cpp files, named PREFIX_<folder path>; the EXCLUDE
# folders (relative) are left to their own rules.
function(zorbel_add_test_tree prefix)
  cmake_parse_arguments(ARG "" "" "LIBS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*Test.cpp)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${excluded}/")
  endforeach()
  set(folders "")
  foreach(source IN LISTS sources)
    get_filename_component(folder ${source} DIRECTORY)
    list(APPEND folders ${folder})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  foreach(folder IN LISTS folders)
    file(GLOB folder_sources CONFIGURE_DEPENDS ${folder}/*Test.cpp)
    file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${folder})
    string(REPLACE "/" "_" suffix "${relative}")
    if(suffix STREQUAL "")
      set(target ${prefix}_tests)
    else()
      set(target ${prefix}_${suffix}_tests)
    endif()
    zorbel_add_test(${target} SOURCES ${folder_sources} LIBS ${ARG_LIBS})
  endforeach()
endfunction()
