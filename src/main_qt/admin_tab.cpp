// The administration tab: accounts, order assignments and each account's detail.
#include <QFrame>
#include <QMessageBox>
#include <QPushButton>

#include "dialogs/user_detail_dialog.h"
#include "main_qt.h"

namespace {

// Puts one row of controls in a styled panel so that the create and assign rows each read as their
// own box. The frame takes the row layout as its own.
QFrame* framed_row(QHBoxLayout* row) {
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setLayout(row);
    return frame;
}

}  // namespace

// Builds the tab into tab_admin, which must already exist, from top to bottom: create account,
// assign order, then the account list with its reload button. load_admin_data runs last because it
// fills combo_assign_user, combo_assign_oc and users_model, which are all created above it.
void VelmoraQt::setup_admin_tab() {
    auto* layout = new QVBoxLayout;

    new_user_name = new QLineEdit;
    new_user_name->setObjectName(QStringLiteral("new_user_name"));
    new_user_name->setPlaceholderText(QStringLiteral("Username"));
    new_user_pass = new QLineEdit;
    new_user_pass->setObjectName(QStringLiteral("new_user_pass"));
    new_user_pass->setPlaceholderText(QStringLiteral("Password"));
    new_user_pass->setEchoMode(QLineEdit::Password);
    new_user_role = new QComboBox;
    new_user_role->setObjectName(QStringLiteral("new_user_role"));
    // The role box holds exactly these two stored role names, and admin_create_user passes its
    // visible text to create_user unchanged.
    new_user_role->addItems(
        {QString::fromUtf8(database::kRoleUser), QString::fromUtf8(database::kRoleAdmin)});
    auto* create_button = new QPushButton(QStringLiteral("Crear"));
    on_clicked(create_button, this, QStringLiteral("crear el usuario"), [this] { admin_create_user(); });
    auto* create_row = new QHBoxLayout;
    create_row->addWidget(new QLabel(QStringLiteral("<b>Crear Usuario:</b>")));
    create_row->addWidget(new_user_name);
    create_row->addWidget(new_user_pass);
    create_row->addWidget(new_user_role);
    create_row->addWidget(create_button);
    layout->addWidget(framed_row(create_row));

    combo_assign_user = new QComboBox;
    combo_assign_user->setObjectName(QStringLiteral("combo_assign_user"));
    combo_assign_oc = new QComboBox;
    combo_assign_oc->setObjectName(QStringLiteral("combo_assign_oc"));
    // It lists every order: see combo_ocs for why it is not sized to its longest item.
    combo_assign_oc->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_assign_oc->setMinimumContentsLength(30);
    auto* assign_button = new QPushButton(QStringLiteral("Asignar"));
    on_clicked(assign_button, this, QStringLiteral("asignar la orden"), [this] { admin_assign_oc(); });
    auto* assign_row = new QHBoxLayout;
    assign_row->addWidget(new QLabel(QStringLiteral("<b>Asignar OC a Usuario:</b>")));
    assign_row->addWidget(combo_assign_user);
    assign_row->addWidget(combo_assign_oc);
    assign_row->addWidget(assign_button);
    layout->addWidget(framed_row(assign_row));

    layout->addWidget(new QLabel(QStringLiteral("Usuarios Existentes:")));
    using Row = database::AccountRecord;
    users_table = new QTableView;
    users_table->setObjectName(QStringLiteral("users_table"));
    // The users table keeps no record: its double-click reads the cell texts back.
    users_model = make_record_table<Row>(
        users_table, {
                         {QStringLiteral("ID"), [](const Row& r) { return QString::number(r.id); }},
                         {QStringLiteral("Username"), [](const Row& r) { return qstr(r.username); }},
                         {QStringLiteral("Rol"),
                          [](const Row& r) {
                              // Only the shown text changes: the row record keeps its stored role
                              // and active flag as they were loaded.
                              return r.active ? qstr(r.role) : qstr(r.role) + QStringLiteral(" (inactiva)");
                          }},
                     });
    // open_user_detail parses the id from column 0 and the name from column 1, so reordering these
    // columns changes what it reads.
    on_row_double_clicked(users_table, this, QStringLiteral("abrir el usuario"),
                          [this](int row, int col) { open_user_detail(row, col); });
    layout->addWidget(users_table);

    auto* refresh = new QPushButton(QStringLiteral("Actualizar Lista"));
    on_clicked(refresh, this, QStringLiteral("cargar los usuarios y las órdenes"),
               [this] { load_admin_data(); });
    layout->addWidget(refresh);

    tab_admin->setLayout(layout);
    load_admin_data();
}

