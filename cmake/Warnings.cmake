# Every target of ours gets the same warnings; third-party headers come in as SYSTEM.
set(BALCORA_WARNINGS
  -Wall -Wextra -Wpedantic -Wsuggest-override -Wnon-virtual-dtor -Wold-style-cast)
# GCC 12 reports std::variant storage moved out of a temporary as "maybe uninitialized" at -O2
# (a known false positive); the sanitizer build checks uninitialised reads for real.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND BALCORA_WARNINGS -Wno-maybe-uninitialized)
endif()
if(BALCORA_WERROR)
  list(APPEND BALCORA_WARNINGS -Werror)
endif()

if(BALCORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(balcora_target name)
  target_compile_options(${name} PRIVATE ${BALCORA_WARNINGS})
endfunction()
