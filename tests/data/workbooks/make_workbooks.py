#!/usr/bin/python3
"""Writes the small workbook fixtures of the recorder's targets-file tests.

Run with Debian's python (python3-openpyxl, python3-xlsxwriter, python3-xlwt):
    /usr/bin/python3 tests/data/workbooks/make_workbooks.py
The files are committed; rerun only to change them (and update the tests).
"""

import datetime
import os
import zipfile

import openpyxl
import xlsxwriter
import xlwt
from openpyxl.styles import Font

HERE = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(HERE, name)


def openpyxl_targets():
    # openpyxl names its parts with absolute paths in the relationships
    # ("/xl/worksheets/sheet1.xml"). The second sheet is the active one: the
    # reader must still take the first.
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Targets"
    ws.append(["target_id", "target", "sound_file_name", "count", "weight", "level", "mixed"])
    ws.append(["007", "  cat  ", "cat.mp3", 1, 1.5, 4, "a"])
    ws.append([12, "dog, big", "nan", 2, 2, None, 5])
    ws.append([3.25, 'say "hi"', None, 3, 3.0, 6, 2.5])
    ws.append([])  # a blank row between data rows
    ws.append(["x1", "last", "", 4, 4.5, 7, True])
    ws["A9"].font = Font(bold=True)  # a styled empty cell: a trailing blank row
    other = wb.create_sheet("Notes")
    other.append(["not", "the", "targets"])
    wb.active = 1
    wb.save(path("openpyxl_targets.xlsx"))


def xlsxwriter_targets():
    # Shared strings with a rich-text run, a string formula with its cached
    # result, dates, booleans, rows that skip columns and non-ASCII text.
    wb = xlsxwriter.Workbook(path("xlsxwriter_targets.xlsx"))
    ws = wb.add_worksheet("Sheet1")
    bold = wb.add_format({"bold": True})
    date = wb.add_format({"num_format": "yyyy-mm-dd"})
    stamp = wb.add_format({"num_format": "dd/mm/yy hh:mm"})
    ws.write_row(0, 0, ["target_id", "target", "sound_file_name", "when", "flag"])
    ws.write_number(1, 0, 1)
    ws.write_rich_string(1, 1, "big ", bold, "cat")
    ws.write_string(1, 2, "a.mp3")
    ws.write_datetime(1, 3, datetime.datetime(2024, 3, 5), date)
    ws.write_boolean(1, 4, True)
    ws.write_number(2, 0, 2)
    ws.write_string(2, 1, "dog")
    ws.write_datetime(2, 3, datetime.datetime(2024, 3, 6, 14, 30), stamp)
    ws.write_boolean(2, 4, False)
    ws.write_number(3, 0, 3)
    ws.write_formula(3, 1, '="bi"&"rd"', None, "bird")
    ws.write_boolean(3, 4, True)
    ws.write_number(4, 0, 4)
    ws.write_string(4, 1, "caf\u00e9 \u2713")
    wb.add_worksheet("Second").write(0, 0, "ignored")
    wb.close()


def xlsxwriter_inline():
    # constant_memory mode writes inline strings instead of shared ones.
    wb = xlsxwriter.Workbook(path("xlsxwriter_inline.xlsx"), {"constant_memory": True})
    ws = wb.add_worksheet()
    ws.write_row(0, 0, ["target_id", "target"])
    ws.write_row(1, 0, [5, "five"])
    ws.write_row(2, 0, ["06", "six"])
    wb.close()


