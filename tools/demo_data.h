// A small, believable Velmora database for demonstrations and screenshots: three accounts,
// four orders (one closed, one over budget, one unassigned), expenses in every status and two
// photographed receipts.
#pragma once

#include <string>
#include <vector>

namespace velmora_demo {

struct Account {
    std::string username;
    std::string password;
    std::string role;
};

// The accounts the demo database holds, administrator first.
const std::vector<Account>& accounts();

// Fills the database at database::db_path(), which must not hold any account yet, and writes
// the receipt photographs into "receipts" under the working directory (the relative paths the
// expenses record). Needs a QGuiApplication, which draws the receipts. Throws
// std::runtime_error when the file already holds accounts, and database::StorageError when
// storage fails.
void build_demo_database();

}  // namespace velmora_demo
