#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tovin {

// A dotted version number ("1.10.2") with a numeric order, for the update check and for comparing
// the version a local model server reports with the least one we need.
//
// Reading never fails: each dot-separated piece contributes its leading number, and a piece
// without a readable one counts as 0 ("2.0-beta" is 2.0, "ver2.1" is 0.1). Missing parts count as
// 0, so 1.2 == 1.2.0. Plain value; safe to share between threads.
class AppVersion {
  public:
    AppVersion() = default;
    explicit AppVersion(std::string_view text);

    const std::vector<std::int64_t>& parts() const { return parts_; }

    // The running app's short version, "0" when the build carries none.
    static std::string running();
    // The running app's build number, "0" when the build carries none.
    static std::string build();

    friend bool operator<(const AppVersion& a, const AppVersion& b);
    friend bool operator==(const AppVersion& a, const AppVersion& b) {
        return !(a < b) && !(b < a);
    }
    friend bool operator<=(const AppVersion& a, const AppVersion& b) { return !(b < a); }
    friend bool operator>(const AppVersion& a, const AppVersion& b) { return b < a; }
    friend bool operator>=(const AppVersion& a, const AppVersion& b) { return !(a < b); }

  private:
    std::vector<std::int64_t> parts_;
};

}  // namespace tovin
