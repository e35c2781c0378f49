velmora_test(gui_app_setup_test gui_app_setup_test.cpp GUI TIMEOUT 60)
