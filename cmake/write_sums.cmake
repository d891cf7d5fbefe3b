# Run by CPack after packaging: writes <package>.sha256 beside each package, in the format of
# sha256sum, with the sum of the package and of every file in it under its path in the package.
# So both a download and a file deployed from it can be checked.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    cmake_path(GET package FILENAME package_name)
    file(SHA256 ${package} sum)
    set(sums "${sum}  ${package_name}\n")
    file(GLOB_RECURSE contents RELATIVE ${CPACK_TEMPORARY_DIRECTORY} ${CPACK_TEMPORARY_DIRECTORY}/*)
    list(SORT contents)
    foreach(content IN LISTS contents)
        file(SHA256 ${CPACK_TEMPORARY_DIRECTORY}/${content} sum)
        string(APPEND sums "${sum}  ${CPACK_PACKAGE_FILE_NAME}/${content}\n")
    endforeach()
    # The package is still in CPack's staging folder here; the sums go where it will land.
    file(WRITE ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.sha256 "${sums}")
endforeach()
