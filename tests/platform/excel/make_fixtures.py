# Writes the test templates with openpyxl, then adds what openpyxl never writes itself: a
# shared string table (with a rich item), a stale cached formula result, a calculation chain
# and a custom part that the engine must carry through unchanged.
import sys
import zipfile

import openpyxl
from openpyxl.styles import Font, Protection
from openpyxl.workbook.protection import WorkbookProtection

main_ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"


def build(path, legacy_password=None):
    wb = openpyxl.Workbook()
    s = wb.active
    s.title = "Settings"
    s["B1"] = "SHARED1"
    s["B2"] = "SHARED2"
    s["B3"] = "inline text"
    s["B4"] = 2
    s["B5"] = 3.25
    s["C1"] = "old"
    s["C1"].font = Font(bold=True)
    s["C2"] = 1.5
    s["C2"].number_format = "yyyy-mm-dd"
    s["C3"] = 7
    s["C3"].number_format = "0.00"
    s["D1"] = "keep me"
    s["D2"] = 5
    s["D2"].number_format = "0.000"
    r = wb.create_sheet("Report")
    r["A1"] = "REPORT TITLE"
    r["B2"] = "=Settings!B4*2"
    r["C5"] = "open cell"
    r["C5"].protection = Protection(locked=False)
    n = wb.create_sheet("Notes")
    n["A1"] = "NOTES SECRET"
    if legacy_password:
        r.protection.password = legacy_password
        r.protection.sheet = True
        wb.security = WorkbookProtection(workbookPassword=legacy_password, lockStructure=True)
    wb.template = True
    plain = path + ".plain"
    wb.save(plain)

    def replace(data, old, new):
        assert old in data, old
        return data.replace(old, new)

    with zipfile.ZipFile(plain) as zin, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename == "xl/worksheets/sheet1.xml":
                data = replace(data, b'<c r="B1" t="inlineStr"><is><t>SHARED1</t></is></c>',
                               b'<c r="B1" t="s"><v>0</v></c>')
                data = replace(data, b'<c r="B2" t="inlineStr"><is><t>SHARED2</t></is></c>',
                               b'<c r="B2" t="s"><v>1</v></c>')
            elif item.filename == "xl/worksheets/sheet2.xml":
                data = replace(data, b"<f>Settings!B4*2</f><v></v>",
                               b"<f>Settings!B4*2</f><v>999</v>")
            elif item.filename == "[Content_Types].xml":
                data = replace(data, b"</Types>",
                               b'<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
                               b'<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/></Types>')
            elif item.filename == "xl/_rels/workbook.xml.rels":
                data = replace(data, b"</Relationships>",
                               b'<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
                               b'<Relationship Id="rIdC" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="/xl/calcChain.xml"/></Relationships>')
            zout.writestr(item, data)
        zout.writestr("xl/sharedStrings.xml",
                      '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
                      f'<sst xmlns="{main_ns}" count="2" uniqueCount="2">'
                      "<si><t>KXM_VRT4_SIGNATURE</t></si>"
                      '<si><r><rPr><b/></rPr><t xml:space="preserve">Rich </t></r><r><t>text</t></r>'
                      '<rPh sb="0" eb="1"><t>PHONETIC</t></rPh></si></sst>')
        zout.writestr("xl/calcChain.xml", f'<calcChain xmlns="{main_ns}"><c r="B2" i="2"/></calcChain>')
        zout.writestr("customXml/item1.xml", b"<custom>\r\n  kept \x01 as is </custom>\n")


build(sys.argv[1])
build(sys.argv[2], legacy_password="legacy")
