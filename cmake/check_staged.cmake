# Run by CPack once a package's files are staged, before the archive is made. Each file gets
# the mode the package promises whatever the umask: folders and programs 0755, every other
# file 0644 (a source package's programs are those that git marks executable). The staged
# programs must all be there and pass the image check of their platform, so that a build tree
# configured with other options (a dynamic link, another build type, flags of its own) cannot
# be packaged.
set(staged ${CPACK_TEMPORARY_DIRECTORY})
# CPack finds the staged files by a pattern made of this path: under '[', '*' or '?' it would
# make an archive that holds nothing.
if(staged MATCHES "[[*?]")
    message(FATAL_ERROR "CPack cannot package under ${staged}: it takes '[', '*' and '?' in the path for a "
                        "pattern, and would make an empty archive. Build in a folder whose path has none.")
endif()
if(CPACK_CHECKER_KIT_PROBLEMS)
    message(FATAL_ERROR "${CPACK_CHECKER_KIT_PROBLEMS}\nSo no package is made.")
endif()
# Flags and compiler variables that no preset gives would make other bytes under the same name.
set(foreign ${CPACK_CHECKER_FOREIGN_FLAGS})
foreach(variable IN ITEMS CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH LIBRARY_PATH GCC_EXEC_PREFIX COMPILER_PATH)
    if(DEFINED ENV{${variable}})
        list(APPEND foreign "${variable}=$ENV{${variable}} (environment)")
    endif()
endforeach()
if(foreign AND NOT CPACK_CHECKER_SOURCE_PACKAGE)
    list(JOIN foreign "\n  " foreign)
    message(FATAL_ERROR "This tree builds with flags that no preset gives, so it is not packaged:\n  ${foreign}\n"
                        "Configure a new tree with a preset, with no CFLAGS, CXXFLAGS, LDFLAGS or RCFLAGS in the "
                        "environment, and package with none of the variables above set.")
endif()
function(set_modes mode)
    execute_process(COMMAND find ${staged} ${ARGN} -exec chmod ${mode} {} +
                    RESULT_VARIABLE failed ERROR_VARIABLE why)
    if(failed)
        message(FATAL_ERROR "The modes of the staged files in ${staged} could not be set: ${why}")
    endif()
endfunction()
set_modes(0755 -type d)
set_modes(0755 -type f -perm -u+x)
set_modes(0644 -type f ! -perm -u+x)

if(CPACK_CHECKER_SOURCE_PACKAGE)
    return()
endif()
# Every program that the package ships is there before any is checked, and the ones that
# are not are named in one line.
set(missing)
foreach(path IN ITEMS ${CPACK_CHECKER_PATH} ${CPACK_CHECKER_GRADE_ONE_PATH} ${CPACK_CHECKER_FRONT_END_PATHS})
    if(NOT EXISTS ${staged}/${path})
        list(APPEND missing ${path})
    endif()
endforeach()
if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "The staged package lacks programs, so it is not packaged:\n  ${missing}")
endif()
if(CPACK_CHECKER_WIN32)
    set(image_check check_pe.py)
    set(module "pefile (Debian: python3-pefile)")
else()
    set(image_check check_elf.py)
    set(module "pyelftools (Debian: python3-pyelftools)")
endif()
if(NOT CPACK_CHECKER_PYTHON)
    message(FATAL_ERROR "Packaging checks the staged checker and grade-one with tests/${image_check}, which "
                        "needs Python 3 with ${module}; none was found: configure with -DPython3_EXECUTABLE=...")
endif()
function(check_staged_image path)
    execute_process(COMMAND ${CPACK_CHECKER_PYTHON} -I -B ${CPACK_CHECKER_SOURCE_DIR}/tests/${image_check}
                            ${staged}/${path} ${CPACK_CHECKER_VERSION_LABEL} ${CPACK_CHECKER_TASK} ${ARGN}
                    OUTPUT_VARIABLE report ERROR_VARIABLE report RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "The staged ${path} is not what ships, so it is not packaged: tests/${image_check} "
                            "says\n${report}\n(it needs Python 3 with ${module}). A release is packaged from a "
                            "build tree configured with a preset and nothing else.")
    endif()
endfunction()
check_staged_image(${CPACK_CHECKER_PATH})
if(CPACK_CHECKER_WIN32)
    check_staged_image(${CPACK_CHECKER_GRADE_ONE_PATH} --program grade-one)
else()
    check_staged_image(${CPACK_CHECKER_GRADE_ONE_PATH} --name grade-one)
    foreach(path IN LISTS CPACK_CHECKER_FRONT_END_PATHS)
        get_filename_component(name ${path} NAME)
        check_staged_image(${path} --name ${name})
    endforeach()
endif()
