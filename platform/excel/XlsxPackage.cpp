// The xlsx engine: zip parts through libzip, XML parts through pugixml, password hashes
// through OpenSSL. Only the parts that the engine changes are serialised again on save.
#include "platform/excel/XlsxPackage.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pugixml.hpp>
#include <vector>

#include "platform/excel/CException.h"

namespace kxv::xlsx {
namespace {

constexpr long kMaxRows = 1048576;
constexpr long kMaxColumns = 16384;
constexpr int kSpinCount = 100000;
constexpr unsigned kXmlParse =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;

const char* const kTemplateType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
const char* const kWorkbookType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
const char* const kMacroTemplateType = "application/vnd.ms-excel.template.macroEnabled.main+xml";
const char* const kMacroWorkbookType = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";

[[noreturn]] void Fail(const std::string& text) {
    throw CExcelException(CString(text));
}

bool EndsWith(const std::string& text, const char* suffix) {
    const std::string tail(suffix);
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct Part {
    std::string name;  // zip entry name, without a leading '/'
    std::string data;  // the bytes as read, written back while the part is not dirty
    std::unique_ptr<pugi::xml_document> xml;
    bool dirty = false;
};

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

std::string Serialize(const pugi::xml_document& doc) {
    StringWriter writer;
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.out;
}

std::vector<Part> ReadZip(const std::string& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (archive == nullptr) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string reason = zip_error_strerror(&error);
        zip_error_fini(&error);
        Fail("The spreadsheet file " + path + " cannot be opened: " + reason);
    }
    const std::unique_ptr<zip_t, void (*)(zip_t*)> guard(archive, zip_discard);
    std::vector<Part> parts;
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive, i, 0, &stat) != 0 || (stat.valid & ZIP_STAT_NAME) == 0) {
            Fail("The spreadsheet file " + path + " is damaged.");
        }
        Part part;
        part.name = stat.name;
        if (part.name.empty() || part.name.back() == '/') {
            continue;  // folder entries carry nothing
        }
        zip_file_t* file = zip_fopen_index(archive, i, 0);
        if (file == nullptr) {
            Fail("The spreadsheet file " + path + " is damaged: " + zip_strerror(archive));
        }
        char buffer[65536];
        zip_int64_t got = 0;
        while ((got = zip_fread(file, buffer, sizeof buffer)) > 0) {
            part.data.append(buffer, static_cast<size_t>(got));
        }
        zip_fclose(file);
        if (got < 0) {
            Fail("The spreadsheet file " + path + " is damaged: " + part.name);
        }
        parts.push_back(std::move(part));
    }
    return parts;
}

// Folder of a part ("xl/" for "xl/workbook.xml"), and a relationship target made absolute.
std::string FolderOf(const std::string& part) {
    const size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

std::string ResolveTarget(const std::string& fromPart, const std::string& target) {
    std::string joined =
        !target.empty() && target[0] == '/' ? target.substr(1) : FolderOf(fromPart) + target;
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos) {
            end = joined.size();
        }
        const std::string piece = joined.substr(start, end - start);
        if (piece == "..") {
            if (!pieces.empty()) {
                pieces.pop_back();
            }
        } else if (!piece.empty() && piece != ".") {
            pieces.push_back(piece);
        }
        start = end + 1;
    }
    std::string result;
    for (const std::string& piece : pieces) {
        result += (result.empty() ? "" : "/") + piece;
    }
    return result;
}

std::string RelsPartOf(const std::string& part) {
    const size_t slash = part.rfind('/');
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return FolderOf(part) + "_rels/" + file + ".rels";
}

// The relationship id of a sheet entry, whatever prefix the relationships namespace has.
std::string RelationshipIdOf(pugi::xml_node node) {
    for (pugi::xml_attribute attribute : node.attributes()) {
        if (EndsWith(attribute.name(), ":id")) {
            return attribute.value();
        }
    }
    return std::string();
}

// Control characters, which XML cannot carry, travel as _xHHHH_.
std::string DecodeEscapes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned code = 0;
        if (text.compare(i, 2, "_x") == 0 && i + 6 < text.size() && text[i + 6] == '_' &&
            std::from_chars(text.data() + i + 2, text.data() + i + 6, code, 16).ptr ==
                text.data() + i + 6 &&
            code < 0x20) {
            out += static_cast<char>(code);
            i += 6;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string EncodeControlCharacters(const std::string& text) {
    std::string out;
    for (const char ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "_x%04X_", byte);
            out += escaped;
        } else {
            out += ch;
        }
    }
    return out;
}

// Text of a shared string item or inline string: plain or rich runs, phonetic runs left out.
std::string TextOfItem(pugi::xml_node item) {
    std::string text;
    for (pugi::xml_node child : item.children()) {
        if (std::string(child.name()) == "t") {
            text += child.child_value();
        } else if (std::string(child.name()) == "r") {
            text += child.child_value("t");
        }
    }
    return DecodeEscapes(text);
}

std::string FormatNumber(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

long RowOf(pugi::xml_node row) {
    return static_cast<long>(row.attribute("r").as_llong());
}

long ColumnOf(pugi::xml_node cell) {
    long row = 0;
    long column = 0;
    return ParseCellName(cell.attribute("r").value(), row, column) ? column : 0;
}

// --- passwords -----------------------------------------------------------------------------

std::u16string Utf16(const std::string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80       ? 1
                           : lead >> 5 == 6  ? 2
                           : lead >> 4 == 14 ? 3
                           : lead >> 3 == 30 ? 4
                                             : 0;
        char32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        bool good = length > 0 && i + static_cast<size_t>(length) <= text.size();
        for (int k = 1; good && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<size_t>(k)]);
            good = next >> 6 == 2;
            code = (code << 6) | (next & 0x3F);
        }
        if (!good) {
            code = 0xFFFD;
        }
        i += good ? static_cast<size_t>(length) : 1;
        if (code >= 0x10000) {
            code -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (code >> 10));
            out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            out += static_cast<char16_t>(code);
        }
    }
    return out;
}

