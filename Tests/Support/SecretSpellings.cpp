#include "Support/SecretSpellings.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "Support/TempDir.h"

#include "TovinPlatform/Text/Base64.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/CaselessMatch.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin::test {

namespace {

std::vector<char32_t> spellingsCharacters(std::string_view value) {
    std::vector<char32_t> characters;
    for (std::size_t at = 0; at < value.size();) {
        const text::DecodedChar each = text::decodeUtf8(value, at);
        characters.push_back(each.codePoint);
        at += each.length;
    }
    return characters;
}

std::string spellingsPercent(std::string_view value, bool form, bool lower) {
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (form && c == ' ') {
            out += '+';
        } else if (form &&
                   ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) {
            out += c;
        } else {
            out += lower ? fmt::format("%{:02x}", byte) : fmt::format("%{:02X}", byte);
        }
    }
    return out;
}

std::string spellingsJsonEscaped(std::string_view value) {
    std::string out;
    for (const char32_t c : spellingsCharacters(value)) {
        if (c > 0xFFFF) {
            const char32_t v = c - 0x10000;
            out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
        } else {
            out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
        }
    }
    return out;
}

std::string spellingsHtml(std::string_view value, std::string_view form) {
    std::string out;
    for (const char32_t c : spellingsCharacters(value)) {
        const unsigned code = static_cast<unsigned>(c);
        if (form == "decimal") {
            out += fmt::format("&#{};", code);
        } else if (form == "hex") {
            out += fmt::format("&#x{:X};", code);
        } else if (c == 0xFC) {
            out += "&uuml;";
        } else if (c == U'&') {
            out += "&amp;";
        } else if (c == U'+') {
            out += "&plus;";
        } else if (c == U'"') {
            out += "&quot;";
        } else {
            text::appendUtf8(out, c);
        }
    }
    return out;
}

std::string spellingsHex(std::string_view value, bool upper) {
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        out += upper ? fmt::format("{:02X}", byte) : fmt::format("{:02x}", byte);
    }
    return out;
}

std::string spellingsAddressSafe(std::string text) {
    for (char& c : text) {
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    while (!text.empty() && text.back() == '=') {
        text.pop_back();
    }
    return text;
}

// Each byte that is no printable ASCII (and "=") as "=XX", as quoted-printable writes it.
std::string spellingsQuotedPrintable(std::string_view value) {
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        out += byte < 0x20 || byte >= 0x7F || c == '='
                   ? fmt::format("={:02X}", static_cast<unsigned>(byte))
                   : std::string(1, c);
    }
    return out;
}

// As Python shows bytes between b'…' (`\xNN`), or as C and the shell's $'…' write them
// (`\NNN`): printable ASCII as it is, backslash and the quotation mark escaped.
std::string spellingsByteEscapes(std::string_view value, bool octal) {
    std::string out;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7F) {
            out += octal ? fmt::format("\\{:03o}", static_cast<unsigned>(byte))
                         : fmt::format("\\x{:02x}", static_cast<unsigned>(byte));
        } else {
            out += c;
        }
    }
    return out;
}

// `text` with `between` put between every two of its characters.
std::string spellingsInterleaved(std::string_view value, const std::vector<std::string>& between) {
    std::string out;
    std::size_t n = 0;
    for (const char32_t c : spellingsCharacters(value)) {
        if (n > 0) {
            out += between[(n - 1) % between.size()];
        }
        text::appendUtf8(out, c);
        ++n;
    }
    return out;
}

// `xxd`: an offset, sixteen bytes a line in groups of two, then the bytes as text ("." for what
// is no printable ASCII).
std::string spellingsXxd(std::string_view bytes) {
    std::string out;
    for (std::size_t line = 0; line < bytes.size(); line += 16) {
        std::string hex;
        std::string shown;
        for (std::size_t i = 0; i < 16; ++i) {
            if (line + i < bytes.size()) {
                const auto byte = static_cast<unsigned char>(bytes[line + i]);
                hex += fmt::format("{:02x}", static_cast<unsigned>(byte));
                shown += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
            } else {
                hex += "  ";
            }
            hex += i % 2 == 1 ? " " : "";
        }
        out += fmt::format("{:08x}: {} {}\n", line, hex, shown);
    }
    return out;
}

// `hexdump -C`: an offset, sixteen bytes a line apart with a gap after eight, the text between
// bars, and the length at the end.
std::string spellingsHexdump(std::string_view bytes) {
    std::string out;
    for (std::size_t line = 0; line < bytes.size(); line += 16) {
        std::string hex;
        std::string shown;
        for (std::size_t i = 0; i < 16; ++i) {
            hex += i == 8 ? " " : "";
            if (line + i < bytes.size()) {
                const auto byte = static_cast<unsigned char>(bytes[line + i]);
                hex += fmt::format("{:02x} ", static_cast<unsigned>(byte));
                shown += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
            } else {
                hex += "   ";
            }
        }
        out += fmt::format("{:08x}  {} |{}|\n", line, hex, shown);
    }
    return out + fmt::format("{:08x}\n", bytes.size());
}

