#include "TovinPlatform/Http/HttpHeaders.h"

#include <algorithm>

namespace tovin {

namespace {

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool HttpHeaders::sameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

std::optional<std::string> HttpHeaders::value(std::string_view name) const {
    for (const auto& [key, fieldValue] : fields_) {
        if (sameName(key, name)) {
            return fieldValue;
        }
    }
    return std::nullopt;
}

std::vector<std::string> HttpHeaders::values(std::string_view name) const {
    std::vector<std::string> found;
    for (const auto& [key, fieldValue] : fields_) {
        if (sameName(key, name)) {
            found.push_back(fieldValue);
        }
    }
    return found;
}

bool HttpHeaders::contains(std::string_view name) const {
    return std::ranges::any_of(fields_, [&](const Field& f) { return sameName(f.first, name); });
}

void HttpHeaders::add(std::string name, std::string value) {
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::set(std::string name, std::string value) {
    auto first =
        std::ranges::find_if(fields_, [&](const Field& f) { return sameName(f.first, name); });
    if (first == fields_.end()) {
        fields_.emplace_back(std::move(name), std::move(value));
        return;
    }
    const auto index = first - fields_.begin();
    std::erase_if(fields_, [&](const Field& f) { return sameName(f.first, name); });
    fields_.insert(fields_.begin() + index, Field{std::move(name), std::move(value)});
}

void HttpHeaders::remove(std::string_view name) {
    std::erase_if(fields_, [&](const Field& f) { return sameName(f.first, name); });
}

}  // namespace tovin
