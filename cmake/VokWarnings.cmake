# Warnings for our own targets only (never for third-party code).
function(vok_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local
                         -Wnon-virtual-dtor -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough)
  if(VOK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
