# Read by CPack for each package it makes, before anything is staged.
#
# git reads neither the user's nor the system's configuration here, nor their attributes:
# core.autocrlf or an export-ignore, say, would change the files that git archive gives
# (~/.config/git/attributes is read unless core.attributesFile names another). It takes the
# checkout when another user owns it.
set(ENV{GIT_CONFIG_GLOBAL} /dev/null)
set(ENV{GIT_CONFIG_NOSYSTEM} 1)
set(ENV{GIT_ATTR_NOSYSTEM} 1)
file(REAL_PATH ${CPACK_CHECKER_SOURCE_DIR} source)
# A zip's member times are local times: the archives are written in UTC, so that their bytes
# do not follow the machine's time zone.
set(ENV{TZ} UTC0)

function(git result_variable)
    execute_process(COMMAND git -C ${source} -c core.attributesFile= -c safe.directory=${source} ${ARGN}
                    OUTPUT_VARIABLE output ERROR_VARIABLE why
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

if(CPACK_CHECKER_SOURCE_PACKAGE)
    include(${source}/cmake/source_files.cmake)
else()
    include(${source}/cmake/refuse_uncommitted.cmake)
endif()
