// Every text a model reads speaks of this computer in Linux words: a prompt that says "on a Mac"
// makes the model answer a Linux user in macOS terms. The texts are the string literals of the
// sources that build prompts, tool tables, tool results and notes, and the built-in skills.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Support/Fixtures.h"
#include "TovinPlatform/Text/Regex.h"

namespace tovin {
namespace {

namespace fs = std::filesystem;

// The string literals of a C++ source, comments left out; raw strings whole.
std::vector<std::string> literalsOf(const std::string& code) {
    std::vector<std::string> found;
    std::size_t i = 0;
    while (i < code.size()) {
        if (code.compare(i, 2, "//") == 0) {
            i = code.find('\n', i);
            continue;
        }
        if (code.compare(i, 2, "/*") == 0) {
            const std::size_t end = code.find("*/", i + 2);
            i = end == std::string::npos ? code.size() : end + 2;
            continue;
        }
        if (code[i] == '\'') {
            // A digit separator (1'000), or a character literal skipped whole ('"', '\'').
            if (i > 0 && std::isalnum(static_cast<unsigned char>(code[i - 1])) != 0) {
                ++i;
                continue;
            }
            const std::size_t from = code[i + 1] == '\\' ? i + 3 : i + 2;
            const std::size_t end = code.find('\'', from);
            i = end == std::string::npos ? code.size() : end + 1;
            continue;
        }
        if (code.compare(i, 2, "R\"") == 0) {
            const std::size_t open = code.find('(', i + 2);
            const std::string closing = ")" + code.substr(i + 2, open - i - 2) + "\"";
            const std::size_t end = code.find(closing, open);
            found.push_back(code.substr(open + 1, end - open - 1));
            i = end + closing.size();
            continue;
        }
        if (code[i] == '"') {
            std::string text;
            std::size_t j = i + 1;
            while (j < code.size() && code[j] != '"') {
                if (code[j] == '\\' && j + 1 < code.size()) {
                    text += code[j + 1];
                    j += 2;
                } else {
                    text += code[j++];
                }
            }
            found.push_back(text);
            i = j + 1;
            continue;
        }
        ++i;
    }
    return found;
}

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

TEST(PromptWordsTest, NoTextAModelReadsSaysMac) {
    const fs::path sources = test::fixturePath("../Sources");
    const std::vector<fs::path> folders = {
        sources / "TovinOska",
        sources / "TovinDaemon" / "Loop",
        sources / "TovinDaemon" / "Planners",
        sources / "TovinDaemon" / "Connectors",
        sources / "TovinDaemon" / "Browsing",
        sources / "TovinCore" / "Skills" / "BuiltIn",
    };
    const text::Regex macWords(
        R"(\bMac(s|’s|'s)?\b|\bmacOS\b|\bFinder\b|System Settings|Privacy & Security)");
    int texts = 0;
    for (const fs::path& folder : folders) {
        ASSERT_TRUE(fs::is_directory(folder)) << folder;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const fs::path& file = entry.path();
            const std::string extension = file.extension().string();
            std::vector<std::string> pieces;
            if (extension == ".md") {
                pieces = {contentOf(file)};
            } else if (extension == ".cpp" || extension == ".h") {
                pieces = literalsOf(contentOf(file));
            } else {
                continue;
            }
            for (const std::string& piece : pieces) {
                ++texts;
                EXPECT_FALSE(macWords.firstMatch(piece).has_value())
                    << file.lexically_relative(sources) << ": " << piece;
            }
        }
    }
    // The sources were found and read: the prompts alone hold hundreds of literals.
    EXPECT_GT(texts, 500);
}

TEST(PromptWordsTest, LiteralsAreReadWithoutComments) {
    const std::string code =
        "// on a Mac\nauto a = \"one \\\"two\\\"\"; /* \"no\" */ char c = '\"';\n"
        "auto b = R\"~(raw \"three\")~\"; int n = 1'000; auto d = \"four\"; char e = '\\'';";
    EXPECT_EQ(literalsOf(code), (std::vector<std::string>{"one \"two\"", "raw \"three\"", "four"}));
}

}  // namespace
}  // namespace tovin
