# Compiler settings shared by every target of the project.

if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(ZORBEL_WARNINGS -Wall -Wextra -Werror)
else()
  # clang++ is a second opinion on portability, not a gate on its own warnings.
  set(ZORBEL_WARNINGS -Wall -Wextra)
endif()

# Applies the project's warning set to one of its own targets.
function(zorbel_warnings target)
  target_compile_options(${target} PRIVATE ${ZORBEL_WARNINGS})
endfunction()

if((ZORBEL_SANITIZE AND ZORBEL_TSAN) OR (ZORBEL_FUZZ AND (ZORBEL_SANITIZE OR ZORBEL_TSAN)))
  message(FATAL_ERROR "ZORBEL_SANITIZE, ZORBEL_TSAN and ZORBEL_FUZZ are separate builds")
endif()

if(ZORBEL_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ZORBEL_FUZZ needs clang++ (libFuzzer): -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_C_COMPILER=clang-14")
  endif()
  # The libraries get the coverage instrumentation without libFuzzer's main; the targets add
  # -fsanitize=fuzzer when they link.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer
                      -fsanitize-ignorelist=${PROJECT_SOURCE_DIR}/fuzz/sanitizer-ignorelist.txt)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(ZORBEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(ZORBEL_TSAN)
  # Boost.Asio's fences (the revocation-list download) cannot be instrumented; GCC says so
  # once per use, which must not stop the build.
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -Wno-error=tsan)
  add_link_options(-fsanitize=thread)
endif()
