#pragma once

#include <string>

struct sqlite3;

namespace tnk::service {

// Creates the tables of a new file and brings an older one up to the newest schema, in one
// transaction, so that a second process opening the file meanwhile waits and then finds nothing
// left to do.
bool prepareSqliteSchema(sqlite3* db, std::string& error);

} // namespace tnk::service
