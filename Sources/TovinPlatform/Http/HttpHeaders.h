#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovin {

// The header fields of one request or response, in the order they were added or received.
// Names keep the spelling they were given (servers and tests see it unchanged); lookups ignore
// ASCII case, as HTTP does. A name may occur more than once (e.g. "Set-Cookie").
// A value type: copy freely; not synchronised.
class HttpHeaders {
  public:
    using Field = std::pair<std::string, std::string>;

    HttpHeaders() = default;
    HttpHeaders(std::initializer_list<Field> fields) : fields_(fields) {}

    // The value of the first field with this name, or none.
    std::optional<std::string> value(std::string_view name) const;
    // Every value under this name, in order.
    std::vector<std::string> values(std::string_view name) const;
    bool contains(std::string_view name) const;

    // Appends a field, keeping any earlier ones of the same name.
    void add(std::string name, std::string value);
    // Replaces every field of this name with one field, at the place of the first of them
    // (or at the end when there was none).
    void set(std::string name, std::string value);
    // Removes every field of this name.
    void remove(std::string_view name);

    const std::vector<Field>& fields() const { return fields_; }
    bool empty() const { return fields_.empty(); }
    std::size_t size() const { return fields_.size(); }
    std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
    std::vector<Field>::const_iterator end() const { return fields_.end(); }

    // Equal when the same fields come in the same order, names compared exactly.
    bool operator==(const HttpHeaders&) const = default;

    // ASCII case-insensitive comparison of two field names.
    static bool sameName(std::string_view a, std::string_view b);

  private:
    std::vector<Field> fields_;
};

}  // namespace tovin
