// The local store's connection on real SQLite files: the schema it creates and repairs,
// values kept exactly as given, empty results, transactions that fail as a whole and its
// failure texts.
#include <store/localdatabase.h>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

// Each test gets its own folder and a database path in it that names no file yet. The tests hold
// their LocalDatabase as a local variable, so the connection is gone before TearDown removes the
// folder under it.
class LocalDatabaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp needs the six trailing X characters and overwrites them in place, so the pattern is
    // a mutable string and holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "store-XXXXXX").string();
    // A fatal failure here makes GoogleTest skip the test body, so no test runs with an empty
    // path.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    path = (folder / "qpln.db").string();
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  // The store's creation script's objects by kind and name.
  static std::vector<std::string> SchemaObjects(LocalDatabase &db) {
    std::vector<std::string> names;
    // The filter drops SQLite's own objects, such as the sqlite_sequence table that AUTOINCREMENT
    // brings. Sorting by type and then name makes the result comparable as a whole list.
    for (const auto &row : db.Query("SELECT type || ' ' || name FROM sqlite_master WHERE name "
                                    "NOT LIKE 'sqlite_%' ORDER BY type, name"))
      names.push_back(row[0]);
    return names;
  }

  // Only the user id varies between scans. The returned row id is what the tests use as scan_id,
  // and the counters and times are left to the columns' defaults.
  static std::int64_t AddScan(LocalDatabase &db, const std::string &user) {
    return db.ExecInsert({"INSERT INTO scans (user_name, user_id, exam_id, exam_name, course_id, "
                          "course_name, iCategory) VALUES (?, ?, ?, ?, ?, ?, ?)",
                          {"张老师", user, "e1", "期中考试", "c1", "语文", 0}});
  }

  // Runs a statement and reports the exception text, empty when none was thrown.
  template <class Action> static std::string FailureOf(Action action) {
    // Only std::runtime_error is turned into text; an exception of another type passes through and
    // fails the test.
    try {
      action();
    } catch (const std::runtime_error &error) {
      return error.what();
    }
    return std::string();
  }

  fs::path folder;
  std::string path;
};

// Must stay in the order SchemaObjects sorts by: indexes before tables, and names ascending within
// each kind.
const std::vector<std::string> kSchema = {"index amount_idx", "index recog_idx", "index room_idx",
                                          "index scan_idx",   "table recogs",    "table scans"};

} // namespace

TEST_F(LocalDatabaseTest, OpeningCreatesTheFileWithBothTablesAndTheirIndexes) {
  ASSERT_FALSE(fs::exists(path));
  LocalDatabase db(path);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(SchemaObjects(db), kSchema);

  // The columns' defaults as the counters and times expect them.
  const std::int64_t scanId = AddScan(db, "u-1");
  // The creation time differs on each run, so only its length is compared: "YYYY-MM-DD HH:MM:SS"
  // has 10 + 1 + 8 = 19 characters.
  const auto rows = db.Query("SELECT scan_amount, result_uploaded, tobe_uploaded, iCategory, "
                             "update_time, length(create_time) FROM scans WHERE id = ?",
                             {scanId});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"0", "0", "0", "0", "0", "19"}));
}

