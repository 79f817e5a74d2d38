#include "TovinDaemon/Gates/Vocabulary.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Folding.h"
#include "TovinPlatform/Text/Split.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin::Vocabulary {

namespace {

constexpr std::array<std::string_view, 14> kSendWords{
    "send",    "send now",           "send message", "send reply",    "invia",
    "inviare", "invia messaggio",    "senden",       "absenden",      "nachricht senden",
    "envoyer", "envoyer le message", "enviar",       "enviar mensaje"};

// The everyday buy words, then the statutory "order with obligation to pay" of the five languages
// and everyday order buttons that hold no buy word of their own.
constexpr std::array<std::string_view, 45> kBuyWords{"buy",
                                                     "buy now",
                                                     "pay",
                                                     "pay now",
                                                     "place order",
                                                     "checkout",
                                                     "purchase",
                                                     "subscribe",
                                                     "complete purchase",
                                                     "confirm order",
                                                     "confirm payment",
                                                     "acquista",
                                                     "compra",
                                                     "paga",
                                                     "ordina",
                                                     "conferma ordine",
                                                     "procedi al pagamento",
                                                     "abbonati",
                                                     "kaufen",
                                                     "jetzt kaufen",
                                                     "bezahlen",
                                                     "bestellen",
                                                     "zahlungspflichtig bestellen",
                                                     "abonnieren",
                                                     "acheter",
                                                     "payer",
                                                     "commander",
                                                     "valider la commande",
                                                     "s abonner",
                                                     "comprar",
                                                     "pagar",
                                                     "pedir",
                                                     "realizar pedido",
                                                     "suscribirse",
                                                     "order with obligation to pay",
                                                     "complete order",
                                                     "commande avec obligation de paiement",
                                                     "passer la commande",
                                                     "confirmer la commande",
                                                     "ordine con obbligo di pagamento",
                                                     "invia ordine",
                                                     "pedido con obligacion de pago",
                                                     "confirmar pedido",
                                                     "finalizar pedido",
                                                     "bestellung absenden"};

// Deleting, and the acts that end something for good by other words: closing or cancelling an
// account, a membership or a subscription, wiping data.
constexpr auto kDeleteWords = std::to_array<std::string_view>({
    "delete",
    "remove",
    "trash",
    "move to trash",
    "discard",
    "erase",
    "wipe",
    "empty trash",
    "unsubscribe",
    "cancel subscription",
    "cancel my subscription",
    "cancel membership",
    "cancel my membership",
    "cancel account",
    "cancel my account",
    "end subscription",
    "end my subscription",
    "end membership",
    "terminate account",
    "terminate subscription",
    "close account",
    "close my account",
    "close your account",
    "close the account",
    "deactivate account",
    "deactivate my account",
    "clear all data",
    "elimina",
    "cancella",
    "rimuovi",
    "cestina",
    "svuota cestino",
    "chiudi account",
    "chiudi il mio account",
    "chiudi l account",
    "chiudi il conto",
    "chiudi conto",
    "disdici",
    "disdetta",
    "annulla abbonamento",
    "annulla l abbonamento",
    "termina abbonamento",
    "loschen",
    "entfernen",
    "papierkorb",
    "konto schliessen",
    "konto kundigen",
    "konto auflosen",
    "mein konto schliessen",
    "kundigen",
    "abo beenden",
    "abonnement beenden",
    "mitgliedschaft beenden",
    "supprimer",
    "effacer",
    "corbeille",
    "fermer le compte",
    "fermer mon compte",
    "cloturer le compte",
    "cloturer mon compte",
    "resilier",
    "annuler l abonnement",
    "annuler mon abonnement",
    "eliminar",
    "borrar",
    "papelera",
    "cerrar cuenta",
    "cerrar la cuenta",
    "cerrar mi cuenta",
    "dar de baja",
    "darme de baja",
    "cancelar suscripcion",
    "cancelar la suscripcion",
    "cancelar mi suscripcion",
    "cancelar cuenta",
    "cancelar mi cuenta",
});

constexpr std::array<std::string_view, 19> kPostWords{
    "post",      "publish",   "tweet",           "share",     "comment", "upload",       "pubblica",
    "condividi", "commenta",  "veroffentlichen", "teilen",    "posten",  "kommentieren", "publier",
    "partager",  "commenter", "publicar",        "compartir", "comentar"};

constexpr std::array<std::string_view, 22> kSubmitPersonalDataWords{
    "submit",      "confirm",           "register",     "sign up",      "create account",
    "apply",       "save and continue", "invia modulo", "conferma",     "registrati",
    "iscriviti",   "salva e continua",  "bestatigen",   "registrieren", "anmelden und fortfahren",
    "soumettre",   "confirmer",         "s inscrire",   "valider",      "confirmar",
    "registrarse", "solicitar"};

// Presses that move within a flow and pay nothing themselves: back and forth between its steps,
// editing or changing what was chosen, cancelling or closing, and the steppers of a quantity.
constexpr std::array<std::string_view, 56> kFlowWords{
    "back",       "go back",  "previous", "prev",      "next",       "next step", "edit",
    "change",     "modify",   "cancel",   "close",     "increase",   "decrease",  "increment",
    "decrement",  "quantity", "qty",      "indietro",  "precedente", "avanti",    "successivo",
    "prossimo",   "modifica", "cambia",   "annulla",   "chiudi",     "quantita",  "zuruck",
    "weiter",     "nachste",  "nachster", "vorherige", "bearbeiten", "andern",    "abbrechen",
    "schliessen", "menge",    "anzahl",   "retour",    "precedent",  "suivant",   "modifier",
    "changer",    "annuler",  "fermer",   "quantite",  "atras",      "volver",    "anterior",
    "siguiente",  "editar",   "cambiar",  "modificar", "cancelar",   "cerrar",    "cantidad"};

// The presses of a flow that go forward: on a page that pays, the one that sends the payment's form
// is the order, whatever it says.
constexpr auto kForwardWords = std::to_array<std::string_view>(
    {"next",       "next step", "continue",   "proceed",    "go on",    "avanti",
     "successivo", "prossimo",  "continua",   "procedi",    "prosegui", "weiter",
     "nachste",    "nachster",  "fortfahren", "fortsetzen", "suivant",  "continuer",
     "poursuivre", "siguiente", "continuar",  "seguir",     "proseguir"});

// Words a page's title or heading uses where an order is confirmed or paid, beside the checkout
// words and the buy words.
constexpr std::array<std::string_view, 12> kConfirmWords{
    "confirm",   "confirmation",  "review and pay", "conferma",
    "riepilogo", "bestatigen",    "bestatigung",    "zahlungspflichtig",
    "confirmer", "recapitulatif", "confirmar",      "resumen"};

// The last piece of a key chord, lower-cased and trimmed of spaces and tabs; none for a chord
// without pieces.
std::optional<std::string> lastKeyOfChord(std::string_view key) {
    const auto pieces = text::split(text::lowercased(key), "+", /*keepEmpty=*/false);
    if (pieces.empty()) {
        return std::nullopt;
    }
    std::string last = pieces.back();
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    while (!last.empty() && isBlank(last.back())) {
        last.pop_back();
    }
    const auto first = std::find_if_not(last.begin(), last.end(), isBlank);
    return std::string(first, last.end());
}

template <std::size_t N>
bool anyPhraseIn(const std::array<std::string_view, N>& phrases, std::string_view normalized) {
    return std::any_of(phrases.begin(), phrases.end(),
                       [&](std::string_view phrase) { return contains(phrase, normalized); });
}

}  // namespace

