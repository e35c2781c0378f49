// The main window's frame: header row, tabs for the signed-in role, show events and logout.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>

#include <opencv2/videoio.hpp>

#include "dialogs/password_dialog.h"
#include "main_qt.h"

VelmoraQt::VelmoraQt(const database::UserRecord& user)
    : user_id(user.id), username(qstr(user.username)), role(qstr(user.role)) {
    setWindowTitle(QStringLiteral("Velmora - %1 (%2)").arg(title_literal(username), title_literal(role)));
    setGeometry(100, 100, 1100, 750);

    receipt_dir = QStringLiteral("receipts");
    if (!QFileInfo::exists(receipt_dir)) {
        // A failure here is not fatal: capturing a receipt tries again and reports it.
        QDir().mkpath(receipt_dir);
    }

    central_widget = new QWidget(this);
    setCentralWidget(central_widget);
    main_layout = new QVBoxLayout(central_widget);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Velmora"));
    QFont title_font(QStringLiteral("Arial"), 20);
    title_font.setBold(true);
    title->setFont(title_font);
    auto* user_label = new QLabel(QStringLiteral("Usuario: %1").arg(username));
    // The name as typed: a name that looks like markup must not be read as markup.
    user_label->setTextFormat(Qt::PlainText);
    user_label->setObjectName(QStringLiteral("user_label"));
    user_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* logout_button = new QPushButton(QStringLiteral("Cerrar Sesión"));
    logout_button->setStyleSheet(QStringLiteral("background-color: #f44336; color: white; padding: 5px;"));
    connect(logout_button, &QPushButton::clicked, this, &VelmoraQt::logout);
    auto* password_button = new QPushButton(QStringLiteral("Cambiar Contraseña"));
    password_button->setObjectName(QStringLiteral("password_button"));
    on_clicked(password_button, this, QStringLiteral("cambiar la contraseña"),
               [this] { open_change_password(); });
    header->addWidget(title);
    header->addWidget(user_label);
    header->addWidget(password_button);
    header->addWidget(logout_button);
    main_layout->addLayout(header);

    tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("tabs"));
    main_layout->addWidget(tabs);

    if (is_admin()) {
        tab_admin = new QWidget;
        tab_admin->setObjectName(QStringLiteral("tab_admin"));
        tabs->addTab(tab_admin, QStringLiteral("Administración 🛠️"));
        setup_admin_tab();
    }
    tab_ocs = new QWidget;
    tab_ocs->setObjectName(QStringLiteral("tab_ocs"));
    tab_expense = new QWidget;
    tab_expense->setObjectName(QStringLiteral("tab_expense"));
    tab_dashboard = new QWidget;
    tab_dashboard->setObjectName(QStringLiteral("tab_dashboard"));
    tabs->addTab(tab_ocs, QStringLiteral("Ordenes de Compra 📋"));
    tabs->addTab(tab_expense, QStringLiteral("Rendir Gasto 📝"));
    tabs->addTab(tab_dashboard, QStringLiteral("Historial Global 📊"));

    setup_ocs_tab();
    setup_expense_form();
    setup_dashboard();
    setup_keyboard();

    timer = new QTimer(this);
    timer->setObjectName(QStringLiteral("timer"));
    connect(timer, &QTimer::timeout, this, &VelmoraQt::update_frame);

    load_ocs();
    load_global_expenses();
}

VelmoraQt::~VelmoraQt() = default;

void VelmoraQt::showEvent(QShowEvent* event) {
    update_oc_dropdown();
    if (is_admin()) {
        guard(this, QStringLiteral("cargar los usuarios y las órdenes"), [this] { load_admin_data(); });
    }
    QMainWindow::showEvent(event);
}

void VelmoraQt::closeEvent(QCloseEvent* event) {
    // A hidden window must not keep the camera busy or its timer ticking.
    stop_camera();
    QMainWindow::closeEvent(event);
}

void VelmoraQt::open_change_password() {
    PasswordDialog dialog(PasswordDialog::Mode::change_own, user_id, username, this);
    dialog.exec();
}

void VelmoraQt::logout() {
    // Closing frees this window once control is back in the event loop (show_window).
    close();
    try {
        login_window = show_window(std::make_unique<LoginWindow>());
    } catch (const std::exception& error) {
        // No login window over a file that cannot be opened or upgraded: say why and end.
        report_database_open_failure(error);
        QCoreApplication::exit(1);
    }
}
