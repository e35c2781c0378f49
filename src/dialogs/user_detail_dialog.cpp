/*
 * Shows one user's details and assigned orders, with buttons to reset the password and to
 * deactivate or reactivate the account. Double-clicking an order opens an OCManagementDialog with
 * the order's status refreshed from the database. The active button flips the state through
 * set_account_active. On success it sets account_changed and relabels itself from active_.
 */
#include "dialogs/user_detail_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/oc_management_dialog.h"
#include "dialogs/password_dialog.h"

namespace {

QString active_button_text(bool active) {
    // The label names the action a click would take, so an active account offers deactivation.
    return active ? QStringLiteral("Desactivar Cuenta") : QStringLiteral("Reactivar Cuenta");
}

}  // namespace

UserDetailDialog::UserDetailDialog(std::int64_t id, const QString& username, const QString& role,
                                   std::vector<database::OrderSummaryRow> orders, QWidget* parent)
    : QDialog(parent), id_(id), username_(username) {
    setWindowTitle(QStringLiteral("Detalle Usuario: %1").arg(title_literal(username)));
    resize(500, 400);
    auto* layout = new QVBoxLayout(this);
    // The username and role pass through rich_literal before they join the bold markup; the id is
    // a number.
    layout->addWidget(new QLabel(QStringLiteral("<b>ID:</b> %1").arg(id)));
    layout->addWidget(new QLabel(QStringLiteral("<b>Usuario:</b> %1").arg(rich_literal(username))));
    layout->addWidget(new QLabel(QStringLiteral("<b>Rol:</b> %1").arg(rich_literal(role))));
    layout->addWidget(new QLabel(QStringLiteral("<b>Ordenes Asignadas:</b>")));

    table = new QTableView;
    table->setObjectName(QStringLiteral("table"));
    // Unlike the orders tab, closed orders carry no mark here.
    model = make_record_table<database::OrderSummaryRow>(
        table, order_columns(false),
        [](const database::OrderSummaryRow& r) { return QVariant::fromValue(r); });
    // The orders are taken as the caller gives them; this dialog does not fetch them again.
    model->set_rows(std::move(orders));
    on_row_double_clicked(table, this, QStringLiteral("abrir la orden de compra"),
                          [this](int row, int col) { open_oc_detail(row, col); });
    layout->addWidget(table);

    // The account's own controls, between its orders and the button that closes the dialog.
    auto* account_row = new QHBoxLayout;
    auto* reset_button = new QPushButton(QStringLiteral("Restablecer Contraseña"));
    on_clicked(reset_button, this, QStringLiteral("restablecer la contraseña"), [this] { reset_password(); });
    account_row->addWidget(reset_button);
    // When no account is found, active_button stays null and no toggle is shown, so toggle_active
    // can only be reached when both exist.
    if (const auto account = database::get_account(id)) {
        active_ = account->active;
        active_button = new QPushButton(active_button_text(active_));
        active_button->setObjectName(QStringLiteral("active_button"));
        on_clicked(active_button, this, QStringLiteral("cambiar el estado de la cuenta"),
                   [this] { toggle_active(); });
        account_row->addWidget(active_button);
    }
    account_row->addStretch();
    layout->addLayout(account_row);

    auto* close_button = new QPushButton(QStringLiteral("Cerrar"));
    connect(close_button, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(close_button);
    // Enter on the table must not close the dialog.
    remove_default_buttons(this);
}

void UserDetailDialog::open_oc_detail(int row, int /*col*/) {
    // Each row carries its record in Qt::UserRole, and a row without one opens nothing.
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
    // Opened with the role text "admin" and this dialog's acting_user, so decisions made there are
    // recorded under the same account.
    OCManagementDialog dialog(order, QStringLiteral("admin"), this);
    dialog.acting_user = acting_user;
    dialog.exec();
}

void UserDetailDialog::reset_password() {
    PasswordDialog dialog(PasswordDialog::Mode::reset, id_, username_, this);
    dialog.exec();
}

void UserDetailDialog::toggle_active() {
    // The direction comes from the state known when the dialog opened or was last toggled here,
    // not from a fresh read.
    const bool deactivate = active_;
    const QString question = deactivate
                                 ? QStringLiteral(
                                       "¿Desactivar la cuenta %1? No podrá iniciar sesión; todo lo que "
                                       "registró se conserva.")
                                       .arg(username_)
                                 : QStringLiteral("¿Reactivar la cuenta %1?").arg(username_);
    QMessageBox box(QMessageBox::Question, active_button_text(active_), question,
                    QMessageBox::Yes | QMessageBox::No, this);
    // Plain text, because the username is inserted into the question as it is.
    box.setTextFormat(Qt::PlainText);
    // No is the default, so Return alone changes nothing.
    box.setDefaultButton(QMessageBox::No);
    if (box.exec() != QMessageBox::Yes) {
        return;
    }
    switch (database::set_account_active(id_, !deactivate)) {
        case database::AccountChange::changed:
            // The stored state, the flag and the label change only after the database agrees; a
            // refusal leaves all three as they were.
            active_ = !deactivate;
            account_changed = true;
            active_button->setText(active_button_text(active_));
            QMessageBox::information(
                this, QStringLiteral("Éxito"),
                deactivate ? QStringLiteral("Cuenta desactivada.") : QStringLiteral("Cuenta reactivada."));
            return;
        // The change would leave no active administrator, so it is refused.
        case database::AccountChange::last_admin:
            QMessageBox::warning(this, QStringLiteral("Error"),
                                 QStringLiteral("Debe quedar al menos un administrador activo."));
            return;
        case database::AccountChange::no_such_account:
            QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("El usuario ya no existe."));
            return;
    }
}
