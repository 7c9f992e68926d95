// Signatures of final control numbers: an Ed25519 key pair of the kit maker, the signature
// of each final record kept in the kit database's KitSignatures table with the record's issue
// (version, time, key) in KitRecordIssues, revocations of keys, and the check an instrument
// makes before it takes a control number from a kit database. Tables of our own:
//   KitSignatures(ControlNumber primary key, Signature hex)
//   KitRecordIssues(ControlNumber primary key, Version, IssuedAt "YYYY-MM-DDTHH:MM:SSZ", KeyId):
//     the last issue of each number, kept when the record is edited or deleted so that its
//     versions only ever rise.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kitutility/CVKUControlNumberData.h"
#include "platform/database/KXDatabase.h"
#include "stores/ImportedKitRecords.h"

namespace kxv::kit {

using kxv::kitrecords::KitIssue;

// The bytes a signature covers: the fields of the record in a fixed order, each written as
// its length in bytes (decimal), a colon, the bytes and a newline, after a line naming the
// layout ("kxv-kit-record-1"). Nothing in a field can pass for a field boundary. Fields:
// control number, specification, expiration date, author, approver, comments, status. A
// date is its OLE value written exactly ("%a", a hexadecimal float) or "null"; the status is
// its decimal number.
// This is the layout of records signed before versions; they are still checked, as version 0.
std::string CanonicalKitRecord(const CVKUControlNumberData& record);
// The layout signed now ("kxv-kit-record-2"): the same seven fields, then the issue time, the
// version (decimal) and the signing key's id.
std::string CanonicalKitRecord(const CVKUControlNumberData& record, const KitIssue& issue);

// Writes a new Ed25519 key pair as PEM files: the private key with mode 0600, the public one
// 0644. Each file is created anew (O_EXCL): an existing file is never replaced, and a failure
// leaves neither file behind. Throws std::runtime_error naming the file.
void GenerateKitKeyPair(const std::string& privatePath, const std::string& publicPath);

class KitSigningKey {
public:
    // Reads a PEM private key; throws std::runtime_error unless it is an Ed25519 key.
    explicit KitSigningKey(const std::string& path);
    ~KitSigningKey();
    KitSigningKey(const KitSigningKey&) = delete;
    KitSigningKey& operator=(const KitSigningKey&) = delete;
    // The key's id: the first 16 hex digits of the SHA-256 of the raw public key.
    std::string KeyId() const;
    // The signature of the record's canonical form, as lowercase hex: with its issue (whose
    // keyId must be this key's), or in the layout before versions.
    std::string Sign(const CVKUControlNumberData& record, const KitIssue& issue) const;
    std::string Sign(const CVKUControlNumberData& record) const;
    // The signature of any text, as lowercase hex.
    std::string SignText(const std::string& text) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Writes a revocation of the key at publicPath, signed by signer (the key itself or another
// trusted key), to the new file outPath (never replaced; mode 0644). Instruments that find it
// in their trusted kit keys folder trust the key no more. Returns the revoked key's id; throws
// std::runtime_error naming the file.
std::string WriteKitKeyRevocation(const std::string& publicPath, const KitSigningKey& signer,
                                  const std::string& outPath);

// The key that verifies a signature: its id, and whether it is revoked.
struct KitKeyMatch {
    std::string keyId;
    bool revoked = false;
};

class TrustedKitKeys {
public:
    TrustedKitKeys();
    ~TrustedKitKeys();
    TrustedKitKeys(const TrustedKitKeys&) = delete;
    TrustedKitKeys& operator=(const TrustedKitKeys&) = delete;
    // Adds a PEM public key or a revocation (kxv kit revoke-key). The file must be a regular
    // file, not a symbolic link, owned by this user or root and not writable by group or
    // others. Throws std::runtime_error naming the file otherwise, or unless it is an Ed25519
    // key or a revocation; revocationsOnly: a key file is passed over.
    void Add(const std::string& path, bool revocationsOnly = false);
    // Checks every revocation added: each must be signed by the key it revokes or by a key
    // added; throws std::runtime_error naming the file of one that is not.
    void CheckRevocations() const;
    bool IsEmpty() const;  // no key added (revoked ones count)
    // The key that signed the record with issue (null: in the layout before versions); none
    // when no key added verifies signatureHex, or the issue names another key.
    std::optional<KitKeyMatch> FindSigner(const CVKUControlNumberData& record,
                                          const KitIssue* issue,
                                          const std::string& signatureHex) const;
    // Whether a key added and not revoked signed the record in the layout before versions.
    bool Verifies(const CVKUControlNumberData& record, const std::string& signatureHex) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The trusted kit keys of an import: the files given, else every file of folder; the
// revocations of folder hold in both cases. A folder that exists must be owned by this user or
// root, not writable by group or others, and not a symbolic link. Throws std::runtime_error
// for a file or folder not trusted, a file that is neither a key nor a revocation, and a
// revocation not signed by a trusted key.
void LoadTrustedKitKeys(const std::vector<std::string>& files, const std::string& folder,
                        TrustedKitKeys& keys);

// The table of our own beside the kit tables; created by the kit database's set-up.
void CreateKitSignaturesTable(CKXDatabase& database);
// Puts the signature of a control number in place of any it had; with issue, the issue too.
void StoreKitSignature(CKXDatabase& database, const CString& controlNumber,
                       const std::string& signatureHex);
void StoreKitSignature(CKXDatabase& database, const CString& controlNumber,
                       const std::string& signatureHex, const KitIssue& issue);
// The issue the control number's next signature by key covers: the version after the last one
// issued in this kit database (1 for the first), now, and the key's id.
KitIssue NextKitIssue(CKXDatabase& database, const CString& controlNumber,
                      const KitSigningKey& key);
void DeleteKitSignature(CKXDatabase& database, const CString& controlNumber);
// False when the control number has no signature (or the table is missing).
bool ReadKitSignature(CKXDatabase& database, const CString& controlNumber,
                      std::string& signatureHex);

// A final control number of a kit database, and whether an instrument may take it.
struct CheckedKitRecord {
    CVKUControlNumberData record;
    bool trusted = false;  // signed, the signature verifies against a trusted key, not expired
    std::string problem;   // why not, when not
    KitIssue issue;        // what the signature vouches for, with the id of the key verifying it
};

// The final control numbers of the control kit database at path (drafts left out), read
// without writing the file, each checked against keys and for an expiration date that has
// passed; a record signed by a revoked key is not trusted. Throws std::runtime_error for a file
// that is not a control kit database, _com_error for a wrong file key or a database failure.
std::vector<CheckedKitRecord> ReadFinalKitRecords(const CString& path, const TrustedKitKeys& keys);

}  // namespace kxv::kit
