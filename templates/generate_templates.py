#!/usr/bin/python3
"""Generates the report templates (.xltx) next to this script.

Validation reports: sheet 1 ("Data") carries the settings in column B (signature, report sheet
index and the first row of every block) and receives the data blocks; sheet 2 ("Report") is the
printable one-page report, built from formulas on the data sheet.

Control kit reports (product insert, all control numbers): sheet 1 ("Settings") carries the
settings in columns B and C; the values are written straight into sheet 2, the printable report
sheet, which the report protects once written. Run with Debian's python3 (python3-openpyxl):
    /usr/bin/python3 templates/generate_templates.py
"""

import os
import sys

from openpyxl import Workbook
from openpyxl.formatting.rule import FormulaRule
from openpyxl.styles import Alignment, Border, Font, PatternFill, Side
from openpyxl.worksheet.properties import PageSetupProperties

SIGNATURE = "KXM_VRT4_SIGNATURE"
REPORT_SHEET = 2

# First rows of the blocks on the data sheet (all blocks start in column B).
GENERAL_ROW = 12  # 10 rows
OPTICS_ROW = 23  # result text, then 7 rows x 4 columns
REPORTER_ROW = 32  # result text, then 5 rows x 4 columns
REPORTER_BEAD_ROW = 39  # 7 rows x 1 column
CLASSIFY_ROW = 47  # result text, then 6 rows x 4 columns
FLUIDICS_ROW = 55  # result text, then 1 row x 4 columns

DATE_TIME_FORMAT = "yyyy-mm-dd hh:mm:ss"

GENERAL_LABELS = [
    "Operator",
    "Control Number",
    "Validation Date/Time (as stored)",
    "Instrument Serial Number",
    "PMT Voltage",
    "Reserved",
    "RP1 Target Value",
    "Access Level",
    "Validation Date/Time (local)",
    "Control Expiration Date",
]

THIN = Side(style="thin", color="808080")
BOX = Border(left=THIN, right=THIN, top=THIN, bottom=THIN)
HEADER_FILL = PatternFill("solid", fgColor="DDE4EE")
PASS_FILL = PatternFill("solid", fgColor="C6EFCE")
FAIL_FILL = PatternFill("solid", fgColor="FFC7CE")


def build_data_sheet(ws, template_name):
    ws.title = "Data"
    ws.column_dimensions["A"].width = 34
    for column in "BCDE":
        ws.column_dimensions[column].width = 22
    settings = [
        ("Template signature", SIGNATURE),
        ("Template name", template_name),
        ("Template version", 4),
        ("Report worksheet", REPORT_SHEET),
        ("Optics block row", OPTICS_ROW),
        ("Reporter block row", REPORTER_ROW),
        ("Reporter bead block row", REPORTER_BEAD_ROW),
        ("Classify block row", CLASSIFY_ROW),
        ("Fluidics block row", FLUIDICS_ROW),
        ("General information block row", GENERAL_ROW),
    ]
    for row, (label, value) in enumerate(settings, start=1):
        ws.cell(row=row, column=1, value=label).font = Font(italic=True, color="606060")
        ws.cell(row=row, column=2, value=value)
    for offset, label in enumerate(GENERAL_LABELS):
        ws.cell(row=GENERAL_ROW + offset, column=1, value=label)
    ws.cell(row=GENERAL_ROW + 2, column=2).number_format = DATE_TIME_FORMAT
    ws.cell(row=GENERAL_ROW + 8, column=2).number_format = DATE_TIME_FORMAT
    blocks = [
        ("Optics", OPTICS_ROW, 7),
        ("Reporter", REPORTER_ROW, 5),
        ("Classify", CLASSIFY_ROW, 6),
        ("Fluidics", FLUIDICS_ROW, 1),
    ]
    for name, row, count in blocks:
        ws.cell(row=row, column=1, value=name + " result")
        for index in range(count):
            ws.cell(row=row + 1 + index, column=1, value="%s row %d" % (name, index + 1))
    for index in range(7):
        label = "Blank median" if index == 0 else "Well %d median" % index
        ws.cell(row=REPORTER_BEAD_ROW + index, column=1, value=label)


