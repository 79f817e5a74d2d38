// Every text of the tree that a person may read says what Linux calls things: no "this Mac", no
// Finder, no Keychain, no ⌘. The texts are read where they live — every string literal of the
// app's sources (the `loc` keys, the message constants, the errors and labels written inline) and
// the shipped translations — so a text added later is checked without touching this test. Texts
// that only a model reads keep the words their prompts were written with; they are listed below.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TovinCore/Localization/TextTable.h"
#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

struct SourceText {
    std::string file;  // relative to the checkout
    int line = 0;
    std::string text;  // adjacent literals joined, escapes decoded
};

// A macOS word and what a person on Linux reads instead.
struct AppleWord {
    const char* pattern;  // case-sensitive
    const char* word;
    const char* linux;
};

const AppleWord kAppleWords[] = {
    {"\\bMac\\b", "Mac",
     "\"this computer\", \"your calendar\" or \"Desktop Apps\" (the stored id stays \"mac-apps\")"},
    {"\\bmacOS\\b", "macOS", "the desktop"},
    {"Finder", "Finder", "\"File Manager\" (\"Show in Folder\" for reveal)"},
    {"Keychain", "Keychain", "\"keyring\""},
    {"\u2318|\\bCommand\\b|\\bCmd\\b", "Command", "\"Ctrl+\""},
    {"\u2325|\\bOption\\b", "Option", "\"Alt\""},
    {"System Settings|System Preferences", "System Settings", "the desktop's own settings"},
};

// Texts a person never reads (what goes to a model or a service, identifiers of other programs),
// and names that only look like a macOS word.
struct NotForAPerson {
    const char* place;   // a file or folder of the checkout
    const char* phrase;  // part of the text; empty: every text of the place
    const char* why;
};

const NotForAPerson kNotForAPerson[] = {
    {"Sources/TovinOska/", "", "the planners' prompts and tool table"},
    {"Sources/TovinDaemon/Connectors/DesktopAppControl", "\u2318",
     "the key symbols a model may write"},
    {"Sources/TovinDaemon/Connectors/DesktopAppControl", "\u2325",
     "the key symbols a model may write"},
    {"Sources/TovinDaemon/Gates/KeyChords.cpp", "\u2318", "the key symbols a model may write"},
    {"Sources/TovinDaemon/Gates/KeyChords.cpp", "\u2325", "the key symbols a model may write"},
    {"Sources/TovinDaemon/Web/WebLookup.cpp", "Intel Mac OS X", "the web look-up's user agent"},
    {"Sources/TovinDaemon/Gates/AppPolicy.cpp", "smartemail-Mac", "an app's identifier"},
    {"Apps/TovinApp/Settings/GeneralSettings.cpp", "Command bar",
     "the command bar's own name, not the key"},
    {"Apps/TovinApp/Plugins/AddAppSheet.cpp", "Command",
     "an app started by a command line, not the key"},
};

void appendEscape(std::string_view source, std::size_t& i, std::string& out) {
    const char c = source[i];
    auto hex = [&](std::size_t digits) {
        char32_t value = 0;
        for (std::size_t k = 0; k < digits && i + 1 < source.size(); ++k) {
            const char d = source[++i];
            value = value * 16 +
                    static_cast<char32_t>(std::isdigit(d) ? d - '0' : std::tolower(d) - 'a' + 10);
        }
        text::appendUtf8(out, value);
    };
    switch (c) {
        case 'n':
            out += '\n';
            break;
        case 't':
            out += '\t';
            break;
        case 'u':
            hex(4);
            break;
        case 'U':
            hex(8);
            break;
        default:
            out += c;  // \" \\ \' and the rest stand for themselves here
    }
}

