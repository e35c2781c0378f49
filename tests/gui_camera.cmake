velmora_test(gui_camera_test gui_camera_test.cpp GUI TIMEOUT 60)
