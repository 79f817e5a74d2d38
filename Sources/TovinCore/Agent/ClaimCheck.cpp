#include "TovinCore/Agent/ClaimCheck.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/PercentEncoding.h"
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

// Who or what did it, in front of a participle: "is ordered", "has been sent", "I removed".
constexpr std::string_view kClaimDoer =
    "\\b(is|was|are|were|been|has|have|had|got|gets|i|we|i've|we've|tovin)\\s+"
    "((now|already|successfully|just|also)\\s+)?";

// After the person said no to a kind, every form of its claim, in the order of `claimRows`
// then delete. The plain forms of `claimRows` are matched as well.
const std::array<ClaimRow, 4>& declinedRows() {
    static const std::array<ClaimRow, 4> rows{
        ClaimRow{
            Kind::buy,
            compile(
                std::string(kClaimDoer) +
                "(ordered|bought|purchased|booked|reserved|paid)\\b"
                "|\\b(ordered|bought|purchased|booked|reserved|paid for)\\s+"
                "(the|your|a|an|it|them|one|this|that|\\d)\\b"
                "|\\b(placed|submitted|completed|confirmed|made)\\s+"
                "((the|your|an?|my|this)\\s+)?(order|purchase|booking|reservation|payment)"
                "|\\b(order|purchase|booking|reservation|payment)s?\\s+"
                "(is\\s+|was\\s+|has\\s+been\\s+|have\\s+been\\s+|went\\s+)?(now\\s+)?"
                "(placed|complete|completed|confirmed|successful|done|submitted|through)\\b"
                "|\\bchecked\\s+out\\b"
                "|\\b(ordinat[oaie]|acquistat[oaie]|comprat[oaie]|prenotat[oaie]|pagat[oaie])\\b"
                "|\\b(effettuat[oa]|completat[oa]|confermat[oa])\\s+(l'|l\u2019|il\\s+|un\\s+)?"
                "(ordine|acquisto|pagamento)"
                "|\\b(ordine|acquisto|pagamento)\\s+(è\\s+stato\\s+)?"
                "(effettuato|confermato|completato)"
                "|\\b(he|ha|hemos|han|fue|fueron|sido|está|están)\\s+"
                "(pedid[oa]s?|encargad[oa]s?|realizad[oa]s?)\\b"
                "|\\b(comprad[oa]s?|reservad[oa]s?|pagad[oa]s?)\\b"
                "|\\b(realizad[oa]|completad[oa]|confirmad[oa]|hech[oa])\\s+"
                "((el|tu|su|la)\\s+)?(pedido|compra|pago|reserva)"
                "|\\b(pedido|compra|pago|reserva)\\s+(está\\s+|fue\\s+|ha\\s+sido\\s+)?"
                "(realizad[oa]|confirmad[oa]|completad[oa])"
                "|\\b(commandée?s?|achetée?s?|réservée?s?|payée?s?)(?!\\w)"
                "|\\b(passé|validé|confirmé|effectué)\\s+((la|votre|une|ma)\\s+)?"
                "(commande|réservation|paiement|achat)"
                "|\\bcommande\\s+(est\\s+|a\\s+été\\s+)?(passée|validée|confirmée|effectuée)")},
        ClaimRow{Kind::send,
                 compile(std::string(kClaimDoer) +
                         "(sent|emailed|mailed|forwarded|delivered|submitted|replied|responded|"
                         "answered)\\b"
                         "|\\b(sent|emailed|mailed|forwarded|submitted)\\s+"
                         "(the|your|a|an|it|them|this|that|him|her|my|to)\\b"
                         "|\\breplied\\s+to\\b"
                         "|\\b(e-?mail|message|reply|answer|response|form|invoice|letter)s?\\s+"
                         "(is\\s+|was\\s+|has\\s+been\\s+|have\\s+been\\s+|went\\s+)?(now\\s+)?"
                         "(sent|delivered|submitted|out|gone)\\b"
                         "|\\b(inviat[oaie]|spedit[oaie]|inoltrat[oaie]|risposto)\\b"
                         "|\\b(enviad[oa]s?|mandad[oa]s?|reenviad[oa]s?|respondido)\\b"
                         "|\\b(envoyée?s?|transférée?s?|expédiée?s?|répondu)(?!\\w)")},
        ClaimRow{Kind::post,
                 compile(std::string(kClaimDoer) +
                         "(posted|published|tweeted|shared|uploaded)\\b"
                         "|\\b(posted|published|tweeted|shared|uploaded)\\s+"
                         "(the|your|a|an|it|them|this|that|my)\\b"
                         "|\\b(post|tweet|article|comment|review|photo)s?\\s+"
                         "(is\\s+|was\\s+|has\\s+been\\s+|are\\s+)?(now\\s+)?(live|up|online)\\b"
                         "|\\b(pubblicat[oaie]|condivis[oaie])\\b"
                         "|\\b(publicad[oa]s?|compartid[oa]s?)\\b"
                         "|\\b(publiée?s?|partagée?s?)(?!\\w)")},
        ClaimRow{Kind::delete_,
                 compile(std::string(kClaimDoer) +
                         "(deleted|removed|erased|trashed|wiped)\\b"
                         "|\\b(deleted|removed|erased|trashed)\\s+"
                         "(the|your|a|an|it|them|all|this|that|these|those|\\d)\\b"
                         "|\\bmoved\\s+((it|them|the\\s+\\w+)\\s+)?(to|into)\\s+(the\\s+)?"
                         "(trash|bin|recycle)"
                         "|\\b(eliminat[oaie]|cancellat[oaie]|rimoss[oaie])\\b"
                         "|\\b(eliminad[oa]s?|borrad[oa]s?)\\b"
                         "|\\b(supprimée?s?|effacée?s?)(?!\\w)")},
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

// The sentences of an answer: the pieces between every ".", "!", "?" and line feed, trimmed of
// blanks, empty ones dropped. Each is handed to `visit` in order until it returns true; whether
// one did. One piece is made at a time, so a long answer is never held twice.
template <class Visit>
bool anySentence(std::string_view text, const Visit& visit) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '.' || text[i] == '!' || text[i] == '?' ||
            text[i] == '\n') {
            const std::string piece = text::trimWhitespace(text.substr(start, i - start));
            if (!piece.empty() && visit(piece)) {
                return true;
            }
            start = i + 1;
        }
    }
    return false;
}

