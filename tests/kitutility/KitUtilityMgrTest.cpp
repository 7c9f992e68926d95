// The kit utility manager on real control kit databases: identity, passwords (hashed and
// plain), the life of a control number from draft to final, the version step, the lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "kitutility/KitPasswords.h"
#include "platform/database/KXTblDataSet.h"
#include "specs/CKXSpecificationsHandler.h"
#include "tests/kitutility/KitFixture.h"

namespace kxv::test {
namespace {

using Mgr = CValidationKitUtilityMgr;

// Adds helpers that read the kit database around the manager, so the tests can check what is
// really stored rather than only what the manager reports.
class KitUtilityMgrTest : public KitTest {
protected:
    // Opens a second connection to the same file and returns the named column of GeneralInfo,
    // which lets a test see the stored password text that the manager never hands out.
    CString StoredText(const char* column) const {
        CKXDatabase database;
        database.Open(m_path.c_str(), "", kxv::kit::GetControlKitDatabasePassword(), false);
        CString value;
        CKXTblDataSet rows(database);
        // The column is bound before Open, so opening the table is what fills value.
        rows.BindStringData(column, value);
        rows.Open("GeneralInfo");
        return value;
    }

    // On a missing number the test fails with that number, but a default-built record is still
    // returned, so the comparisons after the call still run.
    CVKUControlNumberData Stored(const char* number) const {
        CVKUControlNumberData data;
        EXPECT_TRUE(m_mgr->GetControlNumberData(number, data)) << number;
        return data;
    }

