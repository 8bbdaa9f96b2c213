#pragma once

#include <pqxx/connection>
#include <string>

namespace tnk::service {

// Creates the tables of a new database and brings an older one up to the newest schema, in one
// transaction under a lock of the database, so that instances starting together take turns and
// all but the first find nothing left to do.
bool preparePgSchema(pqxx::connection& connection, std::string& error);

} // namespace tnk::service
