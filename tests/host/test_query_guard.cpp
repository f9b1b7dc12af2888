#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <thread>

#include "support/tav_test_support.h"
#include "tav/db.h"
#include "tav/sqltext.h"
#include "tav/sysutils.h"

using namespace tav;

namespace {

// Opens a query on `path` and counts it; the error text, empty when it worked.
std::string OpenAndCount(const std::string& path, const std::string& sql, int timeout = 0,
                         int32_t* count = nullptr) {
    TQuery q;
    q.SetDatabaseName(path);
    q.SetSQLText(sql);
    q.SetQueryTimeout(timeout);
    return tavtest::ErrorOf([&] {
        q.Open();
        const int32_t n = q.RecordCount();
        if (count) *count = n;
    });
}

const char* kNeverEnding = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) ";

}  // namespace

TEST(StatementText, EndsCommentsAndFurtherStatements) {
    constexpr auto Lite = TSqlDialect::SQLite, Pg = TSqlDialect::PostgreSQL;
    const struct {
        TSqlDialect dialect;
        const char* sql;
        const char* statement;
        const char* keyword;
        bool more;
    } cases[] = {
        {Lite, "SELECT * FROM sales -- all rows", "SELECT * FROM sales", "SELECT", false},
        {Lite, "SELECT * FROM sales;\n", "SELECT * FROM sales", "SELECT", false},
        {Lite, "  select 1 ; ; -- done\n/* end */", "select 1", "SELECT", false},
        {Lite, "SELECT ';', \"a;b\", [c;d], `e;f` -- x", "SELECT ';', \"a;b\", [c;d], `e;f`",
         "SELECT", false},
        {Lite, "SELECT 'it''s; fine'", "SELECT 'it''s; fine'", "SELECT", false},
        {Lite, "SELECT 1; DROP TABLE t", "SELECT 1", "SELECT", true},
        {Lite, "/* lead */ -- line\nVACUUM INTO 'x.db'", "VACUUM INTO 'x.db'", "VACUUM", false},
        {Lite, ";; SELECT 1 ;", "SELECT 1", "SELECT", false},
        {Lite, "-- only a comment", "", "", false},
        {Lite, "SELECT 'unclosed", "SELECT 'unclosed", "SELECT", false},
        // Each dialect's own quotes: SQLite has no dollar quotes, PostgreSQL no [...].
        {Lite, "SELECT $$a;b$$", "SELECT $$a", "SELECT", true},
        {Pg, "SELECT $$a;b$$, $q$;$q$", "SELECT $$a;b$$, $q$;$q$", "SELECT", false},
        {Lite, "SELECT ARRAY[']'] AS a; COMMIT; SELECT ''",
         "SELECT ARRAY[']'] AS a; COMMIT; SELECT ''", "SELECT", false},
        {Pg, "SELECT ARRAY[']'] AS a; COMMIT; DELETE FROM victim; SELECT ''",
         "SELECT ARRAY[']'] AS a", "SELECT", true},
        {Pg, "SELECT E'\\''; COMMIT", "SELECT E'\\''", "SELECT", true},
        {Pg, "SELECT e'\\\\'; COMMIT", "SELECT e'\\\\'", "SELECT", true},
        {Pg, "SELECT U&'\\'; COMMIT --'", "SELECT U&'\\'", "SELECT", true},
        {Pg, "SELECT E'a'\n -- on\n'\\'; COMMIT; --'", "SELECT E'a'\n -- on\n'\\'; COMMIT; --'",
         "SELECT", false},
        {Pg, "SELECT 1 /* /* */ ; DELETE FROM victim */", "SELECT 1", "SELECT", false},
        {Pg, "SELECT 1 /* /* */ */; COMMIT", "SELECT 1", "SELECT", true},
        {Pg, "SELECT 1 AS a$x$; COMMIT; SELECT $x$", "SELECT 1 AS a$x$", "SELECT", true},
        {Pg, "SELECT $1$;$1$", "SELECT $1$", "SELECT", true},
        {Pg, "SELECT 1 -- x\r; SET LOCAL statement_timeout = 0", "SELECT 1", "SELECT", true},
        {Pg, "/* c */ COMMIT", "COMMIT", "COMMIT", false},
    };
    for (const auto& c : cases) {
        const TStatementText t = ReadStatement(c.sql, c.dialect);
        EXPECT_EQ(t.statement, c.statement) << c.sql;
        EXPECT_EQ(t.keyword, c.keyword) << c.sql;
        EXPECT_EQ(t.more, c.more) << c.sql;
    }
    EXPECT_EQ(StatementExcerpt("SELECT a,\n\t  b FROM t"), "SELECT a, b FROM t");
    EXPECT_EQ(StatementExcerpt(std::string(100, 'x'), 10), "xxxxxxx...");
}

