// XlsxPackage: what it reads and changes in the workbook model.
#include "platform/excel/XlsxPackage.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/excel/XlsxModel.h"
#include "platform/excel/XlsxProtection.h"
#include "platform/excel/XlsxZip.h"

namespace kxv::xlsx {

// Open and Clone each hand over a Model whose parts are already filled and on which Load has
// already run.
XlsxPackage::XlsxPackage(std::unique_ptr<Model> model) : m(std::move(model)) {}
XlsxPackage::~XlsxPackage() = default;

// The zip entries become parts in the order the archive lists them, with names and bytes moved
// rather than copied. Load runs only once every part is in place.
std::unique_ptr<XlsxPackage> XlsxPackage::Open(const std::string& path) {
    auto model = std::make_unique<Model>();
    for (ZipEntry& entry : ReadZip(path)) {
        Part part;
        part.name = std::move(entry.name);
        part.data = std::move(entry.data);
        model->parts.push_back(std::move(part));
    }
    model->Load();
    return std::unique_ptr<XlsxPackage>(new XlsxPackage(std::move(model)));
}

// The copy is rebuilt from bytes, not from the parsed trees. A dirty part is serialized so that
// unsaved edits carry over, and any other part is copied as read. The new Model then loads on its
// own, so the copy and the original share no nodes.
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

// Names are compared without regard to case through CString::CompareNoCase, so "SHEET" finds
// "Sheet". The first match in sheet order wins.
int XlsxPackage::FindWorksheet(const std::string& name) const {
    for (size_t i = 0; i < m->worksheets.size(); ++i) {
        if (CString(m->worksheets[i].name.c_str()).CompareNoCase(name.c_str()) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

COleVariant XlsxPackage::GetCell(int sheet, long row, long column) const {
    // The lookup passes false, so reading a cell never adds one to the sheet.
    const pugi::xml_node cell = m->FindCell(sheet, row, column, false);
    if (!cell) {
        return COleVariant();
    }
    // A cell without a t attribute reads as "" here and falls through to the number path at the
    // end.
    const std::string type = cell.attribute("t").value();
    if (type == "inlineStr") {
        return COleVariant(CString(TextOfItem(cell.child("is"))));
    }
    // A cell with no v child, such as a styled blank or a formula with no cached result, reads as
    // empty.
    if (!cell.child("v")) {
        return COleVariant();
    }
    const std::string value = cell.child_value("v");
    if (type == "s") {
        // The v text is an index into the shared strings, so "3" gives the fourth entry. Text that
        // is not digits parses as 0.
        const unsigned long index = std::strtoul(value.c_str(), nullptr, 10);
        if (index >= m->sharedStrings.size()) {
            Fail("Cell " + CellName(row, column) + " refers to a missing shared string.");
        }
        return COleVariant(CString(m->sharedStrings[index]));
    }
    // A formula's string result ("str") and an error value ("e") both come back as text.
    if (type == "str" || type == "e") {
        return COleVariant(CString(DecodeEscapes(value)));
    }
    if (type == "b") {
        // Only "1" and "true" read as true; any other value reads as false.
        return COleVariant(value == "1" || value == "true");
    }
    if (value.empty()) {
        return COleVariant();  // a formula not calculated yet, written with an empty value
    }
    double number = 0.0;
    const char* const end = value.data() + value.size();
    // std::from_chars rejects a leading '+', so it is skipped first: "+1.5" parses as 1.5.
    const char* const begin = value.data() + (value.size() > 0 && value[0] == '+' ? 1 : 0);
    const auto result = std::from_chars(begin, end, number);
    // The whole value must be consumed, so "12abc" stops at 'a' and fails instead of reading as
    // 12.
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

    // NaN and infinities are not written as numbers; the cell becomes the error value #NUM!
    // instead.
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
            // Text that is empty after encoding leaves the cell without a value, and the cell is
            // then removed at the end unless it is styled.
            if (text.empty()) {
                break;
            }
            cell.append_attribute("t") = "inlineStr";
            pugi::xml_node t = cell.append_child("is").append_child("t");
            // xml:space="preserve" is set whenever the text has a space, tab or line break
            // anywhere, so XML readers keep its whitespace as written.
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
            // An invalid date writes nothing, so the cell stays cleared.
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
    // A cell left with no children and no style attribute is dropped whole. This keeps an empty
    // write from leaving a bare c element.
    if (!cell.first_child() && !cell.attribute("s")) {
        cell.parent().remove_child(cell);
    }
}

void XlsxPackage::ClearCells(int sheet, long firstRow, long firstColumn, long lastRow,
                             long lastColumn) {
    CellName(firstRow, firstColumn);  // both corners must lie on the sheet
    CellName(lastRow, lastColumn);
    const size_t part = m->Sheet(sheet).part;
    // Cells are collected first and changed afterwards. Each one is checked before any is cleared,
    // so a refused cell stops the call with the sheet unchanged, and no node is removed while
    // children() is walking the rows.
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
        // Styled cells stay as empty styled cells; unstyled ones are removed.
        if (!cell.attribute("s")) {
            cell.parent().remove_child(cell);
        }
        m->Touch(part);
    }
}

// Only t="inlineStr" and t="s" cells count, so string formula results (t="str") are left out.
// Cells come in the document order of rows and cells, and each text is read again through GetCell.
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
    // Called only to check that the row lies on the sheet.
    CellName(row, 1);
    pugi::xml_node data = m->SheetData(sheet);
    pugi::xml_node rowNode;
    pugi::xml_node rowAfter;
    // The scan stops at the first row entry numbered at or above row, which is either the row
    // itself or the entry to insert before. With entries 2, 5 and 9, row 6 inserts before 9 and
    // row 12 appends.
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
    // The attribute is removed before it is appended so it never appears twice. Showing a row that
    // has an entry only drops the attribute and keeps the entry.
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
    // O'Brien becomes 'O''Brien'.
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
        // localSheetId is compared with the sheet's tab position, not with its worksheet index. A
        // workbook-wide Print_Area without localSheetId is skipped rather than read as tab 0.
        if (std::string(name.attribute("name").value()) == kPrintArea &&
            name.attribute("localSheetId") && name.attribute("localSheetId").as_int() == tab) {
            return name;
        }
    }
    return pugi::xml_node();
}

// The worksheet's child elements that the file format places after headerFooter; a new
// headerFooter goes in before the first of them that is present.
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
    // A missing colon or a comma-separated list of ranges fails instead of returning part of the
    // area.
    if (colon == std::string::npos || range.find(',') != std::string::npos ||
        !ParseCellName(range.substr(0, colon), firstRow, firstColumn) ||
        !ParseCellName(range.substr(colon + 1), lastRow, lastColumn)) {
        Fail("The print area of worksheet " + m->Sheet(sheet).name + " is not one rectangle.");
    }
    return true;
}

