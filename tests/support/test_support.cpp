/*
 * Implements the shared test fixtures. TempDbTest points the storage layer either at a database
 * file in a per-test temporary directory or at a fresh server schema, and its helpers reach that
 * same database either through the storage functions or through raw SQL on the chosen engine.
 * ModalDriver answers modal dialogs from a timer that keeps firing inside the nested event loop of
 * a blocking call. The remaining free functions close and free program windows, read the text a
 * label displays, and write small video clips for camera tests.
 */
#include "test_support.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QTextDocument>

#include <sqlite3.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "../storage_query.h"
#include "database/password.h"

namespace velmora_test {

void TempDbTest::SetUp() {
    // Every later step uses the temporary directory, so the test stops here if it could not be
    // created.
    ASSERT_TRUE(temp_.isValid());
    database::set_db_path(db_file());
    // The setting is cleared first so that only a server run, below, sends storage to the server;
    // a file run relies on the path set just above.
    database::set_database_setting("");
    // Cheap hashes make account creation fast; TearDown puts back kIterations.
    database::password::set_iterations_for_testing(1000);
    // The current directory is saved before it is moved, so TearDown can return to it.
    old_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir());
    if (engine() == Engine::server) {
        const auto server = test_server();
        if (!server) {
            // GTEST_SKIP returns from SetUp, so schema_ stays null and TearDown has no schema to
            // drop.
            GTEST_SKIP() << "no test cluster in this run (ctest starts one)";
        }
        schema_ = std::make_unique<ServerSchema>(*server);
        // Storage goes to the server only because of this setting; it points at the new schema
        // through its search_path.
        database::set_database_setting(schema_->conninfo);
    }
}

void TempDbTest::TearDown() {
    // Only the GUI program runs a QApplication; in other test programs the instance is null or a
    // plain QCoreApplication, and there are no windows to close.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        close_program_windows();
    }
    // Storage stops pointing at the schema before the reset on the next line drops it.
    database::set_database_setting("");
    // Destroying the ServerSchema drops the schema together with all its tables.
    schema_.reset();
    std::filesystem::current_path(old_cwd_);
    database::password::set_iterations_for_testing(database::password::kIterations);
}

std::vector<SqlRow> TempDbTest::db_query(const std::string& sql) const {
    // When a schema exists, the query goes to the server; otherwise it runs directly on the test's
    // database file.
    return schema_ ? server_query(schema_->conninfo, sql) : query(db_file(), sql);
}

std::optional<std::string> TempDbTest::db_value(const std::string& sql) const {
    const auto rows = db_query(sql);
    // Anything other than exactly one row with one column is a failure. Returning nullopt lets
    // callers fall back through value_or.
    if (rows.size() != 1 || rows[0].size() != 1) {
        ADD_FAILURE() << "expected one value from: " << sql;
        return std::nullopt;
    }
    return rows[0][0];
}

std::string TempDbTest::db_snapshot() const {
    // A file run compares raw bytes. A server run needs the text dump below, since the server's
    // storage cannot be read as one file.
    if (!schema_) {
        return file_bytes(db_file());
    }
    std::string all;
    // ORDER BY 1, 2 fixes the row order, so two snapshots of the same contents compare equal. Each
    // value ends with "|" and NULL is shown as "<null>": for example, a row (1, admin, NULL)
    // becomes "1|admin|<null>|".
    for (const char* table :
         {"users", "user_assignments", "purchase_orders", "expenses", "expense_changes", "receipts"}) {
        all += std::string("== ") + table + "\n";
        for (const auto& row : db_query(std::string("SELECT * FROM ") + table + " ORDER BY 1, 2")) {
            for (const auto& value : row) {
                all += value.value_or("<null>") + "|";
            }
            all += "\n";
        }
    }
    return all;
}

void TempDbTest::init_with_admin() {
    // The variable is set only for the duration of init_db and removed right after, so a later
    // init_db in the same test does not see it.
    qputenv(database::kAdminPasswordVariable, "admin");
    database::init_db();
    qunsetenv(database::kAdminPasswordVariable);
}

std::int64_t TempDbTest::make_order(const std::string& code, double budget, const std::string& description) {
    // EXPECT rather than ASSERT, so the id is still looked up. The order is found by its code in
    // the summary that admin sees, and 0 is returned if it is missing.
    EXPECT_TRUE(database::create_purchase_order(code, description, budget));
    for (const auto& row : database::get_purchase_orders_summary(std::nullopt, "admin")) {
        if (row.code == code) {
            return row.id;
        }
    }
    ADD_FAILURE() << "order not found: " << code;
    return 0;
}

std::int64_t TempDbTest::make_user(const std::string& name, const std::string& role) {
    // Each user's password is "pw-" followed by the name; user "ana" gets "pw-ana".
    EXPECT_TRUE(database::create_user(name, "pw-" + name, role));
    for (const auto& user : database::get_users()) {
        if (user.username == name) {
            return user.id;
        }
    }
    ADD_FAILURE() << "user not found: " << name;
    return 0;
}

std::int64_t TempDbTest::add_dated_expense(std::int64_t po, double amount, const std::string& date,
                                           const std::string& status, double approved,
                                           const std::string& category, const std::string& desc,
                                           const std::optional<std::string>& receipt) {
    database::add_expense(po, amount, category, desc, receipt);
    // The largest id is taken to be the expense added on the line above.
    const std::int64_t id = last_expense();
    // The date text is written into the statement as given, replacing the one add_expense stored.
    raw_sql("UPDATE expenses SET date = '" + date + "' WHERE id = " + std::to_string(id));
    // The status is changed only when the caller asked for something other than pending.
    if (status != database::kExpensePending) {
        database::update_expense_status(id, status, approved);
    }
    return id;
}

