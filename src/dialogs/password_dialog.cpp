/*
 * Builds and runs the password form in two modes: change_own asks for the current password, while
 * reset asks only for the new one, typed twice. save checks the two new entries locally, then
 * calls change_password or reset_password according to the mode. It maps each result to a message
 * and closes the dialog only when the password changed.
 */
#include "dialogs/password_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "database.h"
#include "ui_common.h"

namespace {

QLineEdit* password_field(const QString& name) {
    auto* field = new QLineEdit;
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    return field;
}

}  // namespace

PasswordDialog::PasswordDialog(Mode mode, std::int64_t user_id, const QString& username, QWidget* parent)
    : QDialog(parent), mode(mode), user_id_(user_id) {
    setWindowTitle(mode == Mode::change_own
                       ? QStringLiteral("Cambiar Contraseña")
                       : QStringLiteral("Restablecer Contraseña: %1").arg(title_literal(username)));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // current_input stays null in reset mode; save reads it only in change_own mode.
    if (mode == Mode::change_own) {
        current_input = password_field(QStringLiteral("current_input"));
        form->addRow(QStringLiteral("Contraseña actual"), current_input);
    }
    new_input = password_field(QStringLiteral("new_input"));
    repeat_input = password_field(QStringLiteral("repeat_input"));
    form->addRow(QStringLiteral("Nueva contraseña"), new_input);
    form->addRow(QStringLiteral("Repetir contraseña"), repeat_input);
    layout->addLayout(form);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* save_button = new QPushButton(QStringLiteral("Guardar"));
    // Return in any field saves, as in any form of this kind; Escape cancels.
    save_button->setDefault(true);
    on_clicked(save_button, this, QStringLiteral("cambiar la contraseña"), [this] { save(); });
    auto* cancel_button = new QPushButton(QStringLiteral("Cancelar"));
    // Without this, Cancelar could take Return as an auto-default button while it has focus.
    cancel_button->setAutoDefault(false);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(save_button);
    buttons->addWidget(cancel_button);
    layout->addLayout(buttons);
}

void PasswordDialog::save() {
    const auto refuse = [this](const QString& text) {
        QMessageBox::warning(this, QStringLiteral("Error"), text);
    };
    // Taken exactly as typed, like every password of the program.
    const QString fresh = new_input->text();
    // Checks that need no database come first. Emptiness is tested before the match, so two empty
    // fields give the empty message.
    if (fresh.isEmpty()) {
        refuse(QStringLiteral("La nueva contraseña no puede estar vacía."));
        return;
    }
    if (fresh != repeat_input->text()) {
        refuse(QStringLiteral("Las contraseñas no coinciden."));
        return;
    }
    // The mode picks the call; reset_password needs no current password.
    const auto result =
        mode == Mode::change_own
            ? database::change_password(user_id_, current_input->text().toStdString(), fresh.toStdString())
            : database::reset_password(user_id_, fresh.toStdString());
    switch (result) {
        case database::PasswordChange::changed:
            QMessageBox::information(this, QStringLiteral("Éxito"), QStringLiteral("Contraseña cambiada."));
            accept();
            return;
        case database::PasswordChange::wrong_current:
            refuse(QStringLiteral("La contraseña actual no es correcta."));
            return;
        // The database can refuse an empty password too, and it gets the same message as the local
        // check.
        case database::PasswordChange::empty_password:
            refuse(QStringLiteral("La nueva contraseña no puede estar vacía."));
            return;
        // The account id was not found when saving.
        case database::PasswordChange::no_such_account:
            refuse(QStringLiteral("El usuario ya no existe."));
            return;
    }
}
