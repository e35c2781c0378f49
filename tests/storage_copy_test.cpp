// Moving a company to a team server: an older file with its receipts, copied by the program's
// own command, reads back the same on the server; a second copy is refused and changes nothing.
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "child_process.h"
#include "database.h"
#include "storage_query.h"
#include "test_support.h"

using namespace velmora_test;
namespace fs = std::filesystem;

namespace {

class CopyToServerTest : public TempDbTest {
protected:
    Engine engine() const override { return Engine::server; }

    // A file as an earlier version left it: no order status, no approved amounts, plain
    // passwords, ids with gaps (rows deleted since), expenses naming receipt files.
    void write_old_file(const fs::path& file) const {
        const char* statements[] = {
            "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT UNIQUE NOT NULL, "
            "password TEXT NOT NULL, role TEXT NOT NULL)",
            "CREATE TABLE user_assignments (user_id INTEGER NOT NULL, purchase_order_id INTEGER NOT NULL, "
            "PRIMARY KEY (user_id, purchase_order_id))",
            "CREATE TABLE purchase_orders (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT UNIQUE NOT NULL, "
            "description TEXT, budget REAL NOT NULL, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
            "CREATE TABLE expenses (id INTEGER PRIMARY KEY AUTOINCREMENT, purchase_order_id INTEGER NOT "
            "NULL, "
            "amount REAL NOT NULL, category TEXT NOT NULL, description TEXT, receipt_path TEXT, "
            "status TEXT DEFAULT 'Pendiente', date TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
            "INSERT INTO users (id, username, password, role) VALUES (1, 'admin', 'viejo', 'admin'), "
            "(2, 'ana', 'secreto', 'user'), (9, 'ñandú ''x''', 'clave 🔑', 'user')",
            "INSERT INTO purchase_orders (id, code, description, budget) VALUES (1, 'OC-1', 'Obra', 1000), "
            "(4, 'OC-4', NULL, 0.1)",
            "INSERT INTO user_assignments VALUES (2, 1), (2, 4), (9, 77)",
            "INSERT INTO expenses (id, purchase_order_id, amount, category, description, receipt_path, "
            "status, "
            "date) VALUES "
            "(1, 1, 100, 'Comida', 'almuerzo', 'receipts/receipt_1700000000.jpg', 'Aprobado', "
            "'2023-11-14 19:13:20.123456'), "
            "(2, 1, 60.25, 'Peaje', '', NULL, 'Pendiente', '2023-11-15 08:00:00'), "
            "(5, 4, 1e-7, 'Otros', NULL, 'receipts/receipt_1700000001.jpg', 'Rechazado', '2023-11-16 "
            "09:00:00'), "
            "(6, 4, 33, 'Combustible', 'x', 'receipts/perdida.jpg', 'Aprobado Parcial', '2023-11-16 "
            "09:00:00.5')",
            // Rows deleted since: ids were never reused, and must not be on the server either.
            "INSERT INTO expenses (id, purchase_order_id, amount, category) VALUES (8, 1, 1, 'x')",
            "DELETE FROM expenses WHERE id = 8",
        };
        for (const char* sql : statements) {
            exec_on_file(file, sql);
        }
    }

