#pragma once
// The shared database's schema: numbered files carried inside the program, applied in order,
// each in a transaction of its own with the row in schema_version that says it is there.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "central/Pg.hpp"

namespace px800::central {

struct SchemaFile {
  int Version;
  std::string_view Name;  // "001_records.sql"
  std::string_view Text;
};

// The files of sql/, made part of the program when it is built; in the order of their numbers.
std::span<const SchemaFile> EmbeddedSchema();

// The database's schema version: 0 for a database that has none yet. False with a message
// when it cannot be read.
bool ReadSchemaVersion(PgConnection& db, int& version, std::string& error);

struct SchemaOutcome {
  enum class Kind {
    Applied,  // the files in Applied were applied
    Current,  // the database already had every file
    TooNew,   // the database is of a later program: nothing was done
    Failed,   // Error says why; the files in Applied before it stay applied
  };
  Kind Result = Kind::Failed;
  int Version = 0;  // the database's version at the end
  std::vector<std::string> Applied;
  std::string Error;
};

// Applies every file newer than the database, each in one transaction. Two stations that run
// it at once wait for each other: a file is applied once.
SchemaOutcome InitSchema(PgConnection& db, std::span<const SchemaFile> files = EmbeddedSchema());

}  // namespace px800::central
