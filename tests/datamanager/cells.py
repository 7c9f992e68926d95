# Test helper for the report tests, run with Debian's python3 (openpyxl).
#   cells.py dump BOOK          the first sheet's cells as JSON: {"B12": ["s", "Operator"], ...}
#   cells.py report BOOK        the report sheet (the second) as JSON: "cells" {"B2": "Passed"},
#                               "hidden" rows, "formulas" (cells holding one), "footer"
#   cells.py set SRC DST CELL VALUE [CELL VALUE ...]
#                               a copy of the template SRC at DST with cells of the first sheet
#                               changed (a value that reads as a number is written as one)
import json
import sys

import openpyxl


def number_or_text(text):
    try:
        return int(text)
    except ValueError:
        try:
            return float(text)
        except ValueError:
            return text


if sys.argv[1] == "dump":
    sheet = openpyxl.load_workbook(sys.argv[2]).worksheets[0]
    cells = {}
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is not None:
                value = cell.value
                if hasattr(value, "isoformat"):
                    value = value.isoformat()
                cells[cell.coordinate] = [cell.data_type, value]
    print(json.dumps(cells))
elif sys.argv[1] == "report":
    sheet = openpyxl.load_workbook(sys.argv[2]).worksheets[1]
    cells = {}
    formulas = []
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is not None:
                cells[cell.coordinate] = str(cell.value)
                if cell.data_type == "f":
                    formulas.append(cell.coordinate)
    print(json.dumps({
        "cells": cells,
        "hidden": [r for r, d in sorted(sheet.row_dimensions.items()) if d.hidden],
        "formulas": formulas,
        "footer": [sheet.oddFooter.left.text, sheet.oddFooter.right.text],
    }))
elif sys.argv[1] == "set":
    book = openpyxl.load_workbook(sys.argv[2])
    pairs = sys.argv[4:]
    for cell, value in zip(pairs[0::2], pairs[1::2]):
        book.worksheets[0][cell] = number_or_text(value)
    book.template = True
    book.save(sys.argv[3])
