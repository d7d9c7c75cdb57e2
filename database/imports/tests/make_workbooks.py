#!/usr/bin/env python3
"""Writes the test workbooks of the model import: make_workbooks.py KIND PATH.

KIND: xlsx or xls (the model rows, through openpyxl or xlwt), or a hostile file: bomb (a sheet
part unpacking far past the bound), brokenxml, notzip, badindex (a shared-string index past the
table), hugerow (a cell past the last row a sheet may have), deep (an inline string nested 200,000
runs deep), deepzero (a workbook part nested 200,000 deep behind a zero byte inside a UTF-8
sequence), attributes (a cell of 150,000 attributes), garbage (random bytes as ".xls"),
longformat (an ".xls" whose FORMAT record claims 0xFFFF characters), longname (an ".xls" whose
"Workbook" directory entry claims a name of 0xFFFF bytes): the last two reach over-reads inside
libfreexl 1.0.6."""
import struct
import sys
import zipfile

ROWS = [
    ["КАМАЗ", "65115", "Грузовой автомобиль", "о-оо", 3.2, 1.001, None, None, None, None, "да"],
    ["МАЗ", "5440", " Седельный тягач ", "oо", 3.5],
    ["Тонар", "9523", "ПРИЦЕП", "о о", 4, None, None, None, None, None, None, None,
     None, "x", None, None, None, None, 2, "2"],
    ["Тонар", "9888", "полуприцеп", "ооо", 1.31, 1.31, None, None, None, 0.4, None, "к"],
    ["ГАЗ", "3307", "грузовой автомобиль", "о"],
    ["ЗИЛ", "130", "грузовой автомобиль", "оо", 0.4],
    ["ЗИЛ", "131", "грузовой автомобиль", "о-о"],
    ["МАЗ", "6303", "грузовой автомобиль", "о-о", 4.1] + [None] * 13 + [5],
    ["", "Т-150", "трактор", "оо", 2.5],
    [None] * 11 + ["после конца"],
    ["БелАЗ", "7540", "грузовой автомобиль", "оо", 4.0],
]
HEADINGS = ["Справочник моделей", "", "марка"]

MINIMAL_PARTS = {
    "[Content_Types].xml": '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>',
    "xl/workbook.xml": '<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                       '<sheets><sheet name="1" sheetId="1"/></sheets></workbook>',
}


def write_parts(path, sheet, strings=None):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in MINIMAL_PARTS.items():
            z.writestr(name, text)
        if strings is not None:
            z.writestr("xl/sharedStrings.xml", strings)
        z.writestr("xl/worksheets/sheet1.xml", sheet)


def write_xls(path, number_format=None):
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("модели")
    for i, text in enumerate(HEADINGS):
        sheet.write(i, 0, text)
    style = xlwt.easyxf(num_format_str=number_format) if number_format else xlwt.Style.default_style
    for r, row in enumerate(ROWS):
        for c, value in enumerate(row):
            if value is not None:
                sheet.write(r + 3, c, value, style if isinstance(value, float) else xlwt.Style.default_style)
    book.save(path)


def patch_format_lengths(data):
    """Every custom FORMAT record (type 0x041E, index 164 and up) gets a character count of 0xFFFF."""
    patched, at = 0, 0
    while True:
        at = data.find(b"\x1e\x04", at)
        if at < 0:
            return patched
        size, index, chars = struct.unpack_from("<HHH", data, at + 2)
        wide = data[at + 8] & 1 if at + 8 < len(data) else 0
        if index >= 164 and size == 5 + chars * (2 if wide else 1):
            struct.pack_into("<H", data, at + 6, 0xFFFF)
            patched += 1
        at += 2


def main():
    kind, path = sys.argv[1], sys.argv[2]
    if kind == "xlsx":
        import openpyxl
        book = openpyxl.Workbook()
        sheet = book.active
        for i, text in enumerate(HEADINGS):
            sheet.cell(row=i + 1, column=1, value=text)
        for r, row in enumerate(ROWS):
            for c, value in enumerate(row):
                if value is not None:
                    sheet.cell(row=r + 4, column=c + 1, value=value)
        book.create_sheet("второй").cell(row=4, column=1, value="не читается")
        book.save(path)
    elif kind == "xls":
        import xlwt
        book = xlwt.Workbook(encoding="utf-8")
        sheet = book.add_sheet("модели")
        for i, text in enumerate(HEADINGS):
            sheet.write(i, 0, text)
        for r, row in enumerate(ROWS):
            for c, value in enumerate(row):
                if value is not None:
                    sheet.write(r + 3, c, value)
        book.save(path)
    elif kind == "bomb":
        pad = " " * (40 << 20)
        write_parts(path, '<worksheet><sheetData>' + pad + '</sheetData></worksheet>')
    elif kind == "brokenxml":
        write_parts(path, '<worksheet><sheetData><row r="4"><c r="A4" t="inlineStr"><is><t>МАЗ</t></is>')
    elif kind == "notzip":
        with open(path, "w") as f:
            f.write("марка;модель\n")
    elif kind == "badindex":
        write_parts(path, '<worksheet><sheetData><row r="4"><c r="A4" t="s"><v>7</v></c></row></sheetData></worksheet>',
                    '<sst><si><t>МАЗ</t></si></sst>')
    elif kind == "deep":
        levels = 200000
        write_parts(path, '<worksheet><sheetData><row r="4"><c r="A4" t="inlineStr"><is>' + '<r>' * levels +
                    '</r>' * levels + '</is></c></row></sheetData></worksheet>')
    elif kind == "deepzero":
        levels = 200000
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("[Content_Types].xml", MINIMAL_PARTS["[Content_Types].xml"])
            z.writestr("xl/workbook.xml", b"<workbook>\xe0\x00x" + b"<r>" * levels + b"</r>" * levels + b"</workbook>")
            z.writestr("xl/worksheets/sheet1.xml", "<worksheet><sheetData/></worksheet>")
    elif kind == "attributes":
        names = "".join(' a%d="1"' % i for i in range(150000))
        write_parts(path, '<worksheet><sheetData><row r="4"><c r="A4"' + names + '><v>1</v></c></row></sheetData></worksheet>')
    elif kind == "hugerow":
        write_parts(path, '<worksheet><sheetData><row><c r="A99999999"><v>1</v></c></row></sheetData></worksheet>')
    elif kind == "garbage":
        with open(path, "wb") as f:
            f.write(bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1]) + bytes(range(256)) * 8)
    elif kind in ("longformat", "longname"):
        write_xls(path, '0.000" т"')
        with open(path, "rb") as f:
            data = bytearray(f.read())
        if kind == "longformat":
            if patch_format_lengths(data) == 0:
                sys.exit("no FORMAT record to patch")
        else:
            entry = data.find("Workbook".encode("utf-16-le"))
            if entry < 0:
                sys.exit("no Workbook entry to patch")
            struct.pack_into("<H", data, entry + 64, 0xFFFF)
        with open(path, "wb") as f:
            f.write(data)
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
