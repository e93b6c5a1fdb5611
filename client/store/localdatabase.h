// The local store's connection: one object per operation (open, statements, close), never
// shared between threads; SQLite's file locks and a busy time-out order the connections of
// different threads. Every statement with values is prepared and its values bound, so no
// value can change what a statement does. Failures throw std::runtime_error with a text
// starting "Failed to open database: ", "Failed to query table: " or
// "Failed to execute exec: ".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <json/value.h>

struct sqlite3;

// The TEXT resource holding the store's creation script.
inline constexpr int kLocalStoreScriptId = 632;

// A value bound to one '?' of a statement.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string>;

struct SqlStatement {
  std::string sql;
  std::vector<SqlValue> params;
};

using SqlRows = std::vector<std::vector<std::string>>;

class LocalDatabase {
public:
  // Opens the store file, creating it (and what its creation script makes) when missing.
  explicit LocalDatabase(const std::string &path);
  ~LocalDatabase();
  LocalDatabase(const LocalDatabase &) = delete;
  LocalDatabase &operator=(const LocalDatabase &) = delete;

  // Opens read-write, creating the file when missing, sets the busy time-out and runs the
  // creation script (it only creates what is missing).
  void Open();
  void Close();

  // Rows as texts in column order, without the header; NULL reads as "".
  SqlRows Query(const std::string &sql, const std::vector<SqlValue> &params = {});
  // One object per row mapping each column name to its text; a null value without rows.
  Json::Value QueryJson(const std::string &sql, const std::vector<SqlValue> &params = {});

  // A script of statements without values.
  void Exec(const std::string &script);
  // Statements with values, in order; a text may hold several statements separated by ';',
  // which take the values in order. All run or none: outside a transaction they run in one
  // of their own; inside one, a failure rolls it back before it is thrown.
  void Exec(const std::vector<SqlStatement> &statements);
  // The statement, then the row id it inserted.
  std::int64_t ExecInsert(const SqlStatement &statement);

  void BeginTransaction();
  void Commit();
  void Rollback();

  bool InTransaction() const { return m_bInTransaction != 0; }

private:
  [[noreturn]] void FailExec(const std::string &reason);
  // Ends an open transaction, ignoring a failure of the rollback itself.
  void RollbackQuietly();

  sqlite3 *m_db = nullptr;
  std::string m_strPath; // UTF-8
  int m_bInTransaction = 0;
};
