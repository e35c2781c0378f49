// Test fixtures shared by the storage, helper and GUI tests.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "database.h"
#include "test_server.h"

// gtest prints a QString (and so a QStringList) as its text rather than as bytes.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace velmora_test {

// A fresh database file in its own temporary directory for every test, with a low PBKDF2
// work factor so accounts are cheap to create (hashes record their own count). The working
// directory moves into the temporary directory too, so receipts land there. Windows the
// program opened on its own (a sign-in's main window, a logout's login window) are closed and
// freed when the test ends. A fixture that runs on the team server instead gets a fresh schema
// of the test cluster (see EngineTest).
class TempDbTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    virtual Engine engine() const { return Engine::file; }

    std::filesystem::path dir() const { return std::filesystem::path(temp_.path().toStdString()); }
    std::filesystem::path db_file() const { return dir() / "gastos.db"; }
    // init_db with an administrator "admin" whose password is "admin".
    void init_with_admin();
    // Creates an order and returns its id.
    std::int64_t make_order(const std::string& code, double budget = 1000,
                            const std::string& description = "");
    // Creates a user and returns its id.
    std::int64_t make_user(const std::string& name, const std::string& role = "user");
    // Records an expense with a fixed date text (so list order is known) and a decision;
    // returns its id.
    std::int64_t add_dated_expense(std::int64_t po, double amount, const std::string& date,
                                   const std::string& status = "Pendiente", double approved = 0,
                                   const std::string& category = "Peaje", const std::string& desc = "",
                                   const std::optional<std::string>& receipt = std::nullopt);
    // Runs one SQL statement directly on the database (fixtures of older layouts, odd values).
    void raw_sql(const std::string& sql) const;
    // The id of the newest expense (the one just added).
    std::int64_t last_expense() const;
    // Every row of a query run directly on the database, values as the engine writes them.
    std::vector<SqlRow> db_query(const std::string& sql) const;
    std::optional<std::string> db_value(const std::string& sql) const;
    // Everything stored: the file's bytes, or every row of every table on the server.
    std::string db_snapshot() const;
    // The connection string storage uses on the server.
    std::string server_conninfo() const { return schema_ ? schema_->conninfo : std::string(); }

private:
    QTemporaryDir temp_;
    std::filesystem::path old_cwd_;
    std::unique_ptr<ServerSchema> schema_;
};

// A TempDbTest run once on each engine: INSTANTIATE_TEST_SUITE_P(Engines, Fixture, kBothEngines,
// engine_label). The server runs are skipped only when no test cluster was started.
class EngineTest : public TempDbTest, public ::testing::WithParamInterface<Engine> {
protected:
    Engine engine() const override { return GetParam(); }
    bool on_server() const { return GetParam() == Engine::server; }
};

// An EngineTest whose database starts with the administrator "admin" (password "admin").
class EngineWithAdminTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        init_with_admin();
    }
};

// Runs one SQL statement on a database file, as another program would.
void exec_on_file(const std::filesystem::path& file, const std::string& sql);

// Frees the windows that closed for good (they free themselves from the event loop, which a
// test may not have returned to yet).
void flush_closed_windows();
// Closes every window the program opened on its own that is still open, then frees it.
void close_program_windows();

// Answers the modal boxes that a blocking call opens, in order. Each step waits for the top
// modal widget with the given window title and acts on it. A modal that matches no pending
// step within the patience window is recorded as unexpected and rejected, so a test fails
// instead of hanging.
class ModalDriver {
public:
    using Action = std::function<void(QWidget*)>;
    ModalDriver();
    ~ModalDriver();
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    ModalDriver& then(const QString& title, Action action);
    // Shorthand for a message box: record its text and press `button`.
    ModalDriver& box(const QString& title, QMessageBox::StandardButton button = QMessageBox::Ok);

    bool finished() const { return steps_.empty(); }
    // Texts of the message boxes answered, in order; titles of unexpected modals.
    QStringList texts;
    QStringList unexpected;

private:
    void poll();
    struct Step {
        QString title;
        Action action;
    };
    std::deque<Step> steps_;
    QTimer timer_;
    int stray_polls_ = 0;
};

// Action: press a standard button of a QMessageBox.
ModalDriver::Action press(QMessageBox::StandardButton button);

// Writes a short MJPG clip of `frames` frames of the given size, for the camera seam.
std::string write_clip(const std::filesystem::path& path, int width, int height, int frames);

// The first visible top-level widget of type T, or nullptr.
template <class T>
T* visible_top_level() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = qobject_cast<T*>(w); t != nullptr && t->isVisible()) {
            return t;
        }
    }
    return nullptr;
}

// The visible top-level window of type T, for the program's windows, which declare no Q_OBJECT
// of their own (so qobject_cast cannot tell them apart), or nullptr.
template <class T>
T* shown_window() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* t = dynamic_cast<T*>(w); t != nullptr && t->isVisible()) {
            return t;
        }
    }
    return nullptr;
}

// The text a label shows a person: its text as it stands when it is plain, the text its
// markup renders to when it is rich (line breaks as '\n').
QString shown_text(const QLabel* label);

}  // namespace velmora_test
