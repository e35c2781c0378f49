velmora_test(gui_history_test gui_history_test.cpp GUI TIMEOUT 60)
