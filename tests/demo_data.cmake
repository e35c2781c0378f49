# The demo database builder lives with the tools; without them there is nothing to test.
if(TARGET velmora_demo)
    velmora_test(demo_data_test demo_data_test.cpp GUI TIMEOUT 120)
    target_link_libraries(demo_data_test PRIVATE velmora_demo)
endif()
