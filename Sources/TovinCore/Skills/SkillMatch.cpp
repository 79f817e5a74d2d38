#include "TovinCore/Skills/SkillMatch.h"

#include "TovinCore/Skills/BuiltInSkills.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "TovinCore/Connectors/AppToolIndex.h"
#include "TovinCore/Skills/BuiltInSkills.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/CharacterClass.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Utf8.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::SkillMatch {
namespace {

constexpr std::array<std::string_view, 26> genericWordsAsWritten{
    "find",    "get",  "check", "make",    "build", "write", "web",  "page",   "open",
    "browser", "file", "files", "prepare", "plan",  "draft", "read", "search", "show",
    "tell",    "list", "new",   "one",     "from",  "into",  "out",  "help"};

constexpr std::array<std::string_view, 5> webPageWords{"landing", "website", "webpage", "html",
                                                       "portfolio"};

// Words for what a request works on rather than what it asks for: a request that mentions a note,
// a document or a meeting is not, for that, about slides from a document or about a meeting's
// action items. Such words pick a guide only beside a word for the work itself ("slides",
// "translate"), or when the request names every word of the guide's name (a PDF into a
// spreadsheet).
constexpr std::array<std::string_view, 30> materialWordsAsWritten{
    "note",     "notes",  "document",    "documents",    "doc",    "docs",   "folder", "folders",
    "link",     "links",  "spreadsheet", "spreadsheets", "sheet",  "sheets", "pdf",    "pdfs",
    "table",    "tables", "data",        "image",        "images", "photo",  "photos", "picture",
    "pictures", "text",   "meeting",     "meetings",     "report", "reports"};

struct CuePatterns {
    text::Regex appNamed;
    text::Regex outlookNamed;
    text::Regex routineAsked;
    text::Regex reviewAsked;
    text::Regex connectAsked;
};

text::RegexOptions cueRegexOptions() {
    text::RegexOptions options;
    options.limits.onLimit = text::RegexLimits::OnLimit::noMatch;
    return options;
}

const CuePatterns& cuePatterns() {
    static const CuePatterns patterns{
        text::Regex("\\b(?i:in|open|use|using|with|into)\\s+(?:Numbers|Pages|Keynote|Excel|Word|"
                    "TextEdit|Text Editor|gedit|Writer|Calc|Impress|LibreOffice|Thunderbird|"
                    "Evolution|Geary|Calculator|Notes|Outlook|Teams)\\b",
                    cueRegexOptions()),
        text::Regex("(?i)\\boutlook\\b", cueRegexOptions()),
        text::Regex("(?i)\\b(make|turn) (it|this|that) (into )?a routine\\b|\\bautomate "
                    "(it|this|that)\\b",
                    cueRegexOptions()),
        text::Regex("(?i)\\bprs?\\b|pull requests?|merge requests?|\\/pull\\/\\d+|code "
                    "review|review (my|the|this) code",
                    cueRegexOptions()),
        text::Regex("^(?i)\\s*(please\\s+)?(connect|link|sign in to|log in to)\\s",
                    cueRegexOptions()),
    };
    return patterns;
}

bool isGenericAsWritten(std::string_view word) {
    return std::find(genericWordsAsWritten.begin(), genericWordsAsWritten.end(), word) !=
           genericWordsAsWritten.end();
}

// Cue words that the request's word set can never hold: shorter than three letters ("cv", "qr",
// "pr"), or stemming to a generic word though not generic themselves ("news" → "new"). They are
// compared with the request's words as written instead.
const std::set<std::string>& cueWordsComparedAsWritten() {
    static const std::set<std::string> words = [] {
        std::set<std::string> result;
        for (const auto& [name, cues] : hints()) {
            for (const auto& cue : cues) {
                const bool tooShort = text::characterCount(cue) < 3;
                const bool stemIsGeneric =
                    !isGenericAsWritten(cue) && generic().contains(AppToolIndex::stem(cue));
                if (tooShort || stemIsGeneric) {
                    result.insert(cue);
                }
            }
        }
        return result;
    }();
    return words;
}

std::set<std::string> withoutGeneric(std::set<std::string> words) {
    for (const auto& word : generic()) {
        words.erase(word);
    }
    return words;
}

std::size_t sharedCount(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::size_t count = 0;
    for (const auto& word : a) {
        count += b.contains(word) ? 1 : 0;
    }
    return count;
}

// The stems of words as written.
template <std::size_t N>
std::set<std::string> stemsOf(const std::array<std::string_view, N>& words) {
    std::set<std::string> stems;
    for (const auto word : words) {
        stems.insert(AppToolIndex::stem(word));
    }
    return stems;
}

const std::set<std::string>& materialWords() {
    static const std::set<std::string> words = stemsOf(materialWordsAsWritten);
    return words;
}

const SkillGuide* firstNamed(const std::vector<SkillGuide>& guides, std::string_view name) {
    for (const auto& guide : guides) {
        if (guide.name == name) {
            return &guide;
        }
    }
    return nullptr;
}

}  // namespace