void exec_on_file(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // ASSERT in a void function returns at once if the file cannot be opened.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The message is copied before sqlite3_free releases it.
    const std::string message = error != nullptr ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    // The check comes after the close, so the handle is closed even when the statement failed.
    ASSERT_EQ(rc, SQLITE_OK) << message << "\n" << sql;
}

void TempDbTest::raw_sql(const std::string& sql) const {
    if (schema_) {
        // Rows are discarded; server_query itself records any error.
        server_query(schema_->conninfo, sql);
        return;
    }
    exec_on_file(db_file(), sql);
}

std::int64_t TempDbTest::last_expense() const {
    // On an empty table max(id) is NULL, so db_value yields nullopt without recording a failure,
    // and value_or turns it into 0.
    return std::stoll(db_value("SELECT max(id) FROM expenses").value_or("0"));
}

void flush_closed_windows() {
    // Widgets closed with WA_DeleteOnClose are deleted by a DeferredDelete event; sending the
    // posted ones now frees them before the test continues.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void close_program_windows() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Only visible windows that delete themselves on close are closed, because for those
        // windows close also frees them once flushed.
        if (window->testAttribute(Qt::WA_DeleteOnClose) && window->isVisible()) {
            window->close();
        }
    }
    flush_closed_windows();
}

ModalDriver::ModalDriver() {
    // Polls every 20 ms. With the 150-poll limit in poll, an unanswered modal is closed after
    // about 3 seconds.
    timer_.setInterval(20);
    // A modal's exec runs a nested event loop that keeps firing this timer, so poll runs while the
    // blocking call is still waiting.
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
}

ModalDriver::~ModalDriver() {
    timer_.stop();
}

ModalDriver& ModalDriver::then(const QString& title, Action action) {
    // Steps are answered in the order they were added; returning *this lets calls be chained.
    steps_.push_back({title, std::move(action)});
    return *this;
}

ModalDriver& ModalDriver::box(const QString& title, QMessageBox::StandardButton button) {
    return then(title, press(button));
}

void ModalDriver::poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
        // With no modal open, the count of unmatched polls starts over.
        stray_polls_ = 0;
        return;
    }
    // Only the front step is tried, and its title must match the modal's title exactly.
    if (!steps_.empty() && modal->windowTitle() == steps_.front().title) {
        stray_polls_ = 0;
        // The step leaves the queue before its action runs. The action can open the next modal,
        // whose nested loop calls poll again, and at that point the front of the queue must
        // already be the following step.
        Step step = std::move(steps_.front());
        steps_.pop_front();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // A box's text is recorded before the button is pressed.
            texts << box->text();
        }
        step.action(modal);
        return;
    }
    // A modal that is waiting for a later step (a dialog under the box we expect next) is
    // fine for a while; one that stays unanswered is closed so the test can fail cleanly.
    if (++stray_polls_ > 150) {
        stray_polls_ = 0;
        // An entry records the title followed by ": " and the box text; for a modal that is not a
        // message box, the text part is empty.
        unexpected << modal->windowTitle() + QStringLiteral(": ") +
                          (qobject_cast<QMessageBox*>(modal) ? qobject_cast<QMessageBox*>(modal)->text()
                                                             : QString());
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            // reject ends a dialog's exec with Rejected, so the blocking call returns; any other
            // modal widget is simply closed.
            dialog->reject();
        } else {
            modal->close();
        }
    }
}

QString shown_text(const QLabel* label) {
    // A label counts as rich when it is set to RichText, or when it is set to AutoText and Qt
    // guesses its text is markup.
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich) {
        return label->text();
    }
    QTextDocument document;
    document.setHtml(label->text());
    // toRawText renders each <br> as U+2028, so those characters are turned into '\n'.
    return document.toRawText().replace(QChar::LineSeparator, QLatin1Char('\n'));
}

ModalDriver::Action press(QMessageBox::StandardButton button) {
    return [button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        // A failed ASSERT inside the lambda only leaves the lambda; the failure is still recorded
        // for the test.
        ASSERT_NE(box, nullptr) << "not a message box: " << modal->windowTitle().toStdString();
        QAbstractButton* b = box->button(button);
        ASSERT_NE(b, nullptr) << "no such button on " << box->text().toStdString();
        b->click();
    };
}

std::string write_clip(const std::filesystem::path& path, int width, int height, int frames) {
    // Motion JPEG at 30 frames per second, with the frame size as given.
    cv::VideoWriter writer(path.string(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30,
                           cv::Size(width, height));
    if (!writer.isOpened()) {
        ADD_FAILURE() << "cannot write clip " << path;
        // The path is returned even after a failure, so the caller can go on while the failure is
        // on record.
        return path.string();
    }
    for (int i = 0; i < frames; ++i) {
        // Each frame has a solid fill with its index drawn on it, so the frames differ from one
        // another.
        cv::Mat frame(height, width, CV_8UC3, cv::Scalar(40, 80, 160));
        cv::putText(frame, std::to_string(i), {width / 4, height / 2}, cv::FONT_HERSHEY_SIMPLEX, 2.0,
                    cv::Scalar(255, 255, 255), 3);
        writer.write(frame);
    }
    return path.string();
}

}  // namespace velmora_test