HANDMADE_PARTS = {
    "[Content_Types].xml": """<?xml version="1.0" encoding="UTF-8"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
</Types>""",
    "_rels/.rels": """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="R1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/book.xml"/>
</Relationships>""",
    "xl/book.xml": """<?xml version="1.0" encoding="UTF-8"?>
<x:workbook xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"
 xmlns:rel="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<x:workbookPr date1904="1"/>
<x:sheets>
<x:sheet name="First" sheetId="2" rel:id="rIdB"/>
<x:sheet name="Second" sheetId="1" rel:id="rIdA"/>
</x:sheets>
</x:workbook>""",
    "xl/_rels/book.xml.rels": """<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rIdA" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="sheets/second.xml"/>
<Relationship Id="rIdB" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="../xl/sheets/./first.xml"/>
<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="/xl/text/strings.xml"/>
<Relationship Id="rIdT" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="look.xml"/>
</Relationships>""",
    "xl/text/strings.xml": """<?xml version="1.0" encoding="UTF-8"?>
<x:sst xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="5" uniqueCount="5">
<x:si><x:t>target_id</x:t></x:si>
<x:si><x:t>target</x:t></x:si>
<x:si><x:t>sound_file_name</x:t></x:si>
<x:si><x:r><x:rPr><x:b/></x:rPr><x:t xml:space="preserve">sun </x:t></x:r><x:r><x:t>rise</x:t></x:r><x:rPh sb="0" eb="1"><x:t>IGNORED</x:t></x:rPh></x:si>
<x:si><x:t>line_x000D__x000A_break</x:t></x:si>
</x:sst>""",
    "xl/look.xml": """<?xml version="1.0" encoding="UTF-8"?>
<x:styleSheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<x:numFmts count="1"><x:numFmt numFmtId="170" formatCode="[$-409]d\\-mmm\\-yy;@"/></x:numFmts>
<x:cellXfs count="3">
<x:xf numFmtId="0"/>
<x:xf numFmtId="170" applyNumberFormat="1"/>
<x:xf numFmtId="2"/>
</x:cellXfs>
</x:styleSheet>""",
    # Cells without a reference follow the previous cell; row 3 has no r.
    "xl/sheets/first.xml": """<?xml version="1.0" encoding="UTF-8"?>
<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<x:sheetData>
<x:row r="2"><x:c t="s"><x:v>0</x:v></x:c><x:c t="s"><x:v>1</x:v></x:c><x:c t="s"><x:v>2</x:v></x:c><x:c t="inlineStr"><x:is><x:t>day</x:t></x:is></x:c></x:row>
<x:row r="3"><x:c r="A3"><x:v>1.5E1</x:v></x:c><x:c r="B3" t="s"><x:v>3</x:v></x:c><x:c r="D3" s="1"><x:v>1</x:v></x:c></x:row>
<x:row><x:c t="inlineStr"><x:is><x:r><x:t>0</x:t></x:r><x:r><x:t>8</x:t></x:r></x:is></x:c><x:c t="s"><x:v>4</x:v></x:c><x:c t="e"><x:v>#N/A</x:v></x:c><x:c s="1"><x:v>45000.5</x:v></x:c></x:row>
<x:row r="5"><x:c r="A5" s="2"><x:f>1/0</x:f><x:v></x:v></x:c><x:c r="B5" t="b"><x:v>1</x:v></x:c></x:row>
</x:sheetData>
</x:worksheet>""",
    "xl/sheets/second.xml": """<?xml version="1.0" encoding="UTF-8"?>
<x:worksheet xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<x:sheetData><x:row r="1"><x:c r="A1" t="inlineStr"><x:is><x:t>wrong sheet</x:t></x:is></x:c></x:row></x:sheetData>
</x:worksheet>""",
}


def handmade():
    # What other writers do: prefixed element names, a workbook part with an
    # unusual name, relative "../" and absolute targets, cells and rows
    # without references, error cells, the 1904 date system and a custom
    # date format.
    with zipfile.ZipFile(path("handmade.xlsx"), "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in HANDMADE_PARTS.items():
            z.writestr(name, text)


def no_workbook():
    # A zip archive without a workbook part must fail, not load an empty sheet.
    with zipfile.ZipFile(path("no_workbook.xlsx"), "w") as z:
        z.writestr("[Content_Types].xml", HANDMADE_PARTS["[Content_Types].xml"])


def xlwt_targets():
    wb = xlwt.Workbook()
    ws = wb.add_sheet("Targets")
    date = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    for col, name in enumerate(["target_id", "target", "sound_file_name", "n", "w", "when"]):
        ws.write(0, col, name)
    ws.write(1, 0, "007")
    ws.write(1, 1, " cat ")
    ws.write(1, 2, "cat.mp3")
    ws.write(1, 3, 1)
    ws.write(1, 4, 1.5)
    ws.write(1, 5, datetime.date(2024, 3, 5), date)
    ws.write(2, 0, 12)
    ws.write(2, 1, "dog, big")
    ws.write(2, 2, "nan")
    ws.write(2, 3, 2)
    ws.write(3, 0, 123456789012)
    ws.write(3, 1, "caf\u00e9")
    ws.write(3, 2, "")
    ws.write(3, 3, 3)
    ws.write(3, 4, 2)
    wb.add_sheet("Other").write(0, 0, "ignored")
    wb.save(path("xlwt_targets.xls"))


if __name__ == "__main__":
    openpyxl_targets()
    xlsxwriter_targets()
    xlsxwriter_inline()
    handmade()
    no_workbook()
    xlwt_targets()