# The report sheet holds no formulas: the generator writes every shown value into it, so that
# viewers that do not recalculate show the report as printed. A cell holding "{name}" is a
# place the generator fills; "{grid:procedure}" in column F (outside the print area) marks a
# row that is hidden when that procedure was not performed.
FONT = "Arial"
PROCEDURES = [
    ("Optics", "optics", 7),
    ("Fluidics", "fluidics", 1),
    ("Reporter", "reporter", 5),
    ("Classify", "classify", 6),
]
VERDICT_FONT_PASS = Font(name=FONT, bold=True, color="006100")
VERDICT_FONT_FAIL = Font(name=FONT, bold=True, color="9C0006")


def font(**options):
    return Font(name=FONT, **options)


def verdict_colours(ws, cells, passed, failed):
    """Pass and fail colours for the cells, by the text they hold."""
    first = cells.split(":")[0]
    ws.conditional_formatting.add(
        cells,
        FormulaRule(formula=['%s="%s"' % (first, passed)], fill=PASS_FILL, font=VERDICT_FONT_PASS),
    )
    ws.conditional_formatting.add(
        cells,
        FormulaRule(
            formula=['AND(%s<>"",%s<>"%s",%s<>"Not performed")' % (first, first, passed, first)],
            fill=FAIL_FILL,
            font=VERDICT_FONT_FAIL,
        ),
    )


def build_report_sheet(ws):
    ws.title = "Report"
    widths = {"A": 30, "B": 26, "C": 18, "D": 12, "E": 2, "F": 14}
    for column, width in widths.items():
        ws.column_dimensions[column].width = width
    ws.column_dimensions["F"].hidden = True

    def merged_value(row, name, **style):
        cell = ws.cell(row=row, column=2, value="{%s}" % name)
        cell.font = font(**style)
        cell.alignment = Alignment(horizontal="left", vertical="center")
        ws.merge_cells(start_row=row, start_column=2, end_row=row, end_column=4)
        return cell

    ws["A1"] = "Validation Report"
    ws["A1"].font = font(size=16, bold=True)
    ws.merge_cells("A1:D1")
    ws.cell(row=2, column=1, value="Overall Result").font = font(size=12, bold=True)
    merged_value(2, "verdict", size=12, bold=True)
    verdict_colours(ws, "B2:D2", "Passed", "Failed")

    info = [
        ("Specification", "specification"),
        ("Run Key", "run_key"),
        ("Validation Date/Time", "run_time"),
        ("Operator", "operator"),
        ("Access Level", "access_level"),
        ("Instrument Serial Number", "serial_number"),
        ("Control Number", "control_number"),
        ("Control Expiration Date", "expiration_date"),
        ("PMT Voltage", "pmt_voltage"),
        ("RP1 Target Value", "rp1_target"),
        ("Report Created", "created"),
    ]
    row = 4
    for label, name in info:
        ws.cell(row=row, column=1, value=label).font = font(bold=True)
        merged_value(row, name)
        row += 1

    for title, key, count in PROCEDURES:
        row += 1
        ws.cell(row=row, column=1, value=title).font = font(size=12, bold=True)
        merged_value(row, key + ".result", bold=True)
        verdict_colours(ws, "B%d:D%d" % (row, row), "Passed", "Failed")
        row += 1
        for column, header in enumerate(
            ["Parameter", "Specification", "Measured Value", "Result"], start=1
        ):
            cell = ws.cell(row=row, column=column, value=header)
            cell.font = font(bold=True)
            cell.fill = HEADER_FILL
            cell.border = BOX
        ws.cell(row=row, column=6, value="{grid:%s}" % key)
        first = row + 1
        for index in range(1, count + 1):
            row += 1
            for column, field in enumerate(["label", "spec", "value", "verdict"], start=1):
                cell = ws.cell(row=row, column=column, value="{%s.%d.%s}" % (key, index, field))
                cell.font = font()
                cell.border = BOX
                if field in ("value", "verdict"):
                    cell.alignment = Alignment(horizontal="right" if field == "value" else "center")
            ws.cell(row=row, column=6, value="{grid:%s}" % key)
        verdict_colours(ws, "D%d:D%d" % (first, row), "Pass", "Fail")
        if key == "reporter":
            row += 1
            ws.cell(row=row, column=1, value="Bead Medians").font = font(italic=True)
            merged_value(row, "reporter.medians")
            ws.cell(row=row, column=6, value="{grid:%s}" % key)
        row += 1  # an empty row after each block

    row += 1
    ws.cell(row=row, column=1, value="Sign-off").font = font(size=12, bold=True)
    note = ws.cell(row=row, column=2, value="Name, signature and date")
    note.font = font(italic=True, size=9, color="606060")
    ws.merge_cells(start_row=row, start_column=2, end_row=row, end_column=4)
    for label, name in [
        ("Performed by", "signoff.performed"),
        ("Reviewed by", "signoff.reviewed"),
        ("Approved by", "signoff.approved"),
    ]:
        row += 1
        # Room for a signature line that wraps (a long name, "record changed after signing").
        ws.row_dimensions[row].height = 45
        ws.cell(row=row, column=1, value=label).font = font(bold=True)
        ws.cell(row=row, column=1).alignment = Alignment(vertical="bottom")
        cell = merged_value(row, name)
        cell.alignment = Alignment(horizontal="left", vertical="bottom", wrap_text=True)
        for column in range(2, 5):
            ws.cell(row=row, column=column).border = Border(bottom=THIN)

    ws.print_area = "A1:D%d" % row
    ws.page_setup.orientation = "portrait"
    ws.page_setup.paperSize = ws.PAPERSIZE_A4
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 1
    ws.sheet_properties.pageSetUpPr = PageSetupProperties(fitToPage=True)
    ws.oddFooter.left.text = "KX Validation {version}"
    ws.oddFooter.left.font = FONT
    ws.oddFooter.left.size = 8
    ws.oddFooter.right.text = "Page &P of &N"
    ws.oddFooter.right.font = FONT
    ws.oddFooter.right.size = 8