// Clears both boxes before refilling them, so a second call replaces the items instead of
// appending to them. Each item carries its record's id as a qlonglong, and admin_assign_oc reads
// that id back.
void VelmoraQt::load_admin_data() {
    auto users = database::get_accounts();
    combo_assign_user->clear();
    // A deactivated account keeps what was assigned to it but gets nothing new.
    for (const auto& user : users) {
        if (user.active) {
            combo_assign_user->addItem(qstr(user.username), QVariant::fromValue<qlonglong>(user.id));
        }
    }
    // The users are moved only after the loop has read them, so the table receives every account,
    // active or not.
    users_model->set_rows(std::move(users));

    // Every order is offered for assignment, closed ones too, because nothing here filters by
    // status, unlike the expense form's list.
    const auto orders = database::get_purchase_orders_summary(std::nullopt, database::kRoleAdmin);
    combo_assign_oc->clear();
    for (const auto& order : orders) {
        combo_assign_oc->addItem(order_label(order), QVariant::fromValue<qlonglong>(order.id));
    }
}

// Returns silently when either field is empty. A false result from create_user is reported as an
// existing name. On success the fields keep their text and only the lists reload.
void VelmoraQt::admin_create_user() {
    const QString name = new_user_name->text();
    const QString password = new_user_pass->text();
    if (name.isEmpty() || password.isEmpty()) {
        return;
    }
    if (!database::create_user(name.toStdString(), password.toStdString(),
                               new_user_role->currentText().toStdString())) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("El usuario ya existe."));
        return;
    }
    show_plain_message(this, QMessageBox::Information, QStringLiteral("Éxito"),
                       QStringLiteral("Usuario %1 creado.").arg(name));
    reload_after_write(this, QStringLiteral("cargar los usuarios y las órdenes"),
                       [this] { load_admin_data(); });
}

// An id of 0 means nothing is chosen: an empty box gives an invalid QVariant, whose toLongLong is
// 0.
void VelmoraQt::admin_assign_oc() {
    const qlonglong user = combo_assign_user->currentData().toLongLong();
    const qlonglong order = combo_assign_oc->currentData().toLongLong();
    if (user == 0 || order == 0) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Seleccione usuario y OC."));
        return;
    }
    // No list reloads afterwards, because an assignment changes neither box nor the account table.
    database::assign_oc(user, order);
    QMessageBox::information(this, QStringLiteral("Éxito"),
                             QStringLiteral("Usuario asignado a Orden de Compra."));
}

// A row outside the model, for example one from a stale index, is ignored. The id comes from the
// ID cell's text, so "42" becomes 42, and a text that does not parse ends the call without opening
// anything.
void VelmoraQt::open_user_detail(int row, int /*col*/) {
    if (row < 0 || row >= users_model->rowCount()) {
        return;
    }
    bool ok = false;
    const qlonglong id = users_model->index(row, 0).data().toString().toLongLong(&ok);
    if (!ok) {
        return;
    }
    const QString name = users_model->index(row, 1).data().toString();
    // The role as stored: the cell of a deactivated account also carries its mark.
    const QString user_role = qstr(users_model->rows()[static_cast<std::size_t>(row)].role);
    // Whatever the account's own role, only the orders explicitly assigned to it are listed.
    auto orders = database::get_purchase_orders_summary(id, database::kRoleUser);
    UserDetailDialog dialog(id, name, user_role, std::move(orders), this);
    dialog.acting_user = user_id;
    // exec blocks until the dialog closes, so account_changed is read only after everything done
    // in the dialog.
    dialog.exec();
    // The lists show the account's new state at once; otherwise nothing reloads.
    if (dialog.account_changed) {
        load_admin_data();
    }
}
