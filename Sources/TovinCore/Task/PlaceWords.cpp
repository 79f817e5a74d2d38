#include "TovinCore/Task/PlaceWords.h"

#include <algorithm>

#include "TovinPlatform/Paths/AbbreviatingHome.h"

namespace tovin::PlaceWords {
namespace {

constexpr std::string_view placeRoot = "~/Shared";
constexpr std::string_view placeTaskFolder = "the task\u2019s folder";

// Where a path that starts at `at` ends: white space, a quote or a bracket, and then without the
// sentence's own mark.
std::size_t placePathEnd(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size()) {
        const char c = text[end];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == ')' ||
            c == ']' || c == '>' || c == '`') {
            break;
        }
        // The curly quotes (U+2018, U+2019, U+201C, U+201D) and the ellipsis (U+2026).
        if (text.substr(end, 2) == "\xE2\x80" && end + 2 < text.size()) {
            const auto third = static_cast<unsigned char>(text[end + 2]);
            if (third == 0x98 || third == 0x99 || third == 0x9C || third == 0x9D || third == 0xA6) {
                break;
            }
        }
        ++end;
    }
    while (end > at && (text[end - 1] == '.' || text[end - 1] == ',' || text[end - 1] == ':' ||
                        text[end - 1] == ';')) {
        --end;
    }
    return end;
}

}  // namespace

std::string forPerson(std::string_view text, const std::vector<Shared>& shared,
                      std::string_view home) {
    // The longest name first: "Bills 2025" before "Bills".
    std::vector<const Shared*> names;
    for (const Shared& one : shared) {
        names.push_back(&one);
    }
    std::stable_sort(names.begin(), names.end(), [](const Shared* a, const Shared* b) {
        return a->name.size() > b->name.size();
    });
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(placeRoot); at != std::string_view::npos;
         at = text.find(placeRoot, at + 1)) {
        // A path in "~/Shared", never the middle of a longer word.
        const std::size_t inside = at + placeRoot.size() + 1;
        if (at < from || inside > text.size() || text[inside - 1] != '/' ||
            (at > 0 && text[at - 1] != ' ' && text[at - 1] != '(' && text[at - 1] != '"' &&
             text[at - 1] != '\n' && static_cast<unsigned char>(text[at - 1]) < 0x80)) {
            continue;
        }
        // The folder's name, which may hold spaces: a known one, then what follows it.
        const std::string_view after = text.substr(inside);
        const auto endsName = [&](std::size_t length) {
            return length == after.size() || after[length] == '/' ||
                   placePathEnd(after, length) == length;
        };
        const Shared* named = nullptr;
        std::size_t nameLength = 0;
        if (after.starts_with("Task") && endsName(4)) {
            nameLength = 4;
        } else {
            for (const Shared* one : names) {
                if (!one->name.empty() && after.starts_with(one->name) &&
                    endsName(one->name.size())) {
                    named = one;
                    nameLength = one->name.size();
                    break;
                }
            }
            if (named == nullptr) {
                continue;  // the person's own folder under ~/Shared: as it is
            }
        }
        std::size_t end = inside + nameLength;
        std::string_view rest;
        if (end < text.size() && text[end] == '/') {
            const std::size_t restEnd = placePathEnd(text, end + 1);
            rest = text.substr(end + 1, restEnd > end + 1 ? restEnd - end - 1 : 0);
            end = std::max(end + 1, restEnd);
        }
        while (rest.ends_with('/')) {
            rest.remove_suffix(1);
        }
        std::string shown;
        if (named == nullptr) {
            shown = rest.empty() ? std::string(placeTaskFolder)
                                 : std::string(rest) + " in " + std::string(placeTaskFolder);
        } else {
            shown = abbreviatingHome(named->folder, home);
            if (!rest.empty()) {
                shown += (shown.ends_with('/') ? "" : "/") + std::string(rest);
            }
        }
        out.append(text.substr(from, at - from));
        out.append(shown);
        from = end;
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace tovin::PlaceWords
