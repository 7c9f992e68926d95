// Ed25519 signatures of final control numbers with OpenSSL, and their table in the kit
// database.
#include "kitutility/KitSignatures.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "kitutility/CVKUControlNumberTbl.h"
#include "kitutility/CVKUGeneralInfoTbl.h"
#include "kitutility/ControlKitDatabase.h"
#include "platform/database/KXTblDataSet.h"
#include "platform/io/DurableFile.h"
#include "platform/utility/CKaxUtility.h"
#include "platform/utility/FileTrust.h"
#include "stores/AuditTrail.h"

namespace kxv::kit {

namespace {

// One row per control number holds the hex signature of its record.
constexpr char kTable[] = "KitSignatures";
// One row per control number holds the issue its latest signature covers: version, time issued and
// signing key id.
constexpr char kIssues[] = "KitRecordIssues";
// The first line of a revocation file and of the message a revocation signs. Add also uses it to
// tell revocation files from key files.
constexpr char kRevocationLayout[] = "kxv-kit-key-revocation-1";

// Deleters that let unique_ptr free the OpenSSL key, the digest context and the C file on every
// path, including throws.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
struct ContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct FileClose {
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileClose>;

// Each field is written as its length, a colon, the text and a newline. "abc" becomes "3:abc\n",
// so a field that contains colons or newlines cannot be mistaken for two fields.
void AppendField(std::string& out, const std::string& field) {
    out += std::to_string(field.size()) + ":" + field + "\n";
}

std::string DateField(const COleDateTime& date) {
    // A null date and an invalid date are kept apart from valid ones. The %a format writes the
    // double exactly in hexadecimal (1.0 gives "0x1p+0"), so the signed text does not depend on
    // rounding.
    if (date.GetStatus() == COleDateTime::null) {
        return "null";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%a", date.m_dt);
    return date.GetStatus() == COleDateTime::valid ? text : std::string("invalid:") + text;
}

std::string ToHex(const unsigned char* bytes, std::size_t size) {
    // Lowercase digits, two per byte: 0xA7 gives "a7".
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool FromHex(const std::string& text, std::vector<unsigned char>& bytes) {
    // Only an even number of lowercase hex digits is accepted. "A7" and "a" both return false, and
    // bytes may then hold a partial result.
    if (text.size() % 2 != 0) {
        return false;
    }
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]), low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes.push_back(static_cast<unsigned char>(high * 16 + low));
    }
    return true;
}

// A key file made anew with its mode whatever the umask; it never replaces a file.
std::unique_ptr<kxv::io::DurableFile> NewKeyFile(const std::string& path, mode_t mode) {
    try {
        // The mode is applied whatever the umask. Creation errors become a runtime_error that
        // names path.
        return std::make_unique<kxv::io::DurableFile>(path, mode, "new", kxv::io::Umask::Ignored);
    } catch (const std::system_error& error) {
        throw std::runtime_error("cannot create " + path + ": " + error.code().message());
    }
}

void PlaceKeyFile(kxv::io::DurableFile& file, const std::string& path) {
    // KeepExisting refuses a path that already holds a file, which is reported as EEXIST.
    if (!file.Place(kxv::io::Placing::KeepExisting)) {
        throw std::runtime_error("cannot create " + path + ": " + std::strerror(EEXIST));
    }
}

// What write puts into memory; empty when it fails.
template <typename Writer>
std::string Pem(const Writer& write) {
    // write must return 1, as the PEM writers do on success. Any other result, or a BIO that
    // cannot be made, gives an empty string.
    const std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || write(bio.get()) != 1) {
        return {};
    }
    char* data = nullptr;
    // The data belongs to the BIO, so it is copied into the string before the BIO is freed.
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

Key ReadKey(const std::string& path, bool isPrivate) {
    // The key file is read as PEM. Any key type other than Ed25519 is refused, so signatures are
    // always Ed25519.
    File file(std::fopen(path.c_str(), "r"));
    if (!file) {
        throw std::runtime_error("cannot read the key " + path + ": " + std::strerror(errno));
    }
    Key key(isPrivate ? PEM_read_PrivateKey(file.get(), nullptr, nullptr, nullptr)
                      : PEM_read_PUBKEY(file.get(), nullptr, nullptr, nullptr));
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        throw std::runtime_error(path + " is not an Ed25519 " + (isPrivate ? "private" : "public") +
                                 " key in PEM form");
    }
    return key;
}

Key PublicKeyFromPem(const std::string& pem, const std::string& path) {
    // The same check as ReadKey for a public key that is already in memory. path is used only in
    // the message.
    const std::unique_ptr<BIO, int (*)(BIO*)> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    Key key(bio ? PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        throw std::runtime_error(path + " is not an Ed25519 public key in PEM form");
    }
    return key;
}

std::string RawPublicKey(const EVP_PKEY* key) {
    // An Ed25519 public key is 32 raw bytes. These bytes, not the PEM text, are what key ids and
    // revocations are built from.
    unsigned char raw[32];
    std::size_t size = sizeof raw;
    if (EVP_PKEY_get_raw_public_key(key, raw, &size) != 1) {
        throw std::runtime_error("the kit key cannot be read");
    }
    return std::string(reinterpret_cast<const char*>(raw), size);
}

std::string KeyIdOfRaw(const std::string& raw) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // The id is the first 8 bytes of the SHA-256 of the raw public key, which gives 16 hex
    // characters.
    if (EVP_Digest(raw.data(), raw.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("the kit key's id cannot be worked out");
    }
    return ToHex(digest, 8);
}

std::string KeyIdOf(const EVP_PKEY* key) {
    return KeyIdOfRaw(RawPublicKey(key));
}

bool VerifiesText(EVP_PKEY* key, const std::string& message, const std::string& signatureHex) {
    std::vector<unsigned char> signature;
    // A signature that is not valid hex counts as not verifying; it is not an error.
    if (!FromHex(signatureHex, signature)) {
        return false;
    }
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    // Ed25519 signs the whole message at once, so no digest is named and the one-shot
    // EVP_DigestVerify is used.
    return context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key) > 0 &&
           EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

// What a revocation signs: the revoked key's id and its raw key, so that a key can revoke
// itself and be checked without anything else.
std::string RevocationMessage(const std::string& keyId, const std::string& rawHex) {
    // The layout line is followed by the revoked key's id and its raw key in hex, as
    // length-prefixed fields.
    std::string out = std::string(kRevocationLayout) + "\n";
    AppendField(out, keyId);
    AppendField(out, rawHex);
    return out;
}

// The file's text, when the file can be trusted to be the one its owner put there.
std::string ReadTrustedFile(const std::string& path) {
    // The mask 022 covers the group and other write bits. A file that fails the check throws
    // instead of being read.
    const kxv::FileTrust trust = kxv::CheckFileTrust(path, 022);
    if (!trust.Trusted()) {
        throw std::runtime_error("the trusted kit key file " + path + " " +
                                 kxv::FileTrustProblem(trust) + ", so it is not used");
    }
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A file that could not be opened leaves the stream failed, and the read is reported as
    // impossible.
    if (!in) {
        throw std::runtime_error("cannot read the trusted kit key file " + path);
    }
    return text.str();
}

struct Revocation {
    std::string path;
    std::string keyId;
    std::string rawHex;
    std::string signerId;
    std::string signature;
};

Revocation ParseRevocation(const std::string& text, const std::string& path) {
    Revocation revocation{path, {}, {}, {}, {}};
    std::istringstream lines(text);
    std::string line;
    // The first line is the layout header, which Add has already matched, so it is skipped.
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        // Lines are split at the first ": ". Unknown names are ignored, and a name given twice
        // keeps its last value.
        const std::size_t colon = line.find(": ");
        const std::string name = line.substr(0, colon);
        const std::string value = colon == std::string::npos ? "" : line.substr(colon + 2);
        if (name == "revoked-key-id") {
            revocation.keyId = value;
        } else if (name == "revoked-key") {
            revocation.rawHex = value;
        } else if (name == "signer-key-id") {
            revocation.signerId = value;
        } else if (name == "signature") {
            revocation.signature = value;
        }
    }
    std::vector<unsigned char> raw;
    // The structure is checked here: the id must equal the id of the raw key given. The signature
    // is checked later, by CheckRevocations, once all keys are loaded.
    if (revocation.keyId.empty() || revocation.signerId.empty() ||
        !FromHex(revocation.rawHex, raw) ||
        KeyIdOfRaw(std::string(raw.begin(), raw.end())) != revocation.keyId) {
        throw std::runtime_error(path + " is not a kit key revocation");
    }
    return revocation;
}

}  // namespace

