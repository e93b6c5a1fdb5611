#include <store/localdatabase.h>

#include <filehelpers.h>

#include <sqlite3.h>

#include <memory>
#include <stdexcept>

namespace {

// How long a statement waits for another connection's lock before it fails.
constexpr int kBusyTimeoutMs = 15000;

constexpr char kOpenFailed[] = "Failed to open database: ";
constexpr char kQueryFailed[] = "Failed to query table: ";
constexpr char kExecFailed[] = "Failed to execute exec: ";

struct StatementCloser {
  void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using PreparedStatement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

std::string ErrorOf(sqlite3 *db) { return db ? sqlite3_errmsg(db) : "out of memory"; }

// Binds the values from `first` on to the statement's '?'s in order; false with the reason.
bool BindValues(sqlite3 *db, sqlite3_stmt *statement, const std::vector<SqlValue> &params,
                std::size_t first, std::string &reason) {
  const int count = sqlite3_bind_parameter_count(statement);
  for (int i = 0; i < count; ++i) {
    const SqlValue &value = params[first + static_cast<std::size_t>(i)];
    int bound = SQLITE_OK;
    if (const auto *number = std::get_if<std::int64_t>(&value))
      bound = sqlite3_bind_int64(statement, i + 1, *number);
    else if (const auto *text = std::get_if<std::string>(&value))
      bound = sqlite3_bind_text64(statement, i + 1, text->data(), text->size(), SQLITE_TRANSIENT,
                                  SQLITE_UTF8);
    else
      bound = sqlite3_bind_null(statement, i + 1);
    if (bound != SQLITE_OK) {
      reason = ErrorOf(db);
      return false;
    }
  }
  return true;
}

std::string CountMismatch(std::size_t expected, std::size_t given) {
  return "statement takes " + std::to_string(expected) + " values, given " + std::to_string(given);
}

// The statements of a text, each prepared when it is reached; the values are taken in order
// across them.
class StatementCursor {
public:
  StatementCursor(sqlite3 *db, const std::string &sql) : m_db(db), m_sql(sql) {
    m_rest = m_sql.c_str();
  }

  // The next statement with its values bound; null at the end of the text (reason empty)
  // or on failure (reason set).
  PreparedStatement Next(const std::vector<SqlValue> &params, std::string &reason) {
    reason.clear();
    const char *end = m_sql.c_str() + m_sql.size();
    while (m_rest < end) {
      sqlite3_stmt *raw = nullptr;
      const char *tail = nullptr;
      if (sqlite3_prepare_v2(m_db, m_rest, static_cast<int>(end - m_rest), &raw, &tail) !=
          SQLITE_OK) {
        reason = ErrorOf(m_db);
        return nullptr;
      }
      m_rest = tail;
      PreparedStatement statement(raw);
      if (!statement) // blanks or comments between statements
        continue;
      const auto count = static_cast<std::size_t>(sqlite3_bind_parameter_count(raw));
      if (m_used + count > params.size()) {
        reason = CountMismatch(m_used + count + ValuesAfter(), params.size());
        return nullptr;
      }
      if (!BindValues(m_db, raw, params, m_used, reason))
        return nullptr;
      m_used += count;
      ++m_statements;
      return statement;
    }
    return nullptr;
  }

  std::size_t Used() const { return m_used; }
  int Statements() const { return m_statements; }

private:
  // The '?'s of the statements not yet reached, for the failure text.
  std::size_t ValuesAfter() const {
    std::size_t count = 0;
    const char *rest = m_rest;
    const char *end = m_sql.c_str() + m_sql.size();
    while (rest < end) {
      sqlite3_stmt *raw = nullptr;
      const char *tail = nullptr;
      if (sqlite3_prepare_v2(m_db, rest, static_cast<int>(end - rest), &raw, &tail) != SQLITE_OK)
        break;
      PreparedStatement statement(raw);
      if (statement)
        count += static_cast<std::size_t>(sqlite3_bind_parameter_count(raw));
      rest = tail;
    }
    return count;
  }

  sqlite3 *m_db;
  const std::string &m_sql;
  const char *m_rest = nullptr;
  std::size_t m_used = 0;
  int m_statements = 0;
};

// One statement of a query with its values bound; the reason when it fails.
PreparedStatement Prepare(sqlite3 *db, const std::string &sql, const std::vector<SqlValue> &params,
                          std::string &reason) {
  if (!db) {
    reason = "database is not open";
    return nullptr;
  }
  sqlite3_stmt *raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) !=
      SQLITE_OK) {
    reason = ErrorOf(db);
    return nullptr;
  }
  PreparedStatement statement(raw);
  if (!statement) { // only blanks or comments
    reason = "empty statement";
    return nullptr;
  }
  const auto expected = static_cast<std::size_t>(sqlite3_bind_parameter_count(raw));
  if (expected != params.size()) {
    reason = CountMismatch(expected, params.size());
    return nullptr;
  }
  if (!BindValues(db, raw, params, 0, reason))
    return nullptr;
  return statement;
}

