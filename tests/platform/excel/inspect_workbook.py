# Prints what openpyxl reads from a workbook, one "key=value" line each, for the tests.
import sys

import openpyxl

wb = openpyxl.load_workbook(sys.argv[1])
print("active=" + wb.active.title)
print("sheets=" + ",".join(ws.title for ws in wb.worksheets))
for ws in wb.worksheets:
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None or c.has_style:
                print(f"{ws.title}!{c.coordinate}={c.data_type}|{c.value!r}|{c.number_format}|{c.font.b}")
    print(f"{ws.title}.print_area={ws.print_area}")
    print(f"{ws.title}.hidden_rows=" + ",".join(
        str(r) for r, d in sorted(ws.row_dimensions.items()) if d.hidden))
    print(f"{ws.title}.footer={ws.oddFooter.left.text}|{ws.oddFooter.center.text}|"
          f"{ws.oddFooter.right.text}")
    p = ws.protection
    print(f"{ws.title}.protection={p.sheet}|{p.objects}|{p.scenarios}|{p.algorithmName}|{p.hashValue}|{p.saltValue}|{p.spinCount}")
s = wb.security
if s is not None:
    print(f"workbook.protection={s.lockStructure}|{s.lockWindows}|{s.workbookAlgorithmName}|{s.workbookHashValue}|{s.workbookSaltValue}|{s.workbookSpinCount}")
