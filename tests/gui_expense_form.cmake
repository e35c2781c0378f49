velmora_test(gui_expense_form_test gui_expense_form_test.cpp GUI TIMEOUT 60)
