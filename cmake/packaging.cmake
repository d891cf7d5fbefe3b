# Packaging: what each binary package holds and where, its name, the checks before and after
# CPack makes it, and the source package. Included by the top CMakeLists.txt.

# A package holds the checker, the organiser's README written for its task, the changelog,
# the build record, and the pipeline kit of task directories with the task's own file names,
# to try the checker and the grading system where they are deployed.
if(WIN32)
    set(package_platform windows-x86)
    set(readme_platform windows)
    set(platform_name "Windows, as a 32-bit x86 console program")
    set(doc_dir .)
    set(checker_path checker.exe)
    set(grade_one_path grade-one.exe)
    set(smoke_test "cd /d examples\\accepted && ..\\..\\checker.exe")
    set(CPACK_GENERATOR ZIP)
    set(package_extension zip)
    install(TARGETS checker RUNTIME DESTINATION .)
    install(TARGETS grade-one RUNTIME DESTINATION .)
    set(single_source_path check.cpp)
else()
    include(GNUInstallDirs)
    set(package_platform linux-x86_64)
    set(readme_platform linux)
    set(platform_name "Linux x86-64")
    set(doc_dir ${CMAKE_INSTALL_DOCDIR})
    set(checker_path ${CMAKE_INSTALL_BINDIR}/checker)
    set(grade_one_path ${CMAKE_INSTALL_BINDIR}/grade-one)
    set(smoke_test "cd ${doc_dir}/examples/accepted && ../../../../../bin/checker")
    set(CPACK_GENERATOR TGZ)
    set(package_extension tar.gz)
    install(TARGETS checker)
    # The same judgement for CMS and for problem packages, which judge on Linux.
    set(front_end_paths ${CMAKE_INSTALL_BINDIR}/checker-cms ${CMAKE_INSTALL_BINDIR}/output-validator)
    install(TARGETS checker-cms output-validator)
    install(TARGETS grade-one)
    set(single_source_path share/checker/source/check.cpp)
endif()
# The judgement as one source for the systems that compile their checkers, the same bytes
# in both packages.
get_filename_component(single_source_folder ${single_source_path} DIRECTORY)
if(single_source_folder STREQUAL "")
    set(single_source_folder .)
endif()
install(FILES ${PROJECT_BINARY_DIR}/check.cpp DESTINATION ${single_source_folder})
# Another task's checker is named for its task, so that the packages of a contest's tasks
# can lie side by side.
if(CHECKER_TASK STREQUAL kt)
    set(CPACK_PACKAGE_FILE_NAME checker-${CHECKER_VERSION_LABEL}-${package_platform})
else()
    set(CPACK_PACKAGE_FILE_NAME checker-${CHECKER_TASK}-${CHECKER_VERSION_LABEL}-${package_platform})
endif()
include(cmake/package_readme.cmake)
checker_write_package_readme(${PROJECT_SOURCE_DIR}/cmake/package_readme.md.in ${readme_platform} ${PROJECT_BINARY_DIR}/README.md)

# The archives carry the date of the changelog's newest heading, not the time they were made,
# and a build record that names the toolchain: whoever rebuilds knows what gives the same bytes.
include(cmake/release_time.cmake)
file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog)
checker_release_time("${changelog}" CHECKER_RELEASE_EPOCH CHECKER_RELEASE_DATE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
include(cmake/build_record.cmake)
checker_write_package_changelog(${PROJECT_BINARY_DIR}/CHANGELOG.md)
install(FILES ${PROJECT_BINARY_DIR}/README.md ${PROJECT_BINARY_DIR}/CHANGELOG.md ${PROJECT_BINARY_DIR}/build-record.txt
        DESTINATION ${doc_dir})
include(cmake/kit.cmake)
if(NOT WIN32)
    include(cmake/task_folders.cmake)
endif()

# The staged checker and grade-one are checked as they will ship (tests/check_elf.py or
# tests/check_pe.py), so a tree configured with other options cannot be packaged; that needs
# Python 3 with pyelftools (Linux) or pefile (Windows).
if(NOT Python3_EXECUTABLE)
    find_program(CHECKER_PYTHON NAMES python3 HINTS /usr/bin)
    set(Python3_EXECUTABLE ${CHECKER_PYTHON})
endif()
# A package holds what a preset builds, with the presets' own flags: none that the
# environment gave at the first configure (CXXFLAGS, LDFLAGS, RCFLAGS) or the cache holds.
# cmake/check_staged.cmake refuses a tree that has any, and compiler variables set at
# packaging time (CPATH, LIBRARY_PATH, ...), naming them.
set(CPACK_CHECKER_FOREIGN_FLAGS)
foreach(variable IN ITEMS CMAKE_CXX_FLAGS CMAKE_EXE_LINKER_FLAGS CMAKE_EXE_LINKER_FLAGS_RELEASE CMAKE_RC_FLAGS
                          CMAKE_RC_FLAGS_RELEASE CMAKE_STATIC_LINKER_FLAGS)
    if(NOT "${${variable}}" STREQUAL "")
        list(APPEND CPACK_CHECKER_FOREIGN_FLAGS "${variable}=${${variable}}")
    endif()
endforeach()
if(NOT CMAKE_CXX_FLAGS_RELEASE STREQUAL "-O3 -DNDEBUG")
    list(APPEND CPACK_CHECKER_FOREIGN_FLAGS "CMAKE_CXX_FLAGS_RELEASE=${CMAKE_CXX_FLAGS_RELEASE}")
endif()
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/check_staged.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/check_package.cmake ${PROJECT_SOURCE_DIR}/cmake/write_sums.cmake)
set(CPACK_CHECKER_CMAKE ${CMAKE_COMMAND})
set(CPACK_CHECKER_PYTHON ${Python3_EXECUTABLE})
set(CPACK_CHECKER_WIN32 ${WIN32})
set(CPACK_CHECKER_TASK ${CHECKER_TASK})
set(CPACK_CHECKER_VERSION_LABEL ${CHECKER_VERSION_LABEL})
set(CPACK_CHECKER_UNCOMMITTED ${CHECKER_PACKAGE_UNCOMMITTED})
set(CPACK_CHECKER_EPOCH ${CHECKER_RELEASE_EPOCH})
set(CPACK_CHECKER_PATH ${checker_path})
set(CPACK_CHECKER_GRADE_ONE_PATH ${grade_one_path})
set(CPACK_CHECKER_FRONT_END_PATHS ${front_end_paths})
set(CPACK_CHECKER_REQUIRED ${checker_path} ${grade_one_path} ${front_end_paths} ${single_source_path} ${doc_dir}/README.md ${doc_dir}/CHANGELOG.md
    ${doc_dir}/build-record.txt ${kit_files} ${task_folder_files})
list(TRANSFORM CPACK_CHECKER_REQUIRED REPLACE "^\\./" "")
# A source package holds the files of the commit checked out, whatever else lies in the
# source folder or is changed there; cmake/package_config.cmake puts them in place.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME checker-${PROJECT_VERSION}-source)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_config.cmake)
set(CPACK_CHECKER_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_CHECKER_SOURCE_TREE ${PROJECT_BINARY_DIR}/source-tree)
include(CPack)

