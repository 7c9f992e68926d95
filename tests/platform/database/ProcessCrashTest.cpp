// Processes that share a file and processes that die: a reader beside a writer sees only
// whole rows, and a writer or a password change killed at any moment loses nothing committed.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "DatabaseTestSupport.h"

namespace {

// Password that SetUp puts on the file; every later Open in this file passes it.
const char* const kKey = "crash-key";

// Repeats the id followed by ';' until there are at least 3000 characters. Id 7 gives "7;" 1500
// times and id 12 gives "12;" 1000 times, so a reader can tell a whole row from a cut one and can
// tell which id the row belongs to.
std::string Payload(long id) {
    std::string text;
    while (text.size() < 3000) {
        text += std::to_string(id) + ";";
    }
    return text;
}

// Runs body in a child process that never returns to the test.
template <class Body>
pid_t Spawn(Body body) {
    const pid_t pid = fork();
    // The child leaves through _exit, so neither atexit handlers nor the copied test framework
    // state run in it. Code 2 marks a thrown exception and 0 a body that returned.
    if (pid == 0) {
        try {
            body();
        } catch (...) {
            _exit(2);
        }
        _exit(0);
    }
    return pid;
}

void Kill(pid_t pid) {
    // SIGKILL cannot be caught, so the child gets no chance to finish what it was writing; waitpid
    // then reaps it. A child that had already left through _exit, for example with code 3 after a
    // failed pipe write, fails the expectation.
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed: " << status;
}

class ProcessCrashTest : public DatabaseTest {
protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        m_path = PathOf("data.mdb");
        // The file is created and the table made before the password is set, so each test opens
        // the file with kKey.
        CKXDatabase db;
        db.Open(m_path, "", "", true);
        db.ExecuteSqlCommand(
            "Create Table Rows(Id long Constraint R_Index PRIMARY KEY,Payload "
            "memo)");
        db.SetDatabasePassword(kKey, "");
    }

    // Checks that the rows are exactly 1..n, each whole; returns n.
    static long CheckRows(CKXDatabase& db) {
        // Id and Payload are bound to these locals, so Open and each MoveNext refill them with the
        // current row. An empty table returns 0.
        long id = 0;
        CString payload;
        CKXTblDataSet rows(db);
        rows.BindLongData("Id", id);
        rows.BindStringData("Payload", payload);
        rows.Open("Rows");
        long expected = 0;
        while (!rows.IsEndOfFile()) {
            EXPECT_EQ(++expected, id);
            EXPECT_EQ(Payload(id), payload.str()) << "row " << id;
            rows.MoveNext();
        }
        return expected;
    }

    CString m_path;
};

TEST_F(ProcessCrashTest, KilledWriterKeepsEveryCommittedRowWhileReadersSeeWholeRows) {
    int pipeFds[2];
    ASSERT_EQ(0, pipe(pipeFds));
    const CString path = m_path;
    // The child appends rows 1, 2, 3, ... without end and reports each id on the pipe; only the
    // kill stops it.
    const pid_t writer = Spawn([&] {
        // The child keeps only the write end of the pipe.
        close(pipeFds[0]);
        CKXDatabase db;
        db.Open(path, "", kKey, false);
        long id = 0;
        CString payload;
        CKXTblDataSet rows(db);
        rows.BindLongData("Id", id);
        rows.BindStringData("Payload", payload);
        // The query matches no row; the data set serves only to append through the bound id and
        // payload.
        rows.Open("select Id from Rows where Id=0");
        for (id = 1;; ++id) {
            payload = Payload(id);
            rows.AddNewRecord();
            // Reported only once committed.
            if (write(pipeFds[1], &id, sizeof id) != sizeof id) {
                _exit(3);
            }
        }
    });
    // If the parent kept its own write end, the drain loop after the kill would block forever
    // instead of reading end of file.
    close(pipeFds[1]);

    long committed = 0;
    long seenByReader = 0;
    // Ids arrive one per read and in order, so the reader checks run at 20, 40 and 60, each
    // through a fresh connection while the writer keeps appending.
    while (committed < 60) {
        long id = 0;
        ASSERT_EQ(static_cast<ssize_t>(sizeof id), read(pipeFds[0], &id, sizeof id));
        committed = id;
        if (committed % 20 == 0) {
            CKXDatabase reader;
            reader.Open(m_path, "", kKey, false);
            const long rows = CheckRows(reader);
            // The reader may also see rows committed after the last report, so it must see at
            // least that many rows, and never fewer than an earlier check saw.
            EXPECT_GE(rows, committed);
            EXPECT_GE(rows, seenByReader);
            seenByReader = rows;
        }
    }
    Kill(writer);
    // Every id still in the pipe was written only after its row was committed, so the last id read
    // is the floor for the rows that must survive.
    long id = 0;
    while (read(pipeFds[0], &id, sizeof id) == sizeof id) {
        committed = id;
    }
    close(pipeFds[0]);

    CKXDatabase db;
    db.Open(m_path, "", kKey, false);
    EXPECT_EQ("ok", IntegrityCheck(db));
    EXPECT_GE(CheckRows(db), committed);
}

TEST_F(ProcessCrashTest, KilledPasswordChangeLeavesTheOldFileOrTheNewOne) {
    {
        CKXDatabase db;
        db.Open(m_path, "", kKey, false);
        for (long id = 1; id <= 20; ++id) {
            db.ExecuteSqlCommand("insert into Rows values (?,?)", {id, CString(Payload(id))});
        }
    }
    const CString path = m_path;
    // Each delay kills the changer at a different point in its cycle of password changes.
    for (const int delayMs : {40, 90, 150, 230, 320}) {
        SCOPED_TRACE(delayMs);
        const pid_t changer = Spawn([&] {
            CKXDatabase db;
            CString current = kKey;
            db.Open(path, "", current, true);
            for (;;) {
                // Alternates between kKey and "other-key", passing the current password as the old
                // one each time.
                const CString next = current == kKey ? "other-key" : kKey;
                db.SetDatabasePassword(next, current);
                current = next;
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        Kill(changer);

        CKXDatabase db;
        // After the kill the file must open with one of the two passwords. After an auth failure
        // with kKey it opens with "other-key" and is changed back, because the next round's child
        // starts from kKey.
        try {
            db.Open(m_path, "", kKey, false);
        } catch (const _com_error& error) {
            ASSERT_EQ(DB_SEC_E_AUTH_FAILED, error.Error()) << error.Description();
            db.Open(m_path, "", "other-key", false);
            db.SetDatabasePassword(kKey, "other-key");
        }
        // Whichever password the file had, all 20 rows written before the changes must still be
        // there and whole.
        EXPECT_EQ("ok", IntegrityCheck(db));
        EXPECT_EQ(20, CheckRows(db));
    }
}

}  // namespace
