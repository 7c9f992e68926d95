// The audit trail on real database files: the canonical form and hash, appends in the caller's
// transaction, and what verify finds after entries or records were tampered with.
#include "stores/AuditTrail.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "StoreFixture.h"

using namespace kxv::audit;

namespace {

// Each test opens audit.mdb in the fixture's directory, creates the trail table and sets the
// operator to ann with the reason "checking". Every Append without an explicit operator then
// records that user and reason.
class AuditTrailTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        m_database.Open(PathOf("audit.mdb"), "", "", false);
        CreateTable(m_database);
        m_database.SetOperator({"ann", std::string("checking")});
    }
    void TearDown() override {
        m_database.Close();
        StoreTest::TearDown();
    }

    // Each entry's object is "47" followed by the loop index, so entries made in one call read
    // 470, 471 and so on. The tamper cases name entries by these objects.
    void AppendSome(int count) {
        for (int i = 0; i < count; ++i) {
            Append(m_database, {"control.expire", "47" + std::to_string(i),
                                R"({"expiration":null})", R"({"expiration":"2027-01-01"})"});
        }
    }

    // A result row of run at 2026-03-04 05:06:07 in a table shaped like the procedure tables.
    COleDateTime AddResultRow() {
        // Date_Time is the primary key, so the run time alone finds the row. The store and verify
        // steps rely on this.
        m_database.ExecuteSqlCommand(
            "Create Table OpticalResults(Date_Time DateTime Constraint OR_Index PRIMARY KEY,"
            "DDMedian Double,Result integer,ResultStr string)");
        const COleDateTime run(2026, 3, 4, 5, 6, 7);
        m_database.ExecuteSqlCommand(
            "insert into OpticalResults(Date_Time,DDMedian,Result,ResultStr) values(?,?,?,?)",
            {run, 5600.0, 1, "Passed"});
        return run;
    }

    CKXDatabase m_database;
};

TEST(AuditCanonicalForm, IsFixedAndHashedAfterThePreviousHash) {
    Entry entry;
    entry.seq = 1;
    entry.time = "2026-01-02T03:04:05Z";
    entry.user = "ann \"q\"";
    entry.action = "control.rename";
    entry.object = "4711";
    entry.oldValue = R"({"control_number":"4711"})";
    entry.reason = std::string("typo\n\x01");
    EXPECT_EQ(CanonicalForm(entry),
              R"([1,"2026-01-02T03:04:05Z","ann \"q\"","control.rename","4711",)"
              R"("{\"control_number\":\"4711\"}",null,"typo\n\u0001"])");
    // Figures from an independent SHA-256 of the same text.
    EXPECT_EQ(EntryHash("", entry),
              "7796e15c71565fd5d2e4562f8c159e8fded7053e357fe166f492e3cb066ad1b4");
    // Builds a 64-character hex string shaped like a previous hash, which must change the result.
    std::string previous;
    for (int i = 0; i < 32; ++i) {
        previous += "ab";
    }
    EXPECT_EQ(EntryHash(previous, entry),
              "65cc1df500e37d72cd7b90763517166a7269cc3ca47f16cfc6a480c92906c127");
}

// An entry made for a caller of the instrument service holds the caller as a ninth field; one
// without keeps the eight of every earlier entry, and hashes as it always did.
TEST(AuditCanonicalForm, TheSystemUserIsANinthFieldOnlyWhereThereIsOne) {
    Entry entry;
    entry.seq = 1;
    entry.time = "2026-01-02T03:04:05Z";
    entry.user = "ann \"q\"";
    entry.action = "control.rename";
    entry.object = "4711";
    entry.oldValue = R"({"control_number":"4711"})";
    entry.reason = std::string("typo\n\x01");
    const std::string eight = R"([1,"2026-01-02T03:04:05Z","ann \"q\"","control.rename","4711",)"
                              R"("{\"control_number\":\"4711\"}",null,"typo\n\u0001")";
    EXPECT_EQ(CanonicalForm(entry), eight + "]");
    // Without a system user the hash is the same as that of the eight-field form above.
    EXPECT_EQ(EntryHash("", entry),
              "7796e15c71565fd5d2e4562f8c159e8fded7053e357fe166f492e3cb066ad1b4");
    // A set system user is added as a ninth string field, and the hash changes with it.
    entry.systemUser = "kxvtest-member";
    EXPECT_EQ(CanonicalForm(entry), eight + R"(,"kxvtest-member"])");
    // Figures from an independent SHA-256 of the same text.
    EXPECT_EQ(EntryHash("", entry),
              "135b021d655498fb097e63133b87f9620b3f9867e1fab2eae39691a145a3d2fd");
}

