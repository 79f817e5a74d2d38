#include "TovinDaemon/Planners/OskaChecks.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "TovinOska/Prompts/Oska.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::OskaChecks {

namespace {

bool anySecureField(const ScreenSnapshot& snapshot) {
    return std::any_of(snapshot.context.formFields.begin(), snapshot.context.formFields.end(),
                       [](const FormField& field) { return field.isSecure; });
}

bool isWebAddressWord(std::string_view word) {
    return word.starts_with("http://") || word.starts_with("https://");
}

std::vector<std::string> splitAtBlanks(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t end = text.find(' ', i);
        const std::string_view word =
            text.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
        if (!word.empty()) {
            words.emplace_back(word);
        }
        if (end == std::string_view::npos) {
            break;
        }
        i = end + 1;
    }
    return words;
}

std::string trimmedSpacesAndTabs(std::string text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

bool helpAllowed(const ScreenSnapshot& snapshot, const std::vector<StepRecord>& history) {
    return anySecureField(snapshot) ||
           std::any_of(history.begin(), history.end(), [](const StepRecord& record) {
               return record.outcome == StepOutcome::performed;
           });
}

std::set<std::string> replyKeys(bool helpAllowed) {
    std::set<std::string> keys{"status", "action", "note", "done_step", "done", "fail"};
    if (helpAllowed) {
        keys.insert({"help", "site", "question", "options"});
    }
    return keys;
}

std::optional<std::string> unreadSource(const ComputerAction& action,
                                        const std::vector<StepRecord>& history) {
    const auto* file = action.as<ComputerAction::File>();
    if (file == nullptr) {
        return std::nullopt;
    }
    std::optional<std::string> candidate;
    if (const auto* removed = file->operation.as<FileOperation::Delete>()) {
        candidate = removed->path;
    } else if (const auto* renamed = file->operation.as<FileOperation::Rename>()) {
        candidate = renamed->from;
    } else if (const auto* moved = file->operation.as<FileOperation::Move>()) {
        if (moved->from.starts_with("~/Downloads/")) {
            return std::nullopt;
        }
        candidate = moved->from;
    }
    if (!candidate || !candidate->starts_with("~/Shared/")) {
        return std::nullopt;
    }
    const ComputerAction read = ComputerAction::file(FileOperation::read(*candidate));
    const bool wasRead = std::any_of(history.begin(), history.end(), [&](const StepRecord& record) {
        return record.outcome == StepOutcome::performed && record.action == read;
    });
    return wasRead ? std::nullopt : candidate;
}

bool typesCredentials(const ComputerAction& action, const ScreenSnapshot& snapshot) {
    if (!anySecureField(snapshot)) {
        return false;
    }
    std::vector<ActionTarget> targets;
    if (const auto* typed = action.as<ComputerAction::Type>(); typed && typed->into) {
        targets.push_back(*typed->into);
    } else if (const auto* filled = action.as<ComputerAction::Fill>()) {
        for (const FieldValue& value : filled->values) {
            targets.push_back(value.target);
        }
    }
    static const text::Regex signInLabel("(?i)e-?mail|user|login|account|password|passwort|utente");
    return std::any_of(targets.begin(), targets.end(), [](const ActionTarget& target) {
        return target.role == "password text" || signInLabel.matches(target.label.value_or(""));
    });
}

bool isBlank(const ScreenSnapshot& snapshot) {
    const std::string page = snapshot.context.url ? snapshot.context.url->string() : std::string();
    return page.empty() || page == "about:blank" || page.starts_with("chrome://") ||
           page.starts_with("edge://");
}

std::optional<Url> address(std::string_view text) {
    constexpr std::string_view kAround = ".,;:!?)(\"'";
    // Words run between white space of any kind (U+00A0 and U+3000 included); a run of it
    // separates once. The length of the white space character at `at`, or 0.
    const auto spaceAt = [text](std::size_t at) -> std::size_t {
        const text::DecodedChar c = text::decodeUtf8(text, at);
        return c.valid && text::isWhitespaceOrNewline(c.codePoint) ? c.length : 0;
    };
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && spaceAt(i) > 0) {
            i += spaceAt(i);
        }
        std::size_t end = i;
        while (end < text.size() && spaceAt(end) == 0) {
            end += text::decodeUtf8(text, end).length;
        }
        std::string_view word = text.substr(i, end - i);
        i = end;
        const std::size_t first = word.find_first_not_of(kAround);
        if (first == std::string_view::npos) {
            continue;
        }
        word = word.substr(first, word.find_last_not_of(kAround) - first + 1);
        if (isWebAddressWord(word)) {
            if (std::optional<Url> url = Url::parse(word)) {
                return url;
            }
        }
    }
    return std::nullopt;
}

std::optional<KnownSite> knownSite(std::string_view request,
                                   const std::vector<std::string>& rules) {
    const std::string lowered = text::lowercased(request);
    std::optional<KnownSite> best;
    for (const std::string& rule : rules) {
        std::size_t start = 0;
        while (start <= rule.size()) {
            std::size_t end = rule.find(';', start);
            if (end == std::string::npos) {
                end = rule.size();
            }
            const std::string piece = rule.substr(start, end - start);
            start = end + 1;
            const std::vector<std::string> words = splitAtBlanks(piece);
            const auto addressWord =
                std::find_if(words.rbegin(), words.rend(),
                             [](const std::string& w) { return isWebAddressWord(w); });
            if (addressWord == words.rend()) {
                continue;
            }
            const std::optional<Url> url = Url::parse(*addressWord);
            if (!url) {
                continue;
            }
            std::string name;
            for (auto word = words.begin(); word != addressWord.base() - 1; ++word) {
                name += (name.empty() ? "" : " ") + *word;
            }
            for (std::size_t at; (at = name.find("Known sites:")) != std::string::npos;) {
                name.erase(at, std::string_view("Known sites:").size());
            }
            name = trimmedSpacesAndTabs(std::move(name));
            if (name.empty()) {
                continue;
            }
            for (const std::string& token : splitAtBlanks(text::lowercased(name))) {
                if (text::characterCount(token) < 3 || token == "portal" || token == "the") {
                    continue;
                }
                if (lowered.find(token) != std::string::npos) {
                    if (!best || text::characterCount(best->name) < text::characterCount(name)) {
                        best = KnownSite{name, *url};
                    }
                    break;
                }
            }
        }
    }
    return best;
}

void debugLog(const PackedPrompt& prompt, std::string_view reply) {
    const char* path = std::getenv("TOVIN_DEBUG_PLANNER");
    if (path == nullptr) {
        return;
    }
    std::string entry = "=== PROMPT (" + std::to_string(prompt.estimatedTokens) + " tokens)\n";
    entry += prompt.messages.empty() ? std::string() : prompt.messages.back().content;
    entry += "\n=== REPLY\n";
    entry += reply;
    entry += "\n\n";
    // The entry holds whole prompts (the screen, remembered facts): a new file is private.
    const int descriptor = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return;
    }
    std::string_view rest = entry;
    while (!rest.empty()) {
        const ssize_t written = ::write(descriptor, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
    ::close(descriptor);
}

}  // namespace tovin::OskaChecks
