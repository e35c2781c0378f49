# The folder `cmake --install` makes: its README, its links and its list of packages to run it.
# Checked on the build people install; a sanitizer build links libraries (OpenGL, zlib) that the
# installed program never loads, and nobody installs it.
if(NOT VELMORA_SANITIZE)
    add_test(NAME install_folder_test COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/install_folder_test.sh ${CMAKE_BINARY_DIR})
    set_tests_properties(install_folder_test PROPERTIES TIMEOUT 120)
endif()