std::string CanonicalKitRecord(const CVKUControlNumberData& record, const KitIssue& issue) {
    // The first 17 characters of the version 1 text are its header line "kxv-kit-record-1\n". They
    // are replaced by the version 2 header, and the issue's three fields are appended.
    std::string out = "kxv-kit-record-2\n" + CanonicalKitRecord(record).substr(17);
    AppendField(out, issue.issuedAt);
    AppendField(out, std::to_string(issue.version));
    AppendField(out, issue.keyId);
    return out;
}

std::string CanonicalKitRecord(const CVKUControlNumberData& record) {
    // The field order and the status written as a number are part of what is signed. Changing
    // either makes every earlier signature fail to verify.
    std::string out = "kxv-kit-record-1\n";
    AppendField(out, record.GetControlNumber().str());
    AppendField(out, record.GetSpecification().str());
    AppendField(out, DateField(record.GetExpirationDate()));
    AppendField(out, record.GetAuthorName().str());
    AppendField(out, record.GetApprovedByName().str());
    AppendField(out, record.GetComments().str());
    AppendField(out, std::to_string(static_cast<long>(record.GetControlNumberStatus())));
    return out;
}

void GenerateKitKeyPair(const std::string& privatePath, const std::string& publicPath) {
    // Both keys are made and written to memory before any file is created, so a failure there
    // leaves no files.
    if (privatePath == publicPath) {
        throw std::runtime_error("the private and the public key need two files");
    }
    EVP_PKEY* made = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_keygen_init(context.get()) <= 0 ||
        EVP_PKEY_keygen(context.get(), &made) <= 0) {
        throw std::runtime_error("no Ed25519 key could be made");
    }
    const Key key(made);
    const std::string privatePem = Pem([&key](BIO* bio) {
        return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    const std::string publicPem =
        Pem([&key](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key.get()); });
    const std::string notWritten =
        "cannot write the key files " + privatePath + " and " + publicPath;
    if (privatePem.empty() || publicPem.empty()) {
        throw std::runtime_error(notWritten);
    }
    // The private key is readable only by its owner (0600), the public key by everyone (0644).
    const std::unique_ptr<kxv::io::DurableFile> privateFile = NewKeyFile(privatePath, 0600);
    const std::unique_ptr<kxv::io::DurableFile> publicFile = NewKeyFile(publicPath, 0644);
    bool privatePlaced = false;
    try {
        privateFile->Write(privatePem);
        publicFile->Write(publicPem);
        // The private file is placed first. If the public one then cannot be placed, the private
        // file is unlinked again, so no half pair is left. The runtime_error from PlaceKeyFile
        // goes through the catch-all.
        PlaceKeyFile(*privateFile, privatePath);
        privatePlaced = true;
        PlaceKeyFile(*publicFile, publicPath);
    } catch (const std::system_error&) {
        if (privatePlaced) {
            ::unlink(privatePath.c_str());
        }
        throw std::runtime_error(notWritten);
    } catch (...) {
        if (privatePlaced) {
            ::unlink(privatePath.c_str());
        }
        throw;
    }
}