std::string CellText(sqlite3_stmt *statement, int column) {
  const auto *text = sqlite3_column_text(statement, column);
  if (!text)
    return std::string();
  return std::string(reinterpret_cast<const char *>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

// Runs a query, handing each row to the sink; throws the query failure.
template <class Sink>
void RunQuery(sqlite3 *db, const std::string &sql, const std::vector<SqlValue> &params, Sink sink) {
  std::string reason;
  PreparedStatement statement = Prepare(db, sql, params, reason);
  if (!statement)
    throw std::runtime_error(kQueryFailed + reason);
  for (;;) {
    const int step = sqlite3_step(statement.get());
    if (step == SQLITE_DONE)
      return;
    if (step != SQLITE_ROW)
      throw std::runtime_error(kQueryFailed + ErrorOf(db));
    sink(statement.get());
  }
}

} // namespace

LocalDatabase::LocalDatabase(const std::string &path) : m_strPath(path) { Open(); }

LocalDatabase::~LocalDatabase() { Close(); }

void LocalDatabase::Open() {
  Close();
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(m_strPath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    const std::string reason = ErrorOf(db);
    sqlite3_close_v2(db);
    throw std::runtime_error(kOpenFailed + reason);
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);

  // A store left without tables (a first run cut short) is completed here.
  std::string script, reason;
  if (LoadTextResource(kLocalStoreScriptId, script, reason) < 0) {
    sqlite3_close_v2(db);
    throw std::runtime_error(kOpenFailed + reason);
  }
  char *error = nullptr;
  if (sqlite3_exec(db, script.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    reason = error ? error : ErrorOf(db);
    sqlite3_free(error);
    sqlite3_close_v2(db);
    throw std::runtime_error(kOpenFailed + reason);
  }
  m_db = db;
  m_bInTransaction = 0;
}

void LocalDatabase::Close() {
  if (m_db) {
    sqlite3_close_v2(m_db);
    m_db = nullptr;
  }
  m_bInTransaction = 0;
}

SqlRows LocalDatabase::Query(const std::string &sql, const std::vector<SqlValue> &params) {
  SqlRows rows;
  RunQuery(m_db, sql, params, [&rows](sqlite3_stmt *statement) {
    std::vector<std::string> row;
    const int columns = sqlite3_column_count(statement);
    for (int column = 0; column < columns; ++column)
      row.push_back(CellText(statement, column));
    rows.push_back(std::move(row));
  });
  return rows;
}

Json::Value LocalDatabase::QueryJson(const std::string &sql, const std::vector<SqlValue> &params) {
  Json::Value rows; // stays null without rows
  RunQuery(m_db, sql, params, [&rows](sqlite3_stmt *statement) {
    Json::Value row(Json::objectValue);
    const int columns = sqlite3_column_count(statement);
    for (int column = 0; column < columns; ++column)
      row[sqlite3_column_name(statement, column)] = CellText(statement, column);
    rows.append(row);
  });
  return rows;
}

void LocalDatabase::FailExec(const std::string &reason) {
  // The first failure is what is reported: SQLite may already have rolled the transaction
  // back itself (a full disk, an I/O error), and a failing rollback must not hide it.
  if (m_bInTransaction)
    RollbackQuietly();
  throw std::runtime_error(kExecFailed + reason);
}

void LocalDatabase::RollbackQuietly() {
  m_bInTransaction = 0;
  if (m_db != nullptr && sqlite3_get_autocommit(m_db) == 0)
    sqlite3_exec(m_db, "ROLLBACK;", nullptr, nullptr, nullptr);
}

void LocalDatabase::Exec(const std::string &script) {
  if (!m_db)
    FailExec("database is not open");
  char *error = nullptr;
  if (sqlite3_exec(m_db, script.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string reason = error ? error : ErrorOf(m_db);
    sqlite3_free(error);
    FailExec(reason);
  }
}

void LocalDatabase::Exec(const std::vector<SqlStatement> &statements) {
  if (!m_db)
    FailExec("database is not open");
  // All or nothing: a text of several statements (a row and its counters) never half-commits.
  const bool ownTransaction = !m_bInTransaction;
  if (ownTransaction)
    BeginTransaction();
  for (const SqlStatement &one : statements) {
    StatementCursor cursor(m_db, one.sql);
    std::string reason;
    while (PreparedStatement statement = cursor.Next(one.params, reason)) {
      int step;
      while ((step = sqlite3_step(statement.get())) == SQLITE_ROW) {
      }
      if (step != SQLITE_DONE)
        FailExec(ErrorOf(m_db));
    }
    if (!reason.empty())
      FailExec(reason);
    if (cursor.Statements() == 0)
      FailExec("empty statement");
    if (cursor.Used() != one.params.size())
      FailExec(CountMismatch(cursor.Used(), one.params.size()));
  }
  if (ownTransaction)
    Commit();
}

std::int64_t LocalDatabase::ExecInsert(const SqlStatement &statement) {
  Exec(std::vector<SqlStatement>{statement});
  return sqlite3_last_insert_rowid(m_db);
}

void LocalDatabase::BeginTransaction() {
  // The write lock is taken at the start, so two writers never both wait to upgrade a
  // read lock (which SQLite would fail at once instead of waiting).
  Exec(std::string("BEGIN IMMEDIATE TRANSACTION;"));
  m_bInTransaction = 1;
}

void LocalDatabase::Commit() {
  Exec(std::string("COMMIT;"));
  m_bInTransaction = 0;
}

void LocalDatabase::Rollback() {
  m_bInTransaction = 0;
  // Nothing to undo when SQLite ended the transaction itself after a failure.
  if (m_db != nullptr && sqlite3_get_autocommit(m_db) != 0)
    return;
  Exec(std::string("ROLLBACK;"));
}
