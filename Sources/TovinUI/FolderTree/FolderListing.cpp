#include "TovinUI/FolderTree/FolderListing.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <string_view>
#include <system_error>

namespace tovin {
namespace {

namespace fs = std::filesystem;

// The names the folder's ".hidden" file lists, one a line. A missing or unreadable file hides
// nothing; a runaway one is read no further than a sane size.
std::set<std::string> namesHiddenIn(const fs::path& folder) {
    constexpr std::size_t kMostBytes = 1 << 20;
    std::set<std::string> names;
    std::ifstream in(folder / ".hidden", std::ios::binary);
    std::string line;
    std::size_t read = 0;
    while (read < kMostBytes && std::getline(in, line)) {
        read += line.size() + 1;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            names.insert(line);
        }
    }
    return names;
}

// The collation key of a name in the current locale: case ignored, accents counted, runs of
// digits by their value. Byte order of the name when the locale has no collator.
class NameOrder {
  public:
    NameOrder() {
        UErrorCode status = U_ZERO_ERROR;
        collator_.reset(icu::Collator::createInstance(icu::Locale::getDefault(), status));
        if (U_FAILURE(status)) {
            collator_.reset();
            return;
        }
        collator_->setStrength(icu::Collator::SECONDARY);
        collator_->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    }

    std::string key(const std::string& name) const {
        if (!collator_) {
            return name;
        }
        const icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
        std::string key(64, '\0');
        for (;;) {
            const int32_t needed = collator_->getSortKey(
                text, reinterpret_cast<uint8_t*>(key.data()), static_cast<int32_t>(key.size()));
            if (needed <= 0) {
                return name;
            }
            if (static_cast<std::size_t>(needed) <= key.size()) {
                key.resize(static_cast<std::size_t>(needed));
                return key;
            }
            key.resize(static_cast<std::size_t>(needed));
        }
    }

  private:
    std::unique_ptr<icu::Collator> collator_;
};

struct Keyed {
    FolderListing::Entry entry;
    std::string key;
};

}  // namespace

std::optional<FolderListing> FolderListing::read(const fs::path& folder, std::size_t limit) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        return std::nullopt;
    }
    const std::set<std::string> hidden = namesHiddenIn(folder);
    const NameOrder order;
    std::vector<Keyed> keyed;
    for (const fs::directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            return std::nullopt;
        }
        const fs::path& path = it->path();
        const std::string name = path.filename().string();
        if (name.empty() || name.front() == '.' || hidden.contains(name)) {
            continue;
        }
        std::error_code statusError;
        const bool isFolder = it->symlink_status(statusError).type() == fs::file_type::directory;
        const bool folderRow = !statusError && isFolder;
        Entry entry{Url::fromFilePath(folderRow ? path.string() + "/" : path.string()), folderRow};
        keyed.push_back(Keyed{std::move(entry), order.key(name)});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        if (a.entry.isFolder != b.entry.isFolder) {
            return a.entry.isFolder;
        }
        return a.key < b.key;
    });
    FolderListing listing;
    const std::size_t shown = std::min(limit, keyed.size());
    listing.entries.reserve(shown);
    for (std::size_t i = 0; i < shown; ++i) {
        listing.entries.push_back(std::move(keyed[i].entry));
    }
    listing.more = keyed.size() - shown;
    return listing;
}

}  // namespace tovin
