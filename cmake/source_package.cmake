# Read by CPack for each package it makes. The source package holds the files of the commit
# checked out, as `git archive HEAD` gives them: nothing else that lies in the source folder
# (bytecode, build trees, editor backups), and no uncommitted change, can reach it.
if(NOT CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
    return()
endif()
set(CPACK_CHECKER_REQUIRED CMakeLists.txt README.md CHANGELOG.md src/checker.cpp tests/run)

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
    message(FATAL_ERROR "The source package is made from the commit checked out, and ${source} "
                        "is not a git checkout of its own: ${why}")
endif()

execute_process(COMMAND git -C ${source} status --porcelain --untracked-files=no
                OUTPUT_VARIABLE changed OUTPUT_STRIP_TRAILING_WHITESPACE)
if(changed)
    message(WARNING "The source package holds the commit checked out, without these uncommitted changes:\n${changed}")
endif()

set(tree ${CPACK_CHECKER_SOURCE_TREE})
file(REMOVE_RECURSE ${tree})
file(MAKE_DIRECTORY ${tree})
execute_process(COMMAND git -C ${source} archive --format=tar --output=${tree}.tar HEAD
                ERROR_VARIABLE why RESULT_VARIABLE failed)
if(NOT failed)
    execute_process(COMMAND ${CPACK_CHECKER_CMAKE} -E tar xf ${tree}.tar WORKING_DIRECTORY ${tree}
                    ERROR_VARIABLE why RESULT_VARIABLE failed)
endif()
file(REMOVE ${tree}.tar)
if(failed)
    message(FATAL_ERROR "git archive HEAD could not be unpacked into ${tree}: ${why}")
endif()
set(CPACK_INSTALLED_DIRECTORIES ${tree} /)
set(CPACK_IGNORE_FILES "")
