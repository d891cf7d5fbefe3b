# Run by CPack after packaging: writes <package>.sha256 beside each package, in the format of
# sha256sum, with the sum of the package and of every file in it under its path in the package.
# So both a download and a file deployed from it can be checked. The files are listed from
# the package and hashed unpacked; cmake/check_package.cmake has made sure that it holds
# what it must.
include(${CMAKE_CURRENT_LIST_DIR}/package_entries.cmake)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    cmake_path(GET package FILENAME package_name)
    checker_package_entries(${package} entries)
    set(unpacked ${CPACK_TOPLEVEL_DIRECTORY}/sums-unpacked)
    file(REMOVE_RECURSE ${unpacked})
    file(MAKE_DIRECTORY ${unpacked})
    # Named by a path relative to the folder it unpacks in, which the locale cannot garble
    # (cmake/package_entries.cmake).
    cmake_path(RELATIVE_PATH package BASE_DIRECTORY ${unpacked} OUTPUT_VARIABLE package_from_unpacked)
    execute_process(COMMAND ${CPACK_CHECKER_CMAKE} -E tar xf ${package_from_unpacked}
                    WORKING_DIRECTORY ${unpacked} RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${package_name} cannot be unpacked to write its sums")
    endif()

    file(SHA256 ${package} sum)
    set(sums "${sum}  ${package_name}\n")
    foreach(entry IN LISTS entries)
        file(SHA256 ${unpacked}/${entry} sum)
        string(APPEND sums "${sum}  ${entry}\n")
    endforeach()
    file(REMOVE_RECURSE ${unpacked})
    # The package is still in CPack's staging folder here; the sums go where it will land.
    file(WRITE ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.sha256 "${sums}")
endforeach()
