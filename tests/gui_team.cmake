velmora_test(gui_team_test gui_team_test.cpp GUI SERVER TIMEOUT 180)
target_compile_definitions(gui_team_test PRIVATE VELMORA_CLUSTER_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/postgres/cluster.sh")
