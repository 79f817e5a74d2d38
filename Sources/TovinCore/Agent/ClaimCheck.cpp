#include "TovinCore/Agent/ClaimCheck.h"

#include <array>
#include <vector>

#include "TovinPlatform/Text/Regex.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::ClaimCheck {

namespace {

using Kind = Approval::Kind;

// The answer is a model's text, so every search runs under a time limit; a search that runs out
// finds nothing rather than failing the check.
text::Regex compile(std::string_view pattern) {
    text::RegexOptions options;
    options.caseInsensitive = true;
    options.limits.onLimit = text::RegexLimits::OnLimit::noMatch;
    return text::Regex(pattern, options);
}

struct ClaimRow {
    Kind kind;
    text::Regex claim;
};

// In the order that decides which kind one sentence reports.
const std::array<ClaimRow, 3>& claimRows() {
    static const std::array<ClaimRow, 3> rows{
        ClaimRow{Kind::buy,
                 compile("(?<!fully )\\b(booked|purchased|bought|paid for)\\b"
                         "|\\b(ordered|reserved) (the |your |a |an |\\d)"
                         "|\\b(booking|purchase|order|reservation|payment)s? (is |was |has been )?"
                         "(complete|completed|confirmed|successful)\\b"
                         "|\\btickets? (are |were )?confirmed\\b"
                         "|\\b(prenotat[oaie]|acquistat[oaie]|comprat[oaie])\\b"
                         "|\\b(reservad[oa]s?|comprad[oa]s?)\\b"
                         "|\\b(réservée?s?|achetée?s?|commandée?s?)\\b")},
        ClaimRow{Kind::send, compile("\\b(sent|emailed|replied to) (the |your |an? )?"
                                     "(e-?mail|message|reply|invoice|form)\\b"
                                     "|\\b(e-?mail|message) (was |has been )?sent\\b"
                                     "|\\b(inviat[oaie]|enviad[oa]s?|envoyée?s?)\\b")},
        ClaimRow{Kind::post, compile("\\b(posted|published|tweeted)\\b"
                                     "|\\b(pubblicat[oaie]|publicad[oa]s?|publiée?s?)\\b")},
    };
    return rows;
}

const text::Regex& requestPattern(Kind kind) {
    static const text::Regex send = compile(
        "\\b(send|e-?mail|reply|forward|invia|manda|rispondi|envía|envia|responde|envoie|envoyer|"
        "réponds)");
    static const text::Regex post = compile("\\b(post|publish|tweet|pubblica|publica|publie)");
    static const text::Regex other = compile(
        "\\b(book|buy|purchase|order|reserve|pay|checkout|prenot|compr|acquist|ordina|reserv|"
        "réserv|"
        "achet|commande|pag)");
    switch (kind) {
        case Kind::send:
            return send;
        case Kind::post:
            return post;
        default:
            return other;
    }
}

bool negated(std::string_view sentence) {
    // The last two alternatives end in a straight and a typographic apostrophe.
    static const text::Regex negation = compile(
        "\\b(not|never|no|nothing|none|couldn't|can't|cannot|didn't|haven't|hasn't|wasn't|weren't|"
        "won't|non|nessun[oa]?|nulla|niente|nada|pas|rien|jamais|aucun[e]?)\\b|n't\\b|n\u2019t\\b");
    return negation.matches(sentence);
}

bool asked(Kind kind, std::string_view request) {
    return requestPattern(kind).matches(request);
}

// The pieces between ".", "!", "?" and line feeds, trimmed of spaces and tabs, empty ones left out.
std::vector<std::string> sentences(std::string_view text) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.' || text[i] == '!' || text[i] == '?' ||
            text[i] == '\n') {
            std::string piece = text::trimWhitespace(text.substr(start, i - start));
            if (!piece.empty()) {
                pieces.push_back(std::move(piece));
            }
            start = i + 1;
        }
    }
    return pieces;
}

std::string_view word(Kind kind) {
    switch (kind) {
        case Kind::send:
            return "sent";
        case Kind::post:
            return "posted";
        default:
            return "bought or booked";
    }
}

std::string_view verb(Kind kind) {
    switch (kind) {
        case Kind::send:
            return "send";
        case Kind::post:
            return "post";
        default:
            return "buy or book";
    }
}

}  // namespace

std::optional<Approval::Kind> unbacked(std::string_view answer, std::string_view request,
                                       const std::set<Approval::Kind>& approved) {
    for (const auto& sentence : sentences(answer)) {
        if (negated(sentence)) {
            continue;
        }
        for (const auto& row : claimRows()) {
            if (approved.contains(row.kind) || !asked(row.kind, request)) {
                continue;
            }
            if (row.claim.matches(sentence)) {
                return row.kind;
            }
        }
    }
    return std::nullopt;
}

std::string hint(Approval::Kind kind) {
    std::string text = "Your answer says something was ";
    text += word(kind);
    text += ", but nothing was ";
    text += word(kind);
    text += " in this task: no such step ran and the person approved none. ";
    text +=
        "Don't say it was. Say plainly what you did and what is left for the person (for "
        "example the page to do it on), or do the steps now.";
    return text;
}

std::string notice(Approval::Kind kind) {
    std::string text = "Tovin didn\u2019t ";
    text += verb(kind);
    text +=
        " anything in this task: no such step ran and none was approved. Check before relying "
        "on the answer below.";
    return text;
}

}  // namespace tovin::ClaimCheck