void XlsxPackage::SetPrintArea(int sheet, long firstRow, long firstColumn, long lastRow,
                               long lastColumn) {
    // The cell name is split at its first digit so each part gets a '$': AB12 becomes $AB$12.
    const auto absolute = [](long row, long column) {
        const std::string name = CellName(row, column);
        const size_t digits = name.find_first_of("0123456789");
        return "$" + name.substr(0, digits) + "$" + name.substr(digits);
    };
    const int tab = m->Sheet(sheet).tab;
    pugi::xml_node book = m->WorkbookRoot();
    pugi::xml_node name = PrintAreaName(book, tab);
    // A new definedNames element goes after the last present element that the file format places
    // before it. The new definedName is bound to the sheet through localSheetId.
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
    // The whole reference is rewritten every time, for example 'Data'!$A$1:$F$20.
    const std::string ref = QuotedSheetName(m->Sheet(sheet).name) + "!" +
                            absolute(firstRow, firstColumn) + ":" + absolute(lastRow, lastColumn);
    name.text() = ref.c_str();
    // Defined names live in the workbook part, so the workbook is touched rather than the sheet.
    m->Touch(m->workbook);
}

std::string XlsxPackage::GetFooter(int sheet) const {
    // A missing headerFooter or oddFooter gives an empty string, since pugixml returns "" for an
    // empty node.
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
    // With an oddHeader present the footer follows it; otherwise it becomes the first child.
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
    // Removing before appending keeps activeTab from appearing twice.
    view.remove_attribute("activeTab");
    view.append_attribute("activeTab") = tab;
    // activeTab and firstSheet count every sheet of the list, chart sheets included, which is why
    // the tab is used. firstSheet is lowered to the active tab when it lies past it.
    if (view.attribute("firstSheet").as_int() > tab) {
        view.attribute("firstSheet") = tab;
    }
    m->Touch(m->workbook);

    // Every worksheet is visited so that tabSelected ends up only on the active one. Only the
    // active sheet gets a new sheetViews, with view 0, when it lacks one; other sheets without
    // views are left alone.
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
    // Entries are counted by position in the sheet list, chart sheets included, to match tab. The
    // chosen sheet loses its state and so becomes visible; every other one becomes hidden, except
    // that veryHidden stays as it is.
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
    // Activation comes last, after this sheet is visible again.
    ActivateWorksheet(sheet);
}

void XlsxPackage::ProtectWorkbook(const std::string& password, const WorkbookLocks& locks) {
    pugi::xml_node book = m->WorkbookRoot();
    pugi::xml_node protection = book.child("workbookProtection");
    if (!protection) {
        InsertBeforeFirstOf(book, protection, "workbookProtection", {"bookViews", "sheets"});
    }
    // Every old attribute goes, so an earlier hash or legacy password cannot remain beside the new
    // one.
    while (protection.first_attribute()) {
        protection.remove_attribute(protection.first_attribute());
    }
    // With an empty password only the locks are written, and PasswordMatches then lets any
    // password unprotect.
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
    // The legacy 16-bit hash of a workbook is kept in workbookPassword.
    if (!PasswordMatches(protection, "workbook", "workbookPassword", password)) {
        Fail("The password to unprotect the workbook is not correct.");
    }
    // On a match the whole element is removed, locks included.
    book.remove_child(protection);
    m->Touch(m->workbook);
}

void XlsxPackage::ProtectWorksheet(int sheet, const std::string& password,
                                   const SheetLocks& locks) {
    pugi::xml_node root = m->SheetRoot(sheet);
    // Any existing protection is replaced rather than merged. The prefix "" gives the hashValue,
    // saltValue and spinCount names used on a sheet.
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
    // The legacy 16-bit hash of a sheet is kept in password.
    if (!PasswordMatches(protection, "", "password", password)) {
        Fail("The password to unprotect worksheet " + m->Sheet(sheet).name + " is not correct.");
    }
    root.remove_child(protection);
    m->Touch(m->Sheet(sheet).part);
}

}  // namespace kxv::xlsx