struct KitSigningKey::Impl {
    Key key;
};

KitSigningKey::KitSigningKey(const std::string& path)
    : m_impl(std::make_unique<Impl>(Impl{ReadKey(path, true)})) {}

KitSigningKey::~KitSigningKey() = default;

std::string KitSigningKey::KeyId() const {
    return KeyIdOf(m_impl->key.get());
}

std::string KitSigningKey::Sign(const CVKUControlNumberData& record, const KitIssue& issue) const {
    // The issue's key id is signed with the record, so an issue that names another key would give
    // a signature that no check could match.
    if (issue.keyId != KeyId()) {
        throw std::runtime_error("the control number's issue names another key");
    }
    return SignText(CanonicalKitRecord(record, issue));
}

std::string KitSigningKey::Sign(const CVKUControlNumberData& record) const {
    return SignText(CanonicalKitRecord(record));
}

std::string KitSigningKey::SignText(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
    // An Ed25519 signature is 64 bytes, returned as 128 hex characters.
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    if (!context ||
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_impl->key.get()) <= 0 ||
        EVP_DigestSign(context.get(), signature, &size,
                       reinterpret_cast<const unsigned char*>(message.data()),
                       message.size()) <= 0) {
        throw std::runtime_error("the control number could not be signed");
    }
    return ToHex(signature, size);
}