std::string Base64Encode(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<size_t>(length));
    return out;
}

bool Base64Decode(const std::string& text, std::string& bytes) {
    if (text.empty() || text.size() % 4 != 0) {
        return false;
    }
    bytes.assign(text.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                       reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    if (length < 0) {
        return false;
    }
    const size_t padding = static_cast<size_t>(std::count(text.end() - 2, text.end(), '='));
    bytes.resize(static_cast<size_t>(length) - padding);
    return true;
}

// The hashed password of the file format: H0 = hash(salt + UTF-16LE password), then spinCount
// rounds of Hn = hash(Hn-1 + n as 4-byte little endian).
std::string HashPassword(const std::string& algorithm, const std::string& password,
                         const std::string& salt, long spinCount) {
    std::string name;
    for (const char ch : algorithm) {
        if (ch != '-') {
            name += ch;
        }
    }
    const EVP_MD* digest = EVP_get_digestbyname(name.c_str());
    if (digest == nullptr) {
        Fail("Unsupported password hash algorithm " + algorithm + ".");
    }
    std::string input = salt;
    for (const char16_t unit : Utf16(password)) {
        input += static_cast<char>(unit & 0xFF);
        input += static_cast<char>(unit >> 8);
    }
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(input.data(), input.size(), hash, &size, digest, nullptr);
    unsigned char round[EVP_MAX_MD_SIZE + 4];
    for (long i = 0; i < spinCount; ++i) {
        std::copy(hash, hash + size, round);
        for (int k = 0; k < 4; ++k) {
            round[size + static_cast<unsigned>(k)] =
                static_cast<unsigned char>((i >> (8 * k)) & 0xFF);
        }
        EVP_Digest(round, size + 4, hash, &size, digest, nullptr);
    }
    return Base64Encode(std::string(reinterpret_cast<char*>(hash), size));
}

// The 16-bit hash of older files (and of files written by some libraries).
unsigned LegacyHash(const std::string& password) {
    const std::u16string units = Utf16(password);
    unsigned hash = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        unsigned value = static_cast<unsigned>(units[i]) << (i + 1);
        const unsigned rotated = value >> 15;
        value &= 0x7FFF;
        hash ^= value | rotated;
    }
    return (hash ^ static_cast<unsigned>(units.size()) ^ 0xCE4B) & 0xFFFF;
}

// Attribute names of a protection element: "workbookHashValue" on the workbook,
// "hashValue" on a sheet.
std::string AttributeName(const std::string& prefix, const char* base) {
    std::string name = prefix + base;
    if (prefix.empty()) {
        name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
    }
    return name;
}

void WriteHash(pugi::xml_node element, const std::string& prefix, const std::string& password) {
    unsigned char salt[16];
    if (RAND_bytes(salt, sizeof salt) != 1) {
        Fail("No random salt for the password hash.");
    }
    const std::string saltBytes(reinterpret_cast<char*>(salt), sizeof salt);
    element.append_attribute(AttributeName(prefix, "AlgorithmName").c_str()) = "SHA-512";
    element.append_attribute(AttributeName(prefix, "HashValue").c_str()) =
        HashPassword("SHA-512", password, saltBytes, kSpinCount).c_str();
    element.append_attribute(AttributeName(prefix, "SaltValue").c_str()) =
        Base64Encode(saltBytes).c_str();
    element.append_attribute(AttributeName(prefix, "SpinCount").c_str()) = kSpinCount;
}

// Whether the password opens the protection element; an element without a hash opens to any.
bool PasswordMatches(pugi::xml_node element, const std::string& prefix, const char* legacyName,
                     const std::string& password) {
    const auto attribute = [&](const char* base) {
        return std::string(element.attribute(AttributeName(prefix, base).c_str()).value());
    };
    const std::string expected = attribute("HashValue");
    if (!expected.empty()) {
        std::string salt;
        if (!attribute("SaltValue").empty() && !Base64Decode(attribute("SaltValue"), salt)) {
            Fail("The protection of this file has a damaged salt.");
        }
        const long spin = std::atol(attribute("SpinCount").c_str());
        return HashPassword(attribute("AlgorithmName"), password, salt, spin) == expected;
    }
    const std::string legacy = element.attribute(legacyName).value();
    if (!legacy.empty()) {
        return std::strtoul(legacy.c_str(), nullptr, 16) == LegacyHash(password);
    }
    return true;
}

void InsertBeforeFirstOf(pugi::xml_node parent, pugi::xml_node& made, const char* name,
                         std::initializer_list<const char*> followers) {
    for (const char* follower : followers) {
        if (pugi::xml_node next = parent.child(follower)) {
            made = parent.insert_child_before(name, next);
            return;
        }
    }
    made = parent.append_child(name);
}

void InsertAfterLastOf(pugi::xml_node parent, pugi::xml_node& made, const char* name,
                       std::initializer_list<const char*> predecessors) {
    pugi::xml_node last;
    for (const char* predecessor : predecessors) {
        if (pugi::xml_node node = parent.child(predecessor)) {
            last = node;
        }
    }
    made = last ? parent.insert_child_after(name, last) : parent.prepend_child(name);
}

}  // namespace