TEST(QueryGuard, OnlyStatementsThatReadRunAndNothingIsWritten) {
    tavtest::TTempDb db;
    const std::string path = db.Exec("CREATE TABLE t(v REAL); INSERT INTO t VALUES (1),(2),(3);");
    const std::string copy = db.Path("copy.db");
    const std::string attached = db.Path("attached.db");
    const QByteArray before = tavtest::Digest(QString::fromStdString(path));
    const struct {
        std::string sql;
        std::string error;  // empty: runs, and counts 3 records
    } cases[] = {
        {"SELECT * FROM t -- all rows", ""},
        {"SELECT * FROM t;", ""},
        {"SELECT * FROM t; -- done\n", ""},
        {"WITH w AS (SELECT v FROM t) SELECT * FROM w", ""},
        {"VALUES (1), (2), (3)", ""},
        {"SELECT name FROM pragma_table_info('t') UNION ALL SELECT 'x' UNION ALL SELECT 'y'", ""},
        {"VACUUM INTO '" + copy + "'", "was refused: a query runs one SELECT, WITH or VALUES"},
        {"ATTACH DATABASE '" + attached + "' AS a", "was refused: a query runs one SELECT"},
        {"PRAGMA journal_mode = DELETE", "was refused"},
        {"DELETE FROM t", "\"DELETE FROM t\" was refused"},
        {"SELECT 1; DROP TABLE t", "was refused: a query runs one statement, not several"},
        {"WITH w AS (SELECT 4) INSERT INTO t SELECT * FROM w",
         "was refused: only reading is allowed, not INSERT t"},
        {"SELECT * FROM pragma_journal_mode", "only reading is allowed, not PRAGMA journal_mode"},
    };
    for (const auto& c : cases) {
        int32_t count = -1;
        const std::string error = OpenAndCount(path, c.sql, 0, &count);
        if (c.error.empty()) {
            EXPECT_EQ(error, "") << c.sql;
            EXPECT_EQ(count, 3) << c.sql;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.sql << "\n" << error;
            EXPECT_EQ(error.rfind("Database '" + path + "': ", 0), 0u) << error;
        }
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(copy)));
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(attached)));
    EXPECT_EQ(tavtest::Digest(QString::fromStdString(path)), before);
    EXPECT_EQ(QDir(QString::fromStdString(db.Path(""))).entryList(QDir::Files).size(), 1);
}

TEST(QueryGuard, TimeoutInterruptsTheQueryAndTheCountAndCountsFromTheStatementsStart) {
    tavtest::TTempDb db;
    const std::string path = db.Exec("CREATE TABLE t(v REAL); INSERT INTO t VALUES (1),(2);");
    const struct {
        std::string sql;
    } cases[] = {
        {std::string(kNeverEnding) + "SELECT n AS v FROM r"},       // the count never ends
        {std::string(kNeverEnding) + "SELECT max(n) AS v FROM r"},  // nor the first row
        {"SELECT a.v FROM t a, t b, t c, t d, t e, t f, t g, t h, t i, t j, t k, t l, t m, t n, "
         "t o, t p, t q, t r, t s, t u, t w, t x, t y, t z, t aa, t ab, t ac, t ad, t ae, t af "
         "ORDER BY random()"},
    };
    for (const auto& c : cases) {
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(OpenAndCount(path, c.sql, 1), "The query did not finish within 1 seconds")
            << c.sql;
        EXPECT_LT(timer.elapsed(), 10000) << c.sql;
    }
    EXPECT_THROW(TQuery().SetQueryTimeout(-1), EDatabaseError);

    // The bound counts from the statement's start, time between records included.
    TQuery q;
    q.SetDatabaseName(path);
    q.SetSQLText("SELECT v FROM t");
    q.SetQueryTimeout(1);
    q.Open();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    EXPECT_EQ(q.RecordCount(), 2);
    EXPECT_THROW(q.Next(), EDatabaseError);
    q.First();
    q.Next();
    EXPECT_FALSE(q.Eof());
}

TEST(QueryGuard, ConnectionUrlsNeverShowAPassword) {
    const struct {
        const char* url;
        const char* shown;
    } cases[] = {
        {"postgresql://me:s3cret@[bad/x", "Database 'postgresql://me@[bad/x': a password"},
        {"postgres://me:s3cret@127.0.0.1:1/x",
         "Database 'postgres://me@127.0.0.1:1/x': a password is not taken from the connection "
         "URL"},
        {"postgresql://me:s3/cr@et@127.0.0.1:1/x", "Database 'postgresql://me@127.0.0.1:1/x': a"},
        {"postgresql://me:s3?c#r:et@h/x", "Database 'postgresql://me@h/x': a password"},
        {"postgresql://me@h:1/x?sslmode=disable&password=s3cret",
         "Database 'postgresql://me@h:1/x': a password"},
        {"postgresql://h/x?pass%77ord=s3cret#", "Database 'postgresql://h/x': a password"},
        {"postgresql://h/x?application_name=a%20password%3Ds3cret",
         "Database 'postgresql://h/x': a password"},
        {"postgresql://h/x?application_name=a%20host%3Delsewhere",
         "Database 'postgresql://h/x?application_name=a%20host%3Delsewhere': a connection option "
         "holds a blank"},
        {"postgresql://me@[bad/x", "Database 'postgresql://me@[bad/x': not a valid"},
    };
    for (const auto& c : cases) {
        const std::string error = OpenAndCount(c.url, "SELECT 1");
        EXPECT_EQ(error.rfind(c.shown, 0), 0u) << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
}
