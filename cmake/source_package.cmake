# Read by CPack for each package it makes. The source package holds exactly the files that
# git tracks, copied into a tree of their own: nothing else that lies in the source folder
# (bytecode, build trees, editor backups) can reach it.
if(NOT CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
    return()
endif()

file(REAL_PATH ${CPACK_CHECKER_SOURCE_DIR} source)
execute_process(COMMAND git -C ${source} rev-parse --show-toplevel
                OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE why RESULT_VARIABLE failed)
if(NOT failed)
    file(REAL_PATH ${top} top)
endif()
if(NOT failed AND NOT top STREQUAL source)
    set(failed 1)
    set(why "it lies inside the git work tree ${top}")
endif()
if(failed)
    message(FATAL_ERROR "The source package is made from the files that git tracks, and ${source} "
                        "is not a git checkout of its own: ${why}")
endif()
execute_process(COMMAND git -C ${source} -c core.quotePath=off ls-files
                OUTPUT_VARIABLE tracked ERROR_VARIABLE why RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "git ls-files failed in ${source}: ${why}")
endif()

set(tree ${CPACK_CHECKER_SOURCE_TREE})
file(REMOVE_RECURSE ${tree})
string(REPLACE "\n" ";" tracked "${tracked}")
foreach(path IN LISTS tracked)
    if(path STREQUAL "")
        continue()
    endif()
    cmake_path(GET path PARENT_PATH folder)
    file(COPY ${source}/${path} DESTINATION ${tree}/${folder})
endforeach()
set(CPACK_INSTALLED_DIRECTORIES ${tree} /)
set(CPACK_IGNORE_FILES "")
