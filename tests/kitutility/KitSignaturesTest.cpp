// Signed final control numbers: the key pair files, signatures that any change of a signed
// field breaks, versions that only rise, and the rules that keep a final record final.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <map>
#include <vector>

#include "kitutility/KitSignatures.h"
#include "tests/kitutility/KitFixture.h"
#include "tests/support/KxvProgram.h"

namespace kxv::test {
namespace {

using Mgr = CValidationKitUtilityMgr;

class KitSignaturesTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        m_private = (m_dir / "maker.key").string();
        m_public = (m_dir / "maker.pub").string();
        kxv::kit::GenerateKitKeyPair(m_private, m_public);
        m_key = std::make_unique<kxv::kit::KitSigningKey>(m_private);
        m_trusted.Add(m_public);
    }

    // Adds a draft and finalizes it, signed; returns the final row.
    CVKUControlNumberData AddFinal(const char* number) {
        EXPECT_TRUE(m_mgr->AddControlNumberData(Draft(number), kAddPassword));
        CVKUControlNumberData stored;
        EXPECT_TRUE(m_mgr->GetControlNumberData(number, stored));
        CVKUControlNumberData changed = stored;
        EXPECT_EQ(m_mgr->FinalizeControlNumberData(stored, changed, kFinalizePassword, *m_key),
                  Mgr::eFinalizeDone);
        EXPECT_TRUE(m_mgr->GetControlNumberData(number, stored));
        return stored;
    }

    // Makes the final record a draft behind the manager's back and finalizes it again, signed.
    void AddFinalAgain(const char* number) {
        Raw("Update ControlNumber set Status=? where Control_Number=?",
            {static_cast<long>(CVKUControlNumberData::eDraft), number});
        CVKUControlNumberData stored;
        ASSERT_TRUE(m_mgr->GetControlNumberData(number, stored));
        CVKUControlNumberData changed = stored;
        ASSERT_EQ(m_mgr->FinalizeControlNumberData(stored, changed, kFinalizePassword, *m_key),
                  Mgr::eFinalizeDone);
    }

    std::vector<kxv::kit::CheckedKitRecord> Finals() const {
        return kxv::kit::ReadFinalKitRecords(m_path.c_str(), m_trusted);
    }

    std::string m_private, m_public;
    std::unique_ptr<kxv::kit::KitSigningKey> m_key;
    kxv::kit::TrustedKitKeys m_trusted;
};

TEST_F(KitSignaturesTest, KeyPairFilesArePrivateAndNeverReplaced) {
    struct stat info {};
    ASSERT_EQ(::stat(m_private.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string before = ReadAll(m_private);
    const std::string other = (m_dir / "other.pub").string();
    EXPECT_THROW(kxv::kit::GenerateKitKeyPair(m_private, other), std::runtime_error);
    EXPECT_THROW(kxv::kit::GenerateKitKeyPair((m_dir / "other.key").string(), m_public),
                 std::runtime_error);
    EXPECT_EQ(ReadAll(m_private), before);
    // A failed pair leaves neither file behind.
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "other.key"));
    // A public key does not sign, a private key file is not trusted as a public one.
    EXPECT_THROW(kxv::kit::KitSigningKey{m_public}, std::runtime_error);
    kxv::kit::TrustedKitKeys keys;
    EXPECT_THROW(keys.Add(m_private), std::runtime_error);
}

TEST_F(KitSignaturesTest, EverySignedFieldIsCovered) {
    CVKUControlNumberData record = Draft("K-1");
    record.SetControlNumberStatus(CVKUControlNumberData::eFinal);
    const std::string signature = m_key->Sign(record);
    EXPECT_TRUE(m_trusted.Verifies(record, signature));
    const std::vector<std::function<void(CVKUControlNumberData&)>> changes = {
        [](auto& r) { r.SetControlNumber("K-2"); },
        [](auto& r) { r.SetSpecification("RevD"); },
        [](auto& r) { r.SetExpirationDate(COleDateTime(2031, 6, 30, 0, 0, 1)); },
        [](auto& r) { r.SetExpirationDate(COleDateTime::Null()); },
        [](auto& r) { r.SetAuthorName("Ann Autho"); },
        [](auto& r) { r.SetApprovedByName("Bo Approver "); },
        [](auto& r) { r.SetComments("first lot."); },
        [](auto& r) { r.SetControlNumberStatus(CVKUControlNumberData::eDraft); },
        // Text moved from one field to the next keeps the concatenation but not the record.
        [](auto& r) {
            r.SetAuthorName("Ann AuthorBo");
            r.SetApprovedByName(" Approver");
        },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        CVKUControlNumberData changed = record;
        changes[i](changed);
        EXPECT_FALSE(m_trusted.Verifies(changed, signature)) << "change " << i;
    }
    // Another maker's key, and signatures that are not hex, verify nothing.
    kxv::kit::GenerateKitKeyPair((m_dir / "b.key").string(), (m_dir / "b.pub").string());
    kxv::kit::TrustedKitKeys other;
    other.Add((m_dir / "b.pub").string());
    EXPECT_FALSE(other.Verifies(record, signature));
    EXPECT_FALSE(m_trusted.Verifies(record, signature.substr(1)));
    EXPECT_FALSE(m_trusted.Verifies(record, ""));
}