// --- cell names ----------------------------------------------------------------------------

std::string CellName(long row, long column) {
    if (row < 1 || row > kMaxRows || column < 1 || column > kMaxColumns) {
        Fail("Row " + std::to_string(row) + ", column " + std::to_string(column) +
             " lies outside the worksheet.");
    }
    std::string letters;
    for (long rest = column; rest > 0; rest = (rest - 1) / 26) {
        letters.insert(letters.begin(), static_cast<char>('A' + (rest - 1) % 26));
    }
    return letters + std::to_string(row);
}

bool ParseCellName(const std::string& name, long& row, long& column) {
    size_t i = name.size() > 0 && name[0] == '$' ? 1 : 0;
    column = 0;
    const size_t lettersStart = i;
    while (i < name.size() && std::isalpha(static_cast<unsigned char>(name[i])) &&
           i - lettersStart < 3) {
        column = column * 26 + (std::toupper(static_cast<unsigned char>(name[i])) - 'A' + 1);
        ++i;
    }
    if (i == lettersStart) {
        return false;
    }
    if (i < name.size() && name[i] == '$') {
        ++i;
    }
    const auto result = std::from_chars(name.data() + i, name.data() + name.size(), row);
    return result.ec == std::errc() && result.ptr == name.data() + name.size() &&
           std::isdigit(static_cast<unsigned char>(name[i])) && row >= 1 && row <= kMaxRows &&
           column >= 1 && column <= kMaxColumns;
}

// --- the model -----------------------------------------------------------------------------

struct XlsxPackage::Model {
    struct Worksheet {
        std::string name;
        size_t part = 0;
        int tab = 0;  // position among all sheets of the workbook, chart sheets included
    };

    std::vector<Part> parts;
    size_t contentTypes = 0;
    size_t workbook = 0;
    size_t workbookRels = 0;
    std::vector<std::string> sharedStrings;
    std::vector<Worksheet> worksheets;
    std::vector<bool> unlockedStyles;  // per cell format: protection locked="0"

    size_t FindPart(const std::string& name) const {
        for (size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].name == name) {
                return i;
            }
        }
        return parts.size();
    }

    pugi::xml_document& Parse(size_t index) {
        Part& part = parts[index];
        if (!part.xml) {
            part.xml = std::make_unique<pugi::xml_document>();
            if (!part.xml->load_buffer(part.data.data(), part.data.size(), kXmlParse)) {
                Fail("The spreadsheet part " + part.name + " is damaged.");
            }
        }
        return *part.xml;
    }

    size_t ParsePart(const std::string& name, bool required) {
        const size_t index = FindPart(name);
        if (index == parts.size()) {
            if (required) {
                Fail("This file is not a spreadsheet: " + name + " is missing.");
            }
            return index;
        }
        Parse(index);
        return index;
    }

    pugi::xml_node Root(size_t part) { return parts[part].xml->document_element(); }
    pugi::xml_node WorkbookRoot() { return Root(workbook); }

    const Worksheet& Sheet(int sheet) const {
        if (sheet < 0 || static_cast<size_t>(sheet) >= worksheets.size()) {
            Fail("The workbook has no worksheet " + std::to_string(sheet + 1) + ".");
        }
        return worksheets[static_cast<size_t>(sheet)];
    }
    pugi::xml_node SheetRoot(int sheet) { return Root(Sheet(sheet).part); }
    pugi::xml_node SheetData(int sheet) {
        pugi::xml_node root = SheetRoot(sheet);
        pugi::xml_node data = root.child("sheetData");
        if (!data) {
            Fail("Worksheet " + Sheet(sheet).name + " has no cell data.");
        }
        return data;
    }
    void Touch(size_t part) { parts[part].dirty = true; }

    void Load();
    void NumberRowsAndCells(size_t part);
    pugi::xml_node FindCell(int sheet, long row, long column, bool create);
    void CheckWritable(int sheet, pugi::xml_node cell, long row, long column);
    void ClearValue(pugi::xml_node cell);
    void PrepareForWorkbook();
    void UpdateDimension(size_t part);
};

void XlsxPackage::Model::Load() {
    contentTypes = ParsePart("[Content_Types].xml", true);
    const size_t packageRels = ParsePart("_rels/.rels", true);
    std::string workbookName;
    for (pugi::xml_node rel : Root(packageRels).children("Relationship")) {
        if (EndsWith(rel.attribute("Type").value(), "/officeDocument")) {
            workbookName = ResolveTarget("", rel.attribute("Target").value());
        }
    }
    if (workbookName.empty()) {
        Fail("This file is not a spreadsheet: it has no workbook.");
    }
    workbook = ParsePart(workbookName, true);
    workbookRels = ParsePart(RelsPartOf(workbookName), true);
    if (std::string(WorkbookRoot().name()) != "workbook") {
        Fail("This file is not a spreadsheet: " + workbookName + " holds no workbook.");
    }

    const auto findRel = [&](const std::string& id) {
        for (pugi::xml_node rel : Root(workbookRels).children("Relationship")) {
            if (id == rel.attribute("Id").value()) {
                return rel;
            }
        }
        return pugi::xml_node();
    };
    int tab = 0;
    for (pugi::xml_node sheet : WorkbookRoot().child("sheets").children("sheet")) {
        const pugi::xml_node rel = findRel(RelationshipIdOf(sheet));
        if (rel && EndsWith(rel.attribute("Type").value(), "/worksheet")) {
            Worksheet entry;
            entry.name = sheet.attribute("name").value();
            entry.part =
                ParsePart(ResolveTarget(workbookName, rel.attribute("Target").value()), true);
            entry.tab = tab;
            NumberRowsAndCells(entry.part);
            worksheets.push_back(entry);
        }
        ++tab;
    }

    for (pugi::xml_node rel : Root(workbookRels).children("Relationship")) {
        const std::string type = rel.attribute("Type").value();
        const std::string target = ResolveTarget(workbookName, rel.attribute("Target").value());
        if (EndsWith(type, "/sharedStrings")) {
            const size_t index = FindPart(target);
            if (index < parts.size()) {
                for (pugi::xml_node item : Parse(index).document_element().children("si")) {
                    sharedStrings.push_back(TextOfItem(item));
                }
            }
        } else if (EndsWith(type, "/styles")) {
            const size_t index = FindPart(target);
            if (index < parts.size()) {
                for (pugi::xml_node xf :
                     Parse(index).document_element().child("cellXfs").children("xf")) {
                    const pugi::xml_attribute locked = xf.child("protection").attribute("locked");
                    unlockedStyles.push_back(locked && !locked.as_bool());
                }
            }
        }
    }
}

