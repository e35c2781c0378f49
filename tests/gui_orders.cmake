velmora_test(gui_orders_test gui_orders_test.cpp GUI TIMEOUT 60)