TEST_F(KitSignaturesTest, OnlySignedUnchangedFinalsAreTrusted) {
    AddFinal("K-1");
    AddFinal("K-2");
    ASSERT_TRUE(m_mgr->AddControlNumberData(Draft("D-1"), kAddPassword));
    // Finalized without a key: final, but not signed.
    CVKUControlNumberData stored;
    ASSERT_TRUE(m_mgr->AddControlNumberData(Draft("U-1"), kAddPassword));
    ASSERT_TRUE(m_mgr->GetControlNumberData("U-1", stored));
    CVKUControlNumberData changed = stored;
    ASSERT_EQ(m_mgr->FinalizeControlNumberData(stored, changed, kFinalizePassword),
              Mgr::eFinalizeDone);
    // Changed behind the manager's back, as with the file key and an SQL tool.
    Raw("Update ControlNumber set Expiration_Date=Expiration_Date+365 where Control_Number=?",
        {"K-2"});

    std::map<std::string, std::string> seen;
    for (const auto& checked : Finals()) {
        seen[checked.record.GetControlNumber().str()] = checked.trusted ? "" : checked.problem;
    }
    EXPECT_EQ(seen.size(), 3u);  // the draft is never offered
    EXPECT_EQ(seen["K-1"], "");
    EXPECT_NE(seen["K-2"].find("does not verify"), std::string::npos);
    EXPECT_NE(seen["U-1"].find("not signed"), std::string::npos);
}

TEST_F(KitSignaturesTest, FinalRecordsChangeOnlyWithTheFinalizePassword) {
    const CVKUControlNumberData final1 = AddFinal("K-1");
    CVKUControlNumberData changed = final1;
    changed.SetExpirationDate(COleDateTime(2040, 1, 1, 0, 0, 0));
    EXPECT_EQ(m_mgr->EditControlNumberData(final1, changed, kAddPassword), Mgr::eEditRefused);
    EXPECT_EQ(m_mgr->DeleteControlNumberData(final1, kAddPassword), Mgr::eDeleteRefused);
    ASSERT_EQ(Finals().size(), 1u);
    EXPECT_TRUE(Finals()[0].trusted);
    EXPECT_TRUE(Finals()[0].record == final1);

    // An edit never makes a draft final, whatever the password.
    ASSERT_TRUE(m_mgr->AddControlNumberData(Draft("D-1"), kAddPassword));
    CVKUControlNumberData draft;
    ASSERT_TRUE(m_mgr->GetControlNumberData("D-1", draft));
    CVKUControlNumberData promoted = draft;
    promoted.SetControlNumberStatus(CVKUControlNumberData::eFinal);
    for (const char* password : {kAddPassword, kFinalizePassword}) {
        EXPECT_EQ(m_mgr->EditControlNumberData(draft, promoted, password), Mgr::eEditRefused);
    }
    EXPECT_EQ(m_mgr->GetControlNumberStatus("D-1"), 1);

    // The finalize password edits a final record, which is then a draft without a signature,
    // and is finalized and signed anew.
    EXPECT_EQ(m_mgr->EditControlNumberData(final1, changed, kFinalizePassword), Mgr::eEditDone);
    EXPECT_TRUE(Finals().empty());
    CVKUControlNumberData edited;
    ASSERT_TRUE(m_mgr->GetControlNumberData("K-1", edited));
    EXPECT_FALSE(edited.IsFinalizedControlNumber());
    EXPECT_TRUE(edited.GetExpirationDate() == changed.GetExpirationDate());
    CVKUControlNumberData refinalized = edited;
    EXPECT_EQ(m_mgr->FinalizeControlNumberData(edited, refinalized, kFinalizePassword, *m_key),
              Mgr::eFinalizeDone);
    ASSERT_EQ(Finals().size(), 1u);
    EXPECT_TRUE(Finals()[0].trusted);
    EXPECT_EQ(m_mgr->DeleteControlNumberData(refinalized, kFinalizePassword), Mgr::eDeleteDone);
    EXPECT_TRUE(Finals().empty());
}

