#include "TovinCore/Agent/ComputerError.h"

#include <fmt/format.h>

namespace tovin {

std::string quotedLiteral(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

std::string ComputerError::describe(const Value& value) {
    return std::visit(
        [](const auto& error) -> std::string {
            using T = std::decay_t<decltype(error)>;
            if constexpr (std::is_same_v<T, NotLocal>) {
                return "notLocal(" + quotedLiteral(error.text) + ")";
            } else if constexpr (std::is_same_v<T, Command>) {
                return fmt::format("command({}, {})", quotedLiteral(error.command),
                                   quotedLiteral(error.message));
            } else if constexpr (std::is_same_v<T, BadResponse>) {
                return "badResponse(" + quotedLiteral(error.text) + ")";
            } else if constexpr (std::is_same_v<T, OutsideSharedFolder>) {
                return "outsideSharedFolder(" + quotedLiteral(error.path) + ")";
            } else if constexpr (std::is_same_v<T, NoTarget>) {
                return "noTarget";
            } else if constexpr (std::is_same_v<T, NotDone>) {
                return "notDone(" + quotedLiteral(error.text) + ")";
            } else {
                return "pageChanged";
            }
        },
        value);
}

ComputerError::ComputerError(Value value) : Error(describe(value)), value_(std::move(value)) {}

}  // namespace tovin