TEST_F(LocalDatabaseTest, AStoreFileWithoutTablesIsRepairedWhenOpened) {
  {
    // What a first run cut short between creating the file and running the script leaves.
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    // Only scans exists after this, with recogs and the four indexes absent. Opening must
    // therefore accept the table that is there and still add the rest; an open that skipped the
    // script because the file or one table exists would fail the comparison below.
    ASSERT_EQ(sqlite3_exec(raw,
                           "CREATE TABLE scans (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "user_name TEXT NOT NULL, user_id TEXT NOT NULL, exam_id TEXT "
                           "NOT NULL, exam_name TEXT NOT NULL, course_id TEXT NOT NULL, "
                           "course_name TEXT NOT NULL, scan_amount INTEGER DEFAULT 0, "
                           "result_uploaded INTEGER DEFAULT 0, tobe_uploaded INTEGER "
                           "DEFAULT 0, iCategory INTEGER DEFAULT 0, create_time TIMESTAMP, "
                           "update_time TIMESTAMP DEFAULT 0)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // Closed before the store opens the file, so the repair runs on the only connection.
    sqlite3_close(raw);
  }
  LocalDatabase db(path);
  EXPECT_EQ(SchemaObjects(db), kSchema);
}

TEST_F(LocalDatabaseTest, ValuesAreStoredAndFoundExactlyAsGiven) {
  LocalDatabase db(path);
  const std::int64_t first = AddScan(db, "u-1");
  const std::int64_t second = AddScan(db, "u-2");
  EXPECT_NE(first, second);

  // Each text holds a quote that would end a string literal early if it were pasted into the SQL.
  // Bound as a value it is plain data, which the read-back and the final row count confirm.
  const std::string tricky[] = {"1' OR '1'='1", "O'Brien \"小\"王", "a'); DROP TABLE recogs; --",
                                "语文'"};
  // The null is bound for origin_image_1, while online_url_1 is not named at all, and both must
  // read back as empty text. The state 0x80000400 is 2147483648 + 1024 = 2147484672, beyond a
  // signed 32-bit integer, so it shows that 64-bit values are neither cut nor turned negative.
  for (const std::string &text : tricky)
    db.Exec({{"INSERT INTO recogs (scan_id, student_no, student_name, classroom, "
              "origin_image_1, state, resultJSON) VALUES (?, ?, ?, ?, ?, ?, ?)",
              {first, text, text, text, nullptr, std::int64_t{0x80000400u}, "{}"}}});

  for (const std::string &text : tricky) {
    SCOPED_TRACE(text);
    const auto rows = db.Query("SELECT student_no, student_name, classroom, origin_image_1, "
                               "online_url_1, state FROM recogs WHERE scan_id = ? AND "
                               "student_no = ?",
                               {first, text});
    // The same text serves as stored value and as search value, so exactly one row also shows that
    // no other tricky text matches it.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{text, text, text, "", "", "2147484672"}));
  }
  // The injection finds nothing of its own and the other scan has no rows.
  EXPECT_TRUE(db.Query("SELECT id FROM recogs WHERE student_no = ?", {std::string("x' OR '1'='1")})
                  .empty());
  EXPECT_TRUE(db.Query("SELECT id FROM recogs WHERE scan_id = ?", {second}).empty());
  // One row for each tricky text; the table still being there also shows that the DROP TABLE text
  // was not run.
  EXPECT_EQ(db.Query("SELECT count(*) FROM recogs")[0][0], "4");
}

TEST_F(LocalDatabaseTest, EmptyResultsAndJsonRows) {
  LocalDatabase db(path);
  EXPECT_TRUE(db.Query("SELECT * FROM recogs").empty());
  // With no rows the JSON form is null and not an empty array, so a caller has to tell the two
  // apart before treating the result as an array.
  EXPECT_TRUE(db.QueryJson("SELECT * FROM recogs").isNull());

  const std::int64_t scanId = AddScan(db, "u-1");
  db.Exec({{"INSERT INTO recogs (scan_id, student_no, student_name, classroom, resultJSON) "
            "VALUES (?, ?, ?, ?, ?)",
            {scanId, "1001", "李四", "第1考场", "{\"examNo\":\"1001\"}"}}});
  const Json::Value rows =
      db.QueryJson("SELECT id, student_name, online_url_1, resultJSON FROM recogs");
  ASSERT_TRUE(rows.isArray());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["id"], "1"); // every cell is text
  EXPECT_EQ(rows[0]["student_name"], "李四");
  EXPECT_EQ(rows[0]["online_url_1"], "");
  // JSON kept in a column comes back as its text; it is not parsed into a nested object.
  EXPECT_EQ(rows[0]["resultJSON"], "{\"examNo\":\"1001\"}");
}

TEST_F(LocalDatabaseTest, AFailingStatementRollsTheWholeTransactionBack) {
  LocalDatabase db(path);
  const std::int64_t scanId = AddScan(db, "u-1");
  // The two statements are kept as values so that the test can run them in either order with the
  // same bound ids.
  const SqlStatement insert{"INSERT INTO recogs (scan_id, student_no, student_name, classroom, "
                            "resultJSON) VALUES (?, ?, '', '', '{}')",
                            {scanId, "1001"}};
  const SqlStatement count{"UPDATE scans SET scan_amount = scan_amount + 1, tobe_uploaded = "
                           "tobe_uploaded + 1, update_time = datetime('now', 'localtime') "
                           "WHERE id = ?",
                           {scanId}};
  // The first round succeeds and leaves one row and both counters at 1, the state that each
  // failure below must return to.
  db.BeginTransaction();
  db.Exec({insert, count});
  db.Commit();

  // The same exam number again breaks the unique key after the counter moved.
  db.BeginTransaction();
  // The order is reversed on purpose: the counter update succeeds first, so without a rollback it
  // would read 2 after the insert fails.
  const std::string failure = FailureOf([&] { db.Exec({count, insert}); });
  // Searching backwards from position 0 can only match at the start, so this is a prefix test; the
  // columns SQLite names after it are left open.
  EXPECT_EQ(failure.rfind("Failed to execute exec: UNIQUE constraint failed", 0), 0u) << failure;
  // The failing Exec has already ended the transaction its caller began, so the caller must not
  // commit or roll back again.
  EXPECT_FALSE(db.InTransaction());
  EXPECT_EQ(db.Query("SELECT scan_amount, tobe_uploaded FROM scans WHERE id = ?", {scanId})[0],
            (std::vector<std::string>{"1", "1"}));
  EXPECT_EQ(db.Query("SELECT count(*) FROM recogs")[0][0], "1");

  // A script fails the same way, and the connection stays usable.
  db.BeginTransaction();
  // This overload takes a plain script without values. Its first statement would set the counter
  // to 9, so reading 1 afterwards shows that the script was undone too.
  EXPECT_EQ(FailureOf([&] {
              db.Exec(std::string("UPDATE scans SET scan_amount = 9; "
                                  "UPDATE nowhere SET x = 1;"));
            }),
            "Failed to execute exec: no such table: nowhere");
  EXPECT_EQ(db.Query("SELECT scan_amount FROM scans")[0][0], "1");
  // Beginning again works only if the failure left no transaction open, as SQLite does not nest
  // them.
  db.BeginTransaction();
  db.Rollback();
  EXPECT_FALSE(db.InTransaction());
}

// SQLite may roll a transaction back by itself when the disk is full, so the store's own cleanup
// can find none open. The text reported must still be that of the full disk.
TEST_F(LocalDatabaseTest, AFullDiskInATransactionReportsItselfAndLeavesTheStoreAsItWas) {
  LocalDatabase db(path);
  const std::int64_t scanId = AddScan(db, "u-1");
  // The file may not grow beyond a few pages more: the store is full, as a disk would be.
  const std::string pages = db.Query("PRAGMA page_count")[0][0];
  // The limit is set relative to the present size, leaving room for four more pages whatever the
  // schema takes up.
  db.Exec("PRAGMA max_page_count = " + std::to_string(std::stoll(pages) + 4) + ";");
  // At SQLite's usual page size of 4096 bytes this text alone needs 16 pages, well over the four
  // allowed.
  const std::string bulky(64 * 1024, 'x');
  // True means that the lambda begins the transaction itself; false leaves it to Exec to make the
  // two statements one unit.
  for (const bool ownTransaction : {false, true}) {
    SCOPED_TRACE(ownTransaction ? "the caller's transaction" : "the statements' own");
    const std::string failure = FailureOf([&] {
      if (ownTransaction)
        db.BeginTransaction();
      // The small update goes first, so there is a change to undo when the bulky insert fails.
      db.Exec({{"UPDATE scans SET scan_amount = scan_amount + 1 WHERE id = ?", {scanId}},
               {"INSERT INTO recogs (scan_id, student_no, student_name, classroom, resultJSON) "
                "VALUES (?, ?, '', '', ?)",
                {scanId, "1001", bulky}}});
      // Not reached when Exec throws, so the failure text comes from the insert and not from a
      // commit.
      if (ownTransaction)
        db.Commit();
    });
    EXPECT_EQ(failure, "Failed to execute exec: database or disk is full");
    EXPECT_FALSE(db.InTransaction());
    EXPECT_EQ(db.Query("SELECT scan_amount FROM scans WHERE id = ?", {scanId})[0][0], "0");
    EXPECT_EQ(db.Query("SELECT count(*) FROM recogs")[0][0], "0");
  }
  // The connection still works once there is room again.
  db.Exec("PRAGMA max_page_count = 1073741823;");
  db.BeginTransaction();
  db.Exec({{"UPDATE scans SET scan_amount = 5 WHERE id = ?", {scanId}}});
  db.Commit();
  EXPECT_EQ(db.Query("SELECT scan_amount FROM scans")[0][0], "5");
}

TEST_F(LocalDatabaseTest, FailureTexts) {
  // SQLite creates a missing file but not a missing folder above it.
  EXPECT_EQ(FailureOf([&] { LocalDatabase db((folder / "missing/qpln.db").string()); }),
            "Failed to open database: unable to open database file");

  fs::create_directories(folder / "dir.db");
  // The path exists but is a folder; only the store's own prefix is compared, not SQLite's
  // wording.
  EXPECT_EQ(FailureOf([&] {
              LocalDatabase db((folder / "dir.db").string());
            }).rfind("Failed to open database: ", 0),
            0u);

  LocalDatabase db(path);
  EXPECT_EQ(FailureOf([&] { db.Query("SELECT missing FROM scans"); }),
            "Failed to query table: no such column: missing");
  EXPECT_EQ(FailureOf([&] { db.QueryJson("SELECT * FROM nowhere"); }),
            "Failed to query table: no such table: nowhere");
  // A statement given the wrong number of values never runs.
  EXPECT_EQ(FailureOf([&] { db.Query("SELECT id FROM scans WHERE id = ?"); }),
            "Failed to query table: statement takes 1 values, given 0");
  // Surplus values are refused just as missing ones are, rather than being ignored.
  EXPECT_EQ(FailureOf([&] {
              db.Exec({{"DELETE FROM scans WHERE id = ?", {1, 2}}});
            }),
            "Failed to execute exec: statement takes 1 values, given 2");
}

TEST_F(LocalDatabaseTest, EveryStatementOfATextRunsWithItsValuesAllOrNothing) {
  LocalDatabase db(path);
  const std::int64_t scanId = AddScan(db, "u-1");
  // A paper's row and its scan's counters, sent as one text.
  const auto save = [&](const std::string &examNo) {
    // The text holds two statements and three placeholders. The values are handed out in order
    // across the whole text: the first two to the insert, the third to the update. The SQL comment
    // between them must not count as a statement.
    return SqlStatement{"INSERT INTO recogs (scan_id, student_no, student_name, classroom, "
                        "resultJSON) VALUES (?, ?, '', '', '{}'); "
                        "-- the counters follow\n"
                        "UPDATE scans SET scan_amount = scan_amount + 1, tobe_uploaded = "
                        "tobe_uploaded + 1 WHERE id = ?;",
                        {scanId, examNo, scanId}};
  };
  // Both counters and the number of rows in one reading, so a half-applied save shows up as
  // unequal numbers.
  const auto counters = [&] {
    return db.Query("SELECT scan_amount, tobe_uploaded, (SELECT count(*) FROM recogs) FROM "
                    "scans WHERE id = ?",
                    {scanId})[0];
  };
  db.Exec({save("1001")});
  // Without a transaction of the caller's, Exec has to close the one it used.
  EXPECT_FALSE(db.InTransaction());
  EXPECT_EQ(counters(), (std::vector<std::string>{"1", "1", "1"}));
  db.BeginTransaction();
  db.Exec({save("1002")});
  db.Commit();
  EXPECT_EQ(counters(), (std::vector<std::string>{"2", "2", "2"}));

  // The second statement fails (its counter breaks NOT NULL): the row of the first goes too.
  const std::string failure = FailureOf([&] {
    // The insert takes the first two values, and the update takes the null and the scan id. Row
    // 1003 is already inserted when the null is refused.
    db.Exec({{"INSERT INTO recogs (scan_id, student_no, student_name, classroom, resultJSON) "
              "VALUES (?, ?, '', '', '{}'); UPDATE scans SET user_name = ? WHERE id = ?",
              {scanId, "1003", nullptr, scanId}}});
  });
  EXPECT_EQ(failure.rfind("Failed to execute exec: NOT NULL constraint failed", 0), 0u) << failure;
  EXPECT_FALSE(db.InTransaction());
  EXPECT_EQ(counters(), (std::vector<std::string>{"2", "2", "2"}));

  // Values that do not fit the statements run nothing.
  struct Case {
    SqlStatement statement;
    const char *failure;
  };
  // The count is checked against the whole text before anything runs: with two values the insert
  // alone could be filled, yet no row may appear. The last text holds only a separator and a
  // comment, hence no statement at all.
  const Case cases[] = {
      {{save("1004").sql, {scanId, "1004"}},
       "Failed to execute exec: statement takes 3 values, given 2"},
      {{save("1004").sql, {scanId, "1004", scanId, scanId}},
       "Failed to execute exec: statement takes 3 values, given 4"},
      {{" ; -- nothing\n", {}}, "Failed to execute exec: empty statement"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(FailureOf([&] { db.Exec({c.statement}); }), c.failure);
    EXPECT_EQ(counters(), (std::vector<std::string>{"2", "2", "2"}));
  }
}
