#include "TovinDaemon/Loop/ModelCompletion.h"

#include <nlohmann/json.hpp>

#include "TovinOska/Plan/PlanParser.h"
#include "TovinPlatform/Text/Whitespace.h"

namespace tovin::ModelCompletion {

namespace {

// A JSON value read as a truth value the way the platform's JSON reader bridges numbers: true and
// false, and the numbers 0 and 1.
std::optional<bool> truthValue(const Json& value) {
    if (value.is_boolean()) {
        return value.get<bool>();
    }
    if (value.is_number()) {
        const double number = value.get<double>();
        if (number == 0) {
            return false;
        }
        if (number == 1) {
            return true;
        }
    }
    return std::nullopt;
}

}  // namespace

ShownScreen shown(const ScreenSnapshot& snapshot) {
    ShownScreen made;
    made.screen = snapshot.title + "\n";
    bool first = true;
    for (const ScreenElement& element : snapshot.elements) {
        if (element.role == ScreenElement::fileRole) {
            made.files.push_back(element.label);
            continue;
        }
        if (!first) {
            made.screen += '\n';
        }
        made.screen += element.label;
        first = false;
    }
    return made;
}

std::optional<std::string> verdict(std::string_view reply) {
    const std::optional<Json> object = PlanParser::firstJSONObject(reply);
    if (!object || !object->is_object()) {
        return std::nullopt;
    }
    const auto complete = object->find("complete");
    if (complete == object->end() || truthValue(*complete) != false) {
        return std::nullopt;
    }
    const auto missing = object->find("missing");
    if (missing != object->end() && missing->is_string()) {
        std::string said = text::trimWhitespace(missing->get<std::string>());
        if (!said.empty()) {
            return said;
        }
    }
    return "the result is not visible yet";
}

}  // namespace tovin::ModelCompletion
