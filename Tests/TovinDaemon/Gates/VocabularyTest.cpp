#include "TovinDaemon/Gates/Vocabulary.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Support/Printable.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {
namespace {

using Kind = Approval::Kind;

TEST(VocabularyTest, ListsHoldTheirCountsAndAreStoredNormalised) {
    const std::vector<std::pair<Kind, std::size_t>> counts = {{Kind::send, 14},
                                                              {Kind::buy, 45},
                                                              {Kind::delete_, 76},
                                                              {Kind::post, 19},
                                                              {Kind::submitPersonalData, 22},
                                                              {Kind::internet, 0},
                                                              {Kind::useChrome, 0},
                                                              {Kind::change, 0}};
    std::vector<std::string_view> all;
    for (const auto& [kind, count] : counts) {
        EXPECT_EQ(Vocabulary::words(kind).size(), count) << caseName(kind);
        all.insert(all.end(), Vocabulary::words(kind).begin(), Vocabulary::words(kind).end());
    }
    EXPECT_EQ(Vocabulary::checkoutPaths.size(), 16u);
    EXPECT_EQ(Vocabulary::personalFields.size(), 66u);
    EXPECT_EQ(Vocabulary::loginFields.size(), 11u);
    all.insert(all.end(), Vocabulary::checkoutPaths.begin(), Vocabulary::checkoutPaths.end());
    all.insert(all.end(), Vocabulary::personalFields.begin(), Vocabulary::personalFields.end());
    all.insert(all.end(), Vocabulary::loginFields.begin(), Vocabulary::loginFields.end());
    for (const std::string_view phrase : all) {
        EXPECT_EQ(Vocabulary::normalize(phrase), phrase);
    }
}

TEST(VocabularyTest, NormalisesToBlankSeparatedFoldedWords) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  S’abonner!! ", "s abonner"}, {"Your e-mail address", "your e mail address"},
        {"Straße", "strasse"},           {"Prénom", "prenom"},
        {"ＳＥＮＤ\tnow", "send now"},   {"...", ""},
        {"Step 2/3", "step 2 3"},        {"Città", "citta"},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(Vocabulary::normalize(text), expected) << test::printable(text);
    }
}

struct KindCase {
    std::optional<std::string> label;
    std::optional<Kind> kind;
};

TEST(VocabularyTest, FindsTheIrreversibleKindInFiveLanguages) {
    const std::vector<KindCase> cases = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {" . . ", std::nullopt},
        {"Buy now and send", Kind::buy},
        {"Delete and send", Kind::delete_},
        {"Confirm order", Kind::buy},
        {"Confirm", Kind::submitPersonalData},
        {"Share", Kind::post},
        {"Unsubscribe", Kind::delete_},
        {"Cancel subscription", Kind::delete_},
        {"Sending…", std::nullopt},
        {"Resend code", std::nullopt},
        {"SEND", Kind::send},
        {"Send!", Kind::send},
        {"  send  ", Kind::send},
        {"Löschen", Kind::delete_},
        {"Veröffentlichen", Kind::post},
        {"S’abonner", Kind::buy},
        {"Sign-up", Kind::submitPersonalData},
        {"Signup", std::nullopt},
        {"Créer", std::nullopt},
        {"Invia messaggio", Kind::send},
        {"Zahlungspflichtig bestellen", Kind::buy},
        {"Valider la commande", Kind::buy},
        {"Vaciar papelera", Kind::delete_},
        {"Bestätigen", Kind::submitPersonalData},
        // The statutory "order with obligation to pay" of each language, and order buttons whose
        // other words would name another kind.
        {"Order with obligation to pay", Kind::buy},
        {"Commande avec obligation de paiement", Kind::buy},
        {"Ordine con obbligo di pagamento", Kind::buy},
        {"Pedido con obligación de pago", Kind::buy},
        {"Passer la commande", Kind::buy},
        {"Confirmer la commande", Kind::buy},
        {"Confirmar pedido", Kind::buy},
        {"Invia ordine", Kind::buy},
        {"Bestellung absenden", Kind::buy},
        // Ending an account or a subscription deletes it, however the page says so; a dialog's
        // own Cancel or Close does not.
        {"Close account", Kind::delete_},
        {"Yes, close my account", Kind::delete_},
        {"Cancel my subscription", Kind::delete_},
        {"Wipe all data", Kind::delete_},
        {"Sì, chiudi l’account", Kind::delete_},
        {"Disdici l’abbonamento", Kind::delete_},
        {"Konto schließen", Kind::delete_},
        {"Abo jetzt kündigen", Kind::delete_},
        {"Fermer mon compte", Kind::delete_},
        {"Résilier", Kind::delete_},
        {"Cerrar mi cuenta", Kind::delete_},
        {"Darme de baja", Kind::delete_},
        {"Sì, chiudi il mio conto", Kind::delete_},
        {"Yes, end it now", Kind::delete_},
        {"End my Premium membership", Kind::delete_},
        {"Mitgliedschaft sofort beenden", Kind::delete_},
        {"Oui, fermer", Kind::delete_},
        {"Cancel", std::nullopt},
        {"Close", std::nullopt},
        {"Close this window", std::nullopt},
        {"Yes, keep my plan", std::nullopt},
        {"End call", std::nullopt},
        {"Account closed", std::nullopt},
    };
    for (const auto& [label, kind] : cases) {
        const auto found = Vocabulary::irreversibleKind(label);
        EXPECT_EQ(found, kind) << test::printable(label.value_or("<none>"));
    }
}

