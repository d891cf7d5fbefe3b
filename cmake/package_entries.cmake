# The files in a package, by their paths in it, listed from the package itself: never found
# by a pattern, since a build path may hold '[' or '*'. Included by the scripts that CPack
# runs after packaging.
function(checker_package_entries package out)
    execute_process(COMMAND ${CPACK_CHECKER_CMAKE} -E tar tf ${package}
                    OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
    if(failed)
        cmake_path(GET package FILENAME package_name)
        message(FATAL_ERROR "${package_name} cannot be listed")
    endif()
    string(REPLACE "\n" ";" entries "${listing}")
    list(FILTER entries EXCLUDE REGEX "(^$|/$)")
    list(SORT entries)
    set(${out} ${entries} PARENT_SCOPE)
endfunction()
