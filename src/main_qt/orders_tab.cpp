// The orders tab: every order the signed-in person may see, with budget, spent and available,
// and for administrators a row to create new orders.
#include <QMessageBox>
#include <QPushButton>

#include "dialogs/oc_management_dialog.h"
#include "main_qt.h"

void VelmoraQt::setup_ocs_tab() {
    auto* layout = new QVBoxLayout(tab_ocs);
    // The creation row and its three inputs exist only for administrators. For anyone else
    // oc_code_input, oc_desc_input and oc_budget_input are never created here.
    if (is_admin()) {
        auto* row = new QHBoxLayout;
        oc_code_input = new QLineEdit;
        oc_code_input->setObjectName(QStringLiteral("oc_code_input"));
        oc_code_input->setPlaceholderText(QStringLiteral("Código"));
        oc_desc_input = new QLineEdit;
        oc_desc_input->setObjectName(QStringLiteral("oc_desc_input"));
        oc_desc_input->setPlaceholderText(QStringLiteral("Descripción"));
        oc_budget_input = new QDoubleSpinBox;
        oc_budget_input->setObjectName(QStringLiteral("oc_budget_input"));
        // A budget of zero is accepted. The upper bound keeps entries to nine digits before the
        // decimals.
        oc_budget_input->setRange(0, 999999999);
        oc_budget_input->setPrefix(QStringLiteral("$"));
        auto* create_button = new QPushButton(QStringLiteral("Crear OC"));
        on_clicked(create_button, this, QStringLiteral("crear la orden de compra"), [this] { create_oc(); });
        row->addWidget(new QLabel(QStringLiteral("Nueva OC:")));
        row->addWidget(oc_code_input);
        row->addWidget(oc_desc_input);
        row->addWidget(oc_budget_input);
        row->addWidget(create_button);
        layout->addLayout(row);
    }
    layout->addWidget(new QLabel(QStringLiteral("Mis Ordenes de Compra (Doble Click para gestionar):")));

    oc_table = new QTableView;
    oc_table->setObjectName(QStringLiteral("oc_table"));
    // Each row's whole OrderSummaryRow is stored as its UserRole value, which open_oc_management
    // reads back.
    oc_model = make_record_table<database::OrderSummaryRow>(
        oc_table, order_columns(true),
        [](const database::OrderSummaryRow& r) { return QVariant::fromValue(r); });
    on_row_double_clicked(oc_table, this, QStringLiteral("abrir la orden de compra"),
                          [this](int row, int col) { open_oc_management(row, col); });
    layout->addWidget(oc_table);

    auto* refresh = new QPushButton(QStringLiteral("Actualizar Lista"));
    on_clicked(refresh, this, QStringLiteral("cargar las órdenes de compra"), [this] { load_ocs(); });
    layout->addWidget(refresh);
}

void VelmoraQt::load_ocs() {
    auto orders = database::get_purchase_orders_summary(user_id, role.toStdString());
    // The model is fed before the rows are moved into ocs_data. In the other order the model would
    // get a moved-from vector.
    oc_model->set_rows(orders);
    ocs_data = std::move(orders);
}

void VelmoraQt::create_oc() {
    const QString code = oc_code_input->text().trimmed();
    const QString description = oc_desc_input->text().trimmed();
    const double budget = oc_budget_input->value();
    // Code and description are trimmed first, so a code of only spaces is refused here. An empty
    // description is allowed.
    if (code.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Falta código."));
        return;
    }
    // Every false result from create_purchase_order is reported as a duplicate code, and the
    // inputs keep their text.
    if (!database::create_purchase_order(code.toStdString(), description.toStdString(), budget)) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("El código ya existe."));
        return;
    }
    show_plain_message(this, QMessageBox::Information, QStringLiteral("Éxito"),
                       QStringLiteral("OC %1 creada.").arg(code));
    // reload_after_write is used for reloads after a stored change. The order list reloads first,
    // then the admin data.
    reload_after_write(this, QStringLiteral("cargar las órdenes de compra"), [this] { load_ocs(); });
    // The new order must be offered for assignment at once.
    if (is_admin()) {
        reload_after_write(this, QStringLiteral("cargar los usuarios y las órdenes"),
                           [this] { load_admin_data(); });
    }
}

void VelmoraQt::open_oc_management(int row, int /*col*/) {
    // Reads the OrderSummaryRow stored at column 0. If it cannot be converted, no dialog opens.
    const QVariant record = oc_model->index(row, 0).data(Qt::UserRole);
    if (!record.canConvert<database::OrderSummaryRow>()) {
        return;
    }
    OCManagementDialog dialog(record.value<database::OrderSummaryRow>(), role, this);
    // Set after construction and before exec(), so the dialog knows who acts when a decision is
    // made.
    dialog.acting_user = user_id;
    dialog.exec();
    // A decision or the closing made in the dialog is stored by now; this reload is not part
    // of opening the order.
    reload_after_write(this, QStringLiteral("cargar las órdenes de compra"), [this] { load_ocs(); });
}
