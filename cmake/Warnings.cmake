# Warnings are errors on every target and compiler we build with.
function(tcom_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Werror -Wshadow -Wnon-virtual-dtor -Wcast-align
        -Wimplicit-fallthrough -Wmissing-declarations)
endfunction()
