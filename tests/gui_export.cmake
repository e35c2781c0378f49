velmora_test(gui_export_test gui_export_test.cpp GUI TIMEOUT 90)
