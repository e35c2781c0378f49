// The history tab: every expense the signed-in person may see, newest first.
#include <QPushButton>

#include "dialogs/expense_detail_dialog.h"
#include "main_qt.h"
#include "ui/record_query.h"

// The order of steps matters. setup_history_filters creates history_summary, which is added below
// the table. setup_history_query needs history_model and history_table, so it runs only after both
// exist.
void VelmoraQt::setup_dashboard() {
    using Row = database::ExpenseHistoryRow;
    auto* layout = new QVBoxLayout(tab_dashboard);
    layout->addLayout(setup_history_filters());
    history_table = new QTableView;
    history_table->setObjectName(QStringLiteral("history_table"));
    // The amount column shows what was claimed, never the approved amount.
    history_model = make_record_table<Row>(
        history_table,
        {
            {QStringLiteral("OC"), [](const Row& r) { return qstr(r.code); }},
            {QStringLiteral("Fecha"), [](const Row& r) { return qstr(r.date); }},
            {QStringLiteral("Categoría"), [](const Row& r) { return qstr(r.category); }},
            {QStringLiteral("Desc"), [](const Row& r) { return qstr(r.description); }},
            {QStringLiteral("Monto"), [](const Row& r) { return format_money(r.amount); }},
            {QStringLiteral("Estado"),
             [](const Row& r) { return qstr(r.status); },
             {},
             [](const Row& r) { return status_background(qstr(r.status)); }},
            {QStringLiteral("Boleta"), [](const Row& r) { return receipt_indicator(r.receipt_path); }},
        },
        [](const Row& r) { return QVariant::fromValue(expense_view(r)); });
    // A double-click opens the detail built from the row's UserRole value, which the last argument
    // of make_record_table sets as expense_view(r).
    on_row_double_clicked(history_table, this, QStringLiteral("mostrar el gasto"),
                          [this](int row, int col) { open_expense_detail(row, col); });
    layout->addWidget(history_table);
    layout->addWidget(history_summary);
    setup_history_query();

    auto* refresh = new QPushButton(QStringLiteral("Actualizar"));
    on_clicked(refresh, this, QStringLiteral("cargar el historial"), [this] { load_global_expenses(); });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(refresh, 1);
    auto* export_button = new QPushButton(QStringLiteral("Exportar…"));
    export_button->setObjectName(QStringLiteral("history_export"));
    connect(export_button, &QPushButton::clicked, this, &VelmoraQt::export_history);
    buttons->addWidget(export_button);
    layout->addLayout(buttons);
}

void VelmoraQt::load_global_expenses() {
    // The query gets every row the database returns for this user and role. Filtering and search
    // are applied again by the query, not here.
    history_query->reload(database::get_all_expenses(user_id, role.toStdString()));
}

void VelmoraQt::open_expense_detail(int row, int /*col*/) {
    // Column 0 carries the row's ExpenseView under Qt::UserRole. If that value is missing or of
    // another type, nothing opens.
    const QVariant record = history_model->index(row, 0).data(Qt::UserRole);
    if (!record.canConvert<database::ExpenseView>()) {
        return;
    }
    ExpenseDetailDialog dialog(record.value<database::ExpenseView>(), this);
    // The dialog is modal and lives on the stack, so it is gone once exec() returns.
    dialog.exec();
}
