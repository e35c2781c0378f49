// init_db: brings whatever the engine holds (nothing, an older layout, a current one) to the
// current schema and makes sure the first administrator exists.
#include <cstdlib>
#include <utility>

#include "database.h"
#include "engine.h"
#include "password.h"
#include "schema.h"

namespace database {

void bring_up_to_date(engine::Session& db, bool first_admin) {
    db.lay_out_schema();

    if (first_admin) {
        auto count = db.prepare("SELECT count(*) FROM users");
        count.step();
        const char* setting = std::getenv(kAdminPasswordVariable);
        if (count.column_int(0) == 0 && setting != nullptr && *setting != '\0') {
            db.prepare("INSERT INTO users (username, password, role) VALUES (?, ?, ?)")
                .bind(1, kFirstAdminName)
                .bind(2, password::make_hash(setting))
                .bind(3, kRoleAdmin)
                .run();
        }
    }

    // Plain passwords left by earlier versions become hashes of the same text, so every
    // account keeps the password it had. Only a value without the scheme marker is such a
    // password: a marked value that does not parse (damaged, or written with a work factor this
    // version refuses) stays as it is and refuses every login, rather than turning its own text
    // into the account's password.
    const std::string marker = std::string(password::kMarker) + "$";
    std::vector<std::pair<std::int64_t, std::string>> plain;
    {
        auto users = db.prepare("SELECT id, password FROM users");
        while (users.step()) {
            std::string stored = users.column_text(1);
            if (!stored.starts_with(marker)) {
                plain.emplace_back(users.column_int(0), std::move(stored));
            }
        }
    }
    for (const auto& [id, text] : plain) {
        db.prepare("UPDATE users SET password = ? WHERE id = ?")
            .bind(1, password::make_hash(text))
            .bind(2, id)
            .run();
    }
}

void init_db() {
    engine::Session db;
    engine::Transaction tx(db);
    bring_up_to_date(db, true);
    tx.commit();
}

}  // namespace database
