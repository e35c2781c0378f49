velmora_test(ui_common_test ui_common_test.cpp TIMEOUT 60)
