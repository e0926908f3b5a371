# Includes run downward only: a file of platform/ includes nothing of the project outside
# platform/, and a file of kadrel/ includes nothing of src/ or tools/. Each quoted include is
# looked up as the compiler would (the including file's folder, then the include folders); one
# that is found nowhere in the project is a system header and is left alone.
#
#   cmake -DROOT=<project folder> -P CheckIncludeDirection.cmake

if(NOT ROOT)
  message(FATAL_ERROR "ROOT not given")
endif()

set(search_folders ${ROOT} ${ROOT}/platform/win32/include ${ROOT}/src ${ROOT}/include)

# Sets `out` to the project file that `name`, included from `file`, resolves to, or "".
function(resolve_include file name out)
  get_filename_component(folder ${file} DIRECTORY)
  foreach(candidate_folder ${folder} ${search_folders})
    if(EXISTS ${candidate_folder}/${name} AND NOT IS_DIRECTORY ${candidate_folder}/${name})
      get_filename_component(found ${candidate_folder}/${name} ABSOLUTE)
      set(${out} ${found} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# check_layer(LAYER ALLOWED_REGEX FORBIDDEN_REGEX): an include of a file below ROOT/LAYER that
# resolves to a project file (path relative to ROOT) not matching ALLOWED_REGEX, or matching
# FORBIDDEN_REGEX, is a fault.
function(check_layer layer allowed forbidden)
  file(GLOB_RECURSE files ${ROOT}/${layer}/*.h ${ROOT}/${layer}/*.hpp ${ROOT}/${layer}/*.c
       ${ROOT}/${layer}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" name "${line}")
      resolve_include(${file} ${name} found)
      if(found STREQUAL "")
        continue()
      endif()
      file(RELATIVE_PATH relative ${ROOT} ${found})
      if(NOT relative MATCHES "${allowed}" OR relative MATCHES "${forbidden}")
        file(RELATIVE_PATH source ${ROOT} ${file})
        set_property(GLOBAL APPEND PROPERTY include_faults "${source} includes ${relative}")
      endif()
    endforeach()
  endforeach()
endfunction()

check_layer(platform "^platform/" "^$")
check_layer(kadrel "" "^(src|tools)/")

get_property(faults GLOBAL PROPERTY include_faults)
if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes that run upward:\n  ${text}")
endif()
