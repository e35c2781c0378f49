// Receipt photographs inside storage.
#pragma once

#include <string>

#include "database.h"
#include "engine.h"

namespace database {

// Server only, inside the transaction that records the expense: stores the photograph's bytes
// under its path, or under the next free "<stem>_<n>.jpg" when another desk took that path in the
// same second, and returns the path used.
std::string store_receipt(engine::Session& db, const CapturedReceipt& receipt);

}  // namespace database
