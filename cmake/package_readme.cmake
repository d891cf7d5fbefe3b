# The README that a package carries: the head written for the package (cmake/package_readme.md.in)
# in place of the title line, then the organiser's README with its Quick start moved to the
# section on building, and task kt's code, file names and package names made the package's
# task's own.
function(checker_write_package_readme head_template output)
    configure_file(${head_template} ${output}.head @ONLY)
    file(READ ${output}.head head)
    file(READ ${PROJECT_SOURCE_DIR}/README.md body)
    string(FIND "${body}" "\n" title_end)
    math(EXPR body_start "${title_end} + 1")
    string(SUBSTRING "${body}" ${body_start} -1 body)
    # Quick start builds from the sources, which a package does not hold: there it opens the
    # section on building, at the end.
    string(FIND "${body}" "## Quick start\n" quick_start)
    string(SUBSTRING "${body}" ${quick_start} -1 from_quick_start)
    string(FIND "${from_quick_start}" "\n## " quick_start_length)
    math(EXPR quick_start_length "${quick_start_length} + 1")
    string(SUBSTRING "${from_quick_start}" 0 ${quick_start_length} quick_start_text)
    string(REPLACE "${quick_start_text}" "" body "${body}")
    string(REPLACE "## Quick start\n" "### Quick start\n" quick_start_text "${quick_start_text}")
    string(FIND "${body}" "\n## Building\n" building)
    string(SUBSTRING "${body}" ${building} -1 from_building)
    string(FIND "${from_building}" "\n### " first_subsection)
    math(EXPR insert_at "${building} + ${first_subsection} + 1")
    string(SUBSTRING "${body}" 0 ${insert_at} before)
    string(SUBSTRING "${body}" ${insert_at} -1 after)
    set(body "${before}${quick_start_text}${after}")

    foreach(extension sis val xxx)
        string(REPLACE "kt.${extension}" "${CHECKER_TASK}.${extension}" body "${body}")
    endforeach()
    if(NOT CHECKER_TASK STREQUAL kt)
        string(REPLACE "checker-<version>-" "checker-${CHECKER_TASK}-<version>-" body "${body}")
        string(REPLACE "task `kt`" "task `${CHECKER_TASK}`" body "${body}")
    endif()
    file(WRITE ${output} "${head}${body}")
    file(REMOVE ${output}.head)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${head_template})
endfunction()

# The changelog that a package carries: for another task, headed by a note that its entries
# quote the history of task kt's checker, for which it was first written.
function(checker_write_package_changelog output)
    file(READ ${PROJECT_SOURCE_DIR}/CHANGELOG.md changelog)
    if(NOT CHECKER_TASK STREQUAL kt)
        string(FIND "${changelog}" "\n\n" title_end)
        math(EXPR title_end "${title_end} + 2")
        string(SUBSTRING "${changelog}" 0 ${title_end} title)
        string(SUBSTRING "${changelog}" ${title_end} -1 entries)
        set(changelog "${title}This checker was first written for the task `kt`, and the entries below quote that
history as it was: where they name `kt.xxx`, `kt.val` or `kt.sis`, this package's checker
reads `${CHECKER_TASK}.xxx` and `${CHECKER_TASK}.val`, and never opens `${CHECKER_TASK}.sis`.

${entries}")
    endif()
    file(WRITE ${output} "${changelog}")
endfunction()
