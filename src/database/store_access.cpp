// Whether the store takes writes at all, asked once at sign-in so a person hears it before
// their first save fails.
#include <fcntl.h>
#include <unistd.h>

#include "database.h"
#include "engine.h"

namespace database {

bool is_store_writable() {
    // Opening first: a store that cannot even be opened is a failure, not a read-only store.
    engine::Session db;
    if (db.kind() != engine::Kind::file) {
        return true;
    }
    // SQLite opens a file it may not write (permissions, a read-only file system) read-only and
    // fails only at the first write; and every write also creates its journal beside the file.
    const std::filesystem::path file = db_path();
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    return faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0 &&
           faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace database