def one_font_family(workbook):
    """Cells without a font of their own use the same family as every other cell."""
    workbook._fonts[0] = Font(name=FONT, size=11)  # the workbook's default font


def generate(folder, template_name):
    workbook = Workbook()
    one_font_family(workbook)
    build_data_sheet(workbook.active, template_name)
    build_report_sheet(workbook.create_sheet())
    workbook.active = 1
    workbook.template = True
    path = os.path.join(folder, template_name + ".xltx")
    workbook.save(path)
    return path


# The product insert: where its values go on the report sheet, as (row, column).
INSERT_SIGNATURE = "VKU_PRD1_SIGNATURE"
# Each table has its heading two rows above it, the column headers one row above it, and one
# empty row after it: the blocks are evenly spaced.
INSERT_CELLS = [
    ("Control number", (4, 2)),
    ("Expiration date", (5, 2)),
    ("Optics table, 7 x 3", (9, 1)),
    ("Fluidics table, 1 x 3", (19, 1)),
    ("Reporter table, 5 x 3", (23, 1)),
    ("Classify bead table, 5 x 3", (31, 1)),
    ("DD efficiency table, 1 x 3", (39, 1)),
    ("Specification name", (3, 2)),
]

# All control numbers: six columns from this cell of the report sheet, one row per number.
ALL_SIGNATURE = "VKU_ALL1_SIGNATURE"
ALL_COLUMNS = 6
ALL_TABLE = (4, 1)
ALL_HEADERS = [
    "Control Number",
    "Specification",
    "Status",
    "Expiration Date",
    "Author",
    "Control Number Date",
]


def build_kit_settings_sheet(ws, rows):
    ws.title = "Settings"
    ws.column_dimensions["A"].width = 30
    ws.column_dimensions["B"].width = 22
    ws.column_dimensions["C"].width = 10
    for row, (label, values) in enumerate(rows, start=1):
        ws.cell(row=row, column=1, value=label).font = Font(italic=True, color="606060")
        for offset, value in enumerate(values):
            ws.cell(row=row, column=2 + offset, value=value)


def header_row(ws, row, headers):
    for column, header in enumerate(headers, start=1):
        cell = ws.cell(row=row, column=column, value=header)
        cell.font = Font(name=FONT, bold=True)
        cell.fill = HEADER_FILL
        cell.border = BOX


def boxed_rows(ws, first_row, count, columns):
    for row in range(first_row, first_row + count):
        for column in range(1, columns + 1):
            cell = ws.cell(row=row, column=column)
            cell.border = BOX
            cell.font = Font(name=FONT)
            cell.alignment = Alignment(wrap_text=True, vertical="top")