    // Keeps the manager's order; ListsOrderAndFilter shows that order is newest control number
    // date first.
    std::vector<CString> Numbers() const {
        std::vector<CVKUControlNumberData> all;
        m_mgr->GetAllControlNumbersData(all);
        std::vector<CString> numbers;
        for (const auto& data : all) {
            numbers.push_back(data.GetControlNumber());
        }
        return numbers;
    }
};

// Equality is exact in every field: a change of case, one trailing space, half a day in a date, or
// a Null date each makes two records unequal.
TEST(VKUControlNumberDataTest, EqualOnlyWhenEveryFieldIsEqual) {
    const CVKUControlNumberData base("K1", "RevE", "A", "B", "C", COleDateTime(50000.0),
                                     COleDateTime(45000.0), CVKUControlNumberData::eDraft);
    const std::vector<std::function<void(CVKUControlNumberData&)>> changes = {
        [](auto& d) { d.SetControlNumber("k1"); },
        [](auto& d) { d.SetSpecification("reve"); },
        [](auto& d) { d.SetControlNumberStatus(CVKUControlNumberData::eFinal); },
        [](auto& d) { d.SetAuthorName("a"); },
        [](auto& d) { d.SetApprovedByName("B "); },
        [](auto& d) { d.SetComments("c"); },
        [](auto& d) { d.SetExpirationDate(COleDateTime(50000.5)); },
        [](auto& d) { d.SetControlNumberDate(COleDateTime::Null()); },
    };
    // A copy compares equal, so the loop below shows that each single change alone breaks
    // equality.
    EXPECT_TRUE(base == CVKUControlNumberData(base));
    for (size_t i = 0; i < changes.size(); ++i) {
        CVKUControlNumberData changed = base;
        changes[i](changed);
        EXPECT_FALSE(changed == base) << "field " << i;
    }
    // A default record is a draft whose expiration date is the zero date.
    CVKUControlNumberData fresh;
    EXPECT_EQ(fresh.GetControlNumberStatus(), CVKUControlNumberData::eDraft);
    EXPECT_TRUE(fresh.GetExpirationDate() == COleDateTime(0.0));
}

// Only the two known statuses produce text; for any other value the out string keeps what it held,
// so callers must set it first.
TEST(VKUControlNumberDataTest, StatusText) {
    CString text = "unchanged";
    CVKUControlNumberData data;
    data.FormDisplayedTextForCurrentStatus(text);
    EXPECT_EQ(text, "Draft");
    data.SetControlNumberStatus(CVKUControlNumberData::eFinal);
    data.FormDisplayedTextForCurrentStatus(text);
    EXPECT_EQ(text, "Final");
    text = "unchanged";
    // 7 is neither eDraft nor eFinal.
    data.SetControlNumberStatus(static_cast<CVKUControlNumberData::enumStatus>(7));
    data.FormDisplayedTextForCurrentStatus(text);
    EXPECT_EQ(text, "unchanged");
}

// A new database starts at version 1.0.001 and stores each password as a salted hash whose
// 14-character prefix "pbkdf2-sha256$" names the scheme.
TEST_F(KitUtilityMgrTest, NewDatabaseHasIdentityVersionAndHashedPasswords) {
    EXPECT_EQ(m_mgr->GetDatabaseVersion(), "1.0.001");
    EXPECT_TRUE(m_mgr->IsValidDatabase());
    for (const char* column : {"Password_PFAED", "Password_PFF"}) {
        const CString stored = StoredText(column);
        EXPECT_EQ(stored.Left(14), "pbkdf2-sha256$") << stored;
        // Neither password appears in plain form anywhere in either stored column.
        EXPECT_EQ(stored.Find(kAddPassword), -1);
        EXPECT_EQ(stored.Find(kFinalizePassword), -1);
    }
    // The specification store came with the first open.
    CKXDatabase database;
    // A separate connection shows that RevE is already in the specification store before anything
    // has been added.
    database.Open(m_path.c_str(), "", kxv::kit::GetControlKitDatabasePassword(), false);
    EXPECT_TRUE(CKXSpecificationsHandler(database).IsSpecsExists("RevE"));
}

// Creation refuses a path that already exists, whether it holds a kit database or any other file;
// the other file keeps its text and the open manager keeps working.
TEST_F(KitUtilityMgrTest, CreatingNeverReplacesAFile) {
    const std::string other = (m_dir / "other.mdb").string();
    std::ofstream(other) << "keep me";
    for (const std::string& path : {m_path, other}) {
        EXPECT_THROW(kxv::kit::CreateControlKitDatabase(path.c_str(), "a", "b"),
                     std::runtime_error);
    }
    std::ifstream in(other);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "keep me");
    EXPECT_EQ(m_mgr->GetDatabaseVersion(), "1.0.001");
}

// The stored identifier must match exactly: another number, another case, or a trailing space is
// refused, and so is a GeneralInfo with no row or no table. Each refusal is the constructor
// throwing the int 0.
TEST_F(KitUtilityMgrTest, ForeignIdentityIsRefusedWithZero) {
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Update GeneralInfo set VKUIdentifier=?", "VKU-101"},
        {"Update GeneralInfo set VKUIdentifier=?", "vku-100"},
        {"Update GeneralInfo set VKUIdentifier=?", "VKU-100 "},
        {"Delete from GeneralInfo where VKUIdentifier<>?", ""},  // no row at all
        {"Drop table GeneralInfo", nullptr},
    };
    for (const auto& [sql, value] : cases) {
        // The fixture's manager is released first, so the file it opened can be removed and made
        // anew for every case.
        m_mgr.reset();
        std::filesystem::remove(m_path);
        kxv::kit::CreateControlKitDatabase(m_path.c_str(), kAddPassword, kFinalizePassword);
        // A null value marks a statement that takes no parameter.
        if (value != nullptr) {
            Raw(sql, {value});
        } else {
            Raw(sql);
        }
        // Construction that returns at all is a failure; a refusal can only arrive as the thrown
        // int.
        try {
            Mgr mgr(m_path.c_str(), false);
            ADD_FAILURE() << "opened after: " << sql << " " << (value ? value : "");
        } catch (int code) {
            EXPECT_EQ(code, 0);
        }
    }
}

// With a wrong file password in KXV_KIT_DB_PASSWORD, opening fails in the database layer with
// DB_SEC_E_AUTH_FAILED as a _com_error, not with the int code used for a foreign identity.
TEST_F(KitUtilityMgrTest, WrongFilePasswordIsTheDatabaseError) {
    m_mgr.reset();
    setenv("KXV_KIT_DB_PASSWORD", "not-the-key", 1);
    try {
        Mgr mgr(m_path.c_str(), false);
        ADD_FAILURE() << "opened with a wrong key";
    } catch (const _com_error& error) {
        EXPECT_EQ(error.Error(), DB_SEC_E_AUTH_FAILED);
    }
    // ADD_FAILURE does not stop the test, so this line always runs and later tests see no stray
    // password.
    unsetenv("KXV_KIT_DB_PASSWORD");
}