std::string WriteKitKeyRevocation(const std::string& publicPath, const KitSigningKey& signer,
                                  const std::string& outPath) {
    // The revoked key is read from its public key file. signer may be that same key, which revokes
    // itself, or another trusted key.
    const Key key = ReadKey(publicPath, false);
    const std::string raw = RawPublicKey(key.get());
    const std::string keyId = KeyIdOfRaw(raw);
    const std::string rawHex =
        ToHex(reinterpret_cast<const unsigned char*>(raw.data()), raw.size());
    // One "name: value" line per field after the layout line, in the form ParseRevocation reads
    // back.
    const std::string text = std::string(kRevocationLayout) + "\nrevoked-key-id: " + keyId +
                             "\nrevoked-key: " + rawHex + "\nsigner-key-id: " + signer.KeyId() +
                             "\nsignature: " + signer.SignText(RevocationMessage(keyId, rawHex)) +
                             "\n";
    const std::unique_ptr<kxv::io::DurableFile> file = NewKeyFile(outPath, 0644);
    try {
        file->Write(text);
    } catch (const std::system_error& error) {
        throw std::runtime_error("cannot write " + outPath + ": " + error.code().message());
    }
    // The file is placed only after the text has been written, and never over an existing file.
    // The id returned is the revoked key's.
    PlaceKeyFile(*file, outPath);
    return keyId;
}

struct TrustedKitKeys::Impl {
    // keys, ids and revocations are filled by Add. revoked is filled only by CheckRevocations.
    std::vector<Key> keys;
    std::vector<std::string> ids;  // of keys, in the same order
    std::vector<Revocation> revocations;
    std::set<std::string> revoked;  // ids, once the revocations are checked
};

TrustedKitKeys::TrustedKitKeys() : m_impl(std::make_unique<Impl>()) {}

TrustedKitKeys::~TrustedKitKeys() = default;

void TrustedKitKeys::Add(const std::string& path, bool revocationsOnly) {
    const std::string text = ReadTrustedFile(path);
    // A file that starts with the revocation layout is a revocation. Anything else must be an
    // Ed25519 public key in PEM form, or Add throws.
    if (text.compare(0, std::strlen(kRevocationLayout), kRevocationLayout) == 0) {
        m_impl->revocations.push_back(ParseRevocation(text, path));
        return;
    }
    // With revocationsOnly set, key files are skipped and only revocations are taken.
    if (revocationsOnly) {
        return;
    }
    Key key = PublicKeyFromPem(text, path);
    m_impl->ids.push_back(KeyIdOf(key.get()));
    m_impl->keys.push_back(std::move(key));
}

void TrustedKitKeys::CheckRevocations() const {
    // The revoked set is rebuilt from scratch on every call. A single revocation that does not
    // verify throws for the whole load.
    m_impl->revoked.clear();
    for (const Revocation& revocation : m_impl->revocations) {
        const std::string message = RevocationMessage(revocation.keyId, revocation.rawHex);
        bool verified = false;
        // A self-revocation is checked with the raw key it carries, so it counts even when that
        // key is not among the loaded keys.
        if (revocation.signerId == revocation.keyId) {
            std::vector<unsigned char> raw;
            FromHex(revocation.rawHex, raw);
            const Key own(
                EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, raw.data(), raw.size()));
            verified = own && VerifiesText(own.get(), message, revocation.signature);
        } else {
            // Any other revocation must be signed by a loaded key whose id is the signer id.
            for (std::size_t i = 0; i < m_impl->keys.size() && !verified; ++i) {
                verified = m_impl->ids[i] == revocation.signerId &&
                           VerifiesText(m_impl->keys[i].get(), message, revocation.signature);
            }
        }
        if (!verified) {
            throw std::runtime_error("the kit key revocation " + revocation.path +
                                     " is not signed by a trusted kit key, so it is not used");
        }
        m_impl->revoked.insert(revocation.keyId);
    }
}

bool TrustedKitKeys::IsEmpty() const {
    return m_impl->keys.empty();
}

