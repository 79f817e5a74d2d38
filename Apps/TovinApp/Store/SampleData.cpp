// What the store holds without a back end: sample tasks in every state, memories, routines and
// settings, so that every screen has something to show. Every name in it is invented.

#include <filesystem>

#include "TovinApp/Store/PrototypeStore.h"
#include "TovinPlatform/Defaults/UserDefaults.h"
#include "TovinPlatform/Paths/AppPaths.h"
#include "TovinPlatform/Text/CaseMapping.h"

namespace tovin {
namespace {

constexpr std::string_view kContactFirst = "Marta";
constexpr std::string_view kContactFull = "Marta Bellini";
constexpr std::string_view kContactEmail = "marta.bellini@studio-bellini.example";
constexpr std::string_view kOwnFirst = "Sam";
constexpr std::string_view kFriendFirst = "Lucia";
constexpr std::string_view kShopOne = "Pixelhaus";
constexpr std::string_view kShopTwo = "Monitor Outlet";
constexpr std::string_view kShopThree = "Schermo";
constexpr std::string_view kShopThreeAddress = "https://www.schermo.example";
constexpr std::string_view kShopThreeDomain = "schermo.example";
constexpr std::string_view kMonitor = "Norvale 27Q4";
constexpr std::string_view kUtility = "Voltia Energia";
constexpr std::string_view kUtilityDomain = "voltia.example";
constexpr std::string_view kPhoneCompany = "Telvio";
constexpr std::string_view kFirm = "Hale & Partners";
constexpr std::string_view kChair = "Arca 2 chair";

// An electricity supplier, two telephone companies, an online shop, a web host and an internet
// provider, in the order they are looked for.
constexpr std::array<std::string_view, 6> kSampleSites{kUtility, kPhoneCompany, "Callsmith",
                                                       kShopOne, "Hostwell",    "Fibrelink"};

std::string sampleCat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (const std::string_view piece : pieces) {
        out += piece;
    }
    return out;
}

TaskStep sampleStep(std::string text, Date date, std::optional<std::string> icon = std::nullopt,
                    std::optional<std::string> detail = std::nullopt) {
    TaskStep step;
    step.id = Uuid::random();
    step.text = std::move(text);
    step.status = TaskStep::Status::done;
    step.date = date;
    step.sender = TaskStep::Sender::assistant;
    step.icon = std::move(icon);
    step.detail = std::move(detail);
    return step;
}

TovinTask sampleTask(std::string request, std::string title, TaskState state, std::string status,
                     std::vector<TaskStep> steps, Date created) {
    return TovinTask(Uuid::random(), std::move(request), std::move(title), state, std::move(status),
                     std::move(steps), std::nullopt, {}, created, std::nullopt);
}

Url sampleHomeFolder(std::string_view below = {}) {
    std::filesystem::path path = AppPaths::current().home();
    if (!below.empty()) {
        path /= below;
    }
    return Url::fromFilePath(path.string() + "/");
}

std::vector<TovinTask> makeSampleTasks(Date now) {
    const auto at = [now](double secondsBefore) { return now.adding(-secondsBefore); };
    std::vector<TovinTask> tasks;

    {
        TovinTask reply = sampleTask(
            sampleCat({"Reply to ", kContactFirst, " that the October invoice is on its way"}),
            sampleCat({"Reply to ", kContactFirst}), TaskState::needsYou,
            "Ready to send your reply",
            {sampleStep("Opened your webmail", at(300), "safari"),
             sampleStep(sampleCat({"Found ", kContactFirst, "’s email"}), at(240),
                        "cursorarrow.click"),
             sampleStep("Drafted a reply", at(200), "cursorarrow.click")},
            at(320));
        Approval approval;
        approval.id = Uuid::random();
        approval.kind = Approval::Kind::send;
        approval.summary = sampleCat({"Send reply to ", kContactFull});
        approval.details = {
            sampleCat({"To: ", kContactEmail}), "Subject: Re: October invoice",
            sampleCat({"“Hi ", kContactFirst,
                       ", the October invoice is on its way this week. Best, ", kOwnFirst, "”"})};
        reply.help = HelpRequest::approval(std::move(approval));
        tasks.push_back(std::move(reply));
    }
    {
        TaskStep found =
            sampleStep(sampleCat({"I found three shops with the **", kMonitor, "** in stock: *",
                                  kShopOne, "*, *", kShopTwo, "* and [", kShopThree, "](",
                                  kShopThreeAddress, "). I’ll check each price with shipping."}),
                       at(95));
        found.sender = TaskStep::Sender::message;
        TovinTask compare = sampleTask(
            "Compare prices for a 27 inch 4K monitor on three shops and put them in a note",
            "Compare 4K monitor prices", TaskState::running,
            sampleCat({"Checking prices on ", kShopThree}),
            {sampleStep("Searched the web", at(100), "magnifyingglass"), found,
             sampleStep(sampleCat({"Checked ", kShopOne}), at(90), "doc.text.magnifyingglass"),
             sampleStep(sampleCat({"Checked ", kShopTwo}), at(40), "doc.text.magnifyingglass"),
             sampleStep(sampleCat({"Opened ", kShopThreeDomain}), at(5), "safari")},
            at(120));
        compare.plan = std::vector<PlanItem>{
            {"Find shops that sell it", true, std::nullopt},
            {sampleCat({"Check ", kShopOne, " and ", kShopTwo}), true, std::nullopt},
            {sampleCat({"Check ", kShopThree}), false, std::nullopt},
            {"Write the note in Accounting", false, std::nullopt}};
        ContextUsage context;
        context.instructions = 2300;
        context.skills = 250;
        context.tools = 2300;
        context.apps = 0;
        context.memory = 150;
        context.conversation = 5400;
        context.limit = 16384;
        compare.context = context;
        tasks.push_back(std::move(compare));
    }
    {
        TovinTask renamed =
            sampleTask("Rename the scans in Accounting by month", "Rename scans by month",
                       TaskState::done, "Done. 14 files renamed.",
                       {sampleStep("Read 14 scans in Accounting", at(7200), "doc.text",
                                   "scan-1.pdf  Electricity bill, 3 September\n"
                                   "scan-2.pdf  Phone bill, 12 September\n"
                                   "scan-3.pdf  Electricity bill, 3 October"),
                        sampleStep("Ran a command", at(7170), "terminal",
                                   "$ ls Accounting/Scans\nscan-1.pdf\nscan-2.pdf\nscan-3.pdf"),
                        sampleStep("Renamed them by month", at(7140)),
                        sampleStep("Made Scans by month.xlsx", at(7130), "tablecells",
                                   "~/Accounting/Scans by month.xlsx · 8.4 KB")},
                       at(7200));
        renamed.worked = 72;
        renamed.results.push_back(
            TaskResult{Uuid::random(), TaskResult::Kind::folder, "Accounting", sampleHomeFolder()});
        renamed.results.push_back(TaskResult{Uuid::random(), TaskResult::Kind::file,
                                             "Scans by month.xlsx", std::nullopt});
        const std::optional<std::string> folder = UserDefaults::standard()->string("sampleFolder");
        if (folder && !folder->empty()) {
            renamed.results.push_back(
                TaskResult{Uuid::random(), TaskResult::Kind::file, "Bills by month.png",
                           Url::fromFilePath(
                               (std::filesystem::path(*folder) / "Bills by month.png").string())});
        }
        PrivacyReceipt receipt;
        receipt.onlineAssistant = true;
        for (int number = 1; number <= 14; ++number) {
            receipt.files.push_back("scan-" + std::to_string(number) + ".pdf");
        }
        renamed.receipt = receipt;
        tasks.push_back(std::move(renamed));
    }
    {
        TaskStep answered = sampleStep("Near Trastevere", at(1080));
        answered.sender = TaskStep::Sender::person;
        answered.question = "Where in Rome?";
        TovinTask dinner = sampleTask(
            sampleCat({"Find a dinner in Rome for Friday and email the table to ", kFriendFirst}),
            "Dinner in Rome", TaskState::needsYou, "Needs your choice",
            {sampleStep("Searched the web", at(1200), "magnifyingglass"), answered,
             sampleStep("Found 3 places with tables on Friday", at(900))},
            at(1260));
        dinner.help = HelpRequest::choice("How should Tovin send the email?",
                                          {"Connect Gmail — Install and connect the Gmail app",
                                           "Use the browser — Sign in to Gmail in Tovin’s browser",
                                           "Skip the email — Just show me the places"});
        tasks.push_back(std::move(dinner));
    }
    {
        TaskStep failed = sampleStep("Signing in failed", at(17960));
        failed.status = TaskStep::Status::failed;
        tasks.push_back(sampleTask(
            sampleCat({"Download the September bill from ", kUtility}),
            sampleCat({kUtility, " bill"}), TaskState::failed,
            sampleCat({"Couldn’t sign in to ", kUtility, ". The site said the password is wrong."}),
            {sampleStep(sampleCat({"Opened ", kUtilityDomain}), at(18000)), failed}, at(18000)));
    }
    for (TovinTask& page : PrototypeStore::samplePageTask()) {
        tasks.push_back(std::move(page));
    }
    return tasks;
}

}  // namespace

