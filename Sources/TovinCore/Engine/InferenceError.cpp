#include "TovinCore/Engine/InferenceError.h"

#include <fmt/format.h>

#include "TovinCore/Agent/ComputerError.h"

namespace tovin {

namespace {

std::string describeInferenceError(const InferenceError::Value& value) {
    return std::visit(
        [](const auto& error) -> std::string {
            using T = std::decay_t<decltype(error)>;
            if constexpr (std::is_same_v<T, InferenceError::NotLocal>) {
                return "notLocal(" + quotedLiteral(error.address) + ")";
            } else if constexpr (std::is_same_v<T, InferenceError::Http>) {
                return fmt::format("http({}, {})", error.status, quotedLiteral(error.body));
            } else {
                return "badReply";
            }
        },
        value);
}

}  // namespace

InferenceError::InferenceError(Value value)
    : Error(describeInferenceError(value)), value_(std::move(value)) {}

}  // namespace tovin
