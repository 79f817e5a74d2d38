#include "TovinCore/Task/PlacePaths.h"

#include <algorithm>
#include <array>

namespace tovin::PlacePaths {
namespace {

constexpr std::string_view placePathsShared = "~/Shared";
constexpr std::string_view placePathsTask = "~/Shared/Task";
constexpr std::string_view placePathsFileScheme = "file://";

bool placePathsAsciiName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

// A byte that may go on a name: an ASCII letter, digit, "_" or "-", or any byte of a non-ASCII
// character.
bool placePathsNameByte(char c) {
    return placePathsAsciiName(c) || static_cast<unsigned char>(c) >= 0x80;
}

// Whether a path may begin at `at`: the text's start, or after a character no path holds (a
// blank, a quote, a bracket, a non-ASCII character such as a curly quote).
bool placePathsStarts(std::string_view text, std::size_t at) {
    if (at == 0) {
        return true;
    }
    const char c = text[at - 1];
    if (static_cast<unsigned char>(c) >= 0x80) {
        return true;
    }
    return !placePathsAsciiName(c) && c != '.' && c != '~' && c != '/' && c != '\\';
}

// Whether a folder's name ends at `end`: the text ends, a path piece follows, or a character that
// no name holds. A full stop ends it when no name goes on after it ("~/Shared/Task." ends a
// sentence, "~/Shared/Task.txt" is another name); of the non-ASCII characters, the quotes, the
// ellipsis and the no-break space end it, any other is a letter of the name.
bool placePathsEnds(std::string_view text, std::size_t end) {
    if (end >= text.size()) {
        return true;
    }
    const char c = text[end];
    if (c == '/') {
        return true;
    }
    if (c == '.') {
        return end + 1 >= text.size() || !placePathsNameByte(text[end + 1]);
    }
    if (static_cast<unsigned char>(c) < 0x80) {
        return !placePathsAsciiName(c);
    }
    static constexpr std::array<std::string_view, 10> marks{"\u2018", "\u2019", "\u201C", "\u201D",
                                                            "\u2026", "\u00A0", "\u00AB", "\u00BB",
                                                            "\u2039", "\u203A"};
    const std::string_view rest = text.substr(end);
    return std::any_of(marks.begin(), marks.end(),
                       [&](std::string_view mark) { return rest.starts_with(mark); });
}

std::string_view placePathsWithoutTrailingSlash(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    return path;
}

}  // namespace

std::string forApp(std::string_view text, const std::vector<Place>& places) {
    // The longest name first: "~/Shared/Task" before "~/Shared".
    std::vector<const Place*> names;
    const Place* own = nullptr;
    for (const Place& place : places) {
        if (place.name.empty() || place.real.empty()) {
            continue;
        }
        names.push_back(&place);
        if (own == nullptr && place.name == placePathsTask) {
            own = &place;
        }
    }
    std::stable_sort(names.begin(), names.end(), [](const Place* a, const Place* b) {
        return a->name.size() > b->name.size();
    });
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find('~'); at != std::string_view::npos;
         at = text.find('~', at + 1)) {
        if (at < from || !placePathsStarts(text, at)) {
            continue;
        }
        const std::string_view here = text.substr(at);
        const Place* hit = nullptr;
        std::size_t length = 0;
        for (const Place* place : names) {
            if (here.starts_with(place->name) && placePathsEnds(text, at + place->name.size())) {
                hit = place;
                length = place->name.size();
                break;
            }
        }
        if (hit == nullptr && own != nullptr && here.size() > placePathsShared.size() + 1 &&
            here.starts_with(placePathsShared) && here[placePathsShared.size()] == '/') {
            // A name under ~/Shared that is no folder of the task's: in the task's own folder.
            const char next = here[placePathsShared.size() + 1];
            if (next != '/' && next != ' ' && next != '\t' && next != '\n' && next != '\r' &&
                next != '"' && next != '\'') {
                hit = own;
                length = placePathsShared.size();
            }
        }
        if (hit == nullptr) {
            continue;
        }
        out.append(text.substr(from, at - from));
        out.append(placePathsWithoutTrailingSlash(hit->real));
        from = at + length;
    }
    out.append(text.substr(from));
    return out;
}

std::string forModel(std::string_view text, const std::vector<Place>& places,
                     std::string_view home) {
    struct Form {
        std::string written;
        std::string_view name;
    };
    home = placePathsWithoutTrailingSlash(home);
    std::vector<Form> forms;
    for (const Place& place : places) {
        const std::string_view real = placePathsWithoutTrailingSlash(place.real);
        if (place.name.empty() || real.empty() || real == "/") {
            continue;
        }
        forms.push_back({std::string(real), place.name});
        if (home.size() > 1 && real.size() > home.size() + 1 && real.starts_with(home) &&
            real[home.size()] == '/') {
            forms.push_back({"~" + std::string(real.substr(home.size())), place.name});
        }
    }
    if (forms.empty()) {
        return std::string(text);
    }
    std::stable_sort(forms.begin(), forms.end(), [](const Form& a, const Form& b) {
        return a.written.size() > b.written.size();
    });
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find_first_of("/~"); at != std::string_view::npos;
         at = text.find_first_of("/~", at + 1)) {
        if (at < from) {
            continue;
        }
        std::size_t begin = at;
        if (at >= placePathsFileScheme.size() + from &&
            text.substr(at - placePathsFileScheme.size(), placePathsFileScheme.size()) ==
                placePathsFileScheme &&
            placePathsStarts(text, at - placePathsFileScheme.size())) {
            begin = at - placePathsFileScheme.size();
        } else if (!placePathsStarts(text, at)) {
            continue;
        }
        const std::string_view here = text.substr(at);
        for (const Form& form : forms) {
            if (here.starts_with(form.written) && placePathsEnds(text, at + form.written.size())) {
                out.append(text.substr(from, begin - from));
                out.append(form.name);
                from = at + form.written.size();
                break;
            }
        }
    }
    out.append(text.substr(from));
    return out;
}

}  // namespace tovin::PlacePaths
