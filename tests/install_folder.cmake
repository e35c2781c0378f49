# The folder `cmake --install` makes: its README, its links and its list of packages to run it.
add_test(NAME install_folder_test COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/install_folder_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(install_folder_test PROPERTIES TIMEOUT 120)
