#include "dialogs/user_detail_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/oc_management_dialog.h"

UserDetailDialog::UserDetailDialog(std::int64_t id, const QString& username, const QString& role,
                                   std::vector<database::OrderSummaryRow> orders, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QStringLiteral("Detalle Usuario: %1").arg(username));
    resize(500, 400);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("<b>ID:</b> %1").arg(id)));
    layout->addWidget(new QLabel(QStringLiteral("<b>Usuario:</b> %1").arg(username.toHtmlEscaped())));
    layout->addWidget(new QLabel(QStringLiteral("<b>Rol:</b> %1").arg(role.toHtmlEscaped())));
    layout->addWidget(new QLabel(QStringLiteral("<b>Ordenes Asignadas:</b>")));

    table = new QTableView;
    table->setObjectName(QStringLiteral("table"));
    // Unlike the orders tab, closed orders carry no mark here.
    model = make_record_table<database::OrderSummaryRow>(
        table, order_columns(false),
        [](const database::OrderSummaryRow& r) { return QVariant::fromValue(r); });
    model->set_rows(std::move(orders));
    on_row_double_clicked(table, this, QStringLiteral("abrir la orden de compra"),
                          [this](int row, int col) { open_oc_detail(row, col); });
    layout->addWidget(table);

    auto* close_button = new QPushButton(QStringLiteral("Cerrar"));
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close_button);
}

void UserDetailDialog::open_oc_detail(int row, int /*col*/) {
    const QVariant record = model->index(row, 0).data(Qt::UserRole);
    if (!record.canConvert<database::OrderSummaryRow>()) {
        return;
    }
    auto order = record.value<database::OrderSummaryRow>();
    // The order may have been closed since this dialog opened; its controls follow the stored
    // status, while the figures shown here stay as they were.
    if (auto status = database::get_purchase_order_status(order.id)) {
        order.status = *status;
    }
    OCManagementDialog dialog(order, QStringLiteral("admin"), this);
    dialog.exec();
}
