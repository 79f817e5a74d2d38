#pragma once

#include <string>
#include <utility>

namespace tovin {

// Where a check stands (an assistant answering, a server reachable, a search returning results):
// the one status beside a check's button. A plain value, so the models of the pages that run
// checks hold it without the widgets.
struct CheckState {
    enum class Kind { idle, checking, works, failed };

    Kind kind = Kind::idle;
    // checking: the running text ("Checking…"); works: what worked ("Works"); failed: the
    // sentence. Shown as it is, in the interface language.
    std::string text;

    static CheckState idle() { return {}; }
    static CheckState checking(std::string text) { return {Kind::checking, std::move(text)}; }
    static CheckState works(std::string text) { return {Kind::works, std::move(text)}; }
    static CheckState failed(std::string text) { return {Kind::failed, std::move(text)}; }

    friend bool operator==(const CheckState&, const CheckState&) = default;
};

}  // namespace tovin
