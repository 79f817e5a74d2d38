#include "TovinDaemon/Recipes/Recipe.h"

#include "TovinPlatform/Json/Codec.h"

namespace tovin {

bool RecipeStep::isRepeatable() const {
    if (!action) {
        return signIn;
    }
    using A = ComputerAction;
    return std::visit(
        [](const auto& act) {
            using T = std::decay_t<decltype(act)>;
            return std::is_same_v<T, A::Open> || std::is_same_v<T, A::Click> ||
                   std::is_same_v<T, A::Type> || std::is_same_v<T, A::Download> ||
                   std::is_same_v<T, A::Fill> || std::is_same_v<T, A::Key> ||
                   std::is_same_v<T, A::Scroll> || std::is_same_v<T, A::Wait>;
        },
        action->value());
}

void Codec<RecipeStep>::encode(Json& out, const RecipeStep& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.optional("action", value.action);
    w.required("signIn", value.signIn);
    w.required("status", value.status);
    w.optional("near", value.near);
    w.required("ordinal", value.ordinal);
}

RecipeStep Codec<RecipeStep>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return RecipeStep{
        .action = r.optional<ComputerAction>("action"),
        .signIn = r.required<bool>("signIn"),
        .status = r.required<std::string>("status"),
        .near = r.optional<std::string>("near"),
        .ordinal = r.required<std::int64_t>("ordinal"),
    };
}

void Codec<Recipe>::encode(Json& out, const Recipe& value, const CodecOptions& options) {
    ObjectWriter w(out, options);
    w.required("request", value.request);
    w.required("steps", value.steps);
    w.required("summary", value.summary);
    w.required("recorded", value.recorded);
}

Recipe Codec<Recipe>::decode(const Json& in, const CodecOptions& options) {
    ObjectReader r(in, options);
    return Recipe{
        .request = r.required<std::string>("request"),
        .steps = r.required<std::vector<RecipeStep>>("steps"),
        .summary = r.required<std::string>("summary"),
        .recorded = r.required<Date>("recorded"),
    };
}

}  // namespace tovin