// Hashed as init stores them, and plain as a file prepared by other means may hold them.
TEST_F(KitUtilityMgrTest, PasswordsAllowWhatTheirRoleAllows) {
    // changes covers add, edit and delete together; finalize is checked on its own.
    struct Case {
        const char* password;
        bool changes;
        bool finalize;
    };
    // The add password allows changes but not finalizing, the finalize password allows both, and
    // every other string, including the empty one, allows nothing.
    const Case cases[] = {
        {kAddPassword, true, false},
        {kFinalizePassword, true, true},
        {"DRAFT-KEY_1", false, false},
        {"draft-Key_1 ", false, false},
        {"", false, false},
        {"draft-Key_", false, false},
    };
    // The second pass overwrites both hashes with the plain passwords, so the same table of cases
    // is checked against hashed and against plain storage.
    for (bool plain : {false, true}) {
        if (plain) {
            Raw("Update GeneralInfo set Password_PFAED=?, Password_PFF=?",
                {kAddPassword, kFinalizePassword});
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(plain ? "plain " : "hashed ") + c.password);
            EXPECT_EQ(m_mgr->IsAddPasswordOK(c.password), c.changes);
            EXPECT_EQ(m_mgr->IsEditPasswordOK(c.password), c.changes);
            EXPECT_EQ(m_mgr->IsDeletePasswordOK(c.password), c.changes);
            EXPECT_EQ(m_mgr->IsFinalizePasswordOK(c.password), c.finalize);
        }
    }
}

// A hash that is truncated, holds a non-hex digit, or has zero, huge or empty fields matches
// nothing, not even the stored text given as the password.
TEST(KitPasswordsTest, DamagedHashesOpenNothing) {
    const CString hash = kxv::kit::HashKitPassword("secret");
    EXPECT_TRUE(kxv::kit::KitPasswordMatches(hash, "secret"));
    // Each call draws a new salt, so hashing the same password twice gives different strings that
    // both match it.
    EXPECT_NE(hash, kxv::kit::HashKitPassword("secret"));  // salted
    CString truncated = hash.Left(hash.GetLength() - 2);
    CString badDigit = hash;
    // 'g' is not a hex digit.
    badDigit.SetAt(hash.GetLength() - 1, 'g');
    for (const CString& stored :
         {truncated, badDigit, CString("pbkdf2-sha256$0$00$00"),
          CString("pbkdf2-sha256$999999999$00$00"), CString("pbkdf2-sha256$$$")}) {
        EXPECT_FALSE(kxv::kit::KitPasswordMatches(stored, "secret")) << stored;
        EXPECT_FALSE(kxv::kit::KitPasswordMatches(stored, stored)) << stored;
    }
}

// Add stores only drafts, only under the exact name of a built-in specification, and only with a
// valid password; the record comes back equal field by field.
TEST_F(KitUtilityMgrTest, AddTakesDraftsOfBuiltInSpecificationsOnly) {
    const CVKUControlNumberData draft = Draft("K-100");
    ASSERT_TRUE(m_mgr->AddControlNumberData(draft, kAddPassword));
    EXPECT_TRUE(Stored("K-100") == draft);
    EXPECT_TRUE(m_mgr->IsControlNumberDataAlreadyExists(draft));

    CVKUControlNumberData finalRecord = Draft("K-101");
    finalRecord.SetControlNumberStatus(CVKUControlNumberData::eFinal);
    EXPECT_FALSE(m_mgr->AddControlNumberData(finalRecord, kFinalizePassword));
    // The finalize password is used here, so each refusal comes from the specification name alone:
    // wrong case, a trailing space, an unknown or empty name.
    for (const char* spec : {"reve", "RevE ", "REVE", "RevF", "", "Spec 3.0 "}) {
        EXPECT_FALSE(m_mgr->AddControlNumberData(Draft("K-102", spec), kFinalizePassword)) << spec;
    }
    EXPECT_FALSE(m_mgr->AddControlNumberData(Draft("K-103"), "wrong"));
    EXPECT_EQ(Numbers(), std::vector<CString>{"K-100"});

    // Every older built-in specification is accepted as well as RevE.
    for (const char* spec : {"Spec 3.0", "RevA", "RevB", "RevC", "RevD"}) {
        EXPECT_TRUE(m_mgr->AddControlNumberData(Draft((CString("S-") + spec).GetString(), spec),
                                                kFinalizePassword));
    }
}