def fit_to_page(ws, last_row, last_column, orientation):
    ws.print_area = "A1:%s%d" % ("ABCDEFGH"[last_column - 1], last_row)
    ws.page_setup.orientation = orientation
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 0
    ws.sheet_properties.pageSetUpPr = PageSetupProperties(fitToPage=True)


def generate_product_insert(folder, template_name):
    workbook = Workbook()
    one_font_family(workbook)
    settings = [
        ("Template signature", [INSERT_SIGNATURE]),
        ("Template name", [template_name]),
        ("Template version", [1]),
        ("Report worksheet", [2]),
    ] + [(label + " (row, column)", list(cell)) for label, cell in INSERT_CELLS]
    build_kit_settings_sheet(workbook.active, settings)

    ws = workbook.create_sheet("Product Insert")
    for column, width in {"A": 24, "B": 30, "C": 30}.items():
        ws.column_dimensions[column].width = width
    ws["A1"] = "Validation Kit Product Insert"
    ws["A1"].font = Font(name=FONT, size=16, bold=True)
    ws.merge_cells("A1:C1")
    cells = dict(INSERT_CELLS)
    for label, key in [
        ("Specification", "Specification name"),
        ("Control Number", "Control number"),
        ("Expiration Date", "Expiration date"),
    ]:
        row, column = cells[key]
        ws.cell(row=row, column=column - 1, value=label).font = Font(name=FONT, bold=True)
        ws.cell(row=row, column=column).alignment = Alignment(horizontal="left")
        ws.cell(row=row, column=column).font = Font(name=FONT)
    tables = [
        ("Optics", "Optics table, 7 x 3", 7),
        ("Fluidics", "Fluidics table, 1 x 3", 1),
        ("Reporter", "Reporter table, 5 x 3", 5),
        ("Classify", "Classify bead table, 5 x 3", 5),
        ("DD Efficiency", "DD efficiency table, 1 x 3", 1),
    ]
    last_row = 0
    for title, key, count in tables:
        row, _ = cells[key]
        ws.cell(row=row - 2, column=1, value=title).font = Font(name=FONT, size=12, bold=True)
        header_row(ws, row - 1, ["Parameter", "High RP1 Target", "Low RP1 Target"])
        boxed_rows(ws, row, count, 3)
        last_row = row + count - 1
    fit_to_page(ws, last_row, 3, "portrait")
    workbook.active = 1
    workbook.template = True
    path = os.path.join(folder, template_name + ".xltx")
    workbook.save(path)
    return path


def generate_all_control_numbers(folder, template_name):
    workbook = Workbook()
    one_font_family(workbook)
    row, column = ALL_TABLE
    settings = [
        ("Template signature", [ALL_SIGNATURE]),
        ("Template name", [template_name]),
        ("Template version", [1]),
        ("Report worksheet", [2]),
        ("Table columns", [ALL_COLUMNS]),
        ("Table first row", [row]),
        ("Table first column", [column]),
    ] + [("Reserved", [1]) for _ in range(5)]
    build_kit_settings_sheet(workbook.active, settings)

    ws = workbook.create_sheet("Control Numbers")
    for letter, width in zip("ABCDEF", [20, 16, 10, 16, 24, 22]):
        ws.column_dimensions[letter].width = width
    ws["A1"] = "Validation Kit Control Numbers"
    ws["A1"].font = Font(name=FONT, size=16, bold=True)
    ws.merge_cells("A1:F1")
    header_row(ws, row - 1, ALL_HEADERS)
    # Absolute rows: LibreOffice ignores print titles written as "3:3".
    ws.print_title_rows = "$%d:$%d" % (row - 1, row - 1)
    # The generator extends the print area to the last row it writes.
    fit_to_page(ws, row - 1, ALL_COLUMNS, "landscape")
    ws.oddFooter.right.text = "Page &P of &N"
    ws.oddFooter.right.font = FONT
    ws.oddFooter.right.size = 8
    workbook.active = 1
    workbook.template = True
    path = os.path.join(folder, template_name + ".xltx")
    workbook.save(path)
    return path


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    print(generate(folder, "KXValidation4_Report"))
    print(generate(folder, "KXValidation3_Report"))
    print(generate_product_insert(folder, "KXControlNumberProductInsert_Report"))
    print(generate_all_control_numbers(folder, "KXAllControlNumbers_Report"))


if __name__ == "__main__":
    main()
