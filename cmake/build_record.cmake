# The build record: the tools that make a package's bytes, each with the Debian package that
# owns the file the build used and that package's version, and the compiler's version as it
# prints it. Whoever rebuilds with the same packages gets the same bytes.

# "PACKAGE VERSION" of the Debian package that owns the file at `path`, or why there is none.
# With /usr merged, a file may be listed under /lib while it is reached under /usr/lib.
function(checker_package_of path out)
    get_filename_component(real "${path}" REALPATH)
    string(REGEX REPLACE "^/usr/" "/" unmerged "${real}")
    foreach(candidate IN ITEMS "${real}" "${unmerged}")
        execute_process(COMMAND dpkg-query -S "${candidate}" OUTPUT_VARIABLE owner RESULT_VARIABLE failed
                        ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT failed)
            string(REGEX REPLACE ": [^\n]*$" "" package "${owner}")
            execute_process(COMMAND dpkg-query -W -f=\${Version} "${package}" OUTPUT_VARIABLE version ERROR_QUIET)
            set(${out} "${package} ${version}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} "not a Debian package's" PARENT_SCOPE)
endfunction()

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

set(toolchain_packages)
foreach(tool IN LISTS tools)
    string(REGEX MATCH "^[^=]+" role "${tool}")
    string(REGEX REPLACE "^[^=]+=" "" path "${tool}")
    # A tool named without a folder (the assembler, the toolchain file's resource compiler) is
    # the one on PATH.
    if(NOT IS_ABSOLUTE "${path}")
        find_program(found_tool NAMES ${path} NO_CACHE)
        set(path ${found_tool})
        unset(found_tool)
    endif()
    checker_package_of("${path}" package)
    get_filename_component(real "${path}" REALPATH)
    string(APPEND toolchain_packages "${role}: ${package} (${real})\n")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_record.txt.in build-record.txt @ONLY)
