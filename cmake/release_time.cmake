# The time that a release's archives carry: midnight UTC of the date in the changelog's
# newest heading, "## <version> (<yyyy-mm-dd>)". It comes from the sources, so a build from
# a git checkout and one from the unpacked source package of the same commit agree.
function(checker_release_time changelog_text epoch_variable date_variable)
    string(REGEX MATCH "\n## [0-9]+\\.[0-9]+\\.[0-9]+ \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)"
           heading "\n${changelog_text}")
    if(NOT heading)
        message(FATAL_ERROR "The changelog has no heading '## <version> (<yyyy-mm-dd>)' to date the archives by")
    endif()
    set(year ${CMAKE_MATCH_1})
    math(EXPR month "1${CMAKE_MATCH_2} - 100")
    math(EXPR day "1${CMAKE_MATCH_3} - 100")
    # Days since 1970-01-01 in the proleptic Gregorian calendar, counted from March so that
    # the leap day comes last.
    if(month LESS_EQUAL 2)
        math(EXPR year "${year} - 1")
        math(EXPR month "${month} + 9")
    else()
        math(EXPR month "${month} - 3")
    endif()
    math(EXPR era "${year} / 400")
    math(EXPR year_of_era "${year} - ${era} * 400")
    math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
    math(EXPR epoch "${days} * 86400")
    set(${epoch_variable} ${epoch} PARENT_SCOPE)
    string(REGEX REPLACE ".*\\((.*)\\)" "\\1" date "${heading}")
    set(${date_variable} ${date} PARENT_SCOPE)
endfunction()