const std::vector<TovinTask>& PrototypeStore::sampleTasks() {
    static const std::vector<TovinTask> tasks = makeSampleTasks(Date::now());
    return tasks;
}

std::vector<TovinTask> PrototypeStore::samplePageTask() {
    const std::optional<std::string> path = UserDefaults::standard()->string("samplePage");
    if (!path || path->empty()) {
        return {};
    }
    const Date now = Date::now();
    const auto at = [now](double secondsBefore) { return now.adding(-secondsBefore); };
    TovinTask page = sampleTask(
        "Make a one-page site for my bakery, with the menu and opening hours", "Bakery site",
        TaskState::done, "Done. Your page is ready.",
        {sampleStep("Planned the sections", at(300), "list.bullet"),
         sampleStep("Wrote the page and its styles", at(200),
                    "chevron.left.forwardslash.chevron.right"),
         sampleStep("Checked it in the browser", at(60), "safari"),
         sampleStep("Done. Your page is ready: a hero with today's bakes, the menu, opening hours "
                    "and a map.",
                    at(50))},
        at(320));
    page.worked = 94;
    page.results.push_back(TaskResult{Uuid::random(), TaskResult::Kind::file,
                                      std::filesystem::path(*path).filename().string(),
                                      Url::fromFilePath(*path)});
    return {page};
}

