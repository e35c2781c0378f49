// The budget at a glance in the expense form: what the chosen order will still have available
// once the amount being typed is recorded.
#include "main_qt.h"

QLabel* VelmoraQt::setup_available_after() {
    lbl_available_after = new QLabel;
    lbl_available_after->setObjectName(QStringLiteral("lbl_available_after"));
    connect(input_amount, &QLineEdit::textChanged, this, &VelmoraQt::update_available_after);
    connect(combo_ocs, &QComboBox::currentIndexChanged, this, &VelmoraQt::update_available_after);
    // Reloading the orders brings new spent amounts.
    connect(oc_model, &QAbstractItemModel::modelReset, this, &VelmoraQt::update_available_after);
    return lbl_available_after;
}

void VelmoraQt::update_available_after() {
    const auto amount = read_amount(input_amount->text());
    const QVariant id = combo_ocs->currentData();
    const database::OrderSummaryRow* order = nullptr;
    if (ocs_data && id.isValid()) {
        for (const auto& row : *ocs_data) {
            if (row.id == id.toLongLong()) {
                order = &row;
                break;
            }
        }
    }
    if (!amount || order == nullptr) {
        lbl_available_after->clear();
        return;
    }
    const double remaining = order->budget - order->spent - *amount;
    lbl_available_after->setText(
        QStringLiteral("Disponible tras este gasto: %1").arg(format_money(remaining)));
    QPalette palette = lbl_available_after->palette();
    palette.setColor(QPalette::WindowText, remaining_color(remaining));
    lbl_available_after->setPalette(palette);
}