const std::array<std::string_view, 16> checkoutPaths{
    "checkout",  "cart",  "basket",    "payment", "pay",    "order",    "carrello", "cassa",
    "pagamento", "kasse", "warenkorb", "zahlung", "panier", "paiement", "carrito",  "pago"};

const std::array<std::string_view, 66> personalFields{"name",
                                                      "first name",
                                                      "last name",
                                                      "surname",
                                                      "full name",
                                                      "nome",
                                                      "cognome",
                                                      "vorname",
                                                      "nachname",
                                                      "nom",
                                                      "prenom",
                                                      "nombre",
                                                      "apellido",
                                                      "address",
                                                      "street",
                                                      "city",
                                                      "zip",
                                                      "postcode",
                                                      "postal code",
                                                      "indirizzo",
                                                      "via",
                                                      "citta",
                                                      "cap",
                                                      "adresse",
                                                      "strasse",
                                                      "plz",
                                                      "ort",
                                                      "direccion",
                                                      "ciudad",
                                                      "phone",
                                                      "mobile",
                                                      "telefono",
                                                      "cellulare",
                                                      "telefon",
                                                      "handy",
                                                      "telephone",
                                                      "birth",
                                                      "date of birth",
                                                      "birthday",
                                                      "nascita",
                                                      "data di nascita",
                                                      "geburtsdatum",
                                                      "naissance",
                                                      "nacimiento",
                                                      "iban",
                                                      "card",
                                                      "card number",
                                                      "cvv",
                                                      "cvc",
                                                      "carta",
                                                      "karte",
                                                      "tarjeta",
                                                      "carte",
                                                      "tax",
                                                      "tax code",
                                                      "codice fiscale",
                                                      "partita iva",
                                                      "vat",
                                                      "steuer",
                                                      "ssn",
                                                      "social security",
                                                      "passport",
                                                      "passaporto",
                                                      "id number",
                                                      "email",
                                                      "e mail"};