    // What the program shows of everything stored, one text per list.
    static std::string everything() {
        std::ostringstream out;
        out.precision(17);
        for (const auto& u : database::get_users()) {
            out << "user " << u.id << "|" << u.username << "|" << u.role << "\n";
        }
        for (const auto& o : database::get_purchase_orders_summary(std::nullopt, database::kRoleAdmin)) {
            out << "order " << o.id << "|" << o.code << "|" << o.description.value_or("<none>") << "|"
                << o.budget << "|" << o.spent << "|" << o.status << "\n";
        }
        for (const auto& o : database::get_purchase_orders_summary(2, database::kRoleUser)) {
            out << "ana's order " << o.id << "\n";
        }
        for (const auto& e : database::get_all_expenses(std::nullopt, database::kRoleAdmin)) {
            out << "expense " << e.id << "|" << e.amount << "|" << e.category << "|"
                << e.description.value_or("<none>") << "|" << e.receipt_path.value_or("<none>") << "|"
                << e.date << "|" << e.code << "|" << e.status << "|"
                << (e.approved_amount ? std::to_string(*e.approved_amount) : "<none>") << "\n";
            if (e.receipt_path) {
                const auto bytes = database::read_receipt(*e.receipt_path);
                out << "  image " << (bytes ? std::string(bytes->begin(), bytes->end()) : "<none>") << "\n";
            }
        }
        return out.str();
    }
};

TEST_F(CopyToServerTest, AnOlderFileWithReceiptsReadsBackTheSameAndASecondCopyIsRefused) {
    // The program beside its file, started from the folder that holds the receipts.
    const fs::path bin = dir() / "bin";
    fs::create_directories(bin);
    fs::copy_file(VELMORA_EXECUTABLE, bin / "velmora");
    const fs::path file = bin / "gastos.db";
    write_old_file(file);
    fs::create_directories(dir() / "receipts");
    std::ofstream(dir() / "receipts/receipt_1700000000.jpg", std::ios::binary)
        << std::string("\xff\xd8uno\0\xff\xd9", 8);
    std::ofstream(dir() / "receipts/receipt_1700000001.jpg", std::ios::binary) << "\xff\xd8"
                                                                                  "dos";
    const std::string file_before = file_bytes(file);

    // What the file shows, read by the program from an upgraded copy of it.
    const fs::path upgraded = dir() / "upgraded.db";
    fs::copy_file(file, upgraded);
    database::set_database_setting("");
    database::set_db_path(upgraded);
    database::init_db();
    const std::string on_file = everything();
    database::set_db_path(db_file());

    const auto copy = [&] {
        return run_to_end({"sh", "-c", "cd \"$0\" && exec \"$1\" --copy-to-server \"$2\"", dir().string(),
                           (bin / "velmora").string(), server_conninfo()});
    };
    const auto first = copy();
    ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
    EXPECT_EQ(file_bytes(file), file_before) << "the file itself was changed";
    for (const char* line :
         {"Cuentas: 3\n", "Órdenes de compra: 2\n", "Asignaciones: 3\n",
          "Gastos: 4, por un total de 193.25\n", "Boletas: 2\n", "  receipts/perdida.jpg\n"}) {
        EXPECT_NE(first.out.find(line), std::string::npos) << line << " in:\n" << first.out;
    }

    database::set_database_setting(server_conninfo());
    EXPECT_EQ(everything(), on_file);
    // The copied tables carry the planner's statistics at once: one never analyzed shows -1.
    EXPECT_EQ(db_value("SELECT count(*) FROM pg_class WHERE reltuples < 0 AND relname IN "
                       "('users', 'user_assignments', 'purchase_orders', 'expenses')"),
              "0");
    // The old plain passwords were hashed on the way, and still sign in.
    EXPECT_TRUE(database::verify_login("ana", "secreto").has_value());
    EXPECT_TRUE(database::verify_login("ñandú 'x'", "clave 🔑").has_value());
    EXPECT_EQ(db_value("SELECT count(*) FROM users WHERE password NOT LIKE 'pbkdf2_sha256$%'"), "0");

    // A second copy finds data and changes nothing.
    const std::string server_before = db_snapshot();
    const auto second = copy();
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_NE(second.err.find("ya tiene datos"), std::string::npos) << second.err;
    EXPECT_EQ(db_snapshot(), server_before);
    EXPECT_EQ(file_bytes(file), file_before);

    // New records continue after the highest id the file ever gave.
    database::add_expense(1, 1, "Comida", "nuevo", std::nullopt);
    EXPECT_EQ(db_value("SELECT max(id) FROM expenses"), "9");
    EXPECT_TRUE(database::create_purchase_order("OC-5", "", 1));
    EXPECT_EQ(db_value("SELECT max(id) FROM purchase_orders"), "5");
    EXPECT_TRUE(database::create_user("nuevo", "x", "user"));
    EXPECT_EQ(db_value("SELECT max(id) FROM users"), "10");
}

TEST_F(CopyToServerTest, NothingArrivesWhenTheFileIsNotADatabase) {
    const fs::path file = dir() / "roto.db";
    std::ofstream(file)
        << "esto no es una base de datos, solo texto que ocupa mas de cien bytes para que sqlite "
           "lo lea como cabecera y lo rechace.";
    EXPECT_THROW(database::copy_to_server(file, server_conninfo()), database::StorageError);
    EXPECT_EQ(
        db_value("SELECT count(*) FROM information_schema.tables WHERE table_schema = current_schema()"),
        "0");
    EXPECT_THROW(database::copy_to_server(dir() / "no-existe.db", server_conninfo()), database::StorageError);
}

}  // namespace