// The string literals of one C++ source, comments and #include lines left out; literals with
// only white space or comments between them are one text, as the compiler joins them.
std::vector<SourceText> literals(const std::string& file, std::string_view source) {
    std::vector<SourceText> found;
    int line = 1;
    bool joining = false;  // the last token was a literal
    std::size_t i = 0;
    auto lineStart = [&](std::size_t at) {
        while (at > 0 && (source[at - 1] == ' ' || source[at - 1] == '\t')) {
            --at;
        }
        return at == 0 || source[at - 1] == '\n';
    };
    while (i < source.size()) {
        const char c = source[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (source.substr(i, 2) == "//") {
            i = source.find('\n', i);
            i = i == std::string_view::npos ? source.size() : i;
            continue;
        }
        if (source.substr(i, 2) == "/*") {
            const std::size_t end = source.find("*/", i + 2);
            const std::size_t stop = end == std::string_view::npos ? source.size() : end + 2;
            for (; i < stop; ++i) {
                line += source[i] == '\n';
            }
            continue;
        }
        if (c == '#' && lineStart(i)) {
            i = source.find('\n', i);
            i = i == std::string_view::npos ? source.size() : i;
            joining = false;
            continue;
        }
        if (c == '\'') {
            // A digit separator (1'000) sits between two digits; anything else is a character.
            if (i > 0 && std::isxdigit(static_cast<unsigned char>(source[i - 1])) &&
                i + 1 < source.size() && std::isxdigit(static_cast<unsigned char>(source[i + 1]))) {
                ++i;
                continue;
            }
            for (++i; i < source.size() && source[i] != '\''; ++i) {
                i += source[i] == '\\';
            }
            ++i;
            joining = false;
            continue;
        }
        const bool raw = source.substr(i, 2) == "R\"" || source.substr(i, 4) == "u8R\"";
        if (c == '"' || raw) {
            std::string text;
            const int startLine = line;
            if (raw) {
                i = source.find('"', i);
                const std::size_t open = source.find('(', i);
                const std::string close =
                    ")" + std::string(source.substr(i + 1, open - i - 1)) + "\"";
                const std::size_t end = source.find(close, open);
                text = std::string(source.substr(open + 1, end - open - 1));
                for (char k : text) {
                    line += k == '\n';
                }
                i = end + close.size();
            } else {
                for (++i; i < source.size() && source[i] != '"'; ++i) {
                    if (source[i] == '\\' && i + 1 < source.size()) {
                        ++i;
                        appendEscape(source, i, text);
                    } else {
                        text += source[i];
                    }
                }
                ++i;
            }
            if (joining && !found.empty()) {
                found.back().text += text;
            } else {
                found.push_back({file, startLine, std::move(text)});
            }
            joining = true;
            continue;
        }
        // Prefixes of ordinary literals (u8"…", L"…") belong to the literal that follows.
        const bool prefix = (c == 'u' || c == 'U' || c == 'L') &&
                            (i == 0 || !std::isalnum(static_cast<unsigned char>(source[i - 1])));
        if (prefix && (source.substr(i + 1, 1) == "\"" || source.substr(i + 1, 2) == "8\"")) {
            i += source[i + 1] == '8' ? 2 : 1;
            continue;
        }
        joining = false;
        ++i;
    }
    return found;
}

std::vector<SourceText> treeTexts() {
    const fs::path root = TOVIN_SOURCE_FOLDER;
    std::vector<SourceText> texts;
    for (const char* top : {"Sources", "Apps"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h")) {
                continue;
            }
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            const std::string file = fs::relative(entry.path(), root).generic_string();
            for (SourceText& text : literals(file, bytes.str())) {
                texts.push_back(std::move(text));
            }
        }
    }
    for (const TranslationRow& row : shippedTranslations()) {
        for (std::string_view translation : {row.key, row.it, row.es, row.fr}) {
            texts.push_back({"the shipped translations", 0, std::string(translation)});
        }
    }
    return texts;
}

bool forAPerson(const SourceText& text) {
    for (const NotForAPerson& place : kNotForAPerson) {
        if (text.file.starts_with(place.place) &&
            text.text.find(place.phrase) != std::string::npos) {
            return false;
        }
    }
    return true;
}

TEST(LinuxWordsTest, TheReaderFindsJoinedLiteralsAndSkipsComments) {
    const std::string source =
        "#include \"Mac.h\"\n"
        "// \"this Mac\" in a comment\n"
        "auto a = loc(\"On this \" /* x */\n"
        "             \"computer\");\n"
        "auto b = R\"(raw \"quoted\")\"; char c = '\"'; int d = 1'000;\n"
        "auto e = u8\"Mac\\u2019s\";\n";
    const std::vector<SourceText> found = literals("f.cpp", source);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].text, "On this computer");
    EXPECT_EQ(found[0].line, 3);
    EXPECT_EQ(found[1].text, "raw \"quoted\"");
    EXPECT_EQ(found[2].text, "Mac\u2019s");
    EXPECT_EQ(found[2].line, 6);
}

TEST(LinuxWordsTest, NoTextForAPersonUsesAMacWord) {
    const std::vector<SourceText> texts = treeTexts();
    // The reader found the tree: the loc keys alone are well over a hundred.
    ASSERT_GT(texts.size(), 1000u);
    for (const AppleWord& word : kAppleWords) {
        const text::Regex pattern(word.pattern);
        for (const SourceText& text : texts) {
            if (forAPerson(text) && pattern.matches(text.text)) {
                ADD_FAILURE() << text.file << ":" << text.line << ": \"" << text.text
                              << "\" says \"" << word.word << "\"; a person on Linux reads "
                              << word.linux
                              << ". When only a model reads this text, list it in kNotForAPerson.";
            }
        }
    }
}

}  // namespace
}  // namespace tovin
