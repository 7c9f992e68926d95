// The workbook model through pugixml.
#include "platform/excel/XlsxModel.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/excel/XlsxCellNames.h"

namespace kxv::xlsx {
namespace {

// Main content types of the workbook part; PrepareForWorkbook turns a template type into the
// matching workbook type and keeps the macro-enabled kind.
const char* const kTemplateType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.template.main+xml";
const char* const kWorkbookType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
const char* const kMacroTemplateType = "application/vnd.ms-excel.template.macroEnabled.main+xml";
const char* const kMacroWorkbookType = "application/vnd.ms-excel.sheet.macroEnabled.main+xml";

bool EndsWith(const std::string& text, const char* suffix) {
    const std::string tail(suffix);
    return text.size() >= tail.size() &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

// Folder of a part ("xl/" for "xl/workbook.xml"), and a relationship target made absolute.
std::string FolderOf(const std::string& part) {
    const size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// A target starting with '/' counts from the package root, any other from the folder of fromPart;
// "." and empty pieces are dropped, and ".." drops the previous piece, or nothing at the root.
// From "xl/workbook.xml", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml".
std::string ResolveTarget(const std::string& fromPart, const std::string& target) {
    std::string joined =
        !target.empty() && target[0] == '/' ? target.substr(1) : FolderOf(fromPart) + target;
    std::vector<std::string> pieces;
    size_t start = 0;
    // The <= lets the last piece, which has no '/' after it, be handled too; a trailing '/' only
    // yields an empty piece.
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

// The relationships part sits in a _rels folder beside the part: "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels".
std::string RelsPartOf(const std::string& part) {
    const size_t slash = part.rfind('/');
    const std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return FolderOf(part) + "_rels/" + file + ".rels";
}

// The relationship id of a sheet entry, whatever prefix the relationships namespace has.
std::string RelationshipIdOf(pugi::xml_node node) {
    // The first attribute whose name ends in ":id" wins; without one the id is empty.
    for (pugi::xml_attribute attribute : node.attributes()) {
        if (EndsWith(attribute.name(), ":id")) {
            return attribute.value();
        }
    }
    return std::string();
}

}  // namespace

std::string Serialize(const pugi::xml_document& doc) {
    StringWriter writer;
    // format_raw adds no indentation or line breaks between elements.
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    return writer.out;
}

std::string DecodeEscapes(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned code = 0;
        // Only _x followed by exactly four hex digits, all consumed by from_chars, then '_', with
        // a code below 0x20, becomes one byte: "_x000D_" gives a carriage return, and i += 6 with
        // the loop's ++i passes all seven characters. Codes of 0x20 and above stay as written.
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
        // Tab, newline and carriage return are legal in XML and pass through; any other byte below
        // 0x20 becomes, for byte 1, "_x0001_", which fits the eight-byte buffer with its
        // terminator.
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

std::string TextOfItem(pugi::xml_node item) {
    std::string text;
    // Direct t children and the t inside each r run are joined in order; other children add
    // nothing, and escapes are decoded once over the joined text.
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
    // to_chars with no format gives the shortest text that reads back as the same double, such as
    // "0.1"; 64 bytes hold any such result.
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

void InsertBeforeFirstOf(pugi::xml_node parent, pugi::xml_node& made, const char* name,
                         std::initializer_list<const char*> followers) {
    // Followers are tried in list order, and the first one present decides the position, so the
    // order of the list matters, not the order in the document.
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
    // Every present predecessor overwrites last, so the latest name in the list that exists
    // decides; with none, the new child goes first.
    for (const char* predecessor : predecessors) {
        if (pugi::xml_node node = parent.child(predecessor)) {
            last = node;
        }
    }
    made = last ? parent.insert_child_after(name, last) : parent.prepend_child(name);
}

void XlsxPackage::Model::Load() {
    // Content types, package relationships, the part they name as officeDocument (the last one if
    // several) and its relationships are all required.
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
    // tab counts every sheet entry, including one skipped because its relationship is missing or
    // not a worksheet, so the kept entries' tab numbers can have gaps.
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

    // Shared strings and styles are optional: FindPart returns parts.size() for a missing target,
    // and the list stays empty.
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
                    // There is one entry per xf in cellXfs order, which is the index a cell's s
                    // attribute refers to; only an explicit locked="0" counts as unlocked.
                    unlockedStyles.push_back(locked && !locked.as_bool());
                }
            }
        }
    }
}

// Rows and cells may leave out their position, meaning "the next one"; make it explicit so
// that lookups can rely on it.
void XlsxPackage::Model::NumberRowsAndCells(size_t part) {
    // A sheet without sheetData gives a null node, and the loops do nothing.
    pugi::xml_node data = Root(part).child("sheetData");
    long row = 0;
    for (pugi::xml_node rowNode : data.children("row")) {
        if (rowNode.attribute("r")) {
            row = RowOf(rowNode);
        } else {
            // An unnumbered row takes the previous row's number plus one, e.g. 4 after a row
            // r="3"; a first row with no number becomes 1.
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
                // The count restarts at 0 in each row, so after cell "C4" an unnumbered cell
                // becomes "D4"; Touch makes the added positions be written back.
                cell.append_attribute("r") = CellName(row, ++column).c_str();
                Touch(part);
            }
        }
    }
}

pugi::xml_node XlsxPackage::Model::FindCell(int sheet, long row, long column, bool create) {
    // CellName is built first, so a position outside the sheet fails before the tree is searched
    // or changed.
    const std::string name = CellName(row, column);
    pugi::xml_node data = SheetData(sheet);
    pugi::xml_node rowNode;
    pugi::xml_node rowAfter;
    // Rows are taken to be in ascending order: the scan stops at the first row numbered past the
    // wanted one, and a new row goes before it to keep that order.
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
    // Cells are searched the same way by column, and a new cell goes before the first cell to its
    // right.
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
    // With create false nothing is added; with create true the tree changes, but Touch is not
    // called here.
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
    // A missing cell, or one without s, uses format 0; a format index beyond cellXfs counts as
    // locked, so the write fails.
    const unsigned style = cell ? cell.attribute("s").as_uint() : 0;
    if (style < unlockedStyles.size() && unlockedStyles[style]) {
        return;
    }
    Fail("Cell " + CellName(row, column) + " of worksheet " + Sheet(sheet).name + " is protected.");
}

void XlsxPackage::Model::ClearValue(pugi::xml_node cell) {
    for (const char* child : {"f", "v", "is"}) {
        // remove_child removes one match per call, so the loop repeats until none is left; the s
        // attribute stays, and with it the format.
        while (cell.remove_child(child)) {
        }
    }
    for (const char* attribute : {"t", "cm", "vm"}) {
        cell.remove_attribute(attribute);
    }
}

void XlsxPackage::Model::UpdateDimension(size_t part) {
    pugi::xml_node root = Root(part);
    // The bounding box is taken over cells only, so rows without c children do not widen it: cells
    // B2 and D7 give "B2:D7", and no cells gives "A1".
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
    // A missing dimension goes after sheetPr, or first; the part is not marked dirty here, and the
    // one caller passes only dirty parts.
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
        // Only Override entries are looked at; assigning to the attribute rewrites its value in
        // the document.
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
    // The next relationship is taken before the current one may be removed, since the loop cannot
    // step on from a removed node.
    for (pugi::xml_node rel = rels.child("Relationship"); rel;) {
        const pugi::xml_node next = rel.next_sibling("Relationship");
        if (EndsWith(rel.attribute("Type").value(), "/calcChain")) {
            const std::string target =
                ResolveTarget(parts[workbook].name, rel.attribute("Target").value());
            for (pugi::xml_node entry = types.child("Override"); entry;) {
                const pugi::xml_node after = entry.next_sibling("Override");
                // Content-type part names start with '/', while Part names and resolved targets do
                // not.
                if (entry.attribute("PartName").value() == "/" + target) {
                    types.remove_child(entry);
                }
                entry = after;
            }
            const size_t index = FindPart(target);
            if (index < parts.size()) {
                // Erasing moves each later part down one place, so every stored index above the
                // erased one is lowered: with content types 0, workbook 1, calc chain 2 and a
                // sheet at 3, the sheet becomes 2.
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
                // A formula cell loses its cached v and its type, so no old result survives; cells
                // with neither leave their part unmarked.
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
    // calcPr goes after the last present of sheets, functionGroups, externalReferences and
    // definedNames, or first when none is present.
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

}  // namespace kxv::xlsx
