/*
 * Shows one purchase order with its expenses and lets an administrator act on them while the order
 * is open. The constructor builds the information line, budget bar, search field, export button
 * and a table whose model is filled through a RecordQuery; load_exp refreshes the query and then
 * the budget bar. Each action reads the current row through current_expense and calls the database
 * with acting_user. It then either reloads the table or accepts the dialog. A false result from
 * the database means the expense vanished and is handled by report_expense_gone. ExpenseEditDialog
 * is the edit form and reports a vanished expense back through expense_gone.
 */
#include "dialogs/oc_management_dialog.h"

#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <limits>

#include "dialogs/expense_detail_dialog.h"
#include "ui/budget_bar.h"
#include "ui/record_query.h"
#include "ui/table_export.h"

namespace {

// Passed as the action name to guard and try_reload for every reload of the table.
const QString kLoadExpenses = QStringLiteral("cargar los gastos de la orden");

// Columns of the expense table. Monto shows a partial approval as the full amount followed by the
// approved part: an amount of 100 approved at 60 shows both formatted values, with "OK" after the
// second.
std::vector<Column<database::OrderExpenseRow>> expense_columns() {
    using Row = database::OrderExpenseRow;
    return {
        {QStringLiteral("Fecha"), [](const Row& r) { return qstr(r.date); }},
        {QStringLiteral("Cat"), [](const Row& r) { return qstr(r.category); }},
        {QStringLiteral("Monto"),
         [](const Row& r) {
             if (r.status == database::kExpensePartial) {
                 return QStringLiteral("%1 (%2 OK)")
                     .arg(format_money(r.amount), format_money(r.approved_amount.value_or(0)));
             }
             return format_money(r.amount);
         }},
        {QStringLiteral("Desc"), [](const Row& r) { return qstr(r.description); }},
        {QStringLiteral("Estado"),
         [](const Row& r) { return qstr(r.status); },
         {},
         [](const Row& r) { return status_background(qstr(r.status)); }},
        {QStringLiteral("Boleta"), [](const Row& r) { return receipt_indicator(r.receipt_path); }},
    };
}

}  // namespace

OCManagementDialog::OCManagementDialog(const database::OrderSummaryRow& oc_data, const QString& role,
                                       QWidget* parent)
    : QDialog(parent),
      oc_data(oc_data),
      role(role),
      status(qstr(oc_data.status)),
      is_closed(oc_data.status == database::kOrderClosed) {
    setWindowTitle(QStringLiteral("Detalle Orden de Compra"));
    resize(800, 500);
    auto* layout = new QVBoxLayout(this);

    auto* info =
        new QLabel(QStringLiteral("<b>OC:</b> %1 | <b>Presupuesto:</b> %2 | <b>Estado:</b> %3")
                       .arg(rich_literal(qstr(oc_data.code)), format_money(oc_data.budget),
                            is_closed ? QStringLiteral("🔴 CERRADA") : QStringLiteral("🟢 ABIERTA")));
    info->setObjectName(QStringLiteral("info_label"));
    // Rich text for the bold captions; the order code passes through rich_literal before it joins
    // the markup.
    info->setTextFormat(Qt::RichText);
    layout->addWidget(info);
    budget_bar = new BudgetBar;
    layout->addWidget(budget_bar);

    search = make_search_field(this);
    auto* search_row = new QHBoxLayout;
    search_row->addWidget(search, 1);
    // A tool button beside the search: the push buttons of this dialog are its decisions.
    auto* export_button = new QToolButton;
    export_button->setText(QStringLiteral("Exportar…"));
    export_button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    export_button->setObjectName(QStringLiteral("export_button"));
    connect(export_button, &QToolButton::clicked, this, &OCManagementDialog::export_expenses);
    search_row->addWidget(export_button);
    layout->addLayout(search_row);

    table = new QTableView;
    table->setObjectName(QStringLiteral("table"));
    model = make_record_table<database::OrderExpenseRow>(
        table, expense_columns(), [](const database::OrderExpenseRow& r) { return QVariant::fromValue(r); });
    // The query handles search over the model; the table is filled only by load_exp, which runs at
    // the end of the constructor.
    query = make_order_expense_query(model, oc_data.code);
    enable_header_sorting(table);
    connect(search, &QLineEdit::textChanged, this, [this](const QString& text) { query->set_search(text); });
    on_row_double_clicked(table, this, QStringLiteral("mostrar el gasto"),
                          [this](int row, int col) { view_detail(row, col); });
    layout->addWidget(table);

    // Only an administrator gets anything here: a notice on a closed order, or six action buttons
    // on an open one. Other roles see the table alone.
    if (role == QLatin1String(database::kRoleAdmin)) {
        // is_closed comes from the status passed in at construction, so a closing made elsewhere
        // shows only when the dialog is opened again.
        if (is_closed) {
            auto* notice =
                new QLabel(QStringLiteral("<i>Esta orden está cerrada. No se permiten modificaciones.</i>"));
            notice->setObjectName(QStringLiteral("closed_notice"));
            layout->addWidget(notice);
        } else {
            auto* buttons = new QHBoxLayout;
            // Each button runs its handler through on_clicked under the given action name. The
            // button is returned so that Cerrar Orden can be styled.
            const auto add = [&](const QString& text, const QString& action, std::function<void()> handler) {
                auto* button = new QPushButton(text);
                on_clicked(button, this, action, std::move(handler));
                buttons->addWidget(button);
                return button;
            };
            // The three decision buttons share one action name and differ only in the status
            // passed to set_st.
            const QString decide = QStringLiteral("guardar la decisión");
            add(QStringLiteral("✅ Aprobar"), decide, [this] { set_st(database::kExpenseApproved); });
            add(QStringLiteral("⚠️ Aprobar Parcial"), decide,
                [this] { set_st(database::kExpensePartial); });
            add(QStringLiteral("❌ Rechazar"), decide, [this] { set_st(database::kExpenseRejected); });
            add(QStringLiteral("✏️ Editar"), QStringLiteral("editar el gasto"),
                [this] { edit_expense(); });
            add(QStringLiteral("🗑️ Borrar"), QStringLiteral("borrar el gasto"),
                [this] { delete_expense(); });
            add(QStringLiteral("🔒 Cerrar Orden"), QStringLiteral("cerrar la orden"), [this] {
                close_order();
            })->setStyleSheet(QStringLiteral("background-color: #ffcccc; color: darkred;"));
            layout->addLayout(buttons);
        }
    }
    // Enter on a selected expense must decide nothing: Qt would otherwise make "✅ Aprobar"
    // the default button.
    remove_default_buttons(this);
    // F5 reloads the table, wrapped by guard under the same action name as the other reloads.
    auto* reload = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(reload, &QShortcut::activated, this,
            [this] { guard(this, kLoadExpenses, [this] { load_exp(); }); });
    load_exp();
}

