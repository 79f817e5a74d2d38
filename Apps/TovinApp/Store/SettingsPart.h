#pragma once

namespace tovin {

// The parts of the settings page, in the order the page shows them; the store's request to open
// the page at one of them.
enum class SettingsPart {
    sites,
    browser,
    search,
    approvals,
    keyboard,
    appearance,
    assistant,
    instructions,
    memory,
    about
};

}  // namespace tovin
