// The expense form: pick an order, type the amount, category and description, optionally
// photograph the receipt, and save.
#include <QMessageBox>
#include <QPushButton>

#include <limits>

#include "main_qt.h"

namespace {
// Each order item also carries its code, for messages about the chosen order.
constexpr int kCodeRole = Qt::UserRole + 1;
}  // namespace

// Builds the form inside tab_expense in the order the person fills it in. setup_available_after
// connects to combo_ocs and input_amount, so it runs after both exist. It also connects to
// oc_model, which this function does not create.
void VelmoraQt::setup_expense_form() {
    auto* layout = new QVBoxLayout(tab_expense);

    combo_ocs = new QComboBox;
    combo_ocs->setObjectName(QStringLiteral("combo_ocs"));
    // Thousands of orders after a few years: sizing the box to its longest item measures every
    // item's text at each show, which costs more than loading the orders.
    combo_ocs->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_ocs->setMinimumContentsLength(30);
    input_amount = new QLineEdit;
    input_amount->setObjectName(QStringLiteral("input_amount"));
    input_amount->setPlaceholderText(QStringLiteral("Monto ($)"));
    input_category = new QComboBox;
    input_category->setObjectName(QStringLiteral("input_category"));
    input_category->addItems({QStringLiteral("Combustible"), QStringLiteral("Comida"),
                              QStringLiteral("Peaje"), QStringLiteral("Alojamiento"),
                              QStringLiteral("Materiales"), QStringLiteral("Otros")});
    input_desc = new QLineEdit;
    input_desc->setObjectName(QStringLiteral("input_desc"));
    input_desc->setPlaceholderText(QStringLiteral("Descripción"));
    // A line edit keeps 32,767 characters by default and would drop the rest of a long paste.
    input_desc->setMaxLength(std::numeric_limits<int>::max());

    layout->addWidget(new QLabel(QStringLiteral("Seleccionar Orden de Compra:")));
    layout->addWidget(combo_ocs);
    layout->addWidget(new QLabel(QStringLiteral("Monto:")));
    layout->addWidget(input_amount);
    layout->addWidget(setup_available_after());
    layout->addWidget(new QLabel(QStringLiteral("Categoría:")));
    layout->addWidget(input_category);
    layout->addWidget(new QLabel(QStringLiteral("Descripción:")));
    layout->addWidget(input_desc);
    layout->addWidget(new QLabel(QStringLiteral("Boleta:")));

    camera_label = new QLabel(QStringLiteral("Cámara apagada"));
    camera_label->setObjectName(QStringLiteral("camera_label"));
    // The fixed 400 by 300 size matches the area that update_frame scales each preview frame into.
    camera_label->setFixedSize(400, 300);
    camera_label->setStyleSheet(QStringLiteral("background: black; color: white;"));
    camera_label->setAlignment(Qt::AlignCenter);
    layout->addWidget(camera_label, 0, Qt::AlignCenter);

    auto* camera_buttons = new QHBoxLayout;
    auto* start_button = new QPushButton(QStringLiteral("Iniciar Cámara"));
    connect(start_button, &QPushButton::clicked, this, &VelmoraQt::start_camera);
    auto* capture_button = new QPushButton(QStringLiteral("Capturar"));
    connect(capture_button, &QPushButton::clicked, this, &VelmoraQt::capture_image);
    camera_buttons->addWidget(start_button);
    camera_buttons->addWidget(capture_button);
    layout->addLayout(camera_buttons);
    // setup_receipt_file adds its attach button to this same row, beside the start and capture
    // buttons.
    setup_receipt_file(camera_buttons);

    lbl_capture_status = new QLabel;
    lbl_capture_status->setObjectName(QStringLiteral("lbl_capture_status"));
    layout->addWidget(lbl_capture_status);
    // Starts with no receipt pending, so an expense saved before any capture goes to storage
    // without an image path.
    captured_path.reset();

    auto* save_button = new QPushButton(QStringLiteral("Guardar Gasto"));
    save_button->setStyleSheet(QStringLiteral("background-color: #4CAF50; color: white; padding: 10px;"));
    on_clicked(save_button, this, QStringLiteral("guardar el gasto"), [this] { save_expense(); });
    layout->addWidget(save_button);
}

// Rebuilds the order box from ocs_data and leaves it empty before the first load. Clearing and
// adding items change the current index, which re-runs update_available_after through its
// connection.
void VelmoraQt::update_oc_dropdown() {
    combo_ocs->clear();
    if (!ocs_data) {
        return;
    }
    // A closed order takes no new expenses, so it is not offered.
    for (const auto& order : *ocs_data) {
        if (order.status == database::kOrderClosed) {
            continue;
        }
        combo_ocs->addItem(order_label(order), QVariant::fromValue<qlonglong>(order.id));
        // count() - 1 is the item just added. For example, the third open order sits at index 2
        // even when closed orders were skipped before it.
        combo_ocs->setItemData(combo_ocs->count() - 1, qstr(order.code), kCodeRole);
    }
}

// Any refusal before the save leaves the form exactly as typed. On success, the amount, the
// description and the receipt are cleared, while the order and category stay chosen.
void VelmoraQt::save_expense() {
    if (combo_ocs->currentIndex() < 0) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Selecciona una OC."));
        return;
    }
    const qlonglong order_id = combo_ocs->currentData().toLongLong();
    const auto amount = read_amount(input_amount->text());
    if (!amount) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Monto inválido."));
        return;
    }
    const std::string category = input_category->currentText().toStdString();
    const std::string description = input_desc->text().toStdString();
    // The list may predate the order's closing; storage refuses an expense on a closed order.
    bool saved = false;
    // The kept receipt record is passed only while its path still equals captured_path. Otherwise
    // just the path string, or nothing, goes to storage.
    if (captured_receipt && captured_path && captured_path->toStdString() == captured_receipt->path) {
        saved = database::add_expense(order_id, *amount, category, description, *captured_receipt, user_id);
    } else {
        std::optional<std::string> receipt;
        if (captured_path) {
            receipt = captured_path->toStdString();
        }
        saved = database::add_expense(order_id, *amount, category, description, receipt, user_id);
    }
    // A false result is read as the order being closed, and the message names it by the code
    // stored under kCodeRole.
    if (!saved) {
        show_plain_message(
            this, QMessageBox::Warning, QStringLiteral("Error"),
            QStringLiteral("La OC %1 está cerrada.").arg(combo_ocs->currentData(kCodeRole).toString()));
        return;
    }
    QMessageBox::information(this, QStringLiteral("Éxito"), QStringLiteral("Gasto guardado."));

    input_amount->clear();
    input_desc->clear();
    captured_path.reset();
    captured_receipt.reset();
    // setText also removes any preview picture still shown in the label.
    camera_label->setText(QStringLiteral("Cámara apagada"));
    // Reloading the orders refreshes ocs_data and the spent amounts that update_available_after
    // reads, and the history gains the new expense.
    reload_after_write(this, QStringLiteral("cargar las órdenes de compra"), [this] { load_ocs(); });
    reload_after_write(this, QStringLiteral("cargar el historial"), [this] { load_global_expenses(); });
    tabs->setCurrentIndex(0);
}
