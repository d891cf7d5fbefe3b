# Run by CPack after packaging, before the sums are written: a package that lacks one of
# CPACK_CHECKER_REQUIRED is removed, and stops the build. The members are listed from the
# package itself, never found by a pattern: a build path may hold '[' or '*'.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    cmake_path(GET package FILENAME package_name)
    execute_process(COMMAND ${CPACK_CHECKER_CMAKE} -E tar tf ${package}
                    OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${package_name} cannot be listed")
    endif()
    string(REPLACE "\n" ";" entries "${listing}")
    list(FILTER entries EXCLUDE REGEX "(^$|/$)")
    set(missing)
    foreach(required IN LISTS CPACK_CHECKER_REQUIRED)
        if(NOT "${CPACK_PACKAGE_FILE_NAME}/${required}" IN_LIST entries)
            list(APPEND missing ${required})
        endif()
    endforeach()
    if(missing)
        file(REMOVE ${package})
        message(FATAL_ERROR "${package_name} does not hold ${missing} under ${CPACK_PACKAGE_FILE_NAME}/: "
                            "it holds only [${entries}]")
    endif()
endforeach()
