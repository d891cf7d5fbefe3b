# Included by cmake/package_config.cmake for the source package.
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
# Named from the folder it unpacks in, so that the locale cannot garble the path (see
# cmake/package_entries.cmake).
cmake_path(GET tree FILENAME tree_name)
execute_process(COMMAND ${CPACK_CHECKER_CMAKE} -E tar xf ../${tree_name}.tar WORKING_DIRECTORY ${tree}
                ERROR_VARIABLE why RESULT_VARIABLE failed)
file(REMOVE ${tree}.tar)
if(failed)
    message(FATAL_ERROR "git archive HEAD could not be unpacked into ${tree}: ${why}")
endif()
set(CPACK_INSTALLED_DIRECTORIES ${tree} /)
set(CPACK_IGNORE_FILES "")