// GetControlNumberStatus gives 1 for a draft, 2 for a final, and 0 both for an unknown status
// value and for a number that is absent.
TEST_F(KitUtilityMgrTest, StatusCodes) {
    ASSERT_TRUE(m_mgr->AddControlNumberData(Draft("D-1"), kAddPassword));
    ASSERT_TRUE(m_mgr->AddControlNumberData(Draft("F-1"), kAddPassword));
    CVKUControlNumberData changed = Stored("F-1");
    ASSERT_EQ(m_mgr->FinalizeControlNumberData(Stored("F-1"), changed, kFinalizePassword),
              Mgr::eFinalizeDone);
    ASSERT_TRUE(m_mgr->AddControlNumberData(Draft("X-1"), kAddPassword));
    Raw("Update ControlNumber set Status=5 where Control_Number=?", {"X-1"});

    EXPECT_EQ(m_mgr->GetControlNumberStatus("D-1"), 1);
    EXPECT_EQ(m_mgr->GetControlNumberStatus("F-1"), 2);
    EXPECT_EQ(m_mgr->GetControlNumberStatus("X-1"), 0);
    // Lookups by number are case-sensitive, so "d-1" is absent.
    EXPECT_EQ(m_mgr->GetControlNumberStatus("d-1"), 0);
    EXPECT_EQ(m_mgr->GetControlNumberStatus("none"), 0);
    // A row with an unknown status still exists, though its status reads as 0.
    EXPECT_TRUE(m_mgr->IsControlNumberAlreadyExists("X-1"));
    EXPECT_FALSE(m_mgr->IsControlNumberAlreadyExists("x-1"));
}

// The first record passed must equal the stored row in every field; a stale copy and a missing
// number give the same result, and a wrong password changes nothing.
TEST_F(KitUtilityMgrTest, EditNeedsThePasswordAndAnUnchangedRow) {
    ASSERT_TRUE(m_mgr->AddControlNumberData(Draft("K-1"), kAddPassword));
    const CVKUControlNumberData stored = Stored("K-1");
    CVKUControlNumberData changed = stored;
    changed.SetComments("second lot");
    changed.SetSpecification("RevD");

    CVKUControlNumberData stale = stored;
    stale.SetComments("first lot, as another window still shows it");
    EXPECT_EQ(m_mgr->EditControlNumberData(stale, changed, kAddPassword),
              Mgr::eEditChangedOrMissing);
    EXPECT_EQ(m_mgr->EditControlNumberData(Draft("K-9"), changed, kAddPassword),
              Mgr::eEditChangedOrMissing);
    EXPECT_EQ(m_mgr->EditControlNumberData(stored, changed, "wrong"), Mgr::eEditRefused);
    EXPECT_TRUE(Stored("K-1") == stored);

    // The finalize password edits drafts too.
    EXPECT_EQ(m_mgr->EditControlNumberData(stored, changed, kFinalizePassword), Mgr::eEditDone);
    EXPECT_TRUE(Stored("K-1") == changed);
    // The old copy is stale now.
    EXPECT_EQ(m_mgr->EditControlNumberData(stored, changed, kAddPassword),
              Mgr::eEditChangedOrMissing);

    // The key itself may change.
    CVKUControlNumberData renamed = changed;
    // Edit finds the row by the old record, so the control number itself can be renamed.
    renamed.SetControlNumber("K-2");
    EXPECT_EQ(m_mgr->EditControlNumberData(changed, renamed, kAddPassword), Mgr::eEditDone);
    EXPECT_EQ(Numbers(), std::vector<CString>{"K-2"});
}

// Delete keeps the same rules as edit: the password first, then a record equal to the stored row.
TEST_F(KitUtilityMgrTest, DeleteNeedsThePasswordAndAnUnchangedRow) {
    // The dates 45000 and 45001 fix the list order checked below, the later date first.
    ASSERT_TRUE(m_mgr->AddControlNumberData(Draft("K-1", "RevE", 45000.0), kAddPassword));
    ASSERT_TRUE(m_mgr->AddControlNumberData(Draft("K'2", "RevE", 45001.0), kAddPassword));
    CVKUControlNumberData stale = Stored("K-1");
    stale.SetAuthorName("Someone Else");

    EXPECT_EQ(m_mgr->DeleteControlNumberData(Stored("K-1"), "wrong"), Mgr::eDeleteRefused);
    EXPECT_EQ(m_mgr->DeleteControlNumberData(stale, kAddPassword), Mgr::eDeleteChangedOrMissing);
    EXPECT_EQ(m_mgr->DeleteControlNumberData(Draft("K-9"), kAddPassword),
              Mgr::eDeleteChangedOrMissing);
    // Neither refused delete removed a row, and K'2 lists first because of its later date.
    EXPECT_EQ(Numbers(), (std::vector<CString>{"K'2", "K-1"}));

    // A quote in the key is a value like any other.
    EXPECT_EQ(m_mgr->DeleteControlNumberData(Stored("K'2"), kFinalizePassword), Mgr::eDeleteDone);
    EXPECT_EQ(m_mgr->DeleteControlNumberData(Stored("K-1"), kAddPassword), Mgr::eDeleteDone);
    EXPECT_TRUE(Numbers().empty());
}

