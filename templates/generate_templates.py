#!/usr/bin/python3
"""Generates the validation report templates (.xltx) next to this script.

Sheet 1 ("Data") carries the settings in column B (signature, report sheet index and the first
row of every block) and receives the data blocks; sheet 2 ("Report") is the printable one-page
report, built from formulas on the data sheet. Run with Debian's python3 (python3-openpyxl):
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
            medians = ",".join(
                'IF(%s="","",TEXT(%s,"0.0"))' % (data_ref(REPORTER_BEAD_ROW + i),
                                                 data_ref(REPORTER_BEAD_ROW + i))
                for i in range(7)
            )
            ws.cell(row=row, column=2, value="=TEXTJOIN(\"  \",TRUE,%s)" % medians)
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


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    # Reports of runs stored in UTC show the local time; older runs show the time as stored.
    print(generate(folder, "KXValidation4_Report", local_time=True))
    print(generate(folder, "KXValidation3_Report", local_time=False))


if __name__ == "__main__":
    main()
