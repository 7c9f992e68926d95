// The workbook model behind XlsxPackage: the package's parts, the XML parts parsed on demand,
// and what Load found in them (worksheets, shared strings, unlocked styles).
#pragma once

#include <initializer_list>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "platform/excel/CException.h"
#include "platform/excel/XlsxPackage.h"

namespace kxv::xlsx {

constexpr unsigned kXmlParse =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single;

struct Part {
    std::string name;  // zip entry name, without a leading '/'
    std::string data;  // the bytes as read, written back while the part is not dirty
    std::unique_ptr<pugi::xml_document> xml;
    bool dirty = false;
};

std::string Serialize(const pugi::xml_document& doc);
// Control characters, which XML cannot carry, travel as _xHHHH_.
std::string DecodeEscapes(const std::string& text);
std::string EncodeControlCharacters(const std::string& text);
// Text of a shared string item or inline string: plain or rich runs, phonetic runs left out.
std::string TextOfItem(pugi::xml_node item);
std::string FormatNumber(double value);
long RowOf(pugi::xml_node row);
long ColumnOf(pugi::xml_node cell);
// A new child called name, before the first of followers or else last.
void InsertBeforeFirstOf(pugi::xml_node parent, pugi::xml_node& made, const char* name,
                         std::initializer_list<const char*> followers);
// A new child called name, after the last of predecessors or else first.
void InsertAfterLastOf(pugi::xml_node parent, pugi::xml_node& made, const char* name,
                       std::initializer_list<const char*> predecessors);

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

}  // namespace kxv::xlsx