// Finalize takes only the finalize password and an unchanged row; a refusal leaves both the
// caller's record and the database as they were.
TEST_F(KitUtilityMgrTest, FinalizeNeedsTheFinalizePasswordAndRaisesTheVersion) {
    ASSERT_TRUE(m_mgr->AddControlNumberData(Draft("K-1"), kAddPassword));
    const CVKUControlNumberData stored = Stored("K-1");
    CVKUControlNumberData changed = stored;
    changed.SetApprovedByName("Cy Checker");

    EXPECT_EQ(m_mgr->FinalizeControlNumberData(stored, changed, kAddPassword),
              Mgr::eFinalizeRefused);
    CVKUControlNumberData stale = stored;
    stale.SetComments("other");
    EXPECT_EQ(m_mgr->FinalizeControlNumberData(stale, changed, kFinalizePassword),
              Mgr::eFinalizeChangedOrMissing);
    // On refusal the caller's changed record stays a draft; only success sets it to final.
    EXPECT_EQ(changed.GetControlNumberStatus(), CVKUControlNumberData::eDraft);
    EXPECT_TRUE(Stored("K-1") == stored);
    EXPECT_EQ(m_mgr->GetDatabaseVersion(), "1.0.001");

    EXPECT_EQ(m_mgr->FinalizeControlNumberData(stored, changed, kFinalizePassword),
              Mgr::eFinalizeDone);
    EXPECT_EQ(changed.GetControlNumberStatus(), CVKUControlNumberData::eFinal);
    EXPECT_TRUE(Stored("K-1") == changed);
    // Each successful finalize raises the build number by one: 001 becomes 002.
    EXPECT_EQ(m_mgr->GetDatabaseVersion(), "1.0.002");
}

// The build is written with three digits; after 999 it wraps to 001 and the minor goes up by one.
// The minor has no width limit and never carries into the major: 1.99.999 becomes 1.100.001.
TEST_F(KitUtilityMgrTest, VersionStepRollsBuild999IntoTheMinorNumber) {
    struct Case {
        long major, minor, build;
        const char* before;
        const char* after;
    };
    const Case cases[] = {{1, 2, 998, "1.2.998", "1.2.999"},
                          {1, 2, 999, "1.2.999", "1.3.001"},
                          {3, 0, 7, "3.0.007", "3.0.008"},
                          {1, 99, 999, "1.99.999", "1.100.001"}};
    // Each case needs a number it has not used yet, because add refuses a number that is already
    // present.
    int n = 0;
    for (const Case& c : cases) {
        Raw("Update GeneralInfo set Database_Major=?, Database_Minor=?, Database_Build=?",
            {c.major, c.minor, c.build});
        EXPECT_EQ(m_mgr->GetDatabaseVersion(), c.before);
        const std::string number = "K-" + std::to_string(++n);
        ASSERT_TRUE(m_mgr->AddControlNumberData(Draft(number.c_str()), kAddPassword));
        CVKUControlNumberData changed = Stored(number.c_str());
        ASSERT_EQ(
            m_mgr->FinalizeControlNumberData(Stored(number.c_str()), changed, kFinalizePassword),
            Mgr::eFinalizeDone);
        EXPECT_EQ(m_mgr->GetDatabaseVersion(), c.after);
    }
}