std::optional<KitKeyMatch> TrustedKitKeys::FindSigner(const CVKUControlNumberData& record,
                                                      const KitIssue* issue,
                                                      const std::string& signatureHex) const {
    const std::string message =
        issue != nullptr ? CanonicalKitRecord(record, *issue) : CanonicalKitRecord(record);
    // With an issue, only the key that the issue names is tried. Without one, each key is tried in
    // load order and the first that verifies wins.
    for (std::size_t i = 0; i < m_impl->keys.size(); ++i) {
        if ((issue == nullptr || issue->keyId == m_impl->ids[i]) &&
            VerifiesText(m_impl->keys[i].get(), message, signatureHex)) {
            // A revoked signer is still returned, flagged as revoked, so callers can tell a
            // revoked key from a bad signature.
            return KitKeyMatch{m_impl->ids[i], m_impl->revoked.count(m_impl->ids[i]) > 0};
        }
    }
    return std::nullopt;
}

bool TrustedKitKeys::Verifies(const CVKUControlNumberData& record,
                              const std::string& signatureHex) const {
    // Only the version 1 layout is checked here, and a revoked signer counts as not verifying.
    const std::optional<KitKeyMatch> match = FindSigner(record, nullptr, signatureHex);
    return match && !match->revoked;
}

void LoadTrustedKitKeys(const std::vector<std::string>& files, const std::string& folder,
                        TrustedKitKeys& keys) {
    std::error_code error;
    // The folder is optional. symlink_status makes a dangling or symbolic-link folder count as
    // present, so it is still checked for trust.
    if (std::filesystem::exists(std::filesystem::symlink_status(folder, error))) {
        const kxv::FileTrust trust = kxv::CheckFileTrust(folder, 022, true);
        if (!trust.Trusted()) {
            throw std::runtime_error("the trusted kit keys folder " + folder + " " +
                                     kxv::FileTrustProblem(trust) + ", so it is not used");
        }
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            // Every entry except real directories is taken, and symbolic links are taken even when
            // they point to directories. Add then checks each file's trust.
            if (!entry.is_directory(error) || entry.is_symlink(error)) {
                entries.push_back(entry.path().string());
            }
        }
        // Sorting gives the same load order, and so the same first matching key in FindSigner,
        // whatever order the directory is listed in.
        std::sort(entries.begin(), entries.end());
        for (const std::string& entry : entries) {
            // When files are named explicitly, the folder contributes only revocations and the
            // named files supply the keys.
            keys.Add(entry, !files.empty());
        }
    }
    for (const std::string& file : files) {
        keys.Add(file);
    }
    // Revocations are checked after every key is loaded, so a revocation may be signed by a key
    // loaded after it.
    keys.CheckRevocations();
}

void CreateKitSignaturesTable(CKXDatabase& database) {
    // Each table is created only when missing, so calling this on an existing database changes
    // nothing.
    if (!database.IsTableExists(kTable)) {
        database.ExecuteSqlCommand(CString("Create Table ") + kTable +
                                   "(ControlNumber string Constraint KS_Index PRIMARY KEY,"
                                   "Signature string)");
    }
    if (!database.IsTableExists(kIssues)) {
        database.ExecuteSqlCommand(CString("Create Table ") + kIssues +
                                   "(ControlNumber string Constraint KRI_Index PRIMARY KEY,"
                                   "Version long,IssuedAt string,KeyId string)");
    }
}

KitIssue NextKitIssue(CKXDatabase& database, const CString& controlNumber,
                      const KitSigningKey& key) {
    const std::optional<KitIssue> last =
        kitrecords::ReadIssue(database, kIssues, controlNumber.str());
    // Versions count up from 1 per control number: a number last issued as version 3 gets 4. The
    // issue always names key.
    return KitIssue{last ? last->version + 1 : 1, audit::NowIso(), key.KeyId()};
}

void StoreKitSignature(CKXDatabase& database, const CString& controlNumber,
                       const std::string& signatureHex, const KitIssue& issue) {
    CKXTransaction transaction(database);
    // The signature and its issue are replaced together in one transaction, so the stored issue
    // always belongs to the stored signature.
    StoreKitSignature(database, controlNumber, signatureHex);
    database.ExecuteSqlCommand(CString("Delete from ") + kIssues + " where ControlNumber=?",
                               {controlNumber});
    database.ExecuteSqlCommand(
        CString("Insert into ") + kIssues +
            "(ControlNumber,Version,IssuedAt,KeyId) values(?,?,?,?)",
        {controlNumber, issue.version, CString(issue.issuedAt), CString(issue.keyId)});
    transaction.Commit();
}

