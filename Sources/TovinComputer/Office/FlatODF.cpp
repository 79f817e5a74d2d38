#include "TovinComputer/Office/FlatODF.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Split.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::FlatODF {
namespace {

constexpr std::array<std::string_view, 10> kSafeFunctions = {
    "SUM", "AVERAGE", "MIN", "MAX", "COUNT", "COUNTA", "ROUND", "ABS", "IF", "MEDIAN"};

const text::Regex& plainNumberPattern() {
    static const text::Regex pattern(R"(-?\d+(\.\d+)?)");
    return pattern;
}
const text::Regex& groupedCommaNumberPattern() {
    static const text::Regex pattern(R"(-?\d{1,3}(\.\d{3})*,\d+)");
    return pattern;
}
const text::Regex& commaNumberPattern() {
    static const text::Regex pattern(R"(-?\d+,\d+)");
    return pattern;
}
const text::Regex& safeFormulaPattern() {
    static const text::Regex pattern(
        R"(^=\s*((SUM|AVERAGE|MIN|MAX|COUNT|COUNTA|ROUND|ABS|IF|MEDIAN)\(|[A-Z]{1,3}[0-9]+|[0-9(])[A-Z0-9:+\-*\/(),.<>= ]*$)");
    return pattern;
}
const text::Regex& referencePattern() {
    static const text::Regex pattern(R"(([A-Z]{1,3}[0-9]+)(:([A-Z]{1,3}[0-9]+))?)");
    return pattern;
}
const text::Regex& titlePattern() {
    static const text::Regex pattern(R"(#{1,3}\s+(.+))");
    return pattern;
}
const text::Regex& listMarkerPattern() {
    static const text::Regex pattern(R"(^([-*+]|\d+\.)\s+)");
    return pattern;
}

bool isAsciiLetter(char c) {
    return c >= 'A' && c <= 'Z';
}
bool isAsciiDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string asciiUpper(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

// Every run of letters is a safe function right before "(", or else the letters of a cell
// reference (one to three, then a digit).
bool everyNameIsSafe(std::string_view upper) {
    std::size_t i = 0;
    while (i < upper.size()) {
        if (!isAsciiLetter(upper[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < upper.size() && isAsciiLetter(upper[i])) {
            ++i;
        }
        const std::string_view name = upper.substr(start, i - start);
        if (i < upper.size() && upper[i] == '(') {
            if (std::find(kSafeFunctions.begin(), kSafeFunctions.end(), name) ==
                kSafeFunctions.end()) {
                return false;
            }
        } else if (name.size() > 3 || i == upper.size() || !isAsciiDigit(upper[i])) {
            return false;
        }
    }
    return true;
}

std::optional<double> readDouble(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string removeAll(std::string text, std::string_view what) {
    for (std::size_t at; (at = text.find(what)) != std::string::npos;) {
        text.erase(at, what.size());
    }
    return text;
}

// The shortest text that reads back as `value`; whole numbers end in ".0".
std::string numberText(double value) {
    std::string text = fmt::format("{}", value);
    if (text.find_first_not_of("-0123456789") == std::string::npos) {
        text += ".0";
    }
    return text;
}

void appendCell(std::string& out, const Cell& judged, bool bold) {
    out += "<table:table-cell ";
    if (bold) {
        out += "table:style-name=\"bold\" ";
    }
    switch (judged.kind) {
        case Cell::Kind::number: {
            const std::string number = numberText(judged.value);
            out += "office:value-type=\"float\" office:value=\"";
            out += number;
            out += "\"><text:p>";
            out += number;
            out += "</text:p></table:table-cell>";
            break;
        }
        case Cell::Kind::formula:
            out += "table:formula=\"";
            out += escape(openFormula(judged.content));
            out += "\" office:value-type=\"float\"/>";
            break;
        case Cell::Kind::text:
            out += "office:value-type=\"string\"><text:p>";
            out += escape(judged.content);
            out += "</text:p></table:table-cell>";
            break;
    }
}

constexpr std::string_view kXmlDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

std::size_t spreadsheetValueSize(const std::string& text) {
    return text.size();
}
std::size_t spreadsheetValueSize(const Cell& cell) {
    return cell.content.size();
}

// `judge` turns one stored value of a row into its cell.
template <typename Value, typename Judge>
std::string spreadsheetOf(const std::vector<std::vector<Value>>& rows, std::string_view name,
                          Judge judge) {
    std::string out;
    std::size_t estimate = 1024;
    for (const auto& row : rows) {
        estimate += 40;
        for (const auto& value : row) {
            estimate += spreadsheetValueSize(value) + 96;
        }
    }
    out.reserve(estimate);
    out += kXmlDeclaration;
    out +=
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:of=\"urn:oasis:names:tc:opendocument:xmlns:of:1.2\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "office:version=\"1.3\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\">\n"
        "<office:automatic-styles><style:style style:name=\"bold\" style:family=\"table-cell\">"
        "<style:text-properties fo:font-weight=\"bold\"/></style:style>"
        "</office:automatic-styles>\n"
        "<office:body><office:spreadsheet><table:table table:name=\"";
    out += escape(name);
    out += "\">\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            out += '\n';
        }
        out += "<table:table-row>";
        for (const auto& value : rows[i]) {
            appendCell(out, judge(value), i == 0);
        }
        out += "</table:table-row>";
    }
    out += "\n</table:table></office:spreadsheet></office:body></office:document>";
    return out;
}

}  // namespace

std::string escape(std::string_view raw) {
    const std::string repaired = text::isValidUtf8(raw) ? std::string(raw) : text::repairUtf8(raw);
    std::string out;
    out.reserve(repaired.size() + repaired.size() / 8);
    for (std::size_t i = 0; i < repaired.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(repaired[i]);
        switch (c) {
            case '&':
                out += "&amp;";
                continue;
            case '<':
                out += "&lt;";
                continue;
            case '>':
                out += "&gt;";
                continue;
            case '"':
                out += "&quot;";
                continue;
            case '\t':
            case '\n':
            case '\r':
                out += static_cast<char>(c);
                continue;
            default:
                break;
        }
        if (c < 0x20) {
            continue;  // forbidden in XML 1.0
        }
        // U+FFFE and U+FFFF: EF BF BE and EF BF BF.
        if (c == 0xEF && i + 2 < repaired.size() &&
            static_cast<unsigned char>(repaired[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(repaired[i + 2]) & 0xFE) == 0xBE) {
            i += 2;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}

bool isSafeFormula(std::string_view formula) {
    const std::string upper = asciiUpper(formula);
    return safeFormulaPattern().fullMatch(upper) &&
           everyNameIsSafe(std::string_view(upper).substr(1));
}

std::string openFormula(std::string_view formula) {
    const std::string_view body = formula.empty() ? formula : formula.substr(1);
    std::string out = "of:=";
    out.reserve(body.size() + 16);
    std::size_t copied = 0;
    for (const auto& match : referencePattern().allMatches(body)) {
        out.append(body.substr(copied, match.begin() - copied));
        out += "[.";
        out += match.group(1)->text;
        if (match.group(3)) {
            out += ":.";
            out += match.group(3)->text;
        }
        out += "]";
        copied = match.end();
    }
    out.append(body.substr(copied));
    return out;
}

Cell cell(std::string_view raw) {
    std::string trimmed = text::trimWhitespace(raw);
    if (!trimmed.empty() && trimmed.front() == '=') {
        return isSafeFormula(trimmed) ? Cell::formula(std::move(trimmed))
                                      : Cell::text(std::move(trimmed));
    }
    std::string bare = trimmed;
    for (std::string_view sign : {"€", "$", "£"}) {
        bare = removeAll(std::move(bare), sign);
    }
    bare = text::trimWhitespace(bare);
    if (plainNumberPattern().fullMatch(bare)) {
        if (auto value = readDouble(bare)) {
            return Cell::number(*value);
        }
    } else if (groupedCommaNumberPattern().fullMatch(bare)) {
        std::string decimal = removeAll(bare, ".");
        std::replace(decimal.begin(), decimal.end(), ',', '.');
        if (auto value = readDouble(decimal)) {
            return Cell::number(*value);
        }
    } else if (commaNumberPattern().fullMatch(bare)) {
        std::replace(bare.begin(), bare.end(), ',', '.');
        if (auto value = readDouble(bare)) {
            return Cell::number(*value);
        }
    }
    return Cell::text(std::move(trimmed));
}

std::string spreadsheet(const std::vector<std::vector<std::string>>& rows, std::string_view name) {
    return spreadsheetOf(rows, name, [](const std::string& text) { return cell(text); });
}

std::string spreadsheet(const std::vector<std::vector<Cell>>& rows, std::string_view name) {
    return spreadsheetOf(rows, name, [](const Cell& judged) -> const Cell& { return judged; });
}

std::vector<Slide> slides(std::string_view markdown) {
    std::vector<Slide> out;
    for (const auto& rawLine : text::split(markdown, "\n")) {
        std::string line = text::trimWhitespace(rawLine);
        if (line.empty()) {
            continue;
        }
        if (auto title = titlePattern().firstMatch(line);
            title && title->begin() == 0 && title->end() == line.size()) {
            out.push_back(Slide{title->group(1)->text, {}});
            continue;
        }
        if (auto marker = listMarkerPattern().firstMatch(line)) {
            line.erase(0, marker->end());
        }
        line = removeAll(std::move(line), "**");
        if (out.empty()) {
            out.push_back(Slide{});
        }
        out.back().lines.push_back(std::move(line));
    }
    return out;
}

std::string presentation(std::string_view markdown) {
    const std::vector<Slide> all = slides(markdown);
    std::string out;
    out.reserve(markdown.size() * 2 + 2048);
    out += kXmlDeclaration;
    out +=
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
        "xmlns:presentation=\"urn:oasis:names:tc:opendocument:xmlns:presentation:1.0\" "
        "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
        "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
        "office:version=\"1.3\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.presentation\">\n"
        "<office:automatic-styles><style:style style:name=\"title\" style:family=\"paragraph\">"
        "<style:text-properties fo:font-size=\"32pt\" fo:font-weight=\"bold\"/></style:style>"
        "</office:automatic-styles>\n"
        "<office:master-styles><style:master-page style:name=\"Default\"/>"
        "</office:master-styles>\n"
        "<office:body><office:presentation>\n";
    for (std::size_t n = 0; n < all.size(); ++n) {
        if (n > 0) {
            out += '\n';
        }
        out += "<draw:page draw:name=\"Slide ";
        out += std::to_string(n + 1);
        out +=
            "\" draw:master-page-name=\"Default\">"
            "<draw:frame presentation:class=\"title\" svg:x=\"1.5cm\" svg:y=\"1.2cm\" "
            "svg:width=\"25cm\" svg:height=\"3cm\"><draw:text-box>"
            "<text:p text:style-name=\"title\">";
        out += escape(all[n].title);
        out +=
            "</text:p></draw:text-box></draw:frame>"
            "<draw:frame presentation:class=\"outline\" svg:x=\"1.5cm\" svg:y=\"4.8cm\" "
            "svg:width=\"25cm\" svg:height=\"12cm\"><draw:text-box>";
        for (const auto& line : all[n].lines) {
            out += "<text:p>";
            out += escape(line);
            out += "</text:p>";
        }
        out += "</draw:text-box></draw:frame></draw:page>";
    }
    out += "\n</office:presentation></office:body></office:document>";
    return out;
}

}  // namespace tovin::FlatODF