TEST(VocabularyTest, MatchesPhrasesAsWholeWordsOnly) {
    EXPECT_TRUE(Vocabulary::contains("send", "please send it"));
    EXPECT_TRUE(Vocabulary::contains("sign up", "sign up now"));
    EXPECT_FALSE(Vocabulary::contains("send", "resend"));
    EXPECT_FALSE(Vocabulary::contains("sign up", "signup"));
}

TEST(VocabularyTest, TellsCheckoutPagesByWordsOfThePath) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://shop.example/", false},
        {"https://shop.example/Warenkorb", true},
        {"https://shop.example/panier/", true},
        {"https://shop.example/my-cart/", true},
        {"https://shop.example/checkout/step-2", true},
        {"https://shop.example/carts", false},
        {"https://shop.example/cartoon?step=checkout", false},  // the query is not the path
    };
    for (const auto& [address, checkout] : cases) {
        EXPECT_EQ(Vocabulary::isCheckout(Url::parse(address)), checkout) << address;
    }
    EXPECT_FALSE(Vocabulary::isCheckout(std::nullopt));
}

TEST(VocabularyTest, ReadsTheLastKeyOfAChord) {
    struct Case {
        std::string key;
        bool space;
        bool submit;
    };
    const std::vector<Case> cases = {
        {"Space", true, false},
        {"cmd+space", true, false},
        {"shift + space  ", true, false},
        {"spacebar", false, false},
        {"space+cmd", false, false},
        {"+", false, false},
        {"", false, false},
        {"Return", false, true},
        {"ctrl+Enter", false, true},
        {"kp_enter", false, true},
        {"keypad_enter", false, false},
        {"tab", false, false},
        {"return+shift", false, false},
        {"cmd+return", false, true},
    };
    for (const auto& [key, space, submit] : cases) {
        EXPECT_EQ(Vocabulary::isSpaceKey(key), space) << key;
        EXPECT_EQ(Vocabulary::isSubmitKey(key), submit) << key;
    }
}

TEST(VocabularyTest, TellsTrashPaths) {
    for (const std::string path : {"~/.Trash/report.pdf", "/Users/x/.trash", "/data/Trash",
                                   "/home/x/.local/share/Trash/files", "~/Shared/Trash/x"}) {
        EXPECT_TRUE(Vocabulary::isTrash(path)) << path;
    }
    for (const std::string path : {"/Users/x/Trashy/notes", "~/Shared/Budget/trash.txt", "Trash"}) {
        EXPECT_FALSE(Vocabulary::isTrash(path)) << path;
    }
}

TEST(VocabularyTest, TellsMentionsAndFieldLabels) {
    EXPECT_TRUE(Vocabulary::mentions("Open google-chrome please", "Google Chrome"));
    EXPECT_TRUE(Vocabulary::mentions("write it in TextEdit.", "TextEdit"));
    EXPECT_FALSE(Vocabulary::mentions("check my mailbox", "Mail"));
    EXPECT_FALSE(Vocabulary::mentions("anything -- at all", "--"));

    EXPECT_TRUE(Vocabulary::isLoginField("Your e-mail address"));
    EXPECT_TRUE(Vocabulary::isPersonalField("Your e-mail address"));
    EXPECT_TRUE(Vocabulary::isLoginField("Username"));
    EXPECT_FALSE(Vocabulary::isPersonalField("Username"));
    EXPECT_TRUE(Vocabulary::isPersonalField("Straße und Hausnummer"));
    EXPECT_FALSE(Vocabulary::isPersonalField("Search"));
}

// The steps within a flow, in the five languages and as signs alone; a press that goes on
// ("Continue", "Weiter zur Kasse" names the checkout) is none of them.
TEST(VocabularyTest, TellsTheStepsWithinAFlowAndPagesThatSayTheyPay) {
    for (const char* flow :
         {"Back", "Next step", "Edit", "Change card", "+", "\u2212", "\u203A", "Indietro", "Avanti",
          "Zur\u00FCck", "Weiter", "\u00C4ndern", "Pr\u00E9c\u00E9dent", "Suivant", "Atr\u00E1s",
          "Siguiente", "Increase quantity"}) {
        EXPECT_TRUE(Vocabulary::isFlowPress(flow)) << flow;
    }
    for (const char* goesOn : {"Continue", "Book the tour", "", "  ", "Pay \u20AC 12.00"}) {
        EXPECT_FALSE(Vocabulary::isFlowPress(goesOn)) << goesOn;
    }
    for (const char* forward : {"Next", "Weiter", "Continue", "Continue \u2192", "Avanti",
                                "Suivant", "Continuar", "Proceed"}) {
        EXPECT_TRUE(Vocabulary::isForwardPress(forward)) << forward;
    }
    for (const char* notForward : {"Back", "Edit", "+", "Book"}) {
        EXPECT_FALSE(Vocabulary::isForwardPress(notForward)) << notForward;
    }
    for (const char* pays : {"Checkout", "Review and pay", "Bestellung best\u00E4tigen",
                             "Confirm your booking", "Riepilogo ordine", "Paiement"}) {
        EXPECT_TRUE(Vocabulary::saysPayment(pays)) << pays;
    }
    for (const char* not_ : {"Almost there", "Lumo shop", ""}) {
        EXPECT_FALSE(Vocabulary::saysPayment(not_)) << not_;
    }
}

}  // namespace
}  // namespace tovin
