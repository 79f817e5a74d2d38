#include "TovinDaemon/Recipes/RecipeStore.h"

#include <unicode/uchar.h>

#include <algorithm>

#include "TovinCore/Storage/Database.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/CaseMapping.h"
#include "TovinPlatform/Text/Graphemes.h"
#include "TovinPlatform/Text/Utf8.h"

namespace tovin {

namespace {

constexpr std::size_t kRecipeKeyLength = 120;

// The request's words joined with "-", uncut.
std::string recipeWords(std::string_view request) {
    const std::string lower = text::lowercased(request);
    std::string out;
    bool pendingDash = false;
    for (std::size_t offset = 0; offset < lower.size();) {
        const text::DecodedChar decoded = text::decodeUtf8(lower, offset);
        const auto mask = U_GET_GC_MASK(static_cast<UChar32>(decoded.codePoint));
        if (decoded.valid && (mask & (U_GC_L_MASK | U_GC_N_MASK)) != 0) {
            if (pendingDash && !out.empty()) {
                out += '-';
            }
            pendingDash = false;
            out.append(lower, offset, decoded.length);
        } else {
            pendingDash = true;
        }
        offset += decoded.length;
    }
    return out;
}

}  // namespace

RecipeStore::RecipeStore(std::shared_ptr<Database> database) : database_(std::move(database)) {}

std::string RecipeStore::key(std::string_view request) {
    return text::prefix(recipeWords(request), kRecipeKeyLength);
}

std::optional<Recipe> RecipeStore::recipe(std::string_view request) {
    if (!database_) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    std::vector<Database::Row> rows;
    try {
        rows = database_->query("SELECT body FROM recipes WHERE key = ?",
                                {Database::Value::text(key(request))});
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (rows.empty() || rows.front().empty()) {
        return std::nullopt;
    }
    const std::optional<Bytes> body = rows.front().front().blob();
    if (!body) {
        return std::nullopt;
    }
    std::optional<Recipe> found;
    try {
        found = decodeJsonText<Recipe>(
            std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Keys keep only the first 120 characters, so two long requests may share one: a recipe
    // recorded for another request must not be replayed for this one.
    if (recipeWords(found->request) != recipeWords(request)) {
        return std::nullopt;
    }
    const bool repeatable = std::all_of(found->steps.begin(), found->steps.end(),
                                        [](const RecipeStep& step) { return step.isRepeatable(); });
    if (!repeatable) {
        forgetLocked(request);
        return std::nullopt;
    }
    return found;
}

void RecipeStore::save(const Recipe& recipe) {
    const bool storable = !recipe.steps.empty() &&
                          std::all_of(recipe.steps.begin(), recipe.steps.end(),
                                      [](const RecipeStep& step) { return step.isRepeatable(); });
    if (!storable || !database_) {
        return;
    }
    const std::string body = encodeJsonText(recipe);
    std::lock_guard lock(mutex_);
    database_->execute(
        "INSERT INTO recipes (key, body) VALUES (?, ?) ON CONFLICT(key) DO UPDATE SET body = "
        "excluded.body",
        {Database::Value::text(key(recipe.request)),
         Database::Value::blob(Bytes(body.begin(), body.end()))});
}

void RecipeStore::forget(std::string_view request) {
    if (!database_) {
        return;
    }
    std::lock_guard lock(mutex_);
    forgetLocked(request);
}

void RecipeStore::forgetLocked(std::string_view request) {
    try {
        database_->execute("DELETE FROM recipes WHERE key = ?",
                           {Database::Value::text(key(request))});
    } catch (const std::exception&) {
        // A recipe that stays is found again and dropped at the next lookup.
    }
}

}  // namespace tovin
