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

if(ZORBEL_SANITIZE AND ZORBEL_TSAN)
  message(FATAL_ERROR "ZORBEL_SANITIZE and ZORBEL_TSAN are separate builds")
endif()

if(ZORBEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

if(ZORBEL_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
