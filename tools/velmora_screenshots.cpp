// Draws Velmora's real windows and dialogs over the demo database beside this executable and
// saves each as a PNG: the login window, every tab for an administrator and for a user, and
// every dialog. Dialogs are shown without their own event loop, so nothing waits for a click.
//
//   velmora_screenshots <output folder>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFont>
#include <QIcon>
#include <QImage>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QTableView>
#include <QThread>
#include <QWidget>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "database.h"
#include "dialogs/expense_detail_dialog.h"
#include "dialogs/oc_management_dialog.h"
#include "dialogs/password_dialog.h"
#include "dialogs/user_detail_dialog.h"
#include "main_qt.h"
#include "main_qt/app_setup.h"
#include "ui_common.h"

namespace {

// Absolute output folder, set once in main before the working directory changes; every shot is
// written inside it.
QString out_dir;

// Five rounds of event processing with 10 ms pauses, about 50 ms in all, so layouts, resizes and
// queued paints land before a widget is grabbed.
void settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QThread::msleep(10);
    }
}

// The window as its content was drawn, inside a plain title bar that carries the window's own
// title and icon, so a reader sees which window it is.
QImage framed(QWidget& widget) {
    // grab() renders only the widget itself, so the title bar and border are drawn here around it.
    const QPixmap content = widget.grab();
    constexpr int kBar = 30;
    constexpr int kBorder = 1;
    // The canvas adds a 1-pixel border on each side and the 30-pixel bar on top: an 800×600 grab
    // gives 802×631, and the grey fill left uncovered forms the border.
    QImage image(content.width() + 2 * kBorder, content.height() + kBar + kBorder, QImage::Format_ARGB32);
    image.fill(QColor(120, 124, 128));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QLinearGradient bar(0, 0, 0, kBar);
    bar.setColorAt(0, QColor(236, 238, 240));
    bar.setColorAt(1, QColor(214, 218, 222));
    // The bar fills rows 1 to 29 and the content starts at row 30, so one grey row stays at the
    // top and one at the bottom.
    p.fillRect(QRect(kBorder, kBorder, content.width(), kBar - kBorder), bar);
    widget.windowIcon().paint(&p, QRect(kBorder + 8, 6, 18, 18));
    QFont title = QApplication::font();
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(40, 44, 48));
    // The title box starts at x 33, just past the 18-pixel icon drawn at x 9. It ends about as far
    // from the right edge, so the centred title clears the icon.
    p.drawText(QRect(kBorder + 32, 0, content.width() - 64, kBar), Qt::AlignCenter, widget.windowTitle());
    p.drawPixmap(kBorder, kBar, content);
    return image;
}

// Shows the widget, lets it settle, then writes name.png in out_dir and prints the path. A failed
// save throws, which ends the run through main's catch.
void shoot(QWidget& widget, const QString& name) {
    widget.show();
    settle();
    const QString path = QDir(out_dir).filePath(name + QStringLiteral(".png"));
    if (!framed(widget).save(path)) {
        throw std::runtime_error("no se pudo guardar " + path.toStdString());
    }
    std::printf("%s\n", qPrintable(path));
}

// Returns the whole record, whose id, username and role the dialogs are built from; throws if the
// demo lacks the account.
database::UserRecord account(const std::string& name) {
    for (const auto& user : database::get_users()) {
        if (user.username == name) {
            return user;
        }
    }
    throw std::runtime_error("la base de demostración no tiene la cuenta " + name);
}

// Finds an order row by code in the unfiltered administrator summary; OCManagementDialog is built
// from that row.
database::OrderSummaryRow order(const std::string& code) {
    for (const auto& row : database::get_purchase_orders_summary(std::nullopt, database::kRoleAdmin)) {
        if (row.code == code) {
            return row;
        }
    }
    throw std::runtime_error("la base de demostración no tiene la orden " + code);
}

void select_row(QTableView* table, int row) {
    table->setFocus();
    table->selectRow(row);
}

