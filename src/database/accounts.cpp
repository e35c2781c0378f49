// Accounts, sign-in and the assignment of orders to users.
#include "connection.h"
#include "database.h"
#include "password.h"

namespace database {

std::optional<UserRecord> verify_login(const std::string& username, const std::string& password) {
    std::optional<UserRecord> user;
    std::string stored;
    {
        detail::Connection db;
        auto stmt = db.prepare("SELECT id, username, role, password FROM users WHERE username = ?");
        stmt.bind(1, std::string_view(username));
        if (!stmt.step()) {
            return std::nullopt;
        }
        user = UserRecord{stmt.column_int(0), stmt.column_text(1), stmt.column_text(2)};
        stored = stmt.column_text(3);
    }
    // The key derivation runs after the connection is closed: it holds no lock meanwhile.
    if (!password::verify(password, stored)) {
        return std::nullopt;
    }
    return user;
}

bool create_user(const std::string& username, const std::string& password, const std::string& role) {
    const std::string hash = password::make_hash(password);
    detail::Connection db;
    auto stmt = db.prepare("INSERT INTO users (username, password, role) VALUES (?, ?, ?)");
    stmt.bind(1, std::string_view(username)).bind(2, std::string_view(hash)).bind(3, std::string_view(role));
    // A taken user name is the one refusal reported as a result; the file stays unchanged.
    return stmt.run_allowing_constraint() == SQLITE_DONE;
}

std::vector<UserRecord> get_users() {
    detail::Connection db;
    auto stmt = db.prepare("SELECT id, username, role FROM users ORDER BY id");
    std::vector<UserRecord> users;
    while (stmt.step()) {
        users.push_back({stmt.column_int(0), stmt.column_text(1), stmt.column_text(2)});
    }
    return users;
}

std::int64_t count_users() {
    detail::Connection db;
    auto stmt = db.prepare("SELECT count(*) FROM users");
    stmt.step();
    return stmt.column_int(0);
}

void assign_oc(std::int64_t user_id, std::int64_t po_id) {
    detail::Connection db;
    db.prepare("INSERT OR IGNORE INTO user_assignments (user_id, purchase_order_id) VALUES (?, ?)")
        .bind(1, user_id)
        .bind(2, po_id)
        .run();
}

}  // namespace database
