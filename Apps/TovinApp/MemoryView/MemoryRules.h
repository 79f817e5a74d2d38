#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "TovinCore/Memory/MemoryItem.h"

namespace tovin {

// The memory window's rules, apart from its widgets: which facts a search shows, what "Forget"
// and the Delete key forget, and what the list shows over itself.
//
// Free functions; any thread.
namespace MemoryRules {

// Whether the fact's text holds `search`, whatever the case, folded as the person's language
// folds ("I" and "ı" in Turkish); an empty search matches every fact. Only the text is looked
// at, never the date. `locale` as ICU names it ("en_US", "tr_TR").
bool matches(const MemoryItem& item, std::string_view search, std::string_view locale);

// The ids of the facts the list shows, in the store's order.
std::vector<Uuid> shown(const std::vector<MemoryItem>& memories, std::string_view search,
                        std::string_view locale);

// What "Forget" on a row forgets: the whole selection when the row is in it, else that row
// alone. Only facts the list shows: a fact selected before a search hid it is not forgotten
// unseen.
std::set<Uuid> targets(const Uuid& row, const std::set<Uuid>& selection,
                       const std::vector<Uuid>& shown);
// What the Delete key forgets: the selected facts the list shows.
std::set<Uuid> selectedShown(const std::set<Uuid>& selection, const std::vector<Uuid>& shown);

// What stands over the list: nothing, "Nothing Remembered Yet" (no facts at all, whatever the
// search) or the no-results view (facts, a search, none matching).
enum class Overlay { none, nothingRemembered, noResults };
Overlay overlay(const std::vector<MemoryItem>& memories, const std::vector<Uuid>& shown,
                std::string_view search);

}  // namespace MemoryRules

}  // namespace tovin
