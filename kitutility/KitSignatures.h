// Signatures of final control numbers: an Ed25519 key pair of the kit maker, the signature
// of each final record kept in the kit database's KitSignatures table, and the check an
// instrument makes before it takes a control number from a kit database.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kitutility/CVKUControlNumberData.h"
#include "platform/database/KXDatabase.h"

namespace kxv::kit {

// The bytes a signature covers: the fields of the record in a fixed order, each written as
// its length in bytes (decimal), a colon, the bytes and a newline, after a line naming the
// layout ("kxv-kit-record-1"). Nothing in a field can pass for a field boundary. Fields:
// control number, specification, expiration date, author, approver, comments, status. A
// date is its OLE value written exactly ("%a", a hexadecimal float) or "null"; the status is
// its decimal number.
std::string CanonicalKitRecord(const CVKUControlNumberData& record);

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
    // The signature of the record's canonical form, as lowercase hex.
    std::string Sign(const CVKUControlNumberData& record) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

class TrustedKitKeys {
public:
    TrustedKitKeys();
    ~TrustedKitKeys();
    TrustedKitKeys(const TrustedKitKeys&) = delete;
    TrustedKitKeys& operator=(const TrustedKitKeys&) = delete;
    // Adds a PEM public key; throws std::runtime_error unless it is an Ed25519 key.
    void Add(const std::string& path);
    bool IsEmpty() const;
    // Whether signatureHex is a signature of the record by one of the keys.
    bool Verifies(const CVKUControlNumberData& record, const std::string& signatureHex) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// The table of our own beside the kit tables; created by the kit database's set-up.
void CreateKitSignaturesTable(CKXDatabase& database);
// Puts the signature of a control number in place of any it had.
void StoreKitSignature(CKXDatabase& database, const CString& controlNumber,
                       const std::string& signatureHex);
void DeleteKitSignature(CKXDatabase& database, const CString& controlNumber);
// False when the control number has no signature (or the table is missing).
bool ReadKitSignature(CKXDatabase& database, const CString& controlNumber,
                      std::string& signatureHex);

// A final control number of a kit database, and whether an instrument may take it.
struct CheckedKitRecord {
    CVKUControlNumberData record;
    bool trusted = false;  // signed, the signature verifies against a trusted key, not expired
    std::string problem;   // why not, when not
};

// The final control numbers of the control kit database at path (drafts left out), read
// without writing the file, each checked against keys and for an expiration date that has
// passed. Throws std::runtime_error for a file
// that is not a control kit database, _com_error for a wrong file key or a database failure.
std::vector<CheckedKitRecord> ReadFinalKitRecords(const CString& path, const TrustedKitKeys& keys);

}  // namespace kxv::kit