// `od -c`: an octal offset, sixteen bytes a line, each in a field of four: printable ASCII as it
// is, C's escapes, other bytes in octal.
std::string spellingsOd(std::string_view bytes) {
    std::string out;
    for (std::size_t line = 0; line < bytes.size(); line += 16) {
        out += fmt::format("{:07o}", line);
        for (std::size_t i = line; i < std::min(bytes.size(), line + 16); ++i) {
            const auto byte = static_cast<unsigned char>(bytes[i]);
            if (byte == '\n') {
                out += "  \\n";
            } else if (byte == '\\') {
                out += "  \\\\";
            } else if (byte >= 0x20 && byte < 0x7F) {
                out += fmt::format("   {}", static_cast<char>(byte));
            } else {
                out += fmt::format(" {:03o}", static_cast<unsigned>(byte));
            }
        }
        out += "\n";
    }
    return out + fmt::format("{:07o}\n", bytes.size());
}

// What `command` prints, run by the shell in `folder` where the file "v" holds the value, with its
// last line break taken off.
std::string spellingsPrinted(const std::filesystem::path& folder, const std::string& command) {
    const std::string line = "cd '" + folder.string() + "' && export LC_ALL=C.UTF-8 && " + command;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) {
        throw std::runtime_error("could not run: " + command);
    }
    std::string out;
    std::array<char, 4096> buffer{};
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        out.append(buffer.data(), got);
    }
    if (::pclose(pipe) != 0 || out.empty()) {
        throw std::runtime_error("failed: " + command);
    }
    if (out.back() == '\n') {
        out.pop_back();
    }
    return out;
}

}  // namespace

std::vector<SecretSpelling> programSpellings(std::string_view value) {
    const TempDir folder;
    std::ofstream(folder / "v", std::ios::binary) << value;
    const std::pair<std::string, std::string> programs[] = {
        {"printf %q", R"~(bash -c 'printf "%q" "$(cat v)"')~"},
        {"cat -v", "cat -v v"},
        {"cat -A", "{ cat v; echo; } | cat -A"},
        {"sed -n l, the line wrapped inside it", "{ printf %066d 0; cat v; } | sed -n l"},
        {"hexdump", "{ printf abcdef; cat v; } | hexdump"},
        {"od -x", "{ printf abcde; cat v; } | od -x"},
        {"xxd -e", "{ printf abc; cat v; } | xxd -e"},
        {"od -b", "{ printf abcdef; cat v; } | od -b"},
        {"xxd -i", "{ printf abcdef; cat v; } | xxd -i"},
        {"grep --color=always", R"~(grep --color=always -F "$(cut -c4-7 v)" v)~"},
        {"UTF-16LE shown by cat", "iconv -f UTF-8 -t UTF-16LE v | cat"},
        {"UTF-16BE shown by cat", "iconv -f UTF-8 -t UTF-16BE v | cat"},
        {"UTF-16LE in hexdump -C", "{ printf abcdef; cat v; } | iconv -t UTF-16LE | hexdump -C"},
        {"UTF-16BE in hexdump -C", "{ printf abcdef; cat v; } | iconv -t UTF-16BE | hexdump -C"},
    };
    std::vector<SecretSpelling> spellings;
    for (const auto& [name, command] : programs) {
        spellings.push_back({name, spellingsPrinted(folder.path(), command), false});
    }
    // Python's, from one run of it (each start of it is slow on a busy machine), apart by U+001E.
    const std::pair<std::string, std::string> python[] = {
        {"hex with colons", R"~(open("v", "rb").read().hex(":"))~"},
        {"CSV's doubled quotes",
         R"~((lambda out: (csv.writer(out).writerow(["x", value]), out.getvalue())[1])(io.StringIO()))~"},
        {"SQL's doubled quotes",
         R"~(sqlite3.connect(":memory:").execute("select quote(?)", (value,)).fetchone()[0])~"},
        {"Python's ascii()", "ascii(value)"},
    };
    std::string script =
        "import csv, io, sqlite3; value = open(\"v\").read(); print(\"\\x1e\".join([";
    for (const auto& [name, expression] : python) {
        script += expression + ", ";
    }
    script += "]))";
    const std::string printed = spellingsPrinted(folder.path(), "python3 -I -c '" + script + "'");
    std::size_t from = 0;
    for (const auto& [name, expression] : python) {
        const std::size_t to = std::min(printed.find('\x1e', from), printed.size());
        spellings.push_back({name, printed.substr(from, to - from), false});
        from = to + 1;
    }
    return spellings;
}

