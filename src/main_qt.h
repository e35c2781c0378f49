// The login window and the main window. The main window's members are grouped by the area
// of the window they belong to; each area lives in its own file under main_qt/.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "database.h"
#include "ui_common.h"

namespace cv {
class VideoCapture;
}

// Test-only seam: how the camera is opened. The default opens device 0 with OpenCV's
// automatic backend; tests hand in a capture reading a generated clip.
void set_camera_opener(std::function<std::unique_ptr<cv::VideoCapture>()> opener);

// The program once its QApplication exists: shows the first login window and runs the event
// loop, returning its exit code. A database that cannot be opened or brought up to date, or a
// program whose own folder (where the database lives) cannot be found, is reported in a
// critical box and the result is 1, with no window shown. main() calls only this.
int run_velmora();

// Shows a window of the program that belongs to no other window: it frees itself when it
// closes for good. Windows open one another (a login opens a main window, a logout opens a
// login), and none keeps the one it opened, nor the one that opened it, alive.
template <class Window>
Window* show_window(std::unique_ptr<Window> window) {
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    return window.release();
}

class VelmoraQt;
template <class Row>
class RecordQuery;

class LoginWindow : public QWidget {
public:
    // Runs init_db as its last step; a storage failure there propagates to the caller.
    LoginWindow();
    ~LoginWindow() override;

    // Handler of "Ingresar", and of Return or Enter in either field.
    void check_login();

    QLineEdit* user_input = nullptr;
    QLineEdit* pass_input = nullptr;
    // The main window of this login's successful sign-in, for as long as it exists. Not an
    // owner: the main window frees itself when it closes (show_window).
    QPointer<VelmoraQt> main_app;
};

class VelmoraQt : public QMainWindow {
public:
    explicit VelmoraQt(const database::UserRecord& user);
    ~VelmoraQt() override;

    // Frame.
    void logout();
    // "Cambiar Contraseña" beside the logout button: the signed-in person's own password.
    void open_change_password();

    const std::int64_t user_id;
    const QString username;
    const QString role;
    QString receipt_dir;
    QWidget* central_widget = nullptr;
    QVBoxLayout* main_layout = nullptr;
    QTabWidget* tabs = nullptr;
    QWidget* tab_admin = nullptr;  // administrators only
    QWidget* tab_ocs = nullptr;
    QWidget* tab_expense = nullptr;
    QWidget* tab_dashboard = nullptr;
    QTimer* timer = nullptr;
    std::unique_ptr<cv::VideoCapture> cap;
    // The login window of this main window's logout, for as long as it exists. Not an owner:
    // the login window frees itself when it closes (show_window).
    QPointer<LoginWindow> login_window;

    // Orders tab.
    void setup_ocs_tab();
    void load_ocs();
    void create_oc();
    void open_oc_management(int row, int col);

    QLineEdit* oc_code_input = nullptr;         // administrators only
    QLineEdit* oc_desc_input = nullptr;         // administrators only
    QDoubleSpinBox* oc_budget_input = nullptr;  // administrators only
    QTableView* oc_table = nullptr;
    RecordModel<database::OrderSummaryRow>* oc_model = nullptr;
    // The orders loaded last; nothing before the first load. Replaced whole by every load.
    std::optional<std::vector<database::OrderSummaryRow>> ocs_data;

    // Expense form.
    void setup_expense_form();
    void update_oc_dropdown();
    void save_expense();

    QComboBox* combo_ocs = nullptr;
    QLineEdit* input_amount = nullptr;
    QComboBox* input_category = nullptr;
    QLineEdit* input_desc = nullptr;

    // "Disponible tras este gasto: …" under the amount, while the amount reads and an order is
    // chosen.
    QLabel* setup_available_after();
    void update_available_after();
    QLabel* lbl_available_after = nullptr;

    // F5 reloads the list of the tab in front.
    void setup_keyboard();
    void reload_current_tab();

    // Camera area of the expense form.
    void start_camera();
    void update_frame();
    void capture_image();
    // Takes a JPEG as the receipt of the next expense saved: kept by storage, named in
    // captured_path and the status label. False, after telling the person, when it cannot be kept.
    bool use_receipt_jpeg(std::vector<unsigned char> jpeg);
    // Stops the preview and releases the camera; nothing when none is open.
    void stop_camera();
    // A receipt from an image file: the "📎 Adjuntar Archivo" button and a file dropped on the
    // preview. The image is decoded, turned upright, scaled down and stored as a new JPEG.
    void setup_receipt_file(QHBoxLayout* camera_buttons);
    void attach_receipt_file();
    void attach_receipt_from(const QString& path);

    QLabel* camera_label = nullptr;
    QLabel* lbl_capture_status = nullptr;
    std::optional<QString> captured_path;
    // The photograph behind captured_path (on a server, its bytes wait here until the save).
    std::optional<database::CapturedReceipt> captured_receipt;

    // History tab.
    void setup_dashboard();
    void load_global_expenses();
    void open_expense_detail(int row, int col);

    QTableView* history_table = nullptr;
    RecordModel<database::ExpenseHistoryRow>* history_model = nullptr;

    // Finding expenses in the history: search, status and date filters, header sorting.
    QHBoxLayout* setup_history_filters();
    void setup_history_query();
    void apply_history_filter();
    void update_history_summary();
    // "Exportar…": the rows shown, as shown, to .xlsx or .csv.
    void export_history();

    QLineEdit* history_search = nullptr;
    QComboBox* history_status = nullptr;
    QCheckBox* history_from_check = nullptr;
    QDateEdit* history_from = nullptr;
    QCheckBox* history_to_check = nullptr;
    QDateEdit* history_to = nullptr;
    QLabel* history_summary = nullptr;
    RecordQuery<database::ExpenseHistoryRow>* history_query = nullptr;

    // Administration tab (administrators only).
    void setup_admin_tab();
    void load_admin_data();
    void admin_create_user();
    void admin_assign_oc();
    void open_user_detail(int row, int col);

    QLineEdit* new_user_name = nullptr;
    QLineEdit* new_user_pass = nullptr;
    QComboBox* new_user_role = nullptr;
    QComboBox* combo_assign_user = nullptr;
    QComboBox* combo_assign_oc = nullptr;
    QTableView* users_table = nullptr;
    // Deactivated accounts are listed too, their role marked "(inactiva)".
    RecordModel<database::AccountRecord>* users_model = nullptr;

    bool is_admin() const { return role == QLatin1String(database::kRoleAdmin); }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
};
