# The menu entry script, run on install folders whose paths hold troublesome characters.
add_test(NAME desktop_entry_test
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/desktop_entry_test.sh ${PROJECT_SOURCE_DIR}/resources)
set_tests_properties(desktop_entry_test PROPERTIES TIMEOUT 60)