void OCManagementDialog::load_exp() {
    // The query is reloaded first, so model->rows() holds the fresh expenses when the budget bar
    // adds them up.
    query->reload(database::get_expenses_by_oc(oc_data.id));
    budget_bar->set_expenses(oc_data.budget, model->rows());
}

std::optional<database::OrderExpenseRow> OCManagementDialog::current_expense() {
    const QModelIndex current = table->currentIndex();
    // With no current row the warning is shown here, so callers simply return on nullopt.
    if (!current.isValid()) {
        QMessageBox::warning(this, QStringLiteral("Alerta"), QStringLiteral("Selecciona un gasto primero."));
        return std::nullopt;
    }
    return model->row_at(current.row());
}

void OCManagementDialog::set_st(const QString& st) {
    const auto expense = current_expense();
    if (!expense) {
        return;
    }
    // Rejecting records 0 as approved and approving records the full amount. A partial approval
    // takes whatever the prompt returns.
    double approved = 0;
    if (st == QLatin1String(database::kExpenseApproved)) {
        approved = expense->amount;
    } else if (st == QLatin1String(database::kExpensePartial)) {
        bool ok = false;
        // A negative amount leaves 0 as the only value the prompt can offer.
        const double max = std::max(expense->amount, 0.0);
        // The prompt runs from 0 to max with two decimals and starts at the full amount: for
        // 150.50 the range is 0 to 150.50. Cancelling leaves the expense untouched.
        approved = QInputDialog::getDouble(
            this, QStringLiteral("Aprobar Parcial"),
            QStringLiteral("Monto a aprobar (Max %1):").arg(format_money(expense->amount)), expense->amount,
            0, max, 2, &ok);
        if (!ok) {
            return;
        }
    }
    // A false result is taken to mean the expense no longer exists; report_expense_gone warns and
    // reloads.
    if (!database::update_expense_status(expense->id, st.toStdString(), approved, acting_user)) {
        report_expense_gone();
        return;
    }
    QMessageBox::information(this, QStringLiteral("Listo"), QStringLiteral("Gasto marcado como %1").arg(st));
    // The dialog closes after any decision instead of reloading, unlike after a deletion or an
    // edit.
    accept();
}

