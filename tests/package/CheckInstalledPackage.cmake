# Installs the build into a fresh prefix and uses the package as a host would: a consumer found
# through find_package(Zorbel), one built with pkg-config's flags, and the installed sample host.
# Run with -DBUILD_DIR=... -DSOURCE_DIR=... under tests/support/isolate (ZORBEL_TEST_DIR).
cmake_minimum_required(VERSION 3.25)
set(work "$ENV{ZORBEL_TEST_DIR}/package")
set(prefix "${work}/prefix")
file(REMOVE_RECURSE "${work}")

function(run)
  cmake_parse_arguments(ARG "" "INPUT;OUTPUT" "COMMAND" ${ARGN})
  set(extra "")
  if(ARG_INPUT)
    list(APPEND extra INPUT_FILE ${ARG_INPUT})
  endif()
  execute_process(COMMAND ${ARG_COMMAND} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 240 ${extra})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "failed (${status}): ${ARG_COMMAND}\n${out}\n${err}")
  endif()
  if(ARG_OUTPUT)
    set(${ARG_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

function(expect_exists)
  foreach(path IN LISTS ARGN)
    if(NOT EXISTS "${prefix}/${path}")
      message(FATAL_ERROR "not installed: ${path}")
    endif()
  endforeach()
endfunction()

run(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
expect_exists(include/Zorbel.h lib/libZorbel.so.11.5.3 lib/cmake/Zorbel/ZorbelConfig.cmake
              lib/cmake/Zorbel/ZorbelConfigVersion.cmake lib/pkgconfig/zorbel.pc lib/zorbel/libwin32posix.so
              bin/sample-host)
foreach(link libZorbel.so libZorbel.so.11)
  file(READ_SYMLINK "${prefix}/lib/${link}" target)
  if(NOT target MATCHES "^libZorbel\\.so\\.11")
    message(FATAL_ERROR "lib/${link} is not a link to the versioned library: '${target}'")
  endif()
endforeach()
# The platform layer's Windows names stay out of the folder other programs search.
if(EXISTS "${prefix}/lib/libwin32posix.so")
  message(FATAL_ERROR "libwin32posix.so is in the public library folder")
endif()
run(COMMAND readelf -d "${prefix}/lib/libZorbel.so.11.5.3" OUTPUT dynamic)
if(NOT dynamic MATCHES "soname: \\[libZorbel\\.so\\.11\\]" OR NOT dynamic MATCHES "runpath: \\[\\$ORIGIN/zorbel\\]")
  message(FATAL_ERROR "soname or runpath of libZorbel.so:\n${dynamic}")
endif()

# find_package(Zorbel), with and without a version of the same major; another major is refused.
foreach(wanted "" 11 11.2)
  set(build "${work}/cmake-consumer-${wanted}")
  run(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/package/consumer-cmake" -B "${build}" -G Ninja
              "-DCMAKE_PREFIX_PATH=${prefix}" "-DZORBEL_WANTED_VERSION=${wanted}")
  run(COMMAND ${CMAKE_COMMAND} --build "${build}")
  run(COMMAND "${build}/consumer" OUTPUT version)
  if(NOT version STREQUAL "11.5.3\n")
    message(FATAL_ERROR "find_package consumer printed '${version}'")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S "${SOURCE_DIR}/tests/package/consumer-cmake" -B "${work}/cmake-consumer-12"
                        -G Ninja "-DCMAKE_PREFIX_PATH=${prefix}" -DZORBEL_WANTED_VERSION=12
                RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET TIMEOUT 120)
if(status EQUAL 0)
  message(FATAL_ERROR "find_package(Zorbel 12) accepted version 11.5.3")
endif()

# pkg-config; the prefix is not a system folder, so the program carries it as its run path.
set(ENV{PKG_CONFIG_PATH} "${prefix}/lib/pkgconfig")
run(COMMAND pkg-config --cflags --libs zorbel OUTPUT flags)
string(STRIP "${flags}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(COMMAND c++ -std=c++20 "${SOURCE_DIR}/tests/package/consumer.cpp" -o "${work}/pkg-config-consumer" ${flags}
            "-Wl,-rpath,${prefix}/lib")
run(COMMAND "${work}/pkg-config-consumer" OUTPUT version)
if(NOT version STREQUAL "11.5.3\n")
  message(FATAL_ERROR "pkg-config consumer printed '${version}'")
endif()

# The installed sample host needs nothing but a home folder.
file(WRITE "${work}/help.txt" "help\nquit\n")
run(COMMAND "${prefix}/bin/sample-host" INPUT "${work}/help.txt" OUTPUT help)
if(NOT help MATCHES "scale FACTOR")
  message(FATAL_ERROR "sample-host help printed:\n${help}")
endif()

# --strip leaves no symbol table in the libraries.
set(stripped "${work}/stripped")
run(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${stripped}" --strip)
foreach(library lib/libZorbel.so.11.5.3 lib/zorbel/libwin32posix.so)
  run(COMMAND readelf -S "${stripped}/${library}" OUTPUT sections)
  if(sections MATCHES "\\.symtab" OR sections MATCHES "\\.debug_info")
    message(FATAL_ERROR "${library} is not stripped")
  endif()
endforeach()
message(STATUS "installed package works")
