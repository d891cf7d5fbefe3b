# The build record: the tools that make a package's bytes, each with the Debian package that
# owns the file the build used and that package's version, and the compiler's version as it
# prints it. Whoever rebuilds with the same packages gets the same bytes.

# What the compiler answers to -print-prog-name=, -print-file-name= or
# -print-libgcc-file-name: the file that it would use. A program named without a folder is
# the one on PATH, which the list below finds.
function(checker_compiler_answer option out)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${option} OUTPUT_VARIABLE found
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# A header as the compiler finds it, in its own search order.
function(checker_header name out)
    foreach(folder IN LISTS CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES)
        if(EXISTS ${folder}/${name})
            set(${out} ${folder}/${name} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND ${CMAKE_CXX_COMPILER} --version OUTPUT_VARIABLE printed ERROR_QUIET)
string(REGEX REPLACE "\n.*" "" compiler_printed "${printed}")

checker_compiler_answer(-print-prog-name=cc1plus compiler_proper)
checker_compiler_answer(-print-prog-name=as assembler)
checker_compiler_answer(-print-prog-name=ld linker)
checker_compiler_answer(-print-file-name=libstdc++.a libstdcxx)
checker_compiler_answer(-print-libgcc-file-name libgcc)
checker_header(cstdio cxx_header)
checker_header(stdio.h c_header)
set(tools "compiler driver=${CMAKE_CXX_COMPILER}" "compiler=${compiler_proper}" "assembler=${assembler}"
          "linker=${linker}" "C++ headers=${cxx_header}" "C headers=${c_header}" "C++ library=${libstdcxx}"
          "compiler's library=${libgcc}")
if(WIN32)
    checker_header(windows.h windows_header)
    checker_compiler_answer(-print-file-name=libmsvcrt.a msvcrt)
    checker_compiler_answer(-print-file-name=libkernel32.a kernel32)
    list(APPEND tools "resource compiler=${CMAKE_RC_COMPILER}" "Windows headers=${windows_header}"
                      "msvcrt.dll's import library=${msvcrt}" "KERNEL32.dll's import library=${kernel32}")
else()
    checker_compiler_answer(-print-file-name=libc.a libc)
    checker_header(linux/magic.h linux_header)
    list(APPEND tools "C library=${libc}" "Linux headers=${linux_header}")
endif()
# CMake writes the archives with libarchive and zlib, as its own dynamic libraries.
list(APPEND tools "CMake=${CMAKE_COMMAND}")
execute_process(COMMAND ldd ${CMAKE_COMMAND} OUTPUT_VARIABLE linked ERROR_QUIET)
foreach(library IN ITEMS libarchive libz)
    if(linked MATCHES "${library}\\.so[^ ]* => ([^ ]+)")
        list(APPEND tools "${library}=${CMAKE_MATCH_1}")
    endif()
endforeach()

# Each tool's file by its real path. A tool named without a folder (the assembler, the
# toolchain file's resource compiler) is the one on PATH.
set(roles)
set(real_paths)
foreach(tool IN LISTS tools)
    string(REGEX MATCH "^[^=]+" role "${tool}")
    string(REGEX REPLACE "^[^=]+=" "" path "${tool}")
    if(NOT IS_ABSOLUTE "${path}")
        find_program(found_tool NAMES ${path} NO_CACHE)
        set(path ${found_tool})
        unset(found_tool)
    endif()
    get_filename_component(real "${path}" REALPATH)
    list(APPEND roles "${role}")
    list(APPEND real_paths "${real}")
endforeach()

# The Debian package that owns each file, and its version, from one question to dpkg each:
# a query for every file takes about as long as one. With /usr merged, a file may be listed
# under /lib while it is reached under /usr/lib, so both names are asked.
set(asked ${real_paths})
list(TRANSFORM asked REPLACE "^/usr/" "/" OUTPUT_VARIABLE unmerged)
list(APPEND asked ${unmerged})
list(REMOVE_DUPLICATES asked)
execute_process(COMMAND dpkg-query -S ${asked} OUTPUT_VARIABLE owners ERROR_QUIET)
string(REGEX MATCHALL "[^\n]+" owners "${owners}")
set(packages)
foreach(line IN LISTS owners)
    if(line MATCHES "^([^ ,:]+(:[a-z0-9]+)?): (/.+)$")
        string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_3}" key)
        set(owner_${key} ${CMAKE_MATCH_1})
        list(APPEND packages ${CMAKE_MATCH_1})
    endif()
endforeach()
if(packages)
    list(REMOVE_DUPLICATES packages)
    execute_process(COMMAND dpkg-query -W "-f=\${binary:Package} \${Version}\n" ${packages}
                    OUTPUT_VARIABLE versions ERROR_QUIET)
    string(REGEX MATCHALL "[^\n]+" versions "${versions}")
    foreach(line IN LISTS versions)
        string(REGEX REPLACE " .*" "" package "${line}")
        string(REGEX REPLACE "^[^ ]+ " "" version_${package} "${line}")
    endforeach()
endif()

set(toolchain_packages)
foreach(role real IN ZIP_LISTS roles real_paths)
    string(REGEX REPLACE "^/usr/" "/" unmerged "${real}")
    string(MAKE_C_IDENTIFIER "${real}" key)
    string(MAKE_C_IDENTIFIER "${unmerged}" unmerged_key)
    if(DEFINED owner_${key})
        set(package ${owner_${key}})
    else()
        set(package ${owner_${unmerged_key}})
    endif()
    if(package)
        string(APPEND toolchain_packages "${role}: ${package} ${version_${package}} (${real})\n")
    else()
        string(APPEND toolchain_packages "${role}: not a Debian package's (${real})\n")
    endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_record.txt.in build-record.txt @ONLY)
