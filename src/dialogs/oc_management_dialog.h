// One purchase order with its expenses. Everyone may look; an administrator decides on each
// expense, edits or deletes it, and closes the order while it is open.
#pragma once

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTableView>

#include "database.h"
#include "ui_common.h"

template <class Row>
class RecordQuery;
class BudgetBar;

class OCManagementDialog : public QDialog {
public:
    OCManagementDialog(const database::OrderSummaryRow& oc_data, const QString& role,
                       QWidget* parent = nullptr);

    void load_exp();
    void set_st(const QString& st);
    void delete_expense();
    void edit_expense();
    void close_order();
    void view_detail(int row, int col);
    // The expense acted on was deleted meanwhile, at another desk: say so and show what is left.
    void report_expense_gone();
    // "Exportar…": the expenses shown, as shown, to .xlsx or .csv.
    void export_expenses();

    const database::OrderSummaryRow oc_data;
    const QString role;
    const QString status;
    const bool is_closed;
    // The signed-in account, kept with each decision, edit and deletion made here.
    std::optional<std::int64_t> acting_user;
    QTableView* table = nullptr;
    RecordModel<database::OrderExpenseRow>* model = nullptr;
    // Search over category and description, and header sorting, as in the history.
    QLineEdit* search = nullptr;
    // The budget split into approved, pending and available, under the information line.
    BudgetBar* budget_bar = nullptr;
    RecordQuery<database::OrderExpenseRow>* query = nullptr;

private:
    // The record of the table's current row, after warning when there is none.
    std::optional<database::OrderExpenseRow> current_expense();
};

// The form that edits one expense's amount, category and description.
class ExpenseEditDialog : public QDialog {
public:
    ExpenseEditDialog(const database::OrderExpenseRow& expense, QWidget* parent);

    void save();

    std::optional<std::int64_t> acting_user;
    QLineEdit* amount_input = nullptr;
    QComboBox* category_input = nullptr;
    QLineEdit* desc_input = nullptr;

    // Set when saving found the expense deleted meanwhile (the dialog then closes, rejected).
    bool expense_gone = false;

private:
    std::int64_t expense_id_;
};
