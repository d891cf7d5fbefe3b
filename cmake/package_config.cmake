# Read by CPack for each package it makes, before anything is staged.
#
# git reads neither the user's nor the system's configuration here: core.autocrlf, say, would
# change the files that git archive gives.
set(ENV{GIT_CONFIG_GLOBAL} /dev/null)
set(ENV{GIT_CONFIG_NOSYSTEM} 1)
file(REAL_PATH ${CPACK_CHECKER_SOURCE_DIR} source)

function(git result_variable)
    execute_process(COMMAND git -C ${source} ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE why
                    RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(failed)
        message(FATAL_ERROR "git ${ARGN} failed in ${source}: ${why}")
    endif()
    set(${result_variable} "${output}" PARENT_SCOPE)
endfunction()

# A git checkout of its own, whose commit decides what is packaged; an unpacked source
# package is a commit's files already.
set(checkout NO)
if(EXISTS ${source}/.git)
    git(top rev-parse --show-toplevel)
    file(REAL_PATH ${top} top)
    if(NOT top STREQUAL source)
        message(FATAL_ERROR "${source} holds a .git, but git takes it for part of the work tree ${top}")
    endif()
    set(checkout YES)
endif()

if(CPACK_PACKAGE_FILE_NAME STREQUAL CPACK_SOURCE_PACKAGE_FILE_NAME)
    set(CPACK_CHECKER_SOURCE_PACKAGE ON)
else()
    set(CPACK_CHECKER_SOURCE_PACKAGE OFF)
endif()

if(NOT CPACK_CHECKER_SOURCE_PACKAGE)
    # A binary package is built from the working tree, so it is refused while the tree holds
    # uncommitted changes to tracked files, unless the build says that it packages them.
    set(ENV{SOURCE_DATE_EPOCH} ${CPACK_CHECKER_EPOCH})
    if(checkout AND NOT CPACK_CHECKER_UNCOMMITTED)
        git(changed status --porcelain --untracked-files=no)
        if(changed)
            message(FATAL_ERROR "${CPACK_PACKAGE_FILE_NAME} is not made: the tracked files have uncommitted "
                                "changes, which would ship under the version of a release:\n${changed}\n"
                                "Commit them first, or configure with -DCHECKER_PACKAGE_UNCOMMITTED=ON for a "
                                "package named as uncommitted, never a release.")
        endif()
    endif()
    return()
endif()

# The source package holds the files of the commit checked out, as `git archive HEAD` gives
# them: nothing else that lies in the source folder (bytecode, build trees, editor backups),
# and no uncommitted change, can reach it. Its name and its time come from that commit too.
set(CPACK_CHECKER_REQUIRED CMakeLists.txt README.md CHANGELOG.md src/checker.cpp tests/run)
if(NOT checkout)
    message(FATAL_ERROR "The source package is made from the commit checked out, and ${source} "
                        "is not a git checkout of its own")
endif()
git(changed status --porcelain --untracked-files=no)
if(changed)
    message(WARNING "The source package holds the commit checked out, without these uncommitted changes:\n${changed}")
endif()
git(committed_cmakelists show HEAD:CMakeLists.txt)
if(NOT committed_cmakelists MATCHES "project\\(checker VERSION ([0-9]+\\.[0-9]+\\.[0-9]+)")
    message(FATAL_ERROR "The committed CMakeLists.txt names no version in project(checker VERSION ...)")
endif()
set(CPACK_PACKAGE_FILE_NAME checker-${CMAKE_MATCH_1}-source)
set(CPACK_SOURCE_PACKAGE_FILE_NAME ${CPACK_PACKAGE_FILE_NAME})
include(${source}/cmake/release_time.cmake)
git(committed_changelog show HEAD:CHANGELOG.md)
checker_release_time("${committed_changelog}" epoch date)
set(ENV{SOURCE_DATE_EPOCH} ${epoch})

set(tree ${CPACK_CHECKER_SOURCE_TREE})
file(REMOVE_RECURSE ${tree})
file(MAKE_DIRECTORY ${tree})
git(ignored archive --format=tar --output=${tree}.tar HEAD)
execute_process(COMMAND ${CPACK_CHECKER_CMAKE} -E tar xf ${tree}.tar WORKING_DIRECTORY ${tree}
                ERROR_VARIABLE why RESULT_VARIABLE failed)
file(REMOVE ${tree}.tar)
if(failed)
    message(FATAL_ERROR "git archive HEAD could not be unpacked into ${tree}: ${why}")
endif()
set(CPACK_INSTALLED_DIRECTORIES ${tree} /)
set(CPACK_IGNORE_FILES "")