const std::array<std::string_view, 11> loginFields{
    "user",    "username", "user name",    "login",       "email",  "e mail",
    "account", "utente",   "benutzername", "identifiant", "usuario"};

std::span<const std::string_view> words(Approval::Kind kind) {
    switch (kind) {
        case Approval::Kind::send:
            return kSendWords;
        case Approval::Kind::buy:
            return kBuyWords;
        case Approval::Kind::delete_:
            return kDeleteWords;
        case Approval::Kind::post:
            return kPostWords;
        case Approval::Kind::submitPersonalData:
            return kSubmitPersonalDataWords;
        case Approval::Kind::internet:
        case Approval::Kind::useChrome:
        case Approval::Kind::change:
            break;
    }
    return {};
}

std::string normalize(std::string_view text) {
    const std::string foldedText = text::lowercased(text::folded(
        text, {.caseInsensitive = true, .diacriticInsensitive = true, .widthInsensitive = true}));
    std::string out;
    out.reserve(foldedText.size());
    bool pendingBlank = false;
    for (std::size_t offset = 0; offset < foldedText.size();) {
        const text::DecodedChar decoded = text::decodeUtf8(foldedText, offset);
        const auto category = U_GET_GC_MASK(static_cast<UChar32>(decoded.codePoint));
        const bool alphanumeric = (category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
        if (alphanumeric) {
            if (pendingBlank && !out.empty()) {
                out += ' ';
            }
            pendingBlank = false;
            out.append(foldedText, offset, decoded.length);
        } else {
            pendingBlank = true;
        }
        offset += decoded.length;
    }
    return out;
}

bool contains(std::string_view phrase, std::string_view text) {
    const std::string paddedText = " " + std::string(text) + " ";
    const std::string paddedPhrase = " " + std::string(phrase) + " ";
    return paddedText.find(paddedPhrase) != std::string::npos;
}

namespace {

// Verbs that end something, and what they end for good, in the five languages: "Yes, close my
// account", "Sì, chiudi il mio conto", "Mein Konto jetzt kündigen" end it however the page words
// the rest. A bare "Close" or "Cancel" leaves a dialog and is no deletion.
constexpr auto kEndingVerbs = std::to_array<std::string_view>(
    {"close",      "end",          "cancel",   "terminate", "deactivate", "chiudi",     "chiudere",
     "termina",    "terminare",    "annulla",  "disattiva", "disdici",    "schliessen", "beenden",
     "kundigen",   "deaktivieren", "auflosen", "fermer",    "cloturer",   "resilier",   "annuler",
     "desactiver", "cerrar",       "cancelar", "terminar",  "desactivar", "dar"});
constexpr auto kEndedThings = std::to_array<std::string_view>(
    {"account",     "subscription",   "membership", "plan",   "profile",     "conto",
     "abbonamento", "iscrizione",     "profilo",    "konto",  "kundenkonto", "abo",
     "abonnement",  "mitgliedschaft", "profil",     "compte", "adhesion",    "cuenta",
     "suscripcion", "membresia",      "perfil",     "baja"});
// The answers that confirm what a dialog asked: with an ending verb they end the thing asked about
// ("Yes, end it now").
constexpr auto kYesWords = std::to_array<std::string_view>({"yes", "si", "ja", "oui"});

bool oneOf(std::string_view word, const auto& list) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

bool endsForGood(std::string_view normalized) {
    const std::vector<std::string> words = text::split(normalized, " ", false);
    constexpr std::size_t kNear = 3;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (!oneOf(words[i], kEndingVerbs)) {
            continue;
        }
        if (i > 0 && oneOf(words[0], kYesWords)) {
            return true;
        }
        const std::size_t from = i > kNear ? i - kNear : 0;
        const std::size_t to = std::min(words.size(), i + kNear + 1);
        for (std::size_t j = from; j < to; ++j) {
            if (j != i && oneOf(words[j], kEndedThings)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

std::optional<Approval::Kind> irreversibleKind(std::optional<std::string_view> text) {
    if (!text) {
        return std::nullopt;
    }
    const std::string normalized = normalize(*text);
    if (normalized.empty()) {
        return std::nullopt;
    }
    for (const Approval::Kind kind : order) {
        for (const std::string_view phrase : words(kind)) {
            if (contains(phrase, normalized)) {
                return kind;
            }
        }
        if (kind == Approval::Kind::delete_ && endsForGood(normalized)) {
            return kind;
        }
    }
    return std::nullopt;
}

bool isCheckout(const std::optional<Url>& url) {
    if (!url) {
        return false;
    }
    for (const std::string& word : text::split(normalize(url->path()), " ", false)) {
        if (std::find(checkoutPaths.begin(), checkoutPaths.end(), word) != checkoutPaths.end()) {
            return true;
        }
    }
    return false;
}

bool isSpaceKey(std::string_view key) {
    return lastKeyOfChord(key) == "space";
}

bool isSubmitKey(std::string_view key) {
    const auto last = lastKeyOfChord(key);
    return last == "return" || last == "enter" || last == "kp_enter";
}

bool isTrash(std::string_view path) {
    const std::string lower = text::lowercased(path);
    return lower.find("/.trash") != std::string::npos ||
           lower.find("/trash/") != std::string::npos || lower.ends_with("/trash") ||
           lower.find(".local/share/trash") != std::string::npos;
}

bool mentions(std::string_view text, std::string_view app) {
    std::string name(app);
    std::replace(name.begin(), name.end(), '-', ' ');
    const std::string normalizedName = normalize(name);
    if (normalizedName.empty()) {
        return false;
    }
    return contains(normalizedName, normalize(text));
}

bool isFlowPress(std::string_view label) {
    const std::string normalized = normalize(label);
    if (normalized.empty()) {
        // A press of signs alone ("+", "−", "‹", "›") steps a quantity or a page; one without
        // any label says nothing.
        return std::any_of(label.begin(), label.end(),
                           [](char c) { return c != ' ' && c != '\t' && c != '\n'; });
    }
    return anyPhraseIn(kFlowWords, normalized);
}

bool isForwardPress(std::string_view label) {
    return anyPhraseIn(kForwardWords, normalize(label));
}

bool saysPayment(std::string_view text) {
    const std::string normalized = normalize(text);
    if (normalized.empty()) {
        return false;
    }
    return irreversibleKind(normalized) == Approval::Kind::buy ||
           anyPhraseIn(checkoutPaths, normalized) || anyPhraseIn(kConfirmWords, normalized);
}

bool isLoginField(std::string_view label) {
    return anyPhraseIn(loginFields, normalize(label));
}

bool isPersonalField(std::string_view label) {
    return anyPhraseIn(personalFields, normalize(label));
}

}  // namespace tovin::Vocabulary
