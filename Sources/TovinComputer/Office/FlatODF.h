#pragma once

#include <string>
#include <string_view>
#include <vector>

// OpenDocument files in their flat, single-XML-file form, written as text: a spreadsheet (.fods)
// from rows of cell texts and a presentation (.fodp) from Markdown, which LibreOffice then turns
// into the format the person asked for. Cell texts come from the planner, so each cell is judged
// a number, a formula or text, and only formulas of a small safe vocabulary stay live.
//
// Pure functions: no state, no input or output, no errors; safe from any thread. Nothing depends
// on the locale.
namespace tovin::FlatODF {

// One slide: its title (empty when the Markdown had content before its first title) and its
// content lines.
struct Slide {
    std::string title;
    std::vector<std::string> lines;

    bool operator==(const Slide&) const = default;
};

// What one spreadsheet cell holds.
struct Cell {
    enum class Kind { number, formula, text };

    Kind kind = Kind::text;
    double value = 0;     // for a number
    std::string content;  // the formula (with its "=") or the text, without surrounding blanks

    static Cell number(double value) { return {Kind::number, value, {}}; }
    static Cell formula(std::string text) { return {Kind::formula, 0, std::move(text)}; }
    static Cell text(std::string text) { return {Kind::text, 0, std::move(text)}; }

    bool operator==(const Cell&) const = default;
};

// The spreadsheet document: one table named `name`, the first row in bold. Rows may differ in
// length.
std::string spreadsheet(const std::vector<std::vector<std::string>>& rows, std::string_view name);
// The same from cells already judged (for values read back from an existing file, whose texts
// must stay texts): each is written as it is.
std::string spreadsheet(const std::vector<std::vector<Cell>>& rows, std::string_view name);

// The presentation document: one page per slide of `markdown`.
std::string presentation(std::string_view markdown);

// Cuts Markdown into slides: a line "# Title" (one to three "#") starts a slide; every other
// non-empty line is content, without its list marker and without "**".
std::vector<Slide> slides(std::string_view markdown);

// Judges one cell text: a safe formula, a number (a point or a comma as the decimal mark, points
// grouping thousands before a comma, currency signs € $ £ ignored), or text.
Cell cell(std::string_view text);

// Whether a text beginning with "=" may be written as a live formula: only the functions SUM,
// AVERAGE, MIN, MAX, COUNT, COUNTA, ROUND, ABS, IF and MEDIAN, cell references and ranges,
// numbers, and the operators : + - * / ( ) , . < > =, in any case. Every name directly before
// "(" must be one of the ten functions and every other run of letters a cell reference, so that
// no other function (a web service, an indirect reference) can hide after the first token.
bool isSafeFormula(std::string_view formula);

// A safe formula in OpenDocument's syntax: "=SUM(B2:B4)" becomes "of:=SUM([.B2:.B4])".
// References are recognised in capital letters only.
std::string openFormula(std::string_view formula);

// `text` escaped for XML: "&", "<", ">" and the double quote become entities. Ill-formed UTF-8 is
// repaired first, and characters XML 1.0 forbids (controls other than tab, line feed and carriage
// return; U+FFFE, U+FFFF) are dropped, since one of them makes LibreOffice refuse the whole file.
std::string escape(std::string_view text);

}  // namespace tovin::FlatODF
