velmora_test(gui_login_test gui_login_test.cpp GUI TIMEOUT 60)
