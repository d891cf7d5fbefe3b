# Run by CPack after packaging, before the sums are written: a package that lacks one of
# CPACK_CHECKER_REQUIRED is removed, and stops the build. One that lists no file at all stops
# it too, and is kept (cmake/package_entries.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/package_entries.cmake)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    cmake_path(GET package FILENAME package_name)
    checker_package_entries(${package} entries)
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
