# The kit report tests' view of a workbook through openpyxl.
#   read PATH                      prints JSON: active sheet, sheet names, every cell value by
#                                  "Sheet!A1", sheet protection, workbook structure lock
#   edit SOURCE TARGET CELL=VALUE  copies a template with settings cells changed ("Settings!B1=x";
#                                  a whole number is written as a number)
import json
import sys

import openpyxl


def read(path):
    wb = openpyxl.load_workbook(path)
    cells = {}
    for ws in wb.worksheets:
        for row in ws.iter_rows():
            for c in row:
                if c.value is not None:
                    cells[f"{ws.title}!{c.coordinate}"] = c.value
    security = wb.security
    print(json.dumps({
        "active": wb.active.title,
        "sheets": [ws.title for ws in wb.worksheets],
        "cells": cells,
        "protected": {ws.title: bool(ws.protection.sheet) for ws in wb.worksheets},
        "workbook_locked": bool(security is not None and security.lockStructure),
    }, default=str))


def edit(source, target, assignments):
    wb = openpyxl.load_workbook(source)
    wb.template = True
    for assignment in assignments:
        ref, value = assignment.split("=", 1)
        sheet, cell = ref.split("!")
        try:
            value = int(value)
        except ValueError:
            pass
        wb[sheet][cell] = value
    wb.save(target)


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        edit(sys.argv[2], sys.argv[3], sys.argv[4:])