const std::map<std::string, std::vector<std::string>>& hints() {
    static const std::map<std::string, std::vector<std::string>> table{
        {"find-a-place",
         {"restaurant", "trattoria", "trattorie", "pizzeria", "cafe", "bar", "hotel", "shop",
          "place", "eat", "dinner", "lunch"}},
        {"check-the-weather", {"weather", "forecast", "rain", "temperature", "meteo"}},
        {"compare-prices", {"price", "prices", "cheapest", "compare", "cost", "deal"}},
        {"news-digest", {"news", "headlines", "latest", "top"}},
        {"tidy-a-folder", {"sort", "tidy", "organize", "organise", "rename", "folders", "folder"}},
        {"build-a-web-page",
         {"site", "website", "landing", "html", "portfolio", "webpage", "cv", "resume"}},
        {"fill-a-form-from-a-file", {"fill", "form"}},
        {"slides-from-a-document", {"slides", "slide", "presentation", "deck", "pptx", "keynote"}},
        {"invoices-from-a-portal",
         {"invoice", "invoices", "bill", "bills", "download", "statement"}},
        {"expense-report-from-receipts", {"expense", "expenses", "receipts", "receipt"}},
        {"draft-an-email", {"email", "reply", "mail", "webmail", "inbox"}},
        {"plan-a-trip",
         {"trip", "itinerary", "travel", "holiday", "weekend", "train", "flight", "hotel"}},
        {"research-a-topic", {"research", "explain", "brief"}},
        {"summarize-a-link", {"summarize", "summary", "link", "article", "post", "url", "blog"}},
        {"pdf-to-spreadsheet", {"table", "spreadsheet", "extract"}},
        {"merge-and-clean-spreadsheets", {"merge", "spreadsheets", "duplicates", "clean"}},
        {"meeting-notes-to-actions", {"meeting", "notes", "actions", "minutes"}},
        {"prepare-a-meeting", {"prepare", "brief", "meeting"}},
        {"reconcile-payments", {"reconcile", "payments", "bank"}},
        {"make-with-code", {"chart", "plot", "map", "qr", "convert", "image"}},
        {"review-code",
         {"bug", "bugs", "refactor", "lint", "diff", "commit", "repo", "repository", "codebase",
          "script", "tests", "pull", "pr"}},
        {"check-code-security",
         {"security", "vulnerability", "vulnerabilities", "secure", "injection", "leaked",
          "secrets"}},
        {"evidence-brief", {"evidence", "fact", "facts", "true", "sources"}},
        {"check-a-spreadsheet", {"sheet", "csv", "data", "errors", "clean", "duplicates"}},
        {"write-an-update", {"update", "status", "newsletter", "announcement", "announce", "faq"}},
        {"check-a-decision",
         {"decision", "decide", "should", "pros", "cons", "risks", "assumptions"}},
        {"connect-an-app", {"connect", "sign", "login", "integration"}},
        {"make-a-routine",
         {"routine", "automate", "every", "weekly", "monthly", "daily", "repeat"}},
        {"use-a-desktop-app", {"textedit", "calculator", "outlook", "libreoffice", "thunderbird"}},
    };
    return table;
}

const std::set<std::string>& generic() {
    static const std::set<std::string> words = stemsOf(genericWordsAsWritten);
    return words;
}