void OCManagementDialog::delete_expense() {
    const auto expense = current_expense();
    if (!expense) {
        return;
    }
    if (QMessageBox::question(this, QStringLiteral("Confirmar Borrado"),
                              QStringLiteral("¿Estás seguro de que deseas borrar este gasto?"),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    if (!database::delete_expense(expense->id, acting_user)) {
        report_expense_gone();
        return;
    }
    // The reload's outcome is kept and shown only after the success message, because the deletion
    // has already taken effect.
    const auto reload_failure = try_reload(kLoadExpenses, [this] { load_exp(); });
    QMessageBox::information(this, QStringLiteral("Listo"), QStringLiteral("Gasto eliminado."));
    show_failure(this, reload_failure);
}

void OCManagementDialog::edit_expense() {
    const auto expense = current_expense();
    if (!expense) {
        return;
    }
    // The editor saves by itself, so this dialog only reloads once the editor is accepted.
    ExpenseEditDialog editor(*expense, this);
    editor.acting_user = acting_user;
    if (editor.exec() != QDialog::Accepted) {
        // A rejection is either a cancel or a save that found the expense gone; only the second is
        // reported.
        if (editor.expense_gone) {
            report_expense_gone();
        }
        return;
    }
    const auto reload_failure = try_reload(kLoadExpenses, [this] { load_exp(); });
    QMessageBox::information(this, QStringLiteral("Listo"), QStringLiteral("Gasto actualizado."));
    show_failure(this, reload_failure);
}

void OCManagementDialog::close_order() {
    if (QMessageBox::question(this, QStringLiteral("Cerrar Orden"),
                              QStringLiteral("¿Estás seguro de cerrar esta Orden de Compra?\n\n"
                                             "NO se podrán agregar ni modificar gastos después."),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes) {
        return;
    }
    // The order is closed without any reload; accepting ends the dialog, whose buttons assumed an
    // open order.
    database::close_purchase_order(oc_data.id);
    QMessageBox::information(this, QStringLiteral("Listo"), QStringLiteral("Orden Cerrada."));
    accept();
}

void OCManagementDialog::report_expense_gone() {
    QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("El gasto ya no existe."));
    load_exp();
}

void OCManagementDialog::view_detail(int row, int /*col*/) {
    // The row comes from a double click and is checked against the model before row_at reads it.
    if (row < 0 || row >= model->rowCount()) {
        return;
    }
    ExpenseDetailDialog detail(expense_view(model->row_at(row), oc_data.code), this);
    detail.exec();
}

void OCManagementDialog::export_expenses() {
    std::vector<ExportExpense> rows;
    // shown_rows gives the rows the search lets through, in the table's current order.
    for (const database::OrderExpenseRow* row : query->shown_rows()) {
        rows.push_back(export_row(*row, oc_data.code));
    }
    // The order's code names the file, kept to characters every file system takes.
    QString name = qstr(oc_data.code);
    // Every other character becomes an underscore, so a code "A/7 B" gives the file name
    // gastos_A_7_B.
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    export_with_dialog(this, QStringLiteral("gastos_") + name, rows);
}

// Only the id is kept from the expense. The fields start with its values, and save reads them
// back.
ExpenseEditDialog::ExpenseEditDialog(const database::OrderExpenseRow& expense, QWidget* parent)
    : QDialog(parent), expense_id_(expense.id) {
    setWindowTitle(QStringLiteral("Editar Gasto"));
    auto* layout = new QVBoxLayout(this);
    amount_input = new QLineEdit(amount_to_text(expense.amount));
    amount_input->setObjectName(QStringLiteral("amount_input"));
    category_input = new QComboBox;
    category_input->setObjectName(QStringLiteral("category_input"));
    // The edit form has its own category list; an expense recorded under another category
    // shows the first one.
    category_input->addItems({QStringLiteral("Alimentación"), QStringLiteral("Transporte"),
                              QStringLiteral("Alojamiento"), QStringLiteral("Otros")});
    // The match is exact and case-sensitive, so a stored "otros" finds nothing. The form then
    // falls back to Alimentación, which saving would store.
    const int index =
        category_input->findText(qstr(expense.category), Qt::MatchExactly | Qt::MatchCaseSensitive);
    category_input->setCurrentIndex(index >= 0 ? index : 0);
    desc_input = new QLineEdit;
    desc_input->setObjectName(QStringLiteral("desc_input"));
    // A line edit keeps 32,767 characters by default; saving would cut a longer description.
    desc_input->setMaxLength(std::numeric_limits<int>::max());
    desc_input->setText(qstr(expense.description));
    auto* save_button = new QPushButton(QStringLiteral("Guardar"));
    // A form: Enter in any of its fields saves, as a person filling it in expects.
    save_button->setDefault(true);
    on_clicked(save_button, this, QStringLiteral("guardar el gasto"), [this] { save(); });

    layout->addWidget(new QLabel(QStringLiteral("Monto:")));
    layout->addWidget(amount_input);
    layout->addWidget(new QLabel(QStringLiteral("Categoría:")));
    layout->addWidget(category_input);
    layout->addWidget(new QLabel(QStringLiteral("Descripción:")));
    layout->addWidget(desc_input);
    layout->addWidget(save_button);
}

void ExpenseEditDialog::save() {
    const auto amount = read_amount(amount_input->text());
    // An unreadable amount keeps the dialog open, with the entries as typed.
    if (!amount) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Monto inválido"));
        return;
    }
    // The category saved is the combo's text, not its index, so the stored value is the label
    // itself.
    if (!database::update_expense(expense_id_, *amount, category_input->currentText().toStdString(),
                                  desc_input->text().toStdString(), acting_user)) {
        // The flag lets the caller tell this rejection apart from a cancel.
        expense_gone = true;
        reject();
        return;
    }
    accept();
}