// A short clip of a receipt held up to the camera, made from a demo receipt photograph, so
// the expense form shows a live preview drawn by the real camera path. Empty when it cannot
// be made.
std::string write_camera_clip() {
    // Uses the first expense whose receipt image OpenCV can read. Paths are relative, so this
    // relies on main having moved into the database folder.
    for (const auto& row : database::get_all_expenses(std::nullopt, database::kRoleAdmin)) {
        if (!row.receipt_path) {
            continue;
        }
        const cv::Mat photo = cv::imread(*row.receipt_path);
        if (photo.empty()) {
            continue;
        }
        cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(36, 45, 58));
        cv::Mat fitted;
        // Scales the photo to 720 rows, keeping its shape, and centres it. A 600×800 receipt
        // becomes 540×720 at x = (1280 − 540) / 2 = 370, with the dark fill on both sides.
        cv::resize(photo, fitted, cv::Size(photo.cols * 720 / photo.rows, 720));
        fitted.copyTo(frame(cv::Rect((1280 - fitted.cols) / 2, 0, fitted.cols, fitted.rows)));
        const std::string path = "camera.avi";
        // Motion JPEG at 30 frames per second: the 60 identical frames make a two-second still
        // clip. It is written as camera.avi in the working directory and rewritten each time a
        // form tab is shot.
        cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30, frame.size());
        if (!writer.isOpened()) {
            // An empty path tells the caller to leave the camera off.
            return {};
        }
        for (int i = 0; i < 60; ++i) {
            writer.write(frame);
        }
        return path;
    }
    return {};
}

void shoot_main_window(const database::UserRecord& user, const QStringList& names) {
    VelmoraQt window(user);
    window.show();
    settle();
    // The form is filled only when the user has at least one order to charge, so the expense tab
    // is shot with a filled form.
    if (window.combo_ocs->count() > 0) {
        window.input_amount->setText(QStringLiteral("12500"));
        window.input_category->setCurrentText(QStringLiteral("Comida"));
        window.input_desc->setText(QStringLiteral("Colación en terreno"));
    }
    // Stops at whichever runs out first, the window's tabs or the given names, so each role passes
    // one name per tab it sees.
    for (int i = 0; i < window.tabs->count() && i < names.size(); ++i) {
        window.tabs->setCurrentIndex(i);
        const bool form = window.tabs->currentWidget() == window.tab_expense;
        if (form) {
            // Opened here first, so a clip that will not open never reaches the program's
            // modal "no camera" box.
            const std::string clip = write_camera_clip();
            if (!clip.empty() && cv::VideoCapture(clip).isOpened()) {
                // The opener is replaced by one that reads the clip. Then one frame is pulled
                // through update_frame, so the preview already holds an image when the tab is
                // shot.
                set_camera_opener([clip] { return std::make_unique<cv::VideoCapture>(clip); });
                window.start_camera();
                window.update_frame();
            }
        }
        shoot(window, names[i]);
        if (form) {
            // The camera is stopped before the next tab, so the clip is not left open while other
            // tabs are drawn.
            window.stop_camera();
        }
    }
    window.close();
}

// The parts added for daily use: finding expenses in the history, a receipt attached from a
// file with the available amount after the expense, and the budget bar of an overspent order.
void shoot_daily_use(const database::UserRecord& admin, const database::UserRecord& user, QWidget& parent) {
    {
        VelmoraQt window(admin);
        window.show();
        window.tabs->setCurrentWidget(window.tab_dashboard);
        // Only pending expenses, sorted by the fifth column descending, make the first history
        // shot.
        window.history_status->setCurrentText(QString::fromLatin1(database::kExpensePending));
        window.history_table->sortByColumn(4, Qt::DescendingOrder);
        shoot(window, QStringLiteral("21-historial-filtro-orden"));
        // The filter returns to its first entry and column -1 drops the sort order, so the search
        // shot shows only the effect of the text.
        window.history_status->setCurrentIndex(0);
        window.history_table->sortByColumn(-1, Qt::AscendingOrder);
        window.history_search->setText(QStringLiteral("mantencion"));
        shoot(window, QStringLiteral("22-historial-busqueda"));
        window.close();
    }
    {
        VelmoraQt window(user);
        window.show();
        window.tabs->setCurrentWidget(window.tab_expense);
        window.input_amount->setText(QStringLiteral("50000"));
        window.input_category->setCurrentText(QStringLiteral("Alojamiento"));
        window.input_desc->setText(QStringLiteral("Hostal en Rancagua"));
        // Attaches the first non-empty receipt path found, through the same attach routine a
        // chosen file goes through.
        for (const auto& row : database::get_all_expenses(std::nullopt, database::kRoleAdmin)) {
            if (row.receipt_path && !row.receipt_path->empty()) {
                window.attach_receipt_from(QString::fromStdString(*row.receipt_path));
                break;
            }
        }
        shoot(window, QStringLiteral("23-rendir-gasto-archivo-adjunto"));
        window.close();
    }
    {
        // In the demo this order has 374,500 recorded against a 350,000 budget, so its budget bar
        // shows overspending.
        OCManagementDialog dialog(order("OC-2025-015"), QString::fromLatin1(database::kRoleAdmin), &parent);
        shoot(dialog, QStringLiteral("24-orden-presupuesto-excedido"));
        dialog.close();
    }
}