std::optional<SkillGuide> best(std::string_view request, const std::vector<SkillGuide>& guides) {
    const CuePatterns& cues = cuePatterns();
    const std::pair<bool, std::string_view> fixedCues[] = {
        {cues.appNamed.matches(request) || cues.outlookNamed.matches(request), "use-a-desktop-app"},
        {cues.routineAsked.matches(request), "make-a-routine"},
        {cues.reviewAsked.matches(request), "review-code"},
        {cues.connectAsked.matches(request), "connect-an-app"},
    };
    for (const auto& [fired, target] : fixedCues) {
        if (fired) {
            if (const SkillGuide* guide = firstNamed(guides, target)) {
                return *guide;
            }
        }
    }

    const std::string lowered = text::lowercased(request);
    std::set<std::string> requestWords = AppToolIndex::words(request);
    requestWords.merge(AppToolIndex::words(lowered));
    const std::set<std::string> meaningful = withoutGeneric(std::move(requestWords));
    std::set<std::string> cuesAsWritten;
    for (auto& word : text::lettersAndNumbersRuns(lowered)) {
        if (cueWordsComparedAsWritten().contains(word)) {
            cuesAsWritten.insert(std::move(word));
        }
    }
    if (meaningful.empty() && cuesAsWritten.empty()) {
        return std::nullopt;
    }

    struct Scored {
        const SkillGuide* guide;
        std::size_t score;
    };
    std::vector<Scored> scored;
    for (const auto& guide : guides) {
        if (guide.name.ends_with("-copy")) {
            continue;
        }
        const std::set<std::string> nameWords = withoutGeneric(AppToolIndex::words(guide.name));
        std::set<std::string> strong = nameWords;
        std::size_t shared = 0;
        if (const auto cue = hints().find(guide.name); cue != hints().end()) {
            for (const auto& word : cue->second) {
                strong.insert(AppToolIndex::stem(word));
            }
            const std::set<std::string> own(cue->second.begin(), cue->second.end());
            shared += sharedCount(own, cuesAsWritten);
        }
        strong = withoutGeneric(std::move(strong));
        std::size_t material = 0;
        for (const auto& word : strong) {
            if (meaningful.contains(word)) {
                ++shared;
                material += materialWords().contains(word) ? 1 : 0;
            }
        }
        // Only what the guide works on, and not its whole name of two words or more (a guide named
        // by one thing, "write-a-document", is not asked for by that thing alone): not about what
        // it does.
        const bool namesAll =
            nameWords.size() >= 2 && sharedCount(nameWords, meaningful) == nameWords.size();
        if (shared > 0 && material == shared && !namesAll) {
            shared = 0;
        }
        std::set<std::string> weak = withoutGeneric(AppToolIndex::words(guide.description));
        for (const auto& word : strong) {
            weak.erase(word);
        }
        const std::size_t score = shared == 0 ? 0 : 2 * shared + sharedCount(weak, meaningful);
        scored.push_back({&guide, score});
    }
    std::stable_sort(scored.begin(), scored.end(),
                     [](const Scored& a, const Scored& b) { return a.score > b.score; });

    const bool asksForWebPage = std::any_of(webPageWords.begin(), webPageWords.end(), [&](auto w) {
        return meaningful.contains(AppToolIndex::stem(w));
    });
    if (asksForWebPage && !scored.empty() && scored.front().guide->name == "make-with-code") {
        for (const auto& pair : scored) {
            if (pair.guide->name == "build-a-web-page" && pair.score > 0) {
                return *pair.guide;
            }
        }
    }

    if (scored.empty() || scored.front().score < 2) {
        return std::nullopt;
    }
    if (scored.size() > 1 && scored[1].score == scored.front().score) {
        return std::nullopt;
    }
    return *scored.front().guide;
}

std::optional<Named> named(std::string_view request, const std::vector<SkillGuide>& guides) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(request);
    if (!trimmed.starts_with('/')) {
        return std::nullopt;
    }
    std::size_t end = 1;
    while (end < trimmed.size()) {
        const auto decoded = text::decodeUtf8(trimmed, end);
        if (decoded.valid && text::isWhitespaceOrNewline(decoded.codePoint)) {
            break;
        }
        end += decoded.length;
    }
    const std::string typed = trimmed.substr(1, end - 1);
    std::string wanted = text::lowercased(typed);
    std::replace(wanted.begin(), wanted.end(), '_', '-');
    // A request written before a built-in skill was renamed still names it.
    wanted = std::string(BuiltInSkills::currentName(wanted));

    for (const auto& guide : guides) {
        if (text::lowercased(guide.name) == wanted) {
            std::string rest =
                text::trimWhitespaceAndNewlines(std::string_view(trimmed).substr(end));
            return Named{guide, rest.empty() ? guide.description : std::move(rest)};
        }
    }
    return std::nullopt;
}

}  // namespace tovin::SkillMatch