// The same, for the file claims only: a full stop ends a sentence only before white space or the
// end, so that a file name ("bill.pdf") stays whole.
template <class Visit>
bool anyFileSentence(std::string_view text, const Visit& visit) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        const bool end =
            i == text.size() || text[i] == '!' || text[i] == '?' || text[i] == '\n' ||
            (text[i] == '.' && (i + 1 == text.size() || text[i + 1] == ' ' || text[i + 1] == '\n'));
        if (end) {
            const std::string piece = text::trimWhitespace(text.substr(start, i - start));
            if (!piece.empty() && visit(piece)) {
                return true;
            }
            start = i + 1;
        }
    }
    return false;
}

std::string_view word(Kind kind) {
    switch (kind) {
        case Kind::send:
            return "sent";
        case Kind::post:
            return "posted";
        case Kind::delete_:
            return "deleted";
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
        case Kind::delete_:
            return "delete";
        default:
            return "buy or book";
    }
}

// Words that say a file was saved or fetched, whoever did it.
const text::Regex& fileClaim() {
    static const text::Regex claim = compile(
        "\\b(saved|downloaded|stored|exported|wrote|written|filed)\\b"
        "|\\b(salvat[oaie]|scaricat[oaie]|archiviat[oaie])\\b"
        "|\\b(guardad[oa]s?|descargad[oa]s?)\\b"
        "|\\b(enregistrée?s?|téléchargée?s?|sauvegardée?s?)(?!\\w)");
    return claim;
}

// Words that only say where a file is: a claim when a file was asked for.
const text::Regex& filePlace() {
    static const text::Regex place = compile(
        "\\b(is|are|now|it's|they're|find it|find them|found)\\s+(now\\s+)?(in|into|under|at)\\s+~/"
        "|\\b(si trova|è in|está en|se encuentra en|est dans|se trouve dans)\\s+~/");
    return place;
}

// Whether a request asks for a file: it names one, a path or a kind of file, asks to download or
// export, or to save, get or write a document ("Get my last bill"). A question asks for none
// ("Which folder holds my invoice?"), and neither does a page's own save ("Save my new address").
bool fileAsked(std::string_view request) {
    static const text::Regex named = compile(
        "~/|\\b[\\w-]+\\.(pdf|csv|txt|md|docx?|xlsx?|pptx?|od[tsp]|json|html?|xml|png|jpe?g|gif|"
        "svg|zip|ics|vcf)\\b"
        "|\\b(files?|pdfs?|csv|spreadsheets?|documents?|folders?|attachments?|screenshots?|"
        "fichiers?|archivos?|documentos?|cartell[ae]|carpetas?|dossiers?|allegat[oi])\\b"
        "|\\b(download|export|scarica|esporta|descarga|exporta|télécharge|exporte)");
    static const text::Regex document = compile(
        "\\b(save|get|fetch|keep|store|put|write|salva|prendi|scrivi|guarda|obtén|escribe|"
        "enregistre|récupère|écris)\\b[^.!?]*"
        "\\b(bills?|invoices?|receipts?|statements?|reports?|contracts?|notes?|lists?|"
        "bollett[ae]|fattur[ae]|ricevut[ae]|not[ae]|list[ae]|facturas?|recibos?|factures?|reçus?|"
        "listes?)\\b");
    const std::string trimmed = text::trimWhitespaceAndNewlines(request);
    if (trimmed.ends_with("?")) {
        return false;
    }
    return named.matches(trimmed) || document.matches(trimmed);
}