void run() {
    {
        const QString path = QDir(out_dir).filePath(QStringLiteral("00-icono.png"));
        // The application icon is saved at 128 pixels and numbered 00, so it sorts first.
        if (!QApplication::windowIcon().pixmap(128, 128).save(path)) {
            throw std::runtime_error("no se pudo guardar " + path.toStdString());
        }
        std::printf("%s\n", qPrintable(path));
    }
    {
        LoginWindow login;
        // Credentials are typed in but never submitted, so the shot shows the filled login form.
        login.user_input->setText(QStringLiteral("maria"));
        login.pass_input->setText(QStringLiteral("maria"));
        shoot(login, QStringLiteral("01-login"));
        login.close();
    }

    const auto admin = account("admin");
    const auto maria = account("maria");
    // The numbers keep the files in the order a reader meets the screens.
    shoot_main_window(admin, {QStringLiteral("02-admin-administracion"), QStringLiteral("03-admin-ordenes"),
                              QStringLiteral("04-admin-rendir-gasto"), QStringLiteral("05-admin-historial")});
    shoot_main_window(maria, {QStringLiteral("06-usuario-ordenes"), QStringLiteral("07-usuario-rendir-gasto"),
                              QStringLiteral("08-usuario-historial")});

    QWidget parent;
    const auto plant = order("OC-2025-014");
    {
        OCManagementDialog dialog(plant, QString::fromLatin1(database::kRoleAdmin), &parent);
        select_row(dialog.table, 1);
        shoot(dialog, QStringLiteral("09-orden-admin-abierta"));

        const auto expenses = database::get_expenses_by_oc(plant.id);
        // at(1) throws std::out_of_range when the order has fewer than two expenses, and main
        // reports that like any other failure.
        ExpenseEditDialog editor(expenses.at(1), &dialog);
        shoot(editor, QStringLiteral("12-editar-gasto"));
        editor.close();

        QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmar Borrado"),
                        QStringLiteral("¿Estás seguro de que deseas borrar este gasto?"),
                        QMessageBox::Yes | QMessageBox::No, &dialog);
        box.setDefaultButton(QMessageBox::No);
        // The box is only shown by shoot, never executed, so no answer is awaited and the run goes
        // on.
        box.setWindowModality(Qt::NonModal);
        shoot(box, QStringLiteral("15-confirmar-borrado"));
        box.close();
        dialog.close();
    }
    {
        OCManagementDialog dialog(order("OC-2025-009"), QString::fromLatin1(database::kRoleAdmin), &parent);
        shoot(dialog, QStringLiteral("10-orden-admin-cerrada"));
        dialog.close();
    }
    {
        // The same plant order opened with maria's role gives the user's view of the dialog.
        OCManagementDialog dialog(plant, QString::fromStdString(maria.role), &parent);
        shoot(dialog, QStringLiteral("11-orden-usuario"));
        dialog.close();
    }
    for (const auto& row : database::get_all_expenses(std::nullopt, database::kRoleAdmin)) {
        // Takes the first accommodation expense with a receipt; in the demo that is the hotel
        // expense with its photograph.
        if (row.receipt_path && row.category == "Alojamiento") {
            ExpenseDetailDialog dialog(expense_view(row), &parent);
            shoot(dialog, QStringLiteral("13-detalle-gasto"));
            dialog.close();
            break;
        }
    }
    {
        // Built from maria's own orders, fetched with her id and role.
        UserDetailDialog dialog(maria.id, QString::fromStdString(maria.username),
                                QString::fromStdString(maria.role),
                                database::get_purchase_orders_summary(maria.id, maria.role), &parent);
        shoot(dialog, QStringLiteral("14-detalle-usuario"));

        QMessageBox box(QMessageBox::Question, QStringLiteral("Desactivar Cuenta"),
                        QStringLiteral("¿Desactivar la cuenta maria? No podrá iniciar sesión; todo lo que "
                                       "registró se conserva."),
                        QMessageBox::Yes | QMessageBox::No, &dialog);
        box.setDefaultButton(QMessageBox::No);
        box.setWindowModality(Qt::NonModal);
        shoot(box, QStringLiteral("17-desactivar-cuenta"));
        box.close();

        // Reset mode, with the administrator setting maria's password; both fields hold the same
        // text.
        PasswordDialog reset(PasswordDialog::Mode::reset, maria.id, QString::fromStdString(maria.username),
                             &dialog);
        reset.new_input->setText(QStringLiteral("temporal"));
        reset.repeat_input->setText(QStringLiteral("temporal"));
        shoot(reset, QStringLiteral("18-restablecer-contrasena"));
        reset.close();
        dialog.close();
    }
    {
        // Change-own mode also asks for the current password, so all three fields are filled.
        PasswordDialog dialog(PasswordDialog::Mode::change_own, maria.id,
                              QString::fromStdString(maria.username), &parent);
        dialog.current_input->setText(QStringLiteral("maria"));
        dialog.new_input->setText(QStringLiteral("nueva clave"));
        dialog.repeat_input->setText(QStringLiteral("nueva clave"));
        shoot(dialog, QStringLiteral("16-cambiar-contrasena"));
        dialog.close();
    }
    for (const auto& row : database::get_all_expenses(std::nullopt, database::kRoleAdmin)) {
        // The first partly approved expense; in the demo only the lunch has that status.
        if (row.status == database::kExpensePartial) {
            ExpenseDetailDialog dialog(expense_view(row), &parent);
            shoot(dialog, QStringLiteral("19-detalle-gasto-historial"));
            dialog.close();
            break;
        }
    }
    {
        // The last-administrator warning is built directly here rather than raised by an action.
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Error"),
                        QStringLiteral("Debe quedar al menos un administrador activo."), QMessageBox::Ok,
                        &parent);
        box.setWindowModality(Qt::NonModal);
        shoot(box, QStringLiteral("20-ultimo-administrador"));
        box.close();
    }
    shoot_daily_use(admin, maria, parent);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Offscreen unless a platform is already chosen, so the tool runs without a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    install_spanish_translations(app);
    set_application_icon(app);
    // Checked after QApplication is built, since it strips the Qt options it recognises from argc
    // and argv, leaving only the output folder.
    if (argc != 2) {
        std::fprintf(stderr, "uso: velmora_screenshots <carpeta de salida>\n");
        return 2;
    }
    // Made absolute before the working directory changes below, so a relative output folder still
    // means one under the directory the tool was started from.
    out_dir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(out_dir);
    // Nothing is drawn without the demo database; the tool exits with 1, as for any later failure,
    // while wrong usage gives 2.
    if (!std::filesystem::exists(database::db_path())) {
        std::fprintf(stderr, "velmora_screenshots: falta la base de demostración %s\n",
                     database::db_path().c_str());
        return 1;
    }
    try {
        // Receipt paths are relative to the folder that holds the demo database.
        QDir::setCurrent(QString::fromStdString(database::db_path().parent_path().string()));
        run();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "velmora_screenshots: %s\n", error.what());
        return 1;
    }
    return 0;
}
