#!/usr/bin/env python3
"""Makes the demo sites' files: one single-page PDF bill per month and the receipts workbook.

Run from this folder: python3 make-files.py. The outputs are checked in; the server compiles them
in. The bills table below is also what the bills page shows (bills.json is read by the build).
"""
import json
import os

import openpyxl

# month, amount (euro), invoice number: the one table of the bills' figures.
BILLS = [
    ("2026-09", "September 2026", "84.37", "VE-2026-091842"),
    ("2026-08", "August 2026", "91.12", "VE-2026-081377"),
    ("2026-07", "July 2026", "78.05", "VE-2026-070961"),
]


def pdf_text(text):
    return text.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)")


def make_pdf(path, lines):
    """A one-page PDF with Helvetica text lines, written by hand (fixed dates: same bytes each run)."""
    content = "BT /F1 14 Tf 72 760 Td 18 TL\n"
    for line in lines:
        content += f"({pdf_text(line)}) Tj T*\n"
    content += "ET\n"
    objects = [
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        "/Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        f"<< /Length {len(content.encode('latin-1'))} >>\nstream\n{content}endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    ]
    out = b"%PDF-1.4\n"
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += f"{number} 0 obj\n{body}\nendobj\n".encode("latin-1")
    xref = len(out)
    out += f"xref\n0 {len(objects) + 1}\n0000000000 65535 f \n".encode("latin-1")
    for offset in offsets:
        out += f"{offset:010d} 00000 n \n".encode("latin-1")
    out += f"trailer\n<< /Size {len(objects) + 1} /Root 1 0 R >>\nstartxref\n{xref}\n%%EOF\n".encode(
        "latin-1")
    with open(path, "wb") as file:
        file.write(out)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    os.makedirs(os.path.join(here, "portal", "bills"), exist_ok=True)
    for month, name, amount, invoice in BILLS:
        make_pdf(os.path.join(here, "portal", "bills", f"{month}.pdf"), [
            "Voltia Energia",
            f"Electricity bill - {name}",
            "Customer: Anna Rossi, anna.rossi@mail.example",
            f"Invoice number: {invoice}",
            f"Amount due: EUR {amount}",
        ])
    with open(os.path.join(here, "portal", "bills.json"), "w") as file:
        json.dump([{"month": m, "name": n, "amount": a, "invoice": i} for m, n, a, i in BILLS],
                  file, indent=2)
        file.write("\n")

    book = openpyxl.Workbook()
    sheet = book.active
    sheet.title = "Receipts"
    sheet.append(["Date", "What", "Amount (EUR)"])
    for row in [("2026-11-03", "Train Rome-Milan", 89.90), ("2026-11-03", "Taxi", 23.50),
                ("2026-11-04", "Hotel", 142.00)]:
        sheet.append(list(row))
    book.properties.created = book.properties.modified = __import__("datetime").datetime(2026, 11, 12)
    book.save(os.path.join(here, "mail", "receipts.xlsx"))


if __name__ == "__main__":
    main()