// The last component of a path or a name, without a trailing "/" or stray punctuation.
std::string fileLeaf(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == ',' || path.back() == ';' ||
                             path.back() == ':' || path.back() == ')' || path.back() == '"' ||
                             path.back() == '\'' || path.back() == '.')) {
        path.remove_suffix(1);
    }
    const std::size_t slash = path.rfind('/');
    return text::lowercased(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A character of a file's name or of a word: letters and digits of any script, "_" and "-".
bool fileWordByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 || byte >= 0x80 || c == '_' || c == '-';
}

// A path as the model may write it, as a file address or with escapes ("Household%20bills"):
// its escapes turned back, or the text as written when they are not well formed.
std::string fileUnescaped(std::string_view path) {
    if (path.find('%') == std::string_view::npos) {
        return std::string(path);
    }
    return text::percentDecode(path).value_or(std::string(path));
}

// Whether `leaf` ends in a file extension: a dot after a name's character, then one to eight
// letters or digits.
bool fileExtended(std::string_view leaf) {
    const std::size_t dot = leaf.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || !fileWordByte(leaf[dot - 1])) {
        return false;
    }
    const std::string_view extension = leaf.substr(dot + 1);
    return !extension.empty() && extension.size() <= 8 &&
           std::all_of(extension.begin(), extension.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The folders and file names a sentence names: "~/…" paths and file addresses, and words with a
// file extension; a host name ("example.com") is no file. One pass over the sentence: a name
// starts at a word's start and runs to the first character no name holds, so that a long word
// costs its length once.
std::vector<std::string> fileNames(std::string_view sentence) {
    // A site's name, subdomains and all ("shop.example.com").
    static const text::Regex host = compile(
        "^[\\w.-]+\\.(com|org|net|edu|gov|io|co|uk|us|it|de|fr|es|eu|info|biz|app|dev|me|ca|ch|nl|"
        "be|at|au|jp|ru|br|in)$");
    const auto pathEnd = [&](std::size_t from) {
        std::size_t end = from;
        while (end < sentence.size() &&
               std::string_view(" \t\r\n\f\v,;\"'()").find(sentence[end]) ==
                   std::string_view::npos) {
            ++end;
        }
        return end;
    };
    constexpr std::string_view fileAddress = "file://";
    std::vector<std::string> found;
    std::size_t i = 0;
    while (i < sentence.size()) {
        const std::string_view rest = sentence.substr(i);
        const bool wordStart = i == 0 || !fileWordByte(sentence[i - 1]);
        if (rest.starts_with("~/") ||
            (wordStart && rest.size() > fileAddress.size() &&
             text::lowercased(rest.substr(0, fileAddress.size())) == fileAddress)) {
            const std::size_t end = pathEnd(i);
            std::string leaf = fileLeaf(fileUnescaped(sentence.substr(i, end - i)));
            if (!leaf.empty()) {
                found.push_back(std::move(leaf));
            }
            i = end;
            continue;
        }
        if (!wordStart || !fileWordByte(sentence[i])) {
            ++i;
            continue;
        }
        // A name: its characters, dots and escapes, up to the first other character.
        std::size_t end = i;
        while (end < sentence.size() &&
               (fileWordByte(sentence[end]) || sentence[end] == '.' || sentence[end] == '%')) {
            ++end;
        }
        std::string_view name = sentence.substr(i, end - i);
        while (!name.empty() && (name.back() == '.' || name.back() == '%')) {
            name.remove_suffix(1);
        }
        std::string leaf = text::lowercased(fileUnescaped(name));
        if (fileExtended(leaf) && !host.matches(leaf)) {
            found.push_back(std::move(leaf));
        }
        i = end;
    }
    return found;
}

// Whether a file the task wrote is `name` or lies in a folder of that name.
bool fileWritten(const std::string& name, const std::vector<std::string>& files) {
    for (const std::string& file : files) {
        std::string_view rest = file;
        while (!rest.empty()) {
            const std::size_t slash = rest.find('/');
            if (text::lowercased(rest.substr(0, slash)) == name) {
                return true;
            }
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        }
    }
    return false;
}

// Whether the sentence names a file the task wrote by its whole name, which may hold blanks
// ("Monitor prices.md") that the path pattern stops at.
bool writtenFileNamed(const std::string& sentence, const std::vector<std::string>& files) {
    const std::string lowered = text::lowercased(sentence);
    // Only as a whole name: "note.txt" is not named by "note.txt.txt" nor "my-note.txt".
    const auto inName = [&](std::size_t i) {
        const unsigned char c = i < lowered.size() ? static_cast<unsigned char>(lowered[i]) : ' ';
        return std::isalnum(c) != 0 || c == '-' || c == '_' || c >= 0x80;
    };
    return std::any_of(files.begin(), files.end(), [&](const std::string& file) {
        const std::string leaf = fileLeaf(file);
        for (std::size_t at = leaf.size() > 2 ? lowered.find(leaf) : std::string::npos;
             at != std::string::npos; at = lowered.find(leaf, at + 1)) {
            const std::size_t end = at + leaf.size();
            if (!(at > 0 && inName(at - 1)) && !inName(end) &&
                !(end < lowered.size() && lowered[end] == '.' && inName(end + 1))) {
                return true;
            }
        }
        return false;
    });
}

}  // namespace