void StoreKitSignature(CKXDatabase& database, const CString& controlNumber,
                       const std::string& signatureHex) {
    CKXTransaction transaction(database);
    // Deleting first turns the insert into a replacement, because the primary key would refuse a
    // second row for the same number.
    DeleteKitSignature(database, controlNumber);
    database.ExecuteSqlCommand(
        CString("Insert into ") + kTable + "(ControlNumber,Signature) values(?,?)",
        {controlNumber, CString(signatureHex)});
    transaction.Commit();
}

void DeleteKitSignature(CKXDatabase& database, const CString& controlNumber) {
    database.ExecuteSqlCommand(CString("Delete from ") + kTable + " where ControlNumber=?",
                               {controlNumber});
}

bool ReadKitSignature(CKXDatabase& database, const CString& controlNumber,
                      std::string& signatureHex) {
    // false when the table is missing or the number has no row. signatureHex is then left as it
    // was.
    if (!database.IsTableExists(kTable)) {
        return false;
    }
    CString number, signature;
    CKXTblDataSet rows(database);
    rows.BindStringData("ControlNumber", number);
    rows.BindStringData("Signature", signature);
    rows.Open(CString("select * from ") + kTable + " where ControlNumber=?", {controlNumber});
    if (rows.IsEndOfFile() || rows.IsBeforeFile()) {
        return false;
    }
    signatureHex = signature.str();
    return true;
}

std::vector<CheckedKitRecord> ReadFinalKitRecords(const CString& path, const TrustedKitKeys& keys) {
    CKXDatabase database;
    // The file is opened for reading with the database password, and a file without the kit
    // identity is refused before any record is read.
    database.OpenForReading(path, GetControlKitDatabasePassword());
    if (!CVKUGeneralInfoTbl(database).IsIdentityOK()) {
        throw std::runtime_error(path.str() + " is not a control kit database");
    }
    std::vector<CVKUControlNumberData> finals;
    CVKUControlNumberTbl(database).GetByStatus(CVKUControlNumberData::eFinal, finals);
    std::vector<CheckedKitRecord> checked;
    for (const CVKUControlNumberData& record : finals) {
        // Every final record gets an entry, trusted or with a problem, so the result lists all of
        // them.
        CheckedKitRecord entry{record, false, "", {}};
        std::string signature;
        // A record signed before versions has no issue: version 0, checked in the old layout.
        const std::optional<KitIssue> issue =
            kitrecords::ReadIssue(database, kIssues, record.GetControlNumber().str());
        std::optional<KitKeyMatch> signer;
        if (ReadKitSignature(database, record.GetControlNumber(), signature)) {
            // With no issue row, the record is checked in the version 1 layout against every key.
            signer = keys.FindSigner(record, issue ? &*issue : nullptr, signature);
        }
        if (issue) {
            entry.issue = *issue;
        }
        if (signer) {
            // The key id found by verification replaces the one stored in the issue. For a record
            // without an issue, it gives the id of the key that verified it.
            entry.issue.keyId = signer->keyId;
        }
        // The problems are tested in order and only the first applies: not signed, not verified,
        // revoked key, expired. A stored empty signature also counts as not signed.
        if (signature.empty()) {
            entry.problem = "it is not signed";
        } else if (!signer) {
            entry.problem =
                "its signature does not verify with a trusted key (changed after signing, or "
                "signed by an untrusted key)";
        } else if (signer->revoked) {
            entry.problem = "it is signed by the kit key " + signer->keyId + ", which is revoked";
        } else if (!CKaxUtility::IsExpirationDateOK(record.GetExpirationDate()) &&
                   record.GetExpirationDate().GetStatus() == COleDateTime::valid) {
            // As a control number added by hand: one that has expired is not taken.
            entry.problem =
                "it expired on " + record.GetExpirationDate()
                                       .Format(CKaxUtility::GetUniversalDateDisplayFormat())
                                       .str();
        } else {
            entry.trusted = true;
        }
        checked.push_back(entry);
    }
    return checked;
}

}  // namespace kxv::kit
