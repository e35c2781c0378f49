velmora_test(gui_admin_test gui_admin_test.cpp GUI TIMEOUT 60)
