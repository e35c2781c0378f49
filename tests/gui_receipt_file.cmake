velmora_test(gui_receipt_file_test gui_receipt_file_test.cpp GUI TIMEOUT 60)
