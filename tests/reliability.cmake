# Reliability: faults on the real file, several processes at once, kills mid-write, hostile
# input and the password store. The storage worker is a separate process the tests start.
add_executable(velmora_storage_worker reliability/storage_worker.cpp)
target_link_libraries(velmora_storage_worker PRIVATE velmora_storage)
target_compile_options(velmora_storage_worker PRIVATE ${VELMORA_WARNINGS})

add_library(velmora_reliability_support STATIC reliability/child_process.cpp reliability/child_process.h
    reliability/file_checks.cpp reliability/file_checks.h)
target_include_directories(velmora_reliability_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/reliability)
target_link_libraries(velmora_reliability_support PUBLIC SQLite::SQLite3)
target_compile_definitions(velmora_reliability_support
    PRIVATE VELMORA_WORKER_PATH="$<TARGET_FILE:velmora_storage_worker>")
target_compile_options(velmora_reliability_support PRIVATE ${VELMORA_WARNINGS})
add_dependencies(velmora_reliability_support velmora_storage_worker)

function(velmora_reliability_test name)
    velmora_test(${name} ${ARGN})
    target_link_libraries(${name} PRIVATE velmora_reliability_support)
endfunction()

velmora_reliability_test(reliability_faults_test reliability/faults_test.cpp TIMEOUT 120)
velmora_reliability_test(reliability_processes_test reliability/processes_test.cpp TIMEOUT 300)
velmora_reliability_test(reliability_gui_faults_test reliability/gui_faults_test.cpp GUI TIMEOUT 120)
velmora_reliability_test(reliability_hostile_input_test reliability/hostile_input_test.cpp GUI TIMEOUT 120)
velmora_reliability_test(reliability_password_store_test reliability/password_store_test.cpp GUI TIMEOUT 120)

# The program itself, started on a broken file in a real X server and answered from outside.
add_test(NAME reliability_velmora_end_to_end
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/reliability/end_to_end.sh $<TARGET_FILE:velmora>)
set_tests_properties(reliability_velmora_end_to_end PROPERTIES TIMEOUT 120)