// Rows and cells may leave out their position, meaning "the next one"; make it explicit so
// that lookups can rely on it.
void XlsxPackage::Model::NumberRowsAndCells(size_t part) {
    pugi::xml_node data = Root(part).child("sheetData");
    long row = 0;
    for (pugi::xml_node rowNode : data.children("row")) {
        if (rowNode.attribute("r")) {
            row = RowOf(rowNode);
        } else {
            rowNode.append_attribute("r") = ++row;
            Touch(part);
        }
        long column = 0;
        for (pugi::xml_node cell : rowNode.children("c")) {
            if (cell.attribute("r")) {
                column = ColumnOf(cell);
                if (column == 0) {
                    Fail("The spreadsheet part " + parts[part].name + " names a bad cell.");
                }
            } else {
                cell.append_attribute("r") = CellName(row, ++column).c_str();
                Touch(part);
            }
        }
    }
}

pugi::xml_node XlsxPackage::Model::FindCell(int sheet, long row, long column, bool create) {
    const std::string name = CellName(row, column);
    pugi::xml_node data = SheetData(sheet);
    pugi::xml_node rowNode;
    pugi::xml_node rowAfter;
    for (pugi::xml_node candidate : data.children("row")) {
        const long r = RowOf(candidate);
        if (r == row) {
            rowNode = candidate;
            break;
        }
        if (r > row) {
            rowAfter = candidate;
            break;
        }
    }
    if (!rowNode) {
        if (!create) {
            return pugi::xml_node();
        }
        rowNode = rowAfter ? data.insert_child_before("row", rowAfter) : data.append_child("row");
        rowNode.append_attribute("r") = row;
    }
    pugi::xml_node cellAfter;
    for (pugi::xml_node cell : rowNode.children("c")) {
        const long c = ColumnOf(cell);
        if (c == column) {
            return cell;
        }
        if (c > column) {
            cellAfter = cell;
            break;
        }
    }
    if (!create) {
        return pugi::xml_node();
    }
    rowNode.remove_attribute("spans");  // a hint that would now be stale
    pugi::xml_node cell =
        cellAfter ? rowNode.insert_child_before("c", cellAfter) : rowNode.append_child("c");
    cell.append_attribute("r") = name.c_str();
    return cell;
}

void XlsxPackage::Model::CheckWritable(int sheet, pugi::xml_node cell, long row, long column) {
    const pugi::xml_node protection = SheetRoot(sheet).child("sheetProtection");
    if (!protection || !protection.attribute("sheet").as_bool()) {
        return;
    }
    const unsigned style = cell ? cell.attribute("s").as_uint() : 0;
    if (style < unlockedStyles.size() && unlockedStyles[style]) {
        return;
    }
    Fail("Cell " + CellName(row, column) + " of worksheet " + Sheet(sheet).name + " is protected.");
}

void XlsxPackage::Model::ClearValue(pugi::xml_node cell) {
    for (const char* child : {"f", "v", "is"}) {
        while (cell.remove_child(child)) {
        }
    }
    for (const char* attribute : {"t", "cm", "vm"}) {
        cell.remove_attribute(attribute);
    }
}

void XlsxPackage::Model::UpdateDimension(size_t part) {
    pugi::xml_node root = Root(part);
    long firstRow = 0, lastRow = 0, firstColumn = 0, lastColumn = 0;
    for (pugi::xml_node row : root.child("sheetData").children("row")) {
        for (pugi::xml_node cell : row.children("c")) {
            const long r = RowOf(row);
            const long c = ColumnOf(cell);
            firstRow = firstRow == 0 ? r : std::min(firstRow, r);
            lastRow = std::max(lastRow, r);
            firstColumn = firstColumn == 0 ? c : std::min(firstColumn, c);
            lastColumn = std::max(lastColumn, c);
        }
    }
    pugi::xml_node dimension = root.child("dimension");
    if (!dimension) {
        InsertAfterLastOf(root, dimension, "dimension", {"sheetPr"});
    }
    dimension.remove_attribute("ref");
    const std::string ref =
        firstRow == 0 ? std::string("A1")
                      : CellName(firstRow, firstColumn) + ":" + CellName(lastRow, lastColumn);
    dimension.append_attribute("ref") = ref.c_str();
}

