// Ed25519 signatures of final control numbers with OpenSSL, and their table in the kit
// database.
#include "kitutility/KitSignatures.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "kitutility/CVKUControlNumberTbl.h"
#include "kitutility/CVKUGeneralInfoTbl.h"
#include "kitutility/ControlKitDatabase.h"
#include "platform/database/KXTblDataSet.h"
#include "platform/io/DurableFile.h"
#include "platform/utility/CKaxUtility.h"

namespace kxv::kit {

namespace {

constexpr char kTable[] = "KitSignatures";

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

void AppendField(std::string& out, const std::string& field) {
    out += std::to_string(field.size()) + ":" + field + "\n";
}

std::string DateField(const COleDateTime& date) {
    if (date.GetStatus() == COleDateTime::null) {
        return "null";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%a", date.m_dt);
    return date.GetStatus() == COleDateTime::valid ? text : std::string("invalid:") + text;
}

std::string ToHex(const unsigned char* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

bool FromHex(const std::string& text, std::vector<unsigned char>& bytes) {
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
        return std::make_unique<kxv::io::DurableFile>(path, mode, "new", kxv::io::Umask::Ignored);
    } catch (const std::system_error& error) {
        throw std::runtime_error("cannot create " + path + ": " + error.code().message());
    }
}

void PlaceKeyFile(kxv::io::DurableFile& file, const std::string& path) {
    if (!file.Place(kxv::io::Placing::KeepExisting)) {
        throw std::runtime_error("cannot create " + path + ": " + std::strerror(EEXIST));
    }
}

// What write puts into memory; empty when it fails.
template <typename Writer>
std::string Pem(const Writer& write) {
    const std::unique_ptr<BIO, int (*)(BIO*)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (!bio || write(bio.get()) != 1) {
        return {};
    }
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

Key ReadKey(const std::string& path, bool isPrivate) {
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

}  // namespace

std::string CanonicalKitRecord(const CVKUControlNumberData& record) {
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
    const std::unique_ptr<kxv::io::DurableFile> privateFile = NewKeyFile(privatePath, 0600);
    const std::unique_ptr<kxv::io::DurableFile> publicFile = NewKeyFile(publicPath, 0644);
    bool privatePlaced = false;
    try {
        privateFile->Write(privatePem);
        publicFile->Write(publicPem);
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

std::string KitSigningKey::Sign(const CVKUControlNumberData& record) const {
    const std::string message = CanonicalKitRecord(record);
    std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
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

struct TrustedKitKeys::Impl {
    std::vector<Key> keys;
};

TrustedKitKeys::TrustedKitKeys() : m_impl(std::make_unique<Impl>()) {}

TrustedKitKeys::~TrustedKitKeys() = default;

void TrustedKitKeys::Add(const std::string& path) {
    m_impl->keys.push_back(ReadKey(path, false));
}

bool TrustedKitKeys::IsEmpty() const {
    return m_impl->keys.empty();
}

bool TrustedKitKeys::Verifies(const CVKUControlNumberData& record,
                              const std::string& signatureHex) const {
    std::vector<unsigned char> signature;
    if (!FromHex(signatureHex, signature)) {
        return false;
    }
    const std::string message = CanonicalKitRecord(record);
    for (const Key& key : m_impl->keys) {
        std::unique_ptr<EVP_MD_CTX, ContextFree> context(EVP_MD_CTX_new());
        if (context &&
            EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) > 0 &&
            EVP_DigestVerify(context.get(), signature.data(), signature.size(),
                             reinterpret_cast<const unsigned char*>(message.data()),
                             message.size()) == 1) {
            return true;
        }
    }
    return false;
}

void CreateKitSignaturesTable(CKXDatabase& database) {
    if (!database.IsTableExists(kTable)) {
        database.ExecuteSqlCommand(CString("Create Table ") + kTable +
                                   "(ControlNumber string Constraint KS_Index PRIMARY KEY,"
                                   "Signature string)");
    }
}

void StoreKitSignature(CKXDatabase& database, const CString& controlNumber,
                       const std::string& signatureHex) {
    CKXTransaction transaction(database);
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
    database.OpenForReading(path, GetControlKitDatabasePassword());
    if (!CVKUGeneralInfoTbl(database).IsIdentityOK()) {
        throw std::runtime_error(path.str() + " is not a control kit database");
    }
    std::vector<CVKUControlNumberData> finals;
    CVKUControlNumberTbl(database).GetByStatus(CVKUControlNumberData::eFinal, finals);
    std::vector<CheckedKitRecord> checked;
    for (const CVKUControlNumberData& record : finals) {
        CheckedKitRecord entry{record, false, ""};
        std::string signature;
        if (!ReadKitSignature(database, record.GetControlNumber(), signature)) {
            entry.problem = "it is not signed";
        } else if (!keys.Verifies(record, signature)) {
            entry.problem =
                "its signature does not verify with a trusted key (changed after signing, or "
                "signed by an untrusted key)";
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
