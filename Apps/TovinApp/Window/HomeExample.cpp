#include "TovinApp/Window/HomeExample.h"

#include <map>
#include <random>

namespace tovin {
namespace {

using ExampleKind = HomeExample::Kind;

constexpr std::array<ExampleKind, 7> kHomePageOrder{
    ExampleKind::site, ExampleKind::make,    ExampleKind::web, ExampleKind::files,
    ExampleKind::apps, ExampleKind::browser, ExampleKind::code};

}  // namespace

std::string_view HomeExample::symbol(Kind kind) {
    switch (kind) {
        case Kind::make:
            return "chart.xyaxis.line";
        case Kind::site:
            return "macwindow";
        case Kind::web:
            return "magnifyingglass";
        case Kind::files:
            return "folder";
        case Kind::apps:
            return "calendar";
        case Kind::browser:
            return "safari";
        case Kind::code:
            return "chevron.left.forwardslash.chevron.right";
    }
    return "";
}

std::string_view HomeExample::label(Kind kind) {
    switch (kind) {
        case Kind::make:
            return "Make";
        case Kind::site:
            return "Web page";
        case Kind::web:
            return "Web";
        case Kind::files:
            return "Files";
        case Kind::apps:
            return "Apps";
        case Kind::browser:
            return "Browser";
        case Kind::code:
            return "Code";
    }
    return "";
}

std::optional<HomeExample::Kind> HomeExample::kindNamed(std::string_view name) {
    static const std::map<std::string_view, Kind> names{
        {"make", Kind::make},   {"site", Kind::site}, {"web", Kind::web},
        {"files", Kind::files}, {"apps", Kind::apps}, {"browser", Kind::browser},
        {"code", Kind::code}};
    const auto found = names.find(name);
    return found == names.end() ? std::nullopt : std::optional<Kind>(found->second);
}

const std::vector<HomeExample>& HomeExample::all() {
    static const std::vector<HomeExample> examples{
        {Kind::site, "Build a landing page for my bakery with menu, hours and a map"},
        {Kind::site, "Make a portfolio page with my projects and a contact form"},
        {Kind::site, "Create an event page for our summer party with an RSVP form"},
        {Kind::site, "Turn expenses.xlsx into an interactive dashboard page"},
        {Kind::site, "Build a Vue landing page for an IT services company"},
        {Kind::site, "Make a one-page CV site from my resume.pdf"},
        {Kind::make, "Show where Rome is on a map of Italy and save the image"},
        {Kind::make, "Chart my monthly expenses from expenses.xlsx as a bar chart"},
        {Kind::make, "Map the 10 largest cities in Europe, sized by population"},
        {Kind::make, "Plot the euro to dollar rate for the last 12 months"},
        {Kind::make, "Draw a timeline of the Apollo missions as an image"},
        {Kind::make, "Make a QR code for my website and save it as PNG"},
        {Kind::make, "Resize the photos in Holidays to 1600 px and make a contact sheet PDF"},
        {Kind::make, "Turn the table in report.pdf into an Excel sheet with totals"},
        {Kind::make, "Plan a 3-day trip in Puglia and draw the stops on a map"},
        {Kind::web, "Find the 3 cheapest flights from Milan to Rome next Friday"},
        {Kind::web, "Summarize today’s top AI news in 5 bullets with links"},
        {Kind::web, "Compare the iPhone 17 and Pixel 10 cameras in a short table"},
        {Kind::web, "What are the opening hours of the Uffizi this Sunday?"},
        {Kind::web, "Find 3 well-reviewed trattorias in Trastevere, Rome"},
        {Kind::files, "Sort the PDFs in Accounting into folders by month"},
        {Kind::files, "Make an expense sheet with a total from the receipts in Accounting"},
        {Kind::files, "Summarize the documents in my Projects folder in one page"},
        {Kind::files, "Merge the invoices from July into one PDF"},
        {Kind::files, "Turn notes.docx into a 3-slide presentation"},
        {Kind::apps, "Make a spreadsheet of this week’s events from my calendar"},
        {Kind::apps, "Remind me to pay the rent on the 1st of every month"},
        {Kind::apps, "Prepare a one-page brief for my next meeting"},
        {Kind::apps, "Review my week: what’s done, what’s open, 3 priorities"},
        {Kind::apps, "Draft a reply in Thunderbird to the last email from Jonas, don’t send it"},
        {Kind::apps, "What’s on my calendar tomorrow?"},
        {Kind::apps, "Tell Priya in Element I’m 10 minutes late"},
        {Kind::apps, "Put the totals from bills.xlsx in a new LibreOffice Calc sheet with a chart"},
        {Kind::apps, "Turn my “Trip ideas” note into a one-page LibreOffice Writer document"},
        {Kind::browser, "Download my last electricity bill into Accounting"},
        {Kind::browser, "Fill the expense form on our portal from receipts.xlsx, don’t submit"},
        {Kind::browser, "Check the price of the Arca 2 chair on the ChairHub site"},
        {Kind::browser, "Draft a reply to the last email from Marta in my webmail"},
        {Kind::browser, "Find the cheapest train from Rome to Florence tomorrow morning"},
        {Kind::web, "Explain the new EU AI Act rules for a small business in 5 points"},
        {Kind::code, "Review the code in my Projects folder and list bugs, most serious first"},
        {Kind::code, "Check app.py for security problems and suggest fixes"},
        {Kind::code, "What should I fix in my project before I commit?"},
        {Kind::code, "Run the tests in my project and explain why any fail"},
        {Kind::code, "Explain what each script in my Tools folder does"},
    };
    return examples;
}

std::vector<HomeExample> HomeExample::page(std::size_t index, std::size_t count) {
    std::map<Kind, std::vector<const HomeExample*>> byKind;
    for (const HomeExample& example : all()) {
        byKind[example.kind].push_back(&example);
    }
    std::vector<HomeExample> out;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& group = byKind[kHomePageOrder[i % kHomePageOrder.size()]];
        if (group.empty()) {
            continue;
        }
        out.push_back(*group[(index + i / kHomePageOrder.size()) % group.size()]);
    }
    return out;
}

namespace HomeGreeting {

const std::array<std::string_view, 10>& all() {
    static constexpr std::array<std::string_view, 10> greetings{
        "What should Tovin do?",
        "How can Tovin help today?",
        "What do you need done?",
        "What should Tovin work on?",
        "What should Tovin find, make or organize?",
        "Which task should Tovin start?",
        "What should Tovin look into?",
        "What should Tovin prepare for you?",
        "What would you like Tovin to handle?",
        "What’s the next task?"};
    return greetings;
}

std::string random(const std::optional<std::string>& avoiding,
                   const std::function<std::size_t(std::size_t)>& draw) {
    std::vector<std::string_view> candidates;
    for (const std::string_view greeting : all()) {
        if (!avoiding || greeting != *avoiding) {
            candidates.push_back(greeting);
        }
    }
    if (candidates.empty()) {
        return "What should Tovin do?";
    }
    return std::string(candidates[draw(candidates.size()) % candidates.size()]);
}

std::string random(const std::optional<std::string>& avoiding) {
    static std::mt19937 generator{std::random_device{}()};
    return random(avoiding, [](std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(generator);
    });
}

}  // namespace HomeGreeting

bool HomeExamplesPager::tick(bool hovering, std::string_view message) {
    if (hovering || !message.empty()) {
        return false;
    }
    current = (shown() + 1) % pages;
    return true;
}

}  // namespace tovin
