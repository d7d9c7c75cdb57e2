#!/usr/bin/env python3
"""The anchor of the report benchmark: the same table document built with ReportLab.

A4 pages, 38 px (1/96 in) margins, a page header, a framed column header, a group header
every 100 rows, rows of four cells, and a "Page N of M" footer whose M is filled in at the
end through a form XObject (ReportLab's usual way). The texts are set in Liberation Sans,
embedded as the engine embeds it (the post's texts are Cyrillic, which ReportLab's built-in
Type 1 fonts cannot show); without the font files it falls back to Helvetica.
Usage: reportlab_table.py OUT.pdf ROWS
"""
import os
import sys

from reportlab.lib.pagesizes import A4
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.pdfgen import canvas

FONT_DIR = "/usr/share/fonts/truetype/liberation2"
REGULAR, BOLD = "Helvetica", "Helvetica-Bold"
if os.path.exists(os.path.join(FONT_DIR, "LiberationSans-Regular.ttf")):
    pdfmetrics.registerFont(TTFont("LiberationSans", os.path.join(FONT_DIR, "LiberationSans-Regular.ttf")))
    pdfmetrics.registerFont(TTFont("LiberationSans-Bold", os.path.join(FONT_DIR, "LiberationSans-Bold.ttf")))
    REGULAR, BOLD = "LiberationSans", "LiberationSans-Bold"

PX = 72.0 / 96.0  # points per page pixel
ROW_PX, HEADER_PX, FOOTER_PX, MARGIN_PX = 19, 20, 20, 38


def build(path, rows):
    c = canvas.Canvas(path, pagesize=A4)
    width, height = A4
    left = MARGIN_PX * PX
    bottom_limit = (MARGIN_PX + FOOTER_PX) * PX
    page = 0

    def start_page():
        nonlocal page
        page += 1
        y = height - MARGIN_PX * PX
        c.setFont(REGULAR, 8)
        c.drawRightString(width - left, y - 12, "Weight control post")
        y -= HEADER_PX * PX
        c.setFillGray(0.75)
        c.rect(left, y - HEADER_PX * PX, width - 2 * left, HEADER_PX * PX, fill=1, stroke=1)
        c.setFillGray(0)
        c.setFont(BOLD, 10)
        for x, text in ((4, "No"), (80, "Event"), (420, "Mass, kg"), (560, "Time")):
            c.drawString(left + x * PX, y - 11, text)
        return y - HEADER_PX * PX

    def end_page():
        c.setFont(REGULAR, 10)
        c.drawCentredString(width / 2, MARGIN_PX * PX + 4, "Page %d of " % page)
        c.doForm("total")
        c.showPage()

    y = start_page()
    for i in range(1, rows + 1):
        if (i - 1) % 100 == 0:
            if y - (HEADER_PX + ROW_PX) * PX < bottom_limit:
                end_page()
                y = start_page()
            c.setFont(BOLD, 10)
            c.drawString(left + 2, y - 13, "Group %d" % ((i - 1) // 100 + 1))
            y -= HEADER_PX * PX
        if y - ROW_PX * PX < bottom_limit:
            end_page()
            y = start_page()
        c.setFont(REGULAR, 10)
        c.drawString(left + 4 * PX, y - 11, str(i))
        c.drawString(left + 80 * PX, y - 11, "Weighing of vehicle %d" % (i % 977))
        c.drawRightString(left + 520 * PX, y - 11, "{:,.2f}".format(1000 + i * 12.5).replace(",", " "))
        c.drawString(left + 560 * PX, y - 11, "12.03.2024 %02d:%02d:%02d" % (i % 24, i % 60, (i * 7) % 60))
        y -= ROW_PX * PX
    end_page()
    c.beginForm("total")
    c.setFont(REGULAR, 10)
    c.drawString(width / 2 + 26, MARGIN_PX * PX + 4, str(page))
    c.endForm()
    c.save()
    return page


if __name__ == "__main__":
    print(build(sys.argv[1], int(sys.argv[2])))
