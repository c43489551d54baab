# The warnings every target is built with. They are errors only where the
# project's own CI asks (TCOM_WARNINGS_AS_ERRORS): a user's build, on a compiler
# or at an optimisation level CI did not try, must still build (GCC 12 at -O2
# warns falsely about code of the standard library it inlines).
function(tcom_warnings target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
        -Wimplicit-fallthrough -Wmissing-declarations)
    if(TCOM_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
