velmora_reliability_test(storage_copy_test storage_copy_test.cpp SERVER TIMEOUT 180)
target_compile_definitions(storage_copy_test PRIVATE VELMORA_EXECUTABLE="$<TARGET_FILE:velmora>")
add_dependencies(storage_copy_test velmora)