// What turns the edited template into a workbook that shows fresh results wherever it opens.
void XlsxPackage::Model::PrepareForWorkbook() {
    pugi::xml_node types = Root(contentTypes);
    for (pugi::xml_node entry : types.children("Override")) {
        pugi::xml_attribute type = entry.attribute("ContentType");
        if (std::string(type.value()) == kTemplateType) {
            type = kWorkbookType;
            Touch(contentTypes);
        } else if (std::string(type.value()) == kMacroTemplateType) {
            type = kMacroWorkbookType;
            Touch(contentTypes);
        }
    }

    // Viewers that trust the calculation chain or cached results would show the template's
    // old values, so both go and every formula is computed on load.
    pugi::xml_node rels = Root(workbookRels);
    for (pugi::xml_node rel = rels.child("Relationship"); rel;) {
        const pugi::xml_node next = rel.next_sibling("Relationship");
        if (EndsWith(rel.attribute("Type").value(), "/calcChain")) {
            const std::string target =
                ResolveTarget(parts[workbook].name, rel.attribute("Target").value());
            for (pugi::xml_node entry = types.child("Override"); entry;) {
                const pugi::xml_node after = entry.next_sibling("Override");
                if (entry.attribute("PartName").value() == "/" + target) {
                    types.remove_child(entry);
                }
                entry = after;
            }
            const size_t index = FindPart(target);
            if (index < parts.size()) {
                parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(index));
                // Part indexes after the erased one moved down by one.
                const auto shift = [&](size_t& i) { i -= i > index ? 1 : 0; };
                shift(contentTypes);
                shift(workbook);
                shift(workbookRels);
                for (Worksheet& sheet : worksheets) {
                    shift(sheet.part);
                }
            }
            rels.remove_child(rel);
            Touch(contentTypes);
            Touch(workbookRels);
        }
        rel = next;
    }

    for (const Worksheet& sheet : worksheets) {
        for (pugi::xml_node row : Root(sheet.part).child("sheetData").children("row")) {
            for (pugi::xml_node cell : row.children("c")) {
                if (cell.child("f") && (cell.child("v") || cell.attribute("t"))) {
                    cell.remove_child("v");
                    cell.remove_attribute("t");
                    Touch(sheet.part);
                }
            }
        }
        if (parts[sheet.part].dirty) {
            UpdateDimension(sheet.part);
        }
    }

    pugi::xml_node book = WorkbookRoot();
    pugi::xml_node calc = book.child("calcPr");
    if (!calc) {
        InsertAfterLastOf(book, calc, "calcPr",
                          {"sheets", "functionGroups", "externalReferences", "definedNames"});
    }
    if (!calc.attribute("fullCalcOnLoad")) {
        calc.append_attribute("fullCalcOnLoad");
    }
    calc.attribute("fullCalcOnLoad") = "1";
    Touch(workbook);
}

// --- XlsxPackage ---------------------------------------------------------------------------

XlsxPackage::XlsxPackage(std::unique_ptr<Model> model) : m(std::move(model)) {}
XlsxPackage::~XlsxPackage() = default;

std::unique_ptr<XlsxPackage> XlsxPackage::Open(const std::string& path) {
    auto model = std::make_unique<Model>();
    model->parts = ReadZip(path);
    model->Load();
    return std::unique_ptr<XlsxPackage>(new XlsxPackage(std::move(model)));
}

std::unique_ptr<XlsxPackage> XlsxPackage::Clone() const {
    auto model = std::make_unique<Model>();
    for (const Part& part : m->parts) {
        Part copy;
        copy.name = part.name;
        copy.data = part.dirty ? Serialize(*part.xml) : part.data;
        model->parts.push_back(std::move(copy));
    }
    model->Load();
    return std::unique_ptr<XlsxPackage>(new XlsxPackage(std::move(model)));
}

int XlsxPackage::GetWorksheetCount() const {
    return static_cast<int>(m->worksheets.size());
}

std::string XlsxPackage::GetWorksheetName(int sheet) const {
    return m->Sheet(sheet).name;
}

