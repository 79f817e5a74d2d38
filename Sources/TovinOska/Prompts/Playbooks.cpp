#include "TovinOska/Prompts/Playbooks.h"

namespace tovin::Playbooks {

const std::vector<std::pair<std::string, std::string>>& taskTypes() {
    static const std::vector<std::pair<std::string, std::string>> types{
        {"download documents",
         "download invoices, bills or documents from a website portal into a folder"},
        {"research and compare", "look up and compare prices or options across websites"},
        {"fill a web form", "enter data into an online form and submit it"},
        {"email", "read, triage, draft or reply to email messages"},
        {"organize files", "rename, convert, move or delete files in a folder"},
        {"monitor a page", "check a web page repeatedly and report changes"},
    };
    return types;
}

const std::map<std::string, std::string, std::less<>>& tips() {
    static const std::map<std::string, std::string, std::less<>> table{
        {"download documents",
         "Use the download action on each link or button that saves a file: it puts the file in "
         "the folder asked for. When the files are there, reply done."},
        {"research and compare",
         "Open each site once and add a note with its value. When you have every value, write "
         "them all in one write action (if a file is asked for) and reply done with the answer."},
        {"fill a web form",
         "If a data file is named, read it first. Type each value into its field. Submit only if "
         "the task says so."},
        {"email",
         "To find which emails need an answer, read the inbox and the messages, then reply done "
         "naming them; don't write replies unless asked. For a reply, type it and use Save draft; "
         "sending always waits for the person."},
        {"organize files",
         "Read each file first. Rename one file per step and keep its extension. Delete only what "
         "the task names. When every file is done, reply done."},
        {"monitor a page", "Open the page, read the current value, and give it in done."},
    };
    return table;
}

const DecisionQuestion& taskTypeQuestion() {
    static const DecisionQuestion question = [] {
        DecisionQuestion::Choice choice{"What kind of computer chore is this?", {}};
        for (const auto& [label, meaning] : taskTypes()) {
            choice.options.push_back({label, meaning});
        }
        return DecisionQuestion(std::move(choice));
    }();
    return question;
}

const DecisionQuestion& signInQuestion() {
    static const DecisionQuestion question(
        DecisionQuestion::YesNo{"Is this page asking the person to sign in before continuing?"});
    return question;
}

std::optional<std::string> tip(const std::optional<DecisionAnswer>& answer, double threshold) {
    if (!answer) {
        return std::nullopt;
    }
    const auto* choice = answer->as<DecisionAnswer::Choice>();
    if (choice == nullptr || choice->confidence < threshold) {
        return std::nullopt;
    }
    const auto found = tips().find(choice->label);
    if (found == tips().end()) {
        return std::nullopt;
    }
    return found->second;
}

}  // namespace tovin::Playbooks
