# The files in a package, by their paths in it, listed from the package itself: never found
# by a pattern, since a build path may hold '[' or '*'. Included by the scripts that CPack
# runs after packaging.
#
# The package is named from its own folder: given a path with bytes that the locale cannot
# read (a non-ASCII build path, and no LANG), cmake -E tar lists nothing and says nothing,
# and the package's own name is ASCII. A listing with no file in it stops packaging, and
# nothing is removed: it tells nothing about the package.
function(checker_package_entries package out)
    cmake_path(GET package FILENAME package_name)
    cmake_path(GET package PARENT_PATH folder)
    execute_process(COMMAND ${CPACK_CHECKER_CMAKE} -E tar tf ${package_name} WORKING_DIRECTORY ${folder}
                    OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${package_name} cannot be listed")
    endif()
    string(REPLACE "\n" ";" entries "${listing}")
    list(FILTER entries EXCLUDE REGEX "(^$|/$)")
    if(NOT entries)
        message(FATAL_ERROR "cmake -E tar lists no file in ${package}; it is left as it is")
    endif()
    list(SORT entries)
    set(${out} ${entries} PARENT_SCOPE)
endfunction()
