# Included by cmake/package_config.cmake for a binary package, which is built from the working
# tree: it is refused while the tree holds uncommitted changes to tracked files, unless the
# build says that it packages them. The archive carries the release's time.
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
