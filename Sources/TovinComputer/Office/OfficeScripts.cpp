#include "TovinComputer/Office/OfficeScripts.h"

namespace tovin::OfficeScripts {

std::string_view presentation() {
    static constexpr std::string_view script = R"PY(import re
import sys
from pptx import Presentation

HEADING = re.compile(r"(#{1,3})\s+(.*)")
MARKER = re.compile(r"(?:[-*\u2022]|[0-9]+[.)])\s+")

def unmarked(line):
    found = MARKER.match(line)
    return line[found.end():] if found else line

slides = []
with open(sys.argv[1], encoding="utf-8") as source:
    for raw in source.read().splitlines():
        line = raw.strip()
        if not line or set(line) <= set("-*_"):
            continue
        heading = HEADING.fullmatch(line)
        if heading:
            if len(heading.group(1)) == 1 or not slides or slides[-1][1]:
                slides.append((heading.group(2), []))
            else:
                slides[-1][1].append(unmarked(heading.group(2)))
            continue
        if not slides:
            slides.append(("", []))
        slides[-1][1].append(unmarked(line))

if not slides:
    slides.append(("", []))
deck = Presentation()
layout = deck.slide_layouts[1]
for title, lines in slides:
    slide = deck.slides.add_slide(layout)
    slide.shapes.title.text = title.replace("**", "")
    body = slide.placeholders[1].text_frame
    for index, line in enumerate(lines[:12]):
        paragraph = body.paragraphs[0] if index == 0 else body.add_paragraph()
        paragraph.text = line.replace("**", "")
deck.save(sys.argv[2])
)PY";
    return script;
}

std::string_view workbook() {
    static constexpr std::string_view script = R"PY(import json
import sys
from openpyxl import Workbook
from openpyxl.styles import Font

def value(text):
    try:
        return float(text) if "." in text else int(text)
    except ValueError:
        return text

with open(sys.argv[1], encoding="utf-8") as source:
    rows = json.load(source)
with open(sys.argv[3], encoding="utf-8") as source:
    formulas = {(row, column) for row, column in json.load(source)}

book = Workbook()
sheet = book.active
for row_index, row in enumerate(rows):
    for column_index, text in enumerate(row):
        cell = sheet.cell(row=row_index + 1, column=column_index + 1, value=value(text))
        if cell.data_type == "f" and (row_index, column_index) not in formulas:
            cell.data_type = "s"
if rows:
    for column_index in range(len(rows[0])):
        sheet.cell(row=1, column=column_index + 1).font = Font(bold=True)
book.save(sys.argv[2])
)PY";
    return script;
}

}  // namespace tovin::OfficeScripts
