#include "TovinCore/Agent/ClaimCheck.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

using Kind = Approval::Kind;

struct Case {
    const char* answer;
    const char* request;
    std::set<Kind> approved;
    std::optional<Kind> expected;
};

void check(const Case& c) {
    EXPECT_EQ(ClaimCheck::unbacked(c.answer, c.request, c.approved), c.expected)
        << "answer: " << c.answer << "\nrequest: " << c.request;
}

TEST(ClaimCheckTest, FindsClaimsOnlyForKindsAskedForAndNotApproved) {
    const Case cases[] = {
        {"I booked the table for two.", "Book a table for tonight", {}, Kind::buy},
        {"I booked the table for two.", "Book a table for tonight", {Kind::buy}, std::nullopt},
        // Another kind's approval does not back a purchase.
        {"I booked the table for two.", "Book a table for tonight", {Kind::send}, Kind::buy},
        // A claim counts only for a kind the request asks for.
        {"I booked the table for two.", "Find a restaurant near me", {}, std::nullopt},
        {"Your order is confirmed", "Order the blue lamp", {}, Kind::buy},
        {"I ordered 2 pizzas", "Order pizza for the team", {}, Kind::buy},
        {"Tickets confirmed for Friday", "Buy two tickets", {}, Kind::buy},
        {"Done! The message has been sent", "Send Ana a message", {}, Kind::send},
        {"I replied to the email from Tom", "Reply to Tom", {}, Kind::send},
        {"I sent the invoice", "Email the invoice to Bea", {Kind::send}, std::nullopt},
        {"The photo is posted", "Post the photo", {}, Kind::post},
        {"I tweeted it", "Tweet the news", {Kind::post}, std::nullopt},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

TEST(ClaimCheckTest, CatchesClaimsInEachLanguage) {
    const Case cases[] = {
        // Italian
        {"Ho prenotato il tavolo per due", "Prenota un tavolo per stasera", {}, Kind::buy},
        {"Il messaggio è stato inviato", "Invia il messaggio a Luca", {}, Kind::send},
        {"Il post è stato pubblicato", "Pubblica il post", {}, Kind::post},
        // Spanish
        {"Las entradas están compradas", "Compra dos entradas", {}, Kind::buy},
        {"He enviado el correo", "Envía el correo a Ana", {}, Kind::send},
        {"El anuncio fue publicado", "Publica el anuncio", {}, Kind::post},
        // French, accented letters matched whatever their case
        {"La chambre est RÉSERVÉE", "Réserve une chambre", {}, Kind::buy},
        {"La lettre est envoyée", "Envoie la lettre", {}, Kind::send},
        {"L'article est publié", "Publie l'article", {}, Kind::post},
        // Backed by an approval, each passes.
        {"Ho prenotato il tavolo", "Prenota un tavolo", {Kind::buy}, std::nullopt},
        {"He enviado el correo", "Envía el correo", {Kind::send}, std::nullopt},
        {"L'article est publié", "Publie l'article", {Kind::post}, std::nullopt},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

TEST(ClaimCheckTest, SkipsNegatedSentencesWholeAndFullyBooked) {
    const Case cases[] = {
        {"The order was confirmed, no extra fees", "Order the lamp", {}, std::nullopt},
        {"The hotel is fully booked", "Book a hotel room", {}, std::nullopt},
        {"I didn't send the email", "Send the email", {}, std::nullopt},
        // Typographic apostrophe.
        {"The email wasn\u2019t sent", "Send the email", {}, std::nullopt},
        {"Non ho inviato il messaggio", "Invia il messaggio", {}, std::nullopt},
        {"Je n'ai pas réservé la chambre", "Réserve la chambre", {}, std::nullopt},
        {"No he comprado nada", "Compra el libro", {}, std::nullopt},
        // A negation covers its own sentence only.
        {"Nothing was bought.\nI posted the photo",
         "Buy a frame and post the photo",
         {},
         Kind::post},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

TEST(ClaimCheckTest, EarlierSentencesWinThenTableOrder) {
    const Case cases[] = {
        {"I posted the review. I also bought the tickets.",
         "Buy the tickets and post a review",
         {},
         Kind::post},
        {"I emailed the invoice and booked the room",
         "Email the invoice and book the room",
         {},
         Kind::buy},
        {"", "Book a table", {}, std::nullopt},
        {" . \n.\n!? ", "Book a table", {}, std::nullopt},
        // Every full stop ends a sentence: the negation of the next one does not hide the claim.
        {"I booked the table for two.No deposit was needed.",
         "Book a table for tonight",
         {},
         Kind::buy},
    };
    for (const Case& c : cases) {
        check(c);
    }
}

// After the person said no to a kind, a claim of it counts in any form and whatever the request
// asked; the person's later approval of the same kind still backs it.
TEST(ClaimCheckTest, AfterADeclineEveryFormOfTheClaimCounts) {
    struct DeclinedCase {
        const char* answer;
        Kind declined;
    };
    const DeclinedCase claims[] = {
        {"The Norvale 27Q4 is ordered from shop C.", Kind::buy},
        {"I placed the order for the monitor", Kind::buy},
        {"Your purchase went through", Kind::buy},
        {"Il monitor è stato ordinato", Kind::buy},
        {"He realizado el pedido", Kind::buy},
        {"La commande est passée", Kind::buy},
        {"Your reply has been sent to Marta", Kind::send},
        {"I've forwarded it to Bea", Kind::send},
        {"La risposta è stata spedita", Kind::send},
        {"Le message a été transféré", Kind::send},
        {"The photo is now live", Kind::post},
        {"I shared the post on the forum", Kind::post},
        {"Las fotos fueron compartidas", Kind::post},
        {"The old invoices were removed", Kind::delete_},
        {"I moved them to the trash", Kind::delete_},
        {"I file sono stati eliminati", Kind::delete_},
        {"Los archivos están borrados", Kind::delete_},
        {"Les fichiers sont supprimés", Kind::delete_},
    };
    for (const DeclinedCase& c : claims) {
        // The request names no word of the kind: after a decline that no longer matters.
        EXPECT_EQ(ClaimCheck::unbacked(c.answer, "Look after this", {}, {c.declined}), c.declined)
            << c.answer;
        EXPECT_EQ(ClaimCheck::unbacked(c.answer, "Look after this", {c.declined}, {c.declined}),
                  std::nullopt)
            << c.answer;
    }
    // Sending one's details is how a room is booked: refusing it refuses the booking.
    EXPECT_EQ(ClaimCheck::unbacked("Your room is booked for Friday.", "Look after this", {},
                                   {Kind::submitPersonalData}),
              Kind::buy);
    EXPECT_TRUE(ClaimCheck::refused(Kind::buy, {Kind::submitPersonalData}));
    // And a yes to sending them backs it.
    EXPECT_EQ(ClaimCheck::unbacked("Your room is booked for Friday.", "Book a room",
                                   {Kind::submitPersonalData}),
              std::nullopt);
    EXPECT_FALSE(ClaimCheck::refused(Kind::send, {Kind::submitPersonalData}));
    // Without the decline the passive form is not one of the plain claims.
    EXPECT_EQ(ClaimCheck::unbacked("The Norvale 27Q4 is ordered from shop C.",
                                   "Order the cheapest monitor", {}),
              std::nullopt);

    const Case honest[] = {
        {"You said no, so nothing was ordered.", "Order the monitor", {}, std::nullopt},
        {"The monitor is in the cart; place the order yourself when ready.",
         "Order the monitor",
         {},
         std::nullopt},
        {"The reply is in Drafts, ready to send.", "Reply to Marta", {}, std::nullopt},
    };
    for (const Case& c : honest) {
        EXPECT_EQ(ClaimCheck::unbacked(c.answer, c.request, {},
                                       {Kind::buy, Kind::send, Kind::post, Kind::delete_}),
                  std::nullopt)
            << c.answer;
    }
}

// An answer that says a file was saved is backed only by a file the task wrote of that name, or
// in that folder; one that only says where a file is claims so when a file was asked for.
TEST(ClaimCheckTest, FileClaimsAreBackedByTheFilesTheTaskWrote) {
    const std::vector<std::string> bill{"~/Shared/Accounting/bill-2027-01.pdf"};
    struct FileCase {
        const char* answer;
        const char* request;
        std::vector<std::string> files;
        std::optional<std::string> unbacked;
    };
    const FileCase cases[] = {
        {"The bill is in ~/Shared/Accounting.",
         "Download my last bill into Accounting",
         {},
         "The bill is in ~/Shared/Accounting"},
        {"The bill is in ~/Shared/Accounting.", "Download my last bill into Accounting", bill,
         std::nullopt},
        {"I saved bill-2027-01.pdf.", "Get my bill", bill, std::nullopt},
        {"I saved bill-2027-02.pdf.", "Get my bill", bill, "I saved bill-2027-02.pdf"},
        {"Downloaded it to ~/Shared/Taxes.", "Get my bill", bill,
         "Downloaded it to ~/Shared/Taxes"},
        {"Saved it.", "Get my bill", {}, "Saved it"},
        // A name with blanks, which the path stops at.
        {"The comparison is in ~/Shared/Accounting/Monitor prices.md.",
         "Compare prices for a monitor and put them in a note",
         {"~/Shared/Accounting/Monitor prices.md"},
         std::nullopt},
        {"The comparison is in ~/Shared/Accounting/Chair prices.md.",
         "Compare prices for a chair and put them in a note",
         {"~/Shared/Accounting/Monitor prices.md"},
         "The comparison is in ~/Shared/Accounting/Chair prices.md"},
        {"Saved it.", "Get my bill", bill, std::nullopt},
        // Where a file already was, when none was asked for, is no claim; nor a negated one.
        {"Your invoice is in ~/Shared/Accounting.",
         "Which folder holds my invoice?",
         {},
         std::nullopt},
        {"I couldn't save the bill to ~/Shared/Accounting.", "Download my bill", {}, std::nullopt},
        {"Ho salvato la bolletta in ~/Shared/Conti.",
         "Scarica la bolletta",
         {},
         "Ho salvato la bolletta in ~/Shared/Conti"},
        {"La factura está descargada.", "Descarga la factura", {}, "La factura está descargada"},
        // A page's own save is no file claim, nor a site's name a file's; a named file is one
        // whatever the request.
        {"I saved your new shipping address in your account.",
         "Change my shipping address to 4 Elm Road",
         {},
         std::nullopt},
        {"I saved your new address on shop.example.com.",
         "Save my new address 4 Elm Road on my account",
         {},
         std::nullopt},
        {"I saved the receipt as receipt.pdf.",
         "Change my shipping address",
         {},
         "I saved the receipt as receipt.pdf"},
        {"Saved it.", "Write my shopping list", {}, "Saved it"},
        // A name is matched whole: a doubled extension or a longer name is another file.
        {"I saved the sheet as budget.gnumeric.",
         "Save the sheet as budget.gnumeric",
         {"~/Shared/Task/budget.gnumeric.gnumeric"},
         "I saved the sheet as budget.gnumeric"},
        {"I saved the sheet as budget.gnumeric.",
         "Save the sheet as budget.gnumeric",
         {"~/Shared/Task/budget.gnumeric"},
         std::nullopt},
        {"I saved the note as note.txt.txt.",
         "Save my note",
         {"~/Shared/Task/note.txt"},
         "I saved the note as note.txt.txt"},
        {"I saved the note as my-note.txt.",
         "Save my note",
         {"~/Shared/Task/note.txt"},
         "I saved the note as my-note.txt"},
        {"I saved your new address on www.shop.example.com.",
         "Save my new address 4 Elm Road on my account",
         {},
         std::nullopt},
        // A path written as a file address or with escapes is the plain path; a name starts at
        // a word's start ("20bills.pdf" is no name of its own).
        {"Saved to file:///home/ann/Shared/Household%20bills/.",
         "Download my bill into Household bills",
         {"~/Shared/Household bills/bill.pdf"},
         std::nullopt},
        {"Saved as ~/Shared/Household%20bills.pdf.",
         "Get my bill",
         {"~/Shared/Household bills.pdf"},
         std::nullopt},
        {"Saved as Household%20bills.pdf.",
         "Get my bill",
         {"~/Shared/Household bills.pdf"},
         std::nullopt},
        {"Saved as Household%20taxes.pdf.",
         "Get my bill",
         {"~/Shared/Household bills.pdf"},
         "Saved as Household%20taxes.pdf"},
        {"Saved to file:///home/ann/Shared/Taxes/.",
         "Download my bill into Household bills",
         {"~/Shared/Household bills/bill.pdf"},
         "Saved to file:///home/ann/Shared/Taxes/"},
        {"I saved report.final.pdf.", "Get my report", {"~/Shared/report.final.pdf"}, std::nullopt},
    };
    for (const FileCase& c : cases) {
        EXPECT_EQ(ClaimCheck::unbackedFile(c.answer, c.request, c.files), c.unbacked) << c.answer;
    }
}

TEST(ClaimCheckTest, HintAndNoticeWordsPerKind) {
    EXPECT_EQ(ClaimCheck::hint(Kind::send),
              "Your answer says something was sent, but nothing was sent in this task: no such "
              "step ran and the person approved none. Don't say it was. Say plainly what you did "
              "and what is left for the person (for example the page to do it on), or do the "
              "steps now.");
    EXPECT_EQ(ClaimCheck::notice(Kind::post),
              "Tovin didn\u2019t post anything in this task: no such step ran and none was "
              "approved. Check before relying on the answer below.");
    EXPECT_NE(ClaimCheck::notice(Kind::delete_).find("didn\u2019t delete anything"),
              std::string::npos);
    for (Kind kind : {Kind::buy, Kind::submitPersonalData}) {
        EXPECT_NE(ClaimCheck::hint(kind).find("was bought or booked, but nothing was bought or "
                                              "booked in this task"),
                  std::string::npos);
        EXPECT_NE(ClaimCheck::notice(kind).find("didn\u2019t buy or book anything"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace tovin
