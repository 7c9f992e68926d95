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


def data_ref(row, column="B"):
    return "Data!$%s$%d" % (column, row)


def shown(row, column="B"):
    """A formula that repeats a data cell, blank while the cell is empty."""
    ref = data_ref(row, column)
    return '=IF(%s="","",%s)' % (ref, ref)


def build_report_sheet(ws, local_time):
    ws.title = "Report"
    widths = {"A": 30, "B": 22, "C": 18, "D": 12}
    for column, width in widths.items():
        ws.column_dimensions[column].width = width
    ws["A1"] = "Validation Report"
    ws["A1"].font = Font(size=16, bold=True)
    ws.merge_cells("A1:D1")

    info = [
        ("Operator", GENERAL_ROW),
        ("Access Level", GENERAL_ROW + 7),
        ("Instrument Serial Number", GENERAL_ROW + 3),
        ("Control Number", GENERAL_ROW + 1),
        ("Control Expiration Date", GENERAL_ROW + 9),
        ("Validation Date/Time", GENERAL_ROW + (8 if local_time else 2)),
        ("PMT Voltage", GENERAL_ROW + 4),
        ("RP1 Target Value", GENERAL_ROW + 6),
    ]
    row = 3
    for label, data_row in info:
        ws.cell(row=row, column=1, value=label).font = Font(bold=True)
        cell = ws.cell(row=row, column=2, value=shown(data_row))
        if label == "Validation Date/Time":
            cell.number_format = DATE_TIME_FORMAT
            cell.alignment = Alignment(horizontal="left")
        if label == "RP1 Target Value":
            ref = data_ref(data_row)
            cell.value = '=IF(OR(%s="",%s=-1),"NA",%s)' % (ref, ref, ref)
            cell.alignment = Alignment(horizontal="left")
        if label == "PMT Voltage":
            cell.alignment = Alignment(horizontal="left")
        ws.merge_cells(start_row=row, start_column=2, end_row=row, end_column=4)
        row += 1

    tables = [
        ("Optics", OPTICS_ROW, 7),
        ("Fluidics", FLUIDICS_ROW, 1),
        ("Reporter", REPORTER_ROW, 5),
        ("Classify", CLASSIFY_ROW, 6),
    ]
    for name, block_row, count in tables:
        row += 1
        ws.cell(row=row, column=1, value=name).font = Font(size=12, bold=True)
        result = ws.cell(row=row, column=2, value=shown(block_row))
        result.font = Font(bold=True)
        ws.merge_cells(start_row=row, start_column=2, end_row=row, end_column=4)
        row += 1
        for column, header in enumerate(
            ["Parameter", "Specification", "Measured Value", "Result"], start=1
        ):
            cell = ws.cell(row=row, column=column, value=header)
            cell.font = Font(bold=True)
            cell.fill = HEADER_FILL
            cell.border = BOX
        first = row + 1
        for index in range(count):
            row += 1
            data_row = block_row + 1 + index
            value_ref = data_ref(data_row, "D")
            flag_ref = data_ref(data_row, "E")
            ws.cell(row=row, column=1, value=shown(data_row, "B"))
            ws.cell(row=row, column=2, value=shown(data_row, "C"))
            ws.cell(
                row=row,
                column=3,
                value='=IF(%s="","",IF(%s=-1,"NA",%s))' % (value_ref, value_ref, value_ref),
            ).number_format = "0.00##"
            ws.cell(
                row=row,
                column=4,
                value='=IF(%s="","",IF(%s=1,"Pass","Fail"))' % (flag_ref, flag_ref),
            )
            for column in range(1, 5):
                ws.cell(row=row, column=column).border = BOX
        marks = "D%d:D%d" % (first, row)
        ws.conditional_formatting.add(
            marks, FormulaRule(formula=['D%d="Pass"' % first], fill=PASS_FILL)
        )
        ws.conditional_formatting.add(
            marks, FormulaRule(formula=['D%d="Fail"' % first], fill=FAIL_FILL)
        )
        if name == "Reporter":
            row += 1
            ws.cell(row=row, column=1, value="Bead medians").font = Font(italic=True)
            medians = '&"  "&'.join(
                'IF(%s="","",TEXT(%s,"0.0"))' % (data_ref(REPORTER_BEAD_ROW + i),
                                                 data_ref(REPORTER_BEAD_ROW + i))
                for i in range(7)
            )
            ws.cell(row=row, column=2, value="=" + medians)
            ws.merge_cells(start_row=row, start_column=2, end_row=row, end_column=4)

    ws.print_area = "A1:D%d" % row
    ws.page_setup.orientation = "portrait"
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 1
    ws.sheet_properties.pageSetUpPr = PageSetupProperties(fitToPage=True)


