#include "TovinApp/Settings/SiteSectionModel.h"

#include <algorithm>

#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Text/HostName.h"

namespace tovin {
namespace {

std::string_view trimSpacesAndTabs(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

SiteSectionModel::SiteSectionModel(Binding sites) : sites_(std::move(sites)) {}

std::optional<std::string> SiteSectionModel::site(std::string_view text) {
    const std::string_view typed = trimSpacesAndTabs(text);
    if (typed.empty()) {
        return std::nullopt;
    }
    // "shop.example:8080" would read as the scheme "shop.example"; only "://" marks a scheme.
    const std::string address = typed.find("://") == std::string_view::npos
                                    ? "https://" + std::string(typed)
                                    : std::string(typed);
    // A user name in front of the host ("mailto:ann@example.com" read as an address) means the
    // text was no site.
    const std::size_t authority = address.find("://") + 3;
    const std::size_t authorityEnd = address.find_first_of("/?#", authority);
    if (address.substr(authority, authorityEnd - authority).find('@') != std::string::npos) {
        return std::nullopt;
    }
    // Lenient: a name typed in its own letters ("bücher.example") is percent-encoded first.
    const std::optional<Url> url = Url::parseLenient(address);
    if (!url || !url->hasAuthority() || url->host().empty()) {
        return std::nullopt;
    }
    // What a browser connects to is ASCII: a name IDNA refused, or one with spaces or marks in
    // it, is no host a page can have.
    std::string host = text::canonicalHost(url->host());
    const bool usable = !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '_' || c == ':';
    });
    if (!usable) {
        return std::nullopt;
    }
    return host;
}

bool SiteSectionModel::canAdd() const {
    return !trimSpacesAndTabs(draft_).empty();
}

bool SiteSectionModel::add() {
    const std::optional<std::string> host = site(draft_);
    if (!host) {
        return false;
    }
    std::vector<std::string> list = sites_.get();
    if (std::find(list.begin(), list.end(), *host) != list.end()) {
        return false;
    }
    list.push_back(*host);
    sites_.set(std::move(list));
    draft_.clear();
    return true;
}

void SiteSectionModel::remove(const std::string& site) {
    std::vector<std::string> list = sites_.get();
    std::erase(list, site);
    sites_.set(std::move(list));
}

}  // namespace tovin
