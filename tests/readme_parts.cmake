# Writes TEXT's parts for PLATFORM to OUTPUT, as a package's README takes them from README.md
# (checker_platform_parts in cmake/package_readme.cmake). Run by check_readme_parts.py:
#   cmake -D TEXT=FILE -D PLATFORM=linux|windows -D OUTPUT=FILE -P tests/readme_parts.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/package_readme.cmake)
file(READ ${TEXT} text)
checker_platform_parts(text ${PLATFORM})
file(WRITE ${OUTPUT} "${text}")
