# The Linux package's starting points for CMS and for the problem-package format, made for
# the package's task: a task folder that CMS's importer takes as it is, and a problem-package
# skeleton, each holding its front end and one test made from the kit's accepted example.
# Sets task_folder_files, their packaged paths. Included by cmake/packaging.cmake.
set(task_folder_tests accepted)
list(LENGTH task_folder_tests cms_test_count)
set(cms_task share/checker/cms-task)
set(problem_package share/checker/problem-package)
set(validator_folder ${problem_package}/output_validators/checker)
configure_file(cmake/cms_task.yaml.in ${PROJECT_BINARY_DIR}/cms-task/task.yaml @ONLY)
configure_file(cmake/problem.yaml.in ${PROJECT_BINARY_DIR}/problem-package/problem.yaml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cms-task/task.yaml DESTINATION ${cms_task})
install(PROGRAMS $<TARGET_FILE:checker-cms> DESTINATION ${cms_task}/check RENAME checker)
install(FILES ${PROJECT_BINARY_DIR}/problem-package/problem.yaml DESTINATION ${problem_package})
install(PROGRAMS $<TARGET_FILE:output-validator> DESTINATION ${validator_folder})
install(PROGRAMS cmake/output_validator_build DESTINATION ${validator_folder} RENAME build)
set(task_folder_files ${cms_task}/task.yaml ${cms_task}/check/checker ${problem_package}/problem.yaml
    ${validator_folder}/build ${validator_folder}/output-validator)
# CMS numbers its tests from 0, the problem package here from 1; the input is the task's
# input file, the answer the hint file's reference answer.
set(number 0)
foreach(test IN LISTS task_folder_tests)
    math(EXPR package_number "${number} + 1")
    install(FILES examples/${test}/kt.sis DESTINATION ${cms_task}/input RENAME input${number}.txt)
    install(FILES examples/${test}/kt.xxx DESTINATION ${cms_task}/output RENAME output${number}.txt)
    install(FILES examples/${test}/kt.sis DESTINATION ${problem_package}/data/secret RENAME ${package_number}.in)
    install(FILES examples/${test}/kt.xxx DESTINATION ${problem_package}/data/secret RENAME ${package_number}.ans)
    list(APPEND task_folder_files ${cms_task}/input/input${number}.txt ${cms_task}/output/output${number}.txt
         ${problem_package}/data/secret/${package_number}.in ${problem_package}/data/secret/${package_number}.ans)
    set(number ${package_number})
endforeach()
