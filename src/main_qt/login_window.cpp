// The login window: the first window of the program and the one every logout returns to.
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "main_qt.h"

LoginWindow::LoginWindow() {
    setWindowTitle(QStringLiteral("Velmora - Iniciar Sesión"));
    setGeometry(300, 300, 400, 200);

    auto* layout = new QVBoxLayout;
    layout->setAlignment(Qt::AlignCenter);
    user_input = new QLineEdit;
    user_input->setObjectName(QStringLiteral("user_input"));
    pass_input = new QLineEdit;
    pass_input->setObjectName(QStringLiteral("pass_input"));
    pass_input->setEchoMode(QLineEdit::Password);
    auto* login_button = new QPushButton(QStringLiteral("Ingresar"));
    on_clicked(login_button, this, QStringLiteral("iniciar sesión"), [this] { check_login(); });
    // Return or Enter in either field signs in, as in every sign-in form.
    for (QLineEdit* field : {user_input, pass_input}) {
        connect(field, &QLineEdit::returnPressed, this,
                [this] { guard(this, QStringLiteral("iniciar sesión"), [this] { check_login(); }); });
    }

    layout->addWidget(new QLabel(QStringLiteral("Usuario:")));
    layout->addWidget(user_input);
    layout->addWidget(new QLabel(QStringLiteral("Contraseña:")));
    layout->addWidget(pass_input);
    layout->addWidget(login_button);
    setLayout(layout);

    // Every login window brings the file up to date, so a database replaced or removed while
    // the program ran is recreated before anyone signs in again.
    database::init_db();
}

LoginWindow::~LoginWindow() = default;

void LoginWindow::check_login() {
    const auto user =
        database::verify_login(user_input->text().toStdString(), pass_input->text().toStdString());
    if (!user) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Credenciales incorrectas"));
        return;
    }
    // Asked before the main window opens, so a file that cannot even be opened now keeps the
    // person at the login window with the reason.
    const bool writable = database::is_store_writable();
    VelmoraQt* main = show_window(std::make_unique<VelmoraQt>(*user));
    main_app = main;
    close();
    if (!writable) {
        // Said once, then the program goes on: everything can still be looked at.
        show_plain_message(main, QMessageBox::Warning, QStringLiteral("Alerta"),
                           QStringLiteral("No se puede escribir en la base de datos %1.\n\n"
                                          "Puede consultar la información, pero no se podrá guardar "
                                          "ningún cambio.")
                               .arg(QString::fromStdString(database::db_path().string())));
    }
}
