// Accounts, sign-in and the assignment of orders to users.
#include "database.h"
#include "engine.h"
#include "password.h"

namespace database {

// Every refusal costs one key derivation, whether the name is unknown, the account is
// deactivated or the password is wrong: the answer and its timing tell an onlooker nothing about
// which names exist.
std::optional<UserRecord> verify_login(const std::string& username, const std::string& password) {
    std::optional<UserRecord> user;
    std::string stored;
    bool active = false;
    {
        engine::Session db;
        auto stmt = db.prepare("SELECT id, username, role, password, active FROM users WHERE username = ?");
        stmt.bind(1, username);
        if (stmt.step()) {
            user = UserRecord{stmt.column_int(0), stmt.column_text(1), stmt.column_text(2)};
            stored = stmt.column_text(3);
            active = stmt.column_int(4) != 0;
        }
    }
    // The key derivation runs after the session ends: it holds no lock meanwhile.
    if (!user) {
        password::verify_nothing(password);
        return std::nullopt;
    }
    if (!password::verify(password, stored) || !active) {
        return std::nullopt;
    }
    if (password::needs_rehash(stored)) {
        // A hash made when the work factor was lower is replaced now that the password is known.
        // Only if it is still the stored one: a change made meanwhile elsewhere wins.
        const std::string fresh = password::make_hash(password);
        engine::Session db;
        db.prepare("UPDATE users SET password = ? WHERE id = ? AND password = ?")
            .bind(1, fresh)
            .bind(2, user->id)
            .bind(3, stored)
            .run();
    }
    return user;
}

bool create_user(const std::string& username, const std::string& password, const std::string& role) {
    const std::string hash = password::make_hash(password);
    engine::Session db;
    auto stmt = db.prepare("INSERT INTO users (username, password, role) VALUES (?, ?, ?)");
    stmt.bind(1, username).bind(2, hash).bind(3, role);
    // A taken user name is the one refusal reported as a result; nothing is changed.
    return stmt.run_unless_duplicate();
}

std::vector<UserRecord> get_users() {
    engine::Session db;
    auto stmt = db.prepare("SELECT id, username, role FROM users ORDER BY id");
    std::vector<UserRecord> users;
    while (stmt.step()) {
        users.push_back({stmt.column_int(0), stmt.column_text(1), stmt.column_text(2)});
    }
    return users;
}

std::int64_t count_users() {
    engine::Session db;
    auto stmt = db.prepare("SELECT count(*) FROM users");
    stmt.step();
    return stmt.column_int(0);
}

void assign_oc(std::int64_t user_id, std::int64_t po_id) {
    engine::Session db;
    // A pair stored already stays as it is, without an error.
    db.prepare(
          "INSERT INTO user_assignments (user_id, purchase_order_id) VALUES (?, ?) ON CONFLICT DO NOTHING")
        .bind(1, user_id)
        .bind(2, po_id)
        .run();
}

}  // namespace database
