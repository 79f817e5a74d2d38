#pragma once

// A screen to plan on, and results of reading replies that tests compare whole.

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <variant>

#include "TovinOska/Plan/PlanParser.h"
#include "TovinPlatform/Json/Codec.h"

namespace tovin {

inline void PrintTo(const PlanParseError& error, std::ostream* os) {
    *os << error.what();
}

inline void PrintTo(const ComputerAction& action, std::ostream* os) {
    *os << action.description();
}

inline void PrintTo(const PlannedStep& step, std::ostream* os) {
    if (const auto* act = step.as<PlannedStep::Act>()) {
        *os << "act " << act->action.description() << " \"" << act->status << "\"";
    } else if (const auto* help = step.as<PlannedStep::AskForHelp>()) {
        *os << "askForHelp " << encodeJson(help->request).dump() << " \"" << help->status << "\"";
    } else if (const auto* finish = step.as<PlannedStep::Finish>()) {
        *os << "finish \"" << finish->summary << "\"";
    } else if (const auto* giveUp = step.as<PlannedStep::GiveUp>()) {
        *os << "giveUp \"" << giveUp->reason << "\"";
    }
}

namespace test {

using ReplyOutcome = std::variant<PlannedStep, PlanParseError>;
using ActionOutcome = std::variant<ComputerAction, PlanParseError>;

inline ReplyOutcome replyOutcome(std::string_view reply, const ScreenSnapshot& snapshot) {
    try {
        return PlanParser::parse(reply, snapshot);
    } catch (const PlanParseError& error) {
        return error;
    }
}

inline ActionOutcome actionOutcome(std::string_view action, const ScreenSnapshot& snapshot) {
    try {
        return PlanParser::parseAction(Json::parse(action), snapshot);
    } catch (const PlanParseError& error) {
        return error;
    }
}

// A shop's billing page: controls, fields and headings, two buttons of one label under two
// headings, and one element without a place on the screen.
inline ScreenSnapshot shopSnapshot() {
    ScreenSnapshot snapshot;
    snapshot.title = "Billing";
    const std::pair<const char*, const char*> elements[] = {
        {"link", "Home"},             // 0
        {"label", "Sign in now"},     // 1: contains "sign in", not a control
        {"push button", "Sign in"},   // 2
        {"entry", "Email"},           // 3
        {"heading", "Invoices"},      // 4
        {"push button", "Download"},  // 5
        {"heading", "Receipts"},      // 6
        {"push button", "Download"},  // 7
        {"combo box", "Country"},     // 8
        {"push button", "Hidden"},    // 9: off the screen
        {"label", "Amount due"},      // 10
        {"spin button", "Amount"},    // 11
    };
    double y = 10;
    int index = 0;
    for (const auto& [role, label] : elements) {
        snapshot.elements.emplace_back(role, label, index == 9 ? -1 : 100, y,
                                       "e" + std::to_string(index));
        y += 20;
        ++index;
    }
    snapshot.context.url = Url::parse("https://shop.example.com/billing");
    return snapshot;
}

inline ActionTarget shopTarget(std::size_t index) {
    const ScreenElement element = shopSnapshot().elements.at(index);
    return ActionTarget{element.role, element.label, element.x, element.y, element.ref};
}

}  // namespace test
}  // namespace tovin