const std::vector<MemoryItem>& PrototypeStore::sampleMemories() {
    static const std::vector<MemoryItem> memories = [] {
        const Date now = Date::now();
        const auto item = [now](std::string text, double secondsBefore) {
            return MemoryItem{Uuid::random(), std::move(text), MemoryItem::Source::you,
                              now.adding(-secondsBefore)};
        };
        return std::vector<MemoryItem>{
            item("Invoices go in the Accounting folder, named by month", 259'200),
            item(sampleCat({"Sign emails as ", kOwnFirst}), 864'000),
            item("Prefers prices with shipping included", 1'036'800),
            item(sampleCat({kContactFull, " is the accountant at ", kFirm}), 1'728'000)};
    }();
    return memories;
}

const std::vector<Routine>& PrototypeStore::sampleRoutines() {
    static const std::vector<Routine> routines = [] {
        const Date now = Date::now();
        return std::vector<Routine>{
            Routine(Uuid::random(),
                    sampleCat({"Download my last invoice from ", kPhoneCompany,
                               " and save it in Accounting"}),
                    Schedule::monthly, now.adding(518'400)),
            Routine(Uuid::random(), sampleCat({"Tell me if the price of the ", kChair, " drops"}),
                    Schedule::daily, now.adding(28'800))};
    }();
    return routines;
}

TovinSettings PrototypeStore::sampleSettings() {
    TovinSettings settings;
    settings.sharedFolders = {sampleHomeFolder("Documents/Accounting")};
    settings.allowedSites = {"brightcart.example", "telvio.example"};
    settings.blockedSites = {"pixelhaus.example"};
    settings.talkKey = TovinSettings::TalkKey::rightOption;
    settings.spokenReplies = false;
    settings.tidyDictation = true;
    settings.assistant =
        AssistantSettings::make(std::string(AssistantSettings::defaultModel), "", "", true);
    settings.memory = MemorySettings{};
    return settings;
}

std::string PrototypeStore::title(const std::string& request) {
    std::string joined;
    int words = 0;
    std::size_t at = 0;
    while (at < request.size() && words < 6) {
        const std::size_t space = request.find(' ', at);
        const std::size_t end = space == std::string::npos ? request.size() : space;
        if (end > at) {
            if (!joined.empty()) {
                joined += ' ';
            }
            joined += request.substr(at, end - at);
            ++words;
        }
        at = end + 1;
    }
    // Both sides hold the same characters up to the cut, so comparing bytes compares characters.
    return joined.size() < request.size() ? joined + "…" : joined;
}

std::optional<std::string> PrototypeStore::site(std::string_view text) {
    for (const std::string_view name : kSampleSites) {
        if (text::containsCaseInsensitive(text, name)) {
            return std::string(name);
        }
    }
    return std::nullopt;
}

}  // namespace tovin
