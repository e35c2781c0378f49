// The start-up routine's steps, for init_db and for the copy of a file to a server.
#pragma once

#include "engine.h"

namespace database {

// Inside an open transaction: brings the schema to the current layout and the stored passwords to
// the hashed form; with `first_admin`, also makes the first administrator when there is no
// account and the setting holds a password.
void bring_up_to_date(engine::Session& db, bool first_admin);

}  // namespace database