TEST_F(KitSignaturesTest, EachSigningIsANewerVersionAndTheIssueIsSigned) {
    AddFinal("K-1");
    ASSERT_EQ(Finals().size(), 1u);
    const kxv::kit::KitIssue first = Finals()[0].issue;
    EXPECT_EQ(first.version, 1);
    EXPECT_EQ(first.keyId, m_key->KeyId());
    EXPECT_EQ(first.keyId.size(), 16u);
    EXPECT_EQ(first.issuedAt.size(), 20u);  // YYYY-MM-DDTHH:MM:SSZ

    // Edited and signed anew, then deleted and made again: the versions go on rising.
    CVKUControlNumberData stored;
    ASSERT_TRUE(m_mgr->GetControlNumberData("K-1", stored));
    CVKUControlNumberData changed = stored;
    changed.SetComments("second lot");
    ASSERT_EQ(m_mgr->EditControlNumberData(stored, changed, kFinalizePassword), Mgr::eEditDone);
    ASSERT_TRUE(m_mgr->GetControlNumberData("K-1", stored));
    changed = stored;
    ASSERT_EQ(m_mgr->FinalizeControlNumberData(stored, changed, kFinalizePassword, *m_key),
              Mgr::eFinalizeDone);
    EXPECT_EQ(Finals()[0].issue.version, 2);
    ASSERT_TRUE(m_mgr->GetControlNumberData("K-1", stored));
    ASSERT_EQ(m_mgr->DeleteControlNumberData(stored, kFinalizePassword), Mgr::eDeleteDone);
    AddFinal("K-1");
    EXPECT_EQ(Finals()[0].issue.version, 3);
    EXPECT_TRUE(Finals()[0].trusted);

    // The issue is as much a part of what is signed as the record: changed with the file key,
    // the signature no longer holds.
    for (const char* change :
         {"Update KitRecordIssues set Version=7",
          "Update KitRecordIssues set IssuedAt='2099-01-01T00:00:00Z'",
          "Update KitRecordIssues set KeyId='0123456789abcdef'", "Delete from KitRecordIssues"}) {
        SCOPED_TRACE(change);
        Raw("Delete from KitRecordIssues");
        Raw("Delete from KitSignatures");
        AddFinalAgain("K-1");
        Raw(change);
        EXPECT_FALSE(Finals()[0].trusted);
        EXPECT_NE(Finals()[0].problem.find("does not verify"), std::string::npos);
    }
}

TEST_F(KitSignaturesTest, RecordsSignedBeforeVersionsAreVersionZero) {
    const CVKUControlNumberData record = AddFinal("K-1");
    // As a kit database made before versions holds it: the old layout, no issue.
    Raw("Delete from KitRecordIssues");
    Raw("Update KitSignatures set Signature=?", {CString(m_key->Sign(record))});
    ASSERT_EQ(Finals().size(), 1u);
    EXPECT_TRUE(Finals()[0].trusted) << Finals()[0].problem;
    EXPECT_EQ(Finals()[0].issue.version, 0);
    EXPECT_EQ(Finals()[0].issue.keyId, m_key->KeyId());

    // What the instrument holds decides what is older.
    using kxv::kitrecords::IsOlder;
    using kxv::kitrecords::KitIssue;
    const KitIssue v0{0, "", "k"}, v1{1, "2026-01-01T00:00:00Z", "k"},
        v1Later{1, "2026-01-02T00:00:00Z", "k"}, v2{2, "2025-01-01T00:00:00Z", "k"};
    const struct {
        KitIssue issue, held;
        bool older;
    } cases[] = {{v0, v1, true},       {v1, v2, true},       {v1, v1Later, true}, {v1, v1, false},
                 {v1Later, v1, false}, {v2, v1Later, false}, {v0, v0, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsOlder(c.issue, c.held), c.older)
            << kxv::kitrecords::Describe(c.issue) << " against "
            << kxv::kitrecords::Describe(c.held);
    }
}

}  // namespace
}  // namespace kxv::test
