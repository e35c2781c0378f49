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
    main_app = std::make_unique<VelmoraQt>(*user);
    main_app->show();
    close();
}