int XlsxPackage::FindWorksheet(const std::string& name) const {
    for (size_t i = 0; i < m->worksheets.size(); ++i) {
        if (CString(m->worksheets[i].name.c_str()).CompareNoCase(name.c_str()) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

COleVariant XlsxPackage::GetCell(int sheet, long row, long column) const {
    const pugi::xml_node cell = m->FindCell(sheet, row, column, false);
    if (!cell) {
        return COleVariant();
    }
    const std::string type = cell.attribute("t").value();
    if (type == "inlineStr") {
        return COleVariant(CString(TextOfItem(cell.child("is"))));
    }
    if (!cell.child("v")) {
        return COleVariant();
    }
    const std::string value = cell.child_value("v");
    if (type == "s") {
        const unsigned long index = std::strtoul(value.c_str(), nullptr, 10);
        if (index >= m->sharedStrings.size()) {
            Fail("Cell " + CellName(row, column) + " refers to a missing shared string.");
        }
        return COleVariant(CString(m->sharedStrings[index]));
    }
    if (type == "str" || type == "e") {
        return COleVariant(CString(DecodeEscapes(value)));
    }
    if (type == "b") {
        return COleVariant(value == "1" || value == "true");
    }
    if (value.empty()) {
        return COleVariant();  // a formula not calculated yet, written with an empty value
    }
    double number = 0.0;
    const char* const end = value.data() + value.size();
    const char* const begin = value.data() + (value.size() > 0 && value[0] == '+' ? 1 : 0);
    const auto result = std::from_chars(begin, end, number);
    if (result.ec != std::errc() || result.ptr != end) {
        Fail("Cell " + CellName(row, column) + " holds a damaged number.");
    }
    return COleVariant(number);
}

void XlsxPackage::SetCell(int sheet, long row, long column, const COleVariant& value) {
    const size_t part = m->Sheet(sheet).part;
    m->CheckWritable(sheet, m->FindCell(sheet, row, column, false), row, column);
    pugi::xml_node cell = m->FindCell(sheet, row, column, true);
    m->ClearValue(cell);
    m->Touch(part);

    const auto writeNumber = [&](double number) {
        if (!std::isfinite(number)) {
            cell.append_attribute("t") = "e";
            cell.append_child("v").text() = "#NUM!";
            return;
        }
        cell.append_child("v").text() = FormatNumber(number).c_str();
    };
    switch (value.GetType()) {
        case COleVariant::Type::Text: {
            const std::string text = EncodeControlCharacters(value.GetText().str());
            if (text.empty()) {
                break;
            }
            cell.append_attribute("t") = "inlineStr";
            pugi::xml_node t = cell.append_child("is").append_child("t");
            if (text.find_first_of(" \t\n\r") != std::string::npos) {
                t.append_attribute("xml:space") = "preserve";
            }
            t.text() = text.c_str();
            break;
        }
        case COleVariant::Type::Bool:
            cell.append_attribute("t") = "b";
            cell.append_child("v").text() = value.GetNumber() != 0.0 ? "1" : "0";
            break;
        case COleVariant::Type::Date:
            if (value.GetDate().GetStatus() == COleDateTime::valid) {
                writeNumber(value.GetNumber());
            }
            break;
        case COleVariant::Type::Double:
        case COleVariant::Type::Long:
        case COleVariant::Type::Short:
        case COleVariant::Type::Byte:
            writeNumber(value.GetNumber());
            break;
        case COleVariant::Type::Empty:
            break;
    }
    if (!cell.first_child() && !cell.attribute("s")) {
        cell.parent().remove_child(cell);
    }
}

void XlsxPackage::ClearCells(int sheet, long firstRow, long firstColumn, long lastRow,
                             long lastColumn) {
    CellName(firstRow, firstColumn);  // both corners must lie on the sheet
    CellName(lastRow, lastColumn);
    const size_t part = m->Sheet(sheet).part;
    std::vector<pugi::xml_node> cells;
    for (pugi::xml_node row : m->SheetData(sheet).children("row")) {
        const long r = RowOf(row);
        if (r < firstRow || r > lastRow) {
            continue;
        }
        for (pugi::xml_node cell : row.children("c")) {
            const long c = ColumnOf(cell);
            if (c >= firstColumn && c <= lastColumn) {
                m->CheckWritable(sheet, cell, r, c);
                cells.push_back(cell);
            }
        }
    }
    for (pugi::xml_node cell : cells) {
        m->ClearValue(cell);
        if (!cell.attribute("s")) {
            cell.parent().remove_child(cell);
        }
        m->Touch(part);
    }
}

std::vector<TextCell> XlsxPackage::GetTextCells(int sheet) const {
    std::vector<TextCell> cells;
    for (pugi::xml_node row : m->SheetData(sheet).children("row")) {
        for (pugi::xml_node cell : row.children("c")) {
            const std::string type = cell.attribute("t").value();
            if (type == "inlineStr" || type == "s") {
                const long r = RowOf(row);
                const long c = ColumnOf(cell);
                cells.push_back({r, c, GetCell(sheet, r, c).GetText().str()});
            }
        }
    }
    return cells;
}

void XlsxPackage::SetRowHidden(int sheet, long row, bool hidden) {
    CellName(row, 1);
    pugi::xml_node data = m->SheetData(sheet);
    pugi::xml_node rowNode;
    pugi::xml_node rowAfter;
    for (pugi::xml_node candidate : data.children("row")) {
        const long r = RowOf(candidate);
        if (r >= row) {
            (r == row ? rowNode : rowAfter) = candidate;
            break;
        }
    }
    if (!rowNode) {
        if (!hidden) {
            return;  // a row without an entry is shown
        }
        rowNode = rowAfter ? data.insert_child_before("row", rowAfter) : data.append_child("row");
        rowNode.append_attribute("r") = row;
    }
    rowNode.remove_attribute("hidden");
    if (hidden) {
        rowNode.append_attribute("hidden") = 1;
    }
    m->Touch(m->Sheet(sheet).part);
}

namespace {

constexpr const char* kPrintArea = "_xlnm.Print_Area";

// The sheet name as a formula names it: quoted, with its quotes doubled.
std::string QuotedSheetName(const std::string& name) {
    std::string quoted = "'";
    for (const char ch : name) {
        quoted += ch;
        if (ch == '\'') {
            quoted += '\'';
        }
    }
    return quoted + "'";
}

// The one-sheet print area of a worksheet; an empty node when it has none.
pugi::xml_node PrintAreaName(pugi::xml_node book, int tab) {
    for (pugi::xml_node name : book.child("definedNames").children("definedName")) {
        if (std::string(name.attribute("name").value()) == kPrintArea &&
            name.attribute("localSheetId") && name.attribute("localSheetId").as_int() == tab) {
            return name;
        }
    }
    return pugi::xml_node();
}

constexpr std::initializer_list<const char*> kAfterHeaderFooter = {
    "rowBreaks",  "colBreaks", "customProperties", "cellWatches",     "ignoredErrors",
    "smartTags",  "drawing",   "legacyDrawing",    "legacyDrawingHF", "picture",
    "oleObjects", "controls",  "webPublishItems",  "tableParts",      "extLst"};

}  // namespace

bool XlsxPackage::GetPrintArea(int sheet, long& firstRow, long& firstColumn, long& lastRow,
                               long& lastColumn) const {
    const pugi::xml_node name = PrintAreaName(m->WorkbookRoot(), m->Sheet(sheet).tab);
    if (!name) {
        return false;
    }
    // "'Sheet'!$A$1:$F$204": the part after the last '!', one rectangle.
    const std::string text = name.child_value();
    const size_t bang = text.rfind('!');
    const std::string range = bang == std::string::npos ? text : text.substr(bang + 1);
    const size_t colon = range.find(':');
    if (colon == std::string::npos || range.find(',') != std::string::npos ||
        !ParseCellName(range.substr(0, colon), firstRow, firstColumn) ||
        !ParseCellName(range.substr(colon + 1), lastRow, lastColumn)) {
        Fail("The print area of worksheet " + m->Sheet(sheet).name + " is not one rectangle.");
    }
    return true;
}

void XlsxPackage::SetPrintArea(int sheet, long firstRow, long firstColumn, long lastRow,
                               long lastColumn) {
    const auto absolute = [](long row, long column) {
        const std::string name = CellName(row, column);
        const size_t digits = name.find_first_of("0123456789");
        return "$" + name.substr(0, digits) + "$" + name.substr(digits);
    };
    const int tab = m->Sheet(sheet).tab;
    pugi::xml_node book = m->WorkbookRoot();
    pugi::xml_node name = PrintAreaName(book, tab);
    if (!name) {
        pugi::xml_node names = book.child("definedNames");
        if (!names) {
            InsertAfterLastOf(book, names, "definedNames",
                              {"fileVersion", "fileSharing", "workbookPr", "workbookProtection",
                               "bookViews", "sheets", "functionGroups", "externalReferences"});
        }
        name = names.append_child("definedName");
        name.append_attribute("name") = kPrintArea;
        name.append_attribute("localSheetId") = tab;
    }
    const std::string ref = QuotedSheetName(m->Sheet(sheet).name) + "!" +
                            absolute(firstRow, firstColumn) + ":" + absolute(lastRow, lastColumn);
    name.text() = ref.c_str();
    m->Touch(m->workbook);
}

std::string XlsxPackage::GetFooter(int sheet) const {
    return m->SheetRoot(sheet).child("headerFooter").child_value("oddFooter");
}

void XlsxPackage::SetFooter(int sheet, const std::string& footer) {
    pugi::xml_node root = m->SheetRoot(sheet);
    pugi::xml_node headerFooter = root.child("headerFooter");
    if (!headerFooter) {
        InsertBeforeFirstOf(root, headerFooter, "headerFooter", kAfterHeaderFooter);
    }
    // oddHeader comes before oddFooter; evenHeader, evenFooter and the rest after it.
    pugi::xml_node node = headerFooter.child("oddFooter");
    if (!node) {
        node = headerFooter.child("oddHeader")
                   ? headerFooter.insert_child_after("oddFooter", headerFooter.child("oddHeader"))
                   : headerFooter.prepend_child("oddFooter");
    }
    node.text() = footer.c_str();
    m->Touch(m->Sheet(sheet).part);
}

void XlsxPackage::ActivateWorksheet(int sheet) {
    const int tab = m->Sheet(sheet).tab;
    pugi::xml_node book = m->WorkbookRoot();
    pugi::xml_node views = book.child("bookViews");
    if (!views) {
        InsertBeforeFirstOf(book, views, "bookViews", {"sheets"});
    }
    pugi::xml_node view = views.child("workbookView");
    if (!view) {
        view = views.append_child("workbookView");
    }
    view.remove_attribute("activeTab");
    view.append_attribute("activeTab") = tab;
    if (view.attribute("firstSheet").as_int() > tab) {
        view.attribute("firstSheet") = tab;
    }
    m->Touch(m->workbook);

    for (size_t i = 0; i < m->worksheets.size(); ++i) {
        const bool active = static_cast<int>(i) == sheet;
        pugi::xml_node root = m->Root(m->worksheets[i].part);
        pugi::xml_node sheetViews = root.child("sheetViews");
        if (!sheetViews && active) {
            InsertAfterLastOf(root, sheetViews, "sheetViews", {"sheetPr", "dimension"});
            sheetViews.append_child("sheetView").append_attribute("workbookViewId") = 0;
        }
        for (pugi::xml_node sheetView : sheetViews.children("sheetView")) {
            sheetView.remove_attribute("tabSelected");
            if (active) {
                sheetView.prepend_attribute("tabSelected") = 1;
            }
            m->Touch(m->worksheets[i].part);
        }
    }
}

void XlsxPackage::ShowOnlyWorksheet(int sheet) {
    const int tab = m->Sheet(sheet).tab;
    int position = 0;
    for (pugi::xml_node entry : m->WorkbookRoot().child("sheets").children("sheet")) {
        pugi::xml_attribute state = entry.attribute("state");
        if (position == tab) {
            entry.remove_attribute(state);
        } else if (std::string(state.value()) != "veryHidden") {
            if (!state) {
                state = entry.append_attribute("state");
            }
            state = "hidden";
        }
        ++position;
    }
    m->Touch(m->workbook);
    ActivateWorksheet(sheet);
}

void XlsxPackage::ProtectWorkbook(const std::string& password, const WorkbookLocks& locks) {
    pugi::xml_node book = m->WorkbookRoot();
    pugi::xml_node protection = book.child("workbookProtection");
    if (!protection) {
        InsertBeforeFirstOf(book, protection, "workbookProtection", {"bookViews", "sheets"});
    }
    while (protection.first_attribute()) {
        protection.remove_attribute(protection.first_attribute());
    }
    if (!password.empty()) {
        WriteHash(protection, "workbook", password);
    }
    protection.append_attribute("lockStructure") = locks.structure ? 1 : 0;
    protection.append_attribute("lockWindows") = locks.windows ? 1 : 0;
    m->Touch(m->workbook);
}

void XlsxPackage::UnprotectWorkbook(const std::string& password) {
    pugi::xml_node book = m->WorkbookRoot();
    const pugi::xml_node protection = book.child("workbookProtection");
    if (!protection) {
        return;
    }
    if (!PasswordMatches(protection, "workbook", "workbookPassword", password)) {
        Fail("The password to unprotect the workbook is not correct.");
    }
    book.remove_child(protection);
    m->Touch(m->workbook);
}

void XlsxPackage::ProtectWorksheet(int sheet, const std::string& password,
                                   const SheetLocks& locks) {
    pugi::xml_node root = m->SheetRoot(sheet);
    root.remove_child("sheetProtection");
    pugi::xml_node protection;
    InsertAfterLastOf(root, protection, "sheetProtection", {"sheetData", "sheetCalcPr"});
    if (!password.empty()) {
        WriteHash(protection, "", password);
    }
    protection.append_attribute("sheet") = locks.contents ? 1 : 0;
    protection.append_attribute("objects") = locks.objects ? 1 : 0;
    protection.append_attribute("scenarios") = locks.scenarios ? 1 : 0;
    m->Touch(m->Sheet(sheet).part);
}

void XlsxPackage::UnprotectWorksheet(int sheet, const std::string& password) {
    pugi::xml_node root = m->SheetRoot(sheet);
    const pugi::xml_node protection = root.child("sheetProtection");
    if (!protection) {
        return;
    }
    if (!PasswordMatches(protection, "", "password", password)) {
        Fail("The password to unprotect worksheet " + m->Sheet(sheet).name + " is not correct.");
    }
    root.remove_child(protection);
    m->Touch(m->Sheet(sheet).part);
}

namespace {

long g_writeFaultAt = 0;  // test hook: the k-th write of a saved file fails (0: none)
long g_writesSinceArmed = 0;

// The zip archive of the parts, built in memory.
std::string ArchiveBytes(const std::vector<std::pair<std::string, std::string>>& parts) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (memory == nullptr) {
        return {};
    }
    zip_source_keep(memory);  // read back after zip_close
    zip_t* archive = zip_open_from_source(memory, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
        zip_source_free(memory);
        return {};
    }
    for (const auto& [name, data] : parts) {
        zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
        if (source == nullptr ||
            zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(source);
            zip_discard(archive);
            zip_source_free(memory);
            return {};
        }
    }
    std::string bytes;
    zip_stat_t stat;
    if (zip_close(archive) != 0) {
        zip_discard(archive);
    } else if (zip_source_open(memory) == 0) {
        if (zip_source_stat(memory, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0) {
            bytes.resize(stat.size);
            if (zip_source_read(memory, bytes.data(), stat.size) !=
                static_cast<zip_int64_t>(stat.size)) {
                bytes.clear();
            }
        }
        zip_source_close(memory);
    }
    zip_source_free(memory);
    return bytes;
}

// Writes bytes to path so that path holds either its earlier content or all of bytes, also
// after a crash or power cut: a temporary file beside it, flushed to the disk, renamed over
// it, and the folder flushed. Without replace the temporary file is linked to path instead,
// which fails when a file is there. Returns an error text, empty on success.
std::string WriteWholeFile(const std::string& path, const std::string& bytes, bool replace) {
    const std::string temporary = path + ".saving";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return std::strerror(errno);
    }
    std::string failure;
    constexpr size_t kChunk = 16 * 1024;  // a report is written in several calls
    for (size_t done = 0; done < bytes.size() && failure.empty();) {
        const size_t size = std::min(kChunk, bytes.size() - done);
        const ssize_t written = ++g_writesSinceArmed == g_writeFaultAt
                                    ? (errno = ENOSPC, -1)
                                    : ::write(fd, bytes.data() + done, size);
        if (written < 0 && errno != EINTR) {
            failure = std::strerror(errno);
        } else if (written > 0) {
            done += static_cast<size_t>(written);
        }
    }
    if (failure.empty() && ::fsync(fd) != 0) {
        failure = std::strerror(errno);
    }
    if (::close(fd) != 0 && failure.empty()) {
        failure = std::strerror(errno);
    }
    if (failure.empty() && (replace ? std::rename(temporary.c_str(), path.c_str())
                                    : ::link(temporary.c_str(), path.c_str())) != 0) {
        failure = std::strerror(errno);
    }
    if (!failure.empty() || !replace) {
        std::remove(temporary.c_str());
    }
    if (!failure.empty()) {
        return failure;
    }
    const std::string folder = std::filesystem::path(path).parent_path().string();
    const int dir =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace

void ArmSaveWriteFault(long write) {
    g_writeFaultAt = write;
    g_writesSinceArmed = 0;
}

long SaveWritesSinceArmed() {
    return g_writesSinceArmed;
}

void XlsxPackage::Save(const std::string& path, bool replace) {
    m->PrepareForWorkbook();
    std::vector<std::pair<std::string, std::string>> parts;
    parts.reserve(m->parts.size());
    for (const Part& part : m->parts) {
        parts.emplace_back(part.name, part.dirty ? Serialize(*part.xml) : part.data);
    }
    const std::string bytes = ArchiveBytes(parts);
    if (bytes.empty()) {
        Fail("The workbook cannot be saved to " + path + ".");
    }
    const std::string failure = WriteWholeFile(path, bytes, replace);
    if (!failure.empty()) {
        Fail("The workbook cannot be saved to " + path + ": " + failure);
    }
}

}  // namespace kxv::xlsx
