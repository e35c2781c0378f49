// Accounts over their lifetime: changing and resetting passwords, deactivating and reactivating.
#include "database.h"
#include "engine.h"
#include "password.h"

namespace database {
namespace {

// Replaces the stored hash only while it is still `expected` (when given), so a password checked
// against one hash is not written over a change another desk made in between.
bool store_password(std::int64_t user_id, const std::string& hash,
                    const std::optional<std::string>& expected) {
    engine::Session db;
    auto stmt = expected ? db.prepare("UPDATE users SET password = ? WHERE id = ? AND password = ?")
                         : db.prepare("UPDATE users SET password = ? WHERE id = ?");
    stmt.bind(1, hash).bind(2, user_id);
    if (expected) {
        stmt.bind(3, *expected);
    }
    stmt.run();
    return db.changes() > 0;
}

std::optional<std::string> stored_password(std::int64_t user_id) {
    engine::Session db;
    auto stmt = db.prepare("SELECT password FROM users WHERE id = ?");
    stmt.bind(1, user_id);
    if (!stmt.step()) {
        return std::nullopt;
    }
    return stmt.column_text(0);
}

}  // namespace

std::vector<AccountRecord> get_accounts() {
    engine::Session db;
    auto stmt = db.prepare("SELECT id, username, role, active FROM users ORDER BY id");
    std::vector<AccountRecord> accounts;
    while (stmt.step()) {
        accounts.push_back(
            {stmt.column_int(0), stmt.column_text(1), stmt.column_text(2), stmt.column_int(3) != 0});
    }
    return accounts;
}

std::optional<AccountRecord> get_account(std::int64_t user_id) {
    engine::Session db;
    auto stmt = db.prepare("SELECT id, username, role, active FROM users WHERE id = ?");
    stmt.bind(1, user_id);
    if (!stmt.step()) {
        return std::nullopt;
    }
    return AccountRecord{stmt.column_int(0), stmt.column_text(1), stmt.column_text(2),
                         stmt.column_int(3) != 0};
}

// An empty password is refused for every account, so no account, the last administrator
// included, is ever left without one.
PasswordChange change_password(std::int64_t user_id, const std::string& current_password,
                               const std::string& new_password) {
    if (new_password.empty()) {
        return PasswordChange::empty_password;
    }
    const auto stored = stored_password(user_id);
    if (!stored) {
        return PasswordChange::no_such_account;
    }
    // Both derivations run with no connection open.
    if (!password::verify(current_password, *stored)) {
        return PasswordChange::wrong_current;
    }
    const std::string hash = password::make_hash(new_password);
    // Changed meanwhile at another desk: the password just typed is no longer the current one.
    return store_password(user_id, hash, stored) ? PasswordChange::changed : PasswordChange::wrong_current;
}

PasswordChange reset_password(std::int64_t user_id, const std::string& new_password) {
    if (new_password.empty()) {
        return PasswordChange::empty_password;
    }
    const std::string hash = password::make_hash(new_password);
    return store_password(user_id, hash, std::nullopt) ? PasswordChange::changed
                                                       : PasswordChange::no_such_account;
}

AccountChange set_account_active(std::int64_t user_id, bool active) {
    engine::Session db;
    engine::Transaction tx(db);
    // Two desks deactivating the last two administrators at once must not both succeed. The file
    // holds its write lock from the start of the transaction; on a server, this write that
    // changes nothing takes every administrator row's lock, so the second desk waits here and
    // then counts what the first committed.
    db.prepare("UPDATE users SET active = active WHERE role = ?").bind(1, kRoleAdmin).run();
    std::string role;
    bool was_active = false;
    {
        auto stmt = db.prepare("SELECT role, active FROM users WHERE id = ?");
        stmt.bind(1, user_id);
        if (!stmt.step()) {
            return AccountChange::no_such_account;
        }
        role = stmt.column_text(0);
        was_active = stmt.column_int(1) != 0;
    }
    if (!active && was_active && role == kRoleAdmin) {
        auto others = db.prepare("SELECT count(*) FROM users WHERE role = ? AND active <> 0 AND id <> ?");
        others.bind(1, kRoleAdmin).bind(2, user_id);
        others.step();
        if (others.column_int(0) == 0) {
            return AccountChange::last_admin;
        }
    }
    db.prepare("UPDATE users SET active = ? WHERE id = ?")
        .bind(1, static_cast<std::int64_t>(active ? 1 : 0))
        .bind(2, user_id)
        .run();
    tx.commit();
    return AccountChange::changed;
}

}  // namespace database