// The full list is ordered by date, newest first: NEW 46000, MID 45000, OLD 44000.
TEST_F(KitUtilityMgrTest, ListsOrderAndFilter) {
    ASSERT_TRUE(m_mgr->AddControlNumberData(Draft("OLD", "RevA", 44000.0), kAddPassword));
    ASSERT_TRUE(m_mgr->AddControlNumberData(Draft("NEW", "RevB", 46000.0), kAddPassword));
    ASSERT_TRUE(m_mgr->AddControlNumberData(Draft("MID", "RevC", 45000.0), kAddPassword));
    EXPECT_EQ(Numbers(), (std::vector<CString>{"NEW", "MID", "OLD"}));
    EXPECT_TRUE(m_mgr->IsAnyDraftControlNumberExistsInDB());

    // The left-over entry shows the finalized list is cleared before it is filled.
    std::vector<CVKUControlNumberData> finals = {Draft("left over")};
    m_mgr->GetFinalizedControlNumberList(finals);
    EXPECT_TRUE(finals.empty());
    for (const char* number : {"OLD", "NEW", "MID"}) {
        CVKUControlNumberData changed = Stored(number);
        ASSERT_EQ(m_mgr->FinalizeControlNumberData(Stored(number), changed, kFinalizePassword),
                  Mgr::eFinalizeDone);
    }
    // OLD comes first because it was added first, not because of its date.
    m_mgr->GetFinalizedControlNumberList(finals);
    ASSERT_EQ(finals.size(), 3u);
    EXPECT_EQ(finals[0].GetControlNumber(), "OLD");  // table order
    EXPECT_FALSE(m_mgr->IsAnyDraftControlNumberExistsInDB());
}

// GetSpecNameList appends to what the vector holds, newest specification first;
// GetNotSupportedSpecsNameList replaces the contents, oldest first, and leaves out RevE.
TEST_F(KitUtilityMgrTest, SpecificationNames) {
    std::vector<CString> names = {"kept"};
    m_mgr->GetSpecNameList(names);
    EXPECT_EQ(names,
              (std::vector<CString>{"kept", "RevE", "RevD", "RevC", "RevB", "RevA", "Spec 3.0"}));
    m_mgr->GetNotSupportedSpecsNameList(names);
    EXPECT_EQ(names, (std::vector<CString>{"Spec 3.0", "RevA", "RevB", "RevC", "RevD"}));
    CString first, second;
    m_mgr->GetFirstReleasedSpecName(first);
    m_mgr->GetSecondReleasedSpecName(second);
    EXPECT_EQ(first, "Spec 3.0");
    EXPECT_EQ(second, "RevA");
    CString kit, install;
    Mgr::GetControlKitDataDBName(kit);
    Mgr::GetInstallControlNumbersDBName(install);
    EXPECT_EQ(kit, "KaxonValidationData.mdb");
    EXPECT_EQ(install, "KXValidationData.mdb");
    EXPECT_TRUE(Mgr::IsADOExistsOnThisMachine());
}

// RevE has both a low and a high set, Spec 3.0 only a high one, and an unknown name returns false
// and leaves both pointers null.
TEST_F(KitUtilityMgrTest, SpecificationsComeFromTheKitDatabase) {
    struct Case {
        const char* name;
        bool found, low, high;
    };
    for (const Case& c : {Case{"RevE", true, true, true}, Case{"Spec 3.0", true, false, true},
                          Case{"RevX", false, false, false}}) {
        CValidationSpecSet* low = nullptr;
        CValidationSpecSet* high = nullptr;
        EXPECT_EQ(m_mgr->GetSpecifications(c.name, low, high), c.found) << c.name;
        EXPECT_EQ(low != nullptr, c.low) << c.name;
        EXPECT_EQ(high != nullptr, c.high) << c.name;
        // dynamic_cast checks that each set is of its proper derived type, not only that it is
        // there.
        auto* lowSet = dynamic_cast<CValidationLowSpecSet*>(low);
        auto* highSet = dynamic_cast<CValidationHighSpecSet*>(high);
        EXPECT_EQ(lowSet != nullptr, c.low);
        EXPECT_EQ(highSet != nullptr, c.high);
        if (highSet != nullptr) {
            EXPECT_EQ(highSet->GetSpecName(), c.name);
        }
        // The caller owns the sets; FreeSpecification sets the pointer passed to it to null and is
        // also called here with null pointers.
        m_mgr->FreeSpecification(lowSet);
        m_mgr->FreeSpecification(highSet);
        EXPECT_EQ(lowSet, nullptr);
        EXPECT_EQ(highSet, nullptr);
    }
}

// A copy keeps working after the manager it came from is destroyed, and a copy of that copy still
// sees the row it added.
TEST_F(KitUtilityMgrTest, CopiesShareTheOpenDatabase) {
    auto copy = std::make_unique<Mgr>(*m_mgr);
    m_mgr.reset();
    EXPECT_TRUE(copy->AddControlNumberData(Draft("K-1"), kAddPassword));
    Mgr assigned = *copy;
    copy.reset();
    EXPECT_EQ(assigned.GetControlNumberStatus("K-1"), 1);
}

}  // namespace
}  // namespace kxv::test
