# The plain suite's tests, the only ones of its tree (the release preset's, labelled plain):
# a tree configured with nothing at all builds the binary that ships, this tree's checker,
# byte for byte (the release suite's image check reads its objects); so does one under a
# multi-config generator, which builds Release unless told otherwise; and the tests refuse
# such a generator in one line. This tree's build configures and builds the two trees.
require_python_module(elftools python3-pyelftools)
set_property(DIRECTORY PROPERTY LABELS plain)
set(plain ${CMAKE_BINARY_DIR}/plain)
set(multi ${CMAKE_BINARY_DIR}/multi-config)
add_custom_target(plain_trees ALL
    COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${plain}
    COMMAND ${CMAKE_COMMAND} --build ${plain}
    COMMAND ${CMAKE_COMMAND} -G "Ninja Multi-Config" -S ${PROJECT_SOURCE_DIR} -B ${multi}
    COMMAND ${CMAKE_COMMAND} --build ${multi}
    VERBATIM)

add_test(NAME plain_image
    COMMAND Python3::Interpreter -I -B ${CMAKE_CURRENT_SOURCE_DIR}/check_elf.py ${plain}/checker ${PROJECT_VERSION} kt)
add_test(NAME plain_accepts COMMAND ${CMAKE_COMMAND} -E chdir ${PROJECT_SOURCE_DIR}/examples/accepted ${plain}/checker)
# Standard output and error together: the OK record and nothing else.
set_tests_properties(plain_accepts PROPERTIES PASS_REGULAR_EXPRESSION "^200\nScore: 100\nError: OK\n$")
add_test(NAME plain_is_release COMMAND ${CMAKE_COMMAND} -E compare_files ${plain}/checker $<TARGET_FILE:checker>)
add_test(NAME multi_config_is_release
    COMMAND ${CMAKE_COMMAND} -E compare_files ${multi}/Release/checker $<TARGET_FILE:checker>)
add_test(NAME multi_config_tests_refused
    COMMAND ${CMAKE_COMMAND} -G "Ninja Multi-Config" -S ${PROJECT_SOURCE_DIR} -B ${multi}-tests -DBUILD_TESTING=ON)
set_tests_properties(multi_config_tests_refused PROPERTIES
    PASS_REGULAR_EXPRESSION "The tests need a single-configuration generator")