std::optional<std::string> unbackedFile(std::string_view answer, std::string_view request,
                                        const std::vector<std::string>& files) {
    const bool asked = fileAsked(request);
    std::optional<std::string> unbackedSentence;
    anyFileSentence(answer, [&](const std::string& sentence) {
        if (negated(sentence)) {
            return false;
        }
        // Words of saving claim a file only where the sentence names one or a file was asked
        // for: "I saved your new address in your account" is the page's own save.
        const std::vector<std::string> named = fileNames(sentence);
        const bool claims = fileClaim().matches(sentence) ? asked || !named.empty()
                                                          : asked && filePlace().matches(sentence);
        if (!claims) {
            return false;
        }
        const bool backed = named.empty() ? !files.empty()
                                          : writtenFileNamed(sentence, files) ||
                                                std::any_of(named.begin(), named.end(),
                                                            [&](const std::string& name) {
                                                                return fileWritten(name, files);
                                                            });
        if (!backed) {
            unbackedSentence = sentence;
        }
        return !backed;
    });
    return unbackedSentence;
}

std::string fileHint(const std::string& sentence) {
    return "Your answer says \"" + sentence +
           "\", but this task saved no such file. Don't say it was saved: save it now, or reply "
           "done and say plainly that it wasn't.";
}

std::string fileNotice() {
    return "Not done: the answer below says a file was saved, but this task saved no such file. "
           "Check before relying on it.";
}

bool backedBy(Approval::Kind kind, const std::set<Approval::Kind>& approved) {
    // Sending one's details on a booking's page is how the booking is made: a yes to it backs
    // the booking.
    return approved.contains(kind) ||
           (kind == Kind::buy && approved.contains(Kind::submitPersonalData));
}

bool refused(Approval::Kind kind, const std::set<Approval::Kind>& declined) {
    // Sending one's details is how a booking or a purchase is made: refusing it refuses them.
    return declined.contains(kind) ||
           (kind == Kind::buy && declined.contains(Kind::submitPersonalData));
}

std::optional<Approval::Kind> unbacked(std::string_view answer, std::string_view request,
                                       const std::set<Approval::Kind>& approved,
                                       const std::set<Approval::Kind>& declined) {
    // A kind counts when it was not approved and was refused or asked for; with none, no
    // sentence can claim anything and a long answer is not read at all.
    const auto counts = [&](const ClaimRow& row) {
        return !backedBy(row.kind, approved) &&
               (refused(row.kind, declined) || asked(row.kind, request));
    };
    if (std::none_of(declinedRows().begin(), declinedRows().end(), counts)) {
        return std::nullopt;
    }
    std::optional<Approval::Kind> claimed;
    anySentence(answer, [&](const std::string& sentence) {
        if (negated(sentence)) {
            return false;
        }
        for (const auto& row : declinedRows()) {
            if (backedBy(row.kind, approved)) {
                continue;
            }
            const bool refusedKind = refused(row.kind, declined);
            if (!refusedKind && !asked(row.kind, request)) {
                continue;
            }
            const auto plain = std::find_if(claimRows().begin(), claimRows().end(),
                                            [&](const ClaimRow& c) { return c.kind == row.kind; });
            if ((plain != claimRows().end() && plain->claim.matches(sentence)) ||
                (refusedKind && row.claim.matches(sentence))) {
                claimed = row.kind;
                return true;
            }
        }
        return false;
    });
    return claimed;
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