def generate(folder, template_name, local_time):
    workbook = Workbook()
    build_data_sheet(workbook.active, template_name)
    build_report_sheet(workbook.create_sheet(), local_time)
    workbook.active = 1
    workbook.template = True
    path = os.path.join(folder, template_name + ".xltx")
    workbook.save(path)
    return path


# The product insert: where its values go on the report sheet, as (row, column).
INSERT_SIGNATURE = "VKU_PRD1_SIGNATURE"
INSERT_CELLS = [
    ("Control number", (4, 2)),
    ("Expiration date", (5, 2)),
    ("Optics table, 7 x 3", (9, 1)),
    ("Fluidics table, 1 x 3", (18, 1)),
    ("Reporter table, 5 x 3", (22, 1)),
    ("Classify bead table, 5 x 3", (29, 1)),
    ("DD efficiency table, 1 x 3", (35, 1)),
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
        cell.font = Font(bold=True)
        cell.fill = HEADER_FILL
        cell.border = BOX


def boxed_rows(ws, first_row, count, columns):
    for row in range(first_row, first_row + count):
        for column in range(1, columns + 1):
            cell = ws.cell(row=row, column=column)
            cell.border = BOX
            cell.alignment = Alignment(wrap_text=True, vertical="top")


def fit_to_page(ws, last_row, last_column, orientation):
    ws.print_area = "A1:%s%d" % ("ABCDEFGH"[last_column - 1], last_row)
    ws.page_setup.orientation = orientation
    ws.page_setup.fitToWidth = 1
    ws.page_setup.fitToHeight = 0
    ws.sheet_properties.pageSetUpPr = PageSetupProperties(fitToPage=True)


def generate_product_insert(folder, template_name):
    workbook = Workbook()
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
    ws["A1"].font = Font(size=16, bold=True)
    ws.merge_cells("A1:C1")
    cells = dict(INSERT_CELLS)
    for label, key in [("Control Number", "Control number"), ("Expiration Date", "Expiration date")]:
        row, column = cells[key]
        ws.cell(row=row, column=column - 1, value=label).font = Font(bold=True)
        ws.cell(row=row, column=column).alignment = Alignment(horizontal="left")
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
        if title != "DD Efficiency":
            ws.cell(row=row - 2, column=1, value=title).font = Font(size=12, bold=True)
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
    ws["A1"].font = Font(size=16, bold=True)
    ws.merge_cells("A1:F1")
    header_row(ws, row - 1, ALL_HEADERS)
    ws.print_title_rows = "%d:%d" % (row - 1, row - 1)
    fit_to_page(ws, row + 200, ALL_COLUMNS, "landscape")
    workbook.active = 1
    workbook.template = True
    path = os.path.join(folder, template_name + ".xltx")
    workbook.save(path)
    return path


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    # Reports of runs stored in UTC show the local time; older runs show the time as stored.
    print(generate(folder, "KXValidation4_Report", local_time=True))
    print(generate(folder, "KXValidation3_Report", local_time=False))
    print(generate_product_insert(folder, "KXControlNumberProductInsert_Report"))
    print(generate_all_control_numbers(folder, "KXAllControlNumbers_Report"))


if __name__ == "__main__":
    main()