// Integers print plainly, and doubles always show a fraction or an exponent: 5600.0, 1e+300,
// 1e-05. Strings are JSON-escaped, while non-ASCII UTF-8 bytes pass through unescaped.
TEST(AuditCanonicalForm, StoredValues) {
    const struct {
        KXStoredValue value;
        const char* canonical;
    } cases[] = {
        {std::monostate{}, "null"},
        {42LL, "42"},
        {-7LL, "-7"},
        {5600.0, "5600.0"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.3333333333333333"},
        {1e300, "1e+300"},
        {1e-5, "1e-05"},
        {-2.5, "-2.5"},
        {std::string("a\"b\\c\td"), R"("a\"b\\c\td")"},
        {std::string("\xc3\xa4"), "\"\xc3\xa4\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CanonicalValue(c.value), c.canonical);
    }
}

TEST_F(AuditTrailTest, AppendsAChainNumberedFromOne) {
    AppendSome(3);
    const std::vector<Entry> entries = ReadEntries(m_database);
    ASSERT_EQ(entries.size(), 3u);
    std::string previous;
    for (size_t i = 0; i < entries.size(); ++i) {
        // Sequence numbers start at 1 with no gaps. Each hash is EntryHash of the previous entry's
        // hash, an empty string for the first, and the entry itself.
        EXPECT_EQ(entries[i].seq, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(entries[i].user, "ann");
        EXPECT_EQ(entries[i].reason, "checking");
        EXPECT_EQ(entries[i].hash, EntryHash(previous, entries[i]));
        // Twenty characters is the length of a UTC time such as 2026-01-02T03:04:05Z.
        EXPECT_EQ(entries[i].time.size(), 20u);
        previous = entries[i].hash;
    }
    const VerifyResult result = Verify(m_database);
    EXPECT_TRUE(result.Ok());
    EXPECT_EQ(result.entries, 3);
}

TEST_F(AuditTrailTest, EntryGoesWithTheCallersTransaction) {
    AppendSome(1);
    {
        // The entry joins the open transaction. When the transaction is destroyed without Commit,
        // the entry is rolled back with it.
        CKXTransaction change(m_database);
        AppendSome(1);
        // no commit: a failure on the way
    }
    EXPECT_EQ(ReadEntries(m_database).size(), 1u);
    {
        CKXTransaction change(m_database);
        AppendSome(1);
        change.Commit();
    }
    EXPECT_EQ(ReadEntries(m_database).size(), 2u);
    EXPECT_TRUE(Verify(m_database).Ok());
}

// actionPrefix matches the start of the action and object matches exactly. since and until compare
// dates, so a since in the year 2999 finds nothing.
TEST_F(AuditTrailTest, ListFilters) {
    Append(m_database, {"control.add", "1", std::nullopt, "{}"});
    Append(m_database, {"control.rename", "1", "{}", "{}"});
    Append(m_database, {"spec.add", "RevX", std::nullopt, "{}"});
    Filter control;
    control.actionPrefix = "control.";
    EXPECT_EQ(ReadEntries(m_database, control).size(), 2u);
    Filter object;
    object.object = "RevX";
    EXPECT_EQ(ReadEntries(m_database, object).size(), 1u);
    Filter future;
    future.since = "2999-01-01";
    EXPECT_TRUE(ReadEntries(m_database, future).empty());
    Filter today;
    // Using the first entry's date for both since and until keeps every entry made today, so until
    // includes that whole day.
    today.since = ReadEntries(m_database).front().time.substr(0, 10);
    today.until = today.since;
    EXPECT_EQ(ReadEntries(m_database, today).size(), 3u);
}

TEST_F(AuditTrailTest, VerifyNamesEachTampering) {
    const COleDateTime run = AddResultRow();
    AppendSome(2);
    // The store entry becomes entry 3, between two and then three control.expire entries, and
    // states the OpticalResults row of this run.
    AppendResultStore(m_database, "optics", "OpticalResults", run);
    AppendSome(3);
    // Without the entry from which on the trail covers its records, the rows are not checked.
    EXPECT_EQ(Verify(m_database).faults.at(0).rfind("the audit trail does not cover", 0), 0u);
    // Returns 0 because the only guarded row is already stated by entry 3. CoverRecords still
    // appends an entry of its own, entry 7, which the checks below count.
    EXPECT_EQ(CoverRecords(m_database, "audit.mdb"), 0);
    ASSERT_TRUE(Verify(m_database).Ok());
    EXPECT_EQ(Verify(m_database).records, 1);
    // From entry 3 on, after the hash of entry 2 as a copy of the chain holds it.
    const std::string second = ReadEntries(m_database)[1].hash;
    ASSERT_TRUE(Verify(m_database, 3, second).Ok());
    // Checks entries 3 to 7, which is five. Starting at 8 after entry 7's hash checks none.
    EXPECT_EQ(Verify(m_database, 3, second).entries, 5);
    EXPECT_EQ(Verify(m_database, 3, second).records, 1);
    // A wrong previous hash makes entry 3 itself fail to match.
    EXPECT_EQ(Verify(m_database, 3, "other").faults.front().rfind("entry 3 (result.store", 0), 0u);
    EXPECT_EQ(Verify(m_database, 8, ReadEntries(m_database)[6].hash).entries, 0);

    const struct {
        const char* what;
        std::vector<const char*> sql;
        const char* fault;
        const char* faultFromThird;  // nullptr: not seen from entry 3 on
    } cases[] = {
        {"edited",
         {"update AuditTrail set UserName='eve' where Seq=2"},
         "entry 2 (control.expire 471) does not match",
         nullptr},
        {"deleted",
         {"delete from AuditTrail where Seq=4"},
         "entry 4 is missing",
         "entry 4 is missing"},
        {"swapped",
         {"update AuditTrail set Seq=-1 where Seq=2", "update AuditTrail set Seq=2 where Seq=4",
          "update AuditTrail set Seq=4 where Seq=-1"},
         "entry 2 (control.expire 470) does not match",
         "entry 4 (control.expire 471) does not match"},
        {"record edited",
         {"update OpticalResults set DDMedian=5601"},
         "record OpticalResults of run 2026-03-04T05:06:07Z optics (entry 3) was changed",
         "record OpticalResults of run 2026-03-04T05:06:07Z optics (entry 3) was changed"},
        {"record deleted",
         {"delete from OpticalResults"},
         "record OpticalResults of run 2026-03-04T05:06:07Z optics (entry 3) is gone",
         "record OpticalResults of run 2026-03-04T05:06:07Z optics (entry 3) is gone"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The transaction is never committed. Its destruction rolls the tampering back before the
        // next case, which the final Verify confirms.
        CKXTransaction tamper(m_database);
        for (const char* sql : c.sql) {
            m_database.ExecuteSqlCommand(sql);
        }
        const VerifyResult result = Verify(m_database);
        ASSERT_FALSE(result.Ok());
        EXPECT_EQ(result.faults.front().rfind(c.fault, 0), 0u) << result.faults.front();
        const VerifyResult fromThird = Verify(m_database, 3, second);
        // Tampering with an entry before 3 goes unseen when checking starts at entry 3 from a
        // copied hash.
        if (c.faultFromThird == nullptr) {
            EXPECT_TRUE(fromThird.Ok());
        } else {
            ASSERT_FALSE(fromThird.Ok());
            EXPECT_EQ(fromThird.faults.front().rfind(c.faultFromThird, 0), 0u)
                << fromThird.faults.front();
        }
        // tamper is rolled back for the next case
    }
    EXPECT_TRUE(Verify(m_database).Ok());
}

// Entries state the rows they leave by "records"; the last one stating a row is the one it is
// checked against, and the upgrade that makes the trail cover its rows records only those no
// entry states, so that a row changed behind an entry stays named.
TEST_F(AuditTrailTest, EachGuardedRowIsCheckedAgainstItsLastEntry) {
    m_database.ExecuteSqlCommand(
        "CREATE TABLE DatabaseSettings(Name TEXT PRIMARY KEY, Value TEXT)");
    // Writes the setting row, then appends an entry whose new value states that row through
    // RecordState. That stated row is what Verify compares against.
    const auto set = [this](const std::string& name, const std::string& value) {
        m_database.ExecuteSqlCommand("INSERT OR REPLACE INTO DatabaseSettings VALUES(?, ?)",
                                     {CString(name), CString(value)});
        Append(m_database, {"database.setting", name, std::nullopt,
                            WithRecords(JsonObject().Text(name, value).Str(),
                                        {RecordState(m_database, "DatabaseSettings", name)})});
    };
    set("a", "on");
    set("b", "on");
    set("b", "off");
    // Row c gets no entry, and a is changed behind its entry.
    m_database.ExecuteSqlCommand("INSERT INTO DatabaseSettings VALUES('c', 'on')");  // no entry
    m_database.ExecuteSqlCommand("UPDATE DatabaseSettings SET Value = 'off' WHERE Name = 'a'");
    // Only c lacks a stating entry, so it alone gets a baseline entry, entry 4. Row a, though
    // changed, is stated by entry 1 and gets no baseline, so its change stays reported.
    // CoverRecords's own entry is entry 5.
    EXPECT_EQ(CoverRecords(m_database, "audit.mdb"), 1);  // c, as it is now
    const std::vector<Entry> entries = ReadEntries(m_database);
    EXPECT_EQ(entries[3].action, "record.baseline");
    EXPECT_EQ(entries[3].object, "c");
    EXPECT_TRUE(CoversRecords(m_database));
    VerifyResult result = Verify(m_database);
    ASSERT_EQ(result.faults.size(), 1u);
    EXPECT_EQ(result.faults[0], "setting a (entry 1) was changed since it was stored");
    // Row b is checked against entry 3, the one that states "off", and c against its baseline. Row
    // a is reported as a fault instead.
    EXPECT_EQ(result.records, 2);  // b as its last entry states it, and c
    m_database.ExecuteSqlCommand("INSERT INTO DatabaseSettings VALUES('d', 'on')");
    m_database.ExecuteSqlCommand("DELETE FROM DatabaseSettings WHERE Name = 'b'");
    result = Verify(m_database);
    // The three faults are a changed, b deleted and d inserted without an entry.
    ASSERT_EQ(result.faults.size(), 3u);
    EXPECT_EQ(result.faults[1], "setting b (entry 3) is gone");
    EXPECT_EQ(result.faults[2], "setting d has no entry in the audit trail");
    // A later entry states a row removed: there it must not be.
    Append(m_database,
           {"database.setting", "d", std::nullopt,
            WithRecords("{}", {RecordState(m_database, "DatabaseSettings", std::string("x"))})});
    // Entry 6 stated that x was absent, because its state was taken before this insert. The insert
    // then contradicts the last entry stating x.
    m_database.ExecuteSqlCommand("INSERT INTO DatabaseSettings VALUES('x', 'on')");
    result = Verify(m_database);
    ASSERT_EQ(result.faults.size(), 4u);
    EXPECT_EQ(result.faults[2], "setting x (entry 6) was removed, yet it is there");
    // From a later entry on, the rows those entries state, each looked up.
    result = Verify(m_database, 2, entries[0].hash);
    ASSERT_EQ(result.faults.size(), 2u);
    EXPECT_EQ(result.faults[0], "setting b (entry 3) is gone");
    EXPECT_EQ(result.faults[1], "setting x (entry 6) was removed, yet it is there");
    EXPECT_EQ(result.records, 1);  // c
}

// The caller the instrument service runs a command for, as its setting names it.
class ServiceCallerSetting {
public:
    // The third argument, 1, overwrites any value already set. The destructor removes the variable
    // so later tests run without a caller.
    explicit ServiceCallerSetting(const char* name) { setenv("KXV_SERVICE_CALLER", name, 1); }
    ~ServiceCallerSetting() { unsetenv("KXV_SERVICE_CALLER"); }
};

TEST_F(AuditTrailTest, TheServiceCallerIsEachEntrysSystemUserAndVerifyGuardsIt) {
    {
        const ServiceCallerSetting caller("bob");
        EXPECT_EQ(SystemUserName(), "bob");
        // Without an explicit operator the user stays ann and the caller bob becomes the system
        // user. With an empty operator name, the next entry's user is bob.
        Append(m_database, {"control.add", "4711", std::nullopt, "{}"});  // as ann
        Append(m_database, {"control.add", "4712", std::nullopt, "{}"}, {"", std::nullopt});
    }
    {
        // An empty value counts as no caller, so the entry has no system user.
        const ServiceCallerSetting empty("");
        EXPECT_FALSE(ServiceCaller().has_value());
        Append(m_database, {"control.add", "4713", std::nullopt, "{}"});
    }
    Append(m_database, {"control.add", "4714", std::nullopt, "{}"});
    const std::vector<Entry> entries = ReadEntries(m_database);
    ASSERT_EQ(entries.size(), 4u);
    const struct {
        const char* user;
        std::optional<std::string> systemUser;
    } expected[] = {{"ann", "bob"}, {"bob", "bob"}, {"ann", std::nullopt}, {"ann", std::nullopt}};
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(entries[i].object);
        EXPECT_EQ(entries[i].user, expected[i].user);
        EXPECT_EQ(entries[i].systemUser, expected[i].systemUser);
        EXPECT_EQ(entries[i].hash, EntryHash(i == 0 ? "" : entries[i - 1].hash, entries[i]));
    }
    ASSERT_TRUE(Verify(m_database).Ok());

    const struct {
        const char* sql;
        const char* fault;
    } cases[] = {
        {"update AuditTrail set SystemUser='eve' where Seq=1", "entry 1 (control.add 4711)"},
        {"update AuditTrail set SystemUser=NULL where Seq=2", "entry 2 (control.add 4712)"},
        {"update AuditTrail set SystemUser='bob' where Seq=3", "entry 3 (control.add 4713)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        CKXTransaction tamper(m_database);
        m_database.ExecuteSqlCommand(c.sql);
        const VerifyResult result = Verify(m_database);
        ASSERT_FALSE(result.Ok());
        EXPECT_EQ(result.faults.front(), std::string(c.fault) +
                                             " does not match its hash: it was changed, or an "
                                             "entry before it was changed or moved");
        // tamper is rolled back for the next case
    }
    EXPECT_TRUE(Verify(m_database).Ok());
}

// A trail of the layout before the system user: read as it is, and brought up to date without
// a change to any entry or hash.
TEST_F(AuditTrailTest, AnOlderTableGainsTheColumnAndItsChainStillVerifies) {
    CKXDatabase older;
    older.Open(PathOf("older.mdb"), "", "", false);
    // This table has no SystemUser column, the layout the upgrade starts from.
    older.ExecuteSqlCommand(
        "CREATE TABLE AuditTrail(Seq INTEGER PRIMARY KEY, Date_Time TEXT NOT NULL, "
        "UserName TEXT NOT NULL, Action TEXT NOT NULL, Object TEXT NOT NULL, OldValue TEXT, "
        "NewValue TEXT, Reason TEXT, Hash TEXT NOT NULL)");
    older.SetOperator({"ann", std::nullopt});
    Append(older, {"control.add", "4711", std::nullopt, "{}"});
    Append(older, {"control.add", "4712", std::nullopt, "{}"});
    const std::vector<Entry> before = ReadEntries(older);
    ASSERT_EQ(before.size(), 2u);
    EXPECT_FALSE(before[1].systemUser.has_value());
    ASSERT_TRUE(Verify(older).Ok());

    // Returns true when it adds the column and false once the column is there. The entries and
    // hashes stay as they were.
    EXPECT_TRUE(UpgradeTable(older));
    EXPECT_FALSE(UpgradeTable(older));
    const std::vector<Entry> after = ReadEntries(older);
    ASSERT_EQ(after.size(), 2u);
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].hash, before[i].hash);
        EXPECT_FALSE(after[i].systemUser.has_value());
    }
    {
        const ServiceCallerSetting caller("bob");
        // After the upgrade, an entry made with a caller set records that caller and still chains
        // onto the two older entries.
        EXPECT_EQ(Append(older, {"control.add", "4713", std::nullopt, "{}"}).systemUser, "bob");
    }
    const VerifyResult result = Verify(older);
    EXPECT_TRUE(result.Ok()) << (result.faults.empty() ? "" : result.faults.front());
    EXPECT_EQ(result.entries, 3);
    // The fixture's table, made by CreateTable, already has the column, so there is nothing to
    // upgrade.
    EXPECT_FALSE(UpgradeTable(m_database));  // a table made now has the column
}

TEST_F(AuditTrailTest, BackupRecordIsInBothFilesOrInNeither) {
    AppendSome(2);
    const CString copyPath = PathOf("copy.mdb");
    // A throw from the callback must leave no copy file and must also roll back the entry the
    // callback appended to the source.
    EXPECT_THROW(m_database.BackupTo(copyPath,
                                     [](CKXDatabase& source, CKXDatabase&) {
                                         Append(source, {"database.backup", "copy", {}, {}});
                                         throw _com_error(E_FAIL, "the record failed");
                                     }),
                 _com_error);
    EXPECT_FALSE(std::filesystem::exists(copyPath.str()));
    EXPECT_EQ(ReadEntries(m_database).size(), 2u);

    m_database.BackupTo(copyPath, [](CKXDatabase& source, CKXDatabase& copy) {
        // Insert puts the very entry just appended to the source into the copy, so both trails end
        // with the same hash.
        Insert(copy, Append(source, {"database.backup", "copy", {}, {}}));
    });
    CKXDatabase copy;
    copy.OpenForReading(copyPath, "");
    const std::vector<Entry> copied = ReadEntries(copy);
    ASSERT_EQ(copied.size(), 3u);
    EXPECT_EQ(copied.back().hash, ReadEntries(m_database).back().hash);
    EXPECT_TRUE(Verify(copy).Ok());
    // An entry that does not follow the last one is refused.
    EXPECT_THROW(Insert(m_database, copied.front()), _com_error);
}

TEST_F(AuditTrailTest, RowCanonicalFormAndRunHash) {
    const COleDateTime run = AddResultRow();
    // The row is found by the run's time as a raw date value. Its canonical form is a JSON object
    // of its columns, with the key in the form CanonicalValue gives.
    const auto row = CanonicalRow(m_database, "OpticalResults", run.m_dt);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(*row, "{\"Date_Time\":" + CanonicalValue(run.m_dt) +
                        R"(,"DDMedian":5600.0,"Result":1,"ResultStr":"Passed"})");
    // Adding 1 to the date value moves one day on, where no row exists.
    EXPECT_FALSE(CanonicalRow(m_database, "OpticalResults", run.m_dt + 1).has_value());
    // The run's rows are gathered by table name. The run hash is the SHA-256 hex of that text.
    EXPECT_EQ(RunRowsCanonicalForm(m_database, run), "{\"OpticalResults\":" + *row + "}");
    EXPECT_EQ(RunRowsSha256(m_database, run), Sha256Hex(RunRowsCanonicalForm(m_database, run)));
}

}  // namespace
