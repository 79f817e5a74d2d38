#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tovin::test {

// Points libcurl's proxy variable for http addresses (`http_proxy`) at `proxy` for the life of
// the value, then puts back what was there. The variable is the process's: tests that set it
// must not run HTTP calls of their own on other threads meanwhile.
class ProxyVariable {
  public:
    explicit ProxyVariable(const std::string& proxy) {
        if (const char* before = std::getenv("http_proxy")) {
            before_ = before;
        }
        ::setenv("http_proxy", proxy.c_str(), 1);
    }
    ~ProxyVariable() {
        if (before_) {
            ::setenv("http_proxy", before_->c_str(), 1);
        } else {
            ::unsetenv("http_proxy");
        }
    }
    ProxyVariable(const ProxyVariable&) = delete;
    ProxyVariable& operator=(const ProxyVariable&) = delete;

  private:
    std::optional<std::string> before_;
};

}  // namespace tovin::test
