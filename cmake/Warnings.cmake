# Every target of ours gets the same warnings; third-party headers come in as SYSTEM.
set(BALCORA_WARNINGS
  -Wall -Wextra -Wpedantic -Wsuggest-override -Wnon-virtual-dtor -Wold-style-cast)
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
