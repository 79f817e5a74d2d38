#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "TovinDaemon/Recipes/Recipe.h"

namespace tovin {

class Database;

// Finds, saves and forgets recipes in the database's `recipes` table, one per request key. The
// back end makes one store over the shared database for all tasks. Operations run one at a time
// under the store's mutex (the database guards its own statements too), from any thread.
// Without a database every lookup finds nothing and every save or forget does nothing.
class RecipeStore {
  public:
    explicit RecipeStore(std::shared_ptr<Database> database);

    // The request lower-cased, its words (runs of letters and numbers of any script) joined with
    // "-", cut to 120 characters: "Download my March invoices!" gives
    // "download-my-march-invoices"; "!!!" gives "".
    static std::string key(std::string_view request);

    // The stored recipe for `request`, or none. Never throws: a failed query or a body that does
    // not decode gives none (and the row stays); a stored step that cannot be repeated deletes
    // the row. A recipe kept for another request that only shares the cut key gives none.
    std::optional<Recipe> recipe(std::string_view request);

    // Stores `recipe` under the key of its request, replacing an earlier one. An empty recipe or
    // one with a step that cannot be repeated is not stored, silently. Throws the encoder's and
    // the database's errors.
    void save(const Recipe& recipe);

    // Deletes the recipe for `request`; errors are dropped.
    void forget(std::string_view request);

  private:
    void forgetLocked(std::string_view request);

    std::shared_ptr<Database> database_;
    std::mutex mutex_;
};

}  // namespace tovin