std::vector<SecretSpelling> secretSpellings(std::string_view value) {
    const std::string typed(value);
    const std::size_t middle = typed.size() / 2;
    std::vector<SecretSpelling> spellings = {
        {"as typed", typed},
        {"upper case", text::uppercased(typed)},
        {"lower case", text::lowercased(typed)},
        {"over two lines", typed.substr(0, middle) + "\n" + typed.substr(middle)},
        {"over two indented lines", typed.substr(0, 3) + "\r\n    " + typed.substr(3)},
        {"percent-encoded", spellingsPercent(typed, false, false)},
        {"percent-encoded, lower-case digits", spellingsPercent(typed, false, true)},
        {"form-encoded", spellingsPercent(typed, true, false)},
        {"JSON escapes", spellingsJsonEscaped(typed)},
        {"HTML decimal references", spellingsHtml(typed, "decimal")},
        {"HTML hexadecimal references", spellingsHtml(typed, "hex")},
        {"HTML named references", spellingsHtml(typed, "named")},
        {"hexadecimal", spellingsHex(typed, false)},
        {"hexadecimal, upper case", spellingsHex(typed, true)},
        {"base64", text::base64Encode(typed)},
        {"base64, address-safe", spellingsAddressSafe(text::base64Encode(typed))},
        {"decomposed", text::decomposed(typed)},
        {"soft hyphens between its characters", spellingsInterleaved(typed, {"\u00AD"})},
        {"zero-width characters between its characters",
         spellingsInterleaved(typed, {"\u200B", "\u200C", "\u200D", "\u2060", "\uFEFF"})},
        // Encoded again as addresses are: letters and digits as they are.
        {"percent-encoded twice",
         spellingsPercent(spellingsPercent(typed, false, false), true, false)},
        {"form-encoded, then percent-encoded",
         spellingsPercent(spellingsPercent(typed, true, false), true, true)},
        {"quoted-printable", spellingsQuotedPrintable(typed)},
        {"quoted-printable over a soft line break",
         spellingsQuotedPrintable(typed.substr(0, middle)) + "=\r\n" +
             spellingsQuotedPrintable(typed.substr(middle))},
        {"Python's bytes escapes", spellingsByteEscapes(typed, false)},
        {"octal escapes", spellingsByteEscapes(typed, true)},
    };
    // A file that holds it among other bytes, over the end of a dump's first line.
    const std::string file = "abcdef" + typed + "|tail";
    spellings.push_back({"xxd", spellingsXxd(file), false});
    spellings.push_back({"hexdump -C", spellingsHexdump(file), false});
    spellings.push_back({"od -c", spellingsOd(file), false});
    // With a user name before it and more after, as a sign-in's pair is often encoded.
    const std::string before[] = {"", "a:", "ann:"};
    for (std::size_t offset = 0; offset < 3; ++offset) {
        const std::string encoded = text::base64Encode(before[offset] + typed + "|tail");
        spellings.push_back({fmt::format("inside base64 after {} bytes", offset), encoded, false});
        spellings.push_back({fmt::format("inside address-safe base64 after {} bytes", offset),
                             spellingsAddressSafe(encoded), false});
    }
    return spellings;
}

bool showsAnyOf(std::string_view masked, std::string_view value) {
    const auto squeezed = [](std::string_view text) {
        std::string out;
        const std::string lower = text::lowercased(text);
        for (std::size_t at = 0; at < lower.size(); ++at) {
            const char c = lower[at];
            if (c == '\x1b' && at + 1 < lower.size() && lower[at + 1] == '[') {
                // A terminal's control sequence, up to its final letter.
                at += 2;
                while (at < lower.size() && !(lower[at] >= '@' && lower[at] <= '~')) {
                    ++at;
                }
                continue;
            }
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t' && c != '\0') {
                out += c;
            }
        }
        return out;
    };
    const std::string shown = squeezed(masked);
    const std::vector<char32_t> characters = spellingsCharacters(squeezed(value));
    for (std::size_t at = 0; at + 4 <= characters.size(); ++at) {
        std::string run;
        for (std::size_t i = at; i < at + 4; ++i) {
            text::appendUtf8(run, characters[i]);
        }
        if (shown.find(run) != std::string::npos) {
            return true;
        }
    }
    const std::string hex = spellingsHex(value, false);
    for (std::size_t at = 0; at + 8 <= hex.size(); at += 2) {
        if (shown.find(hex.substr(at, 8)) != std::string::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace tovin::test
