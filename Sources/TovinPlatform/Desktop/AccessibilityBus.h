#pragma once

namespace tovin {

// Whether the desktop's accessibility bus says assistive technologies are on ("IsEnabled" of
// org.a11y.Status on the session bus). Asks nothing and starts nothing: false when the bus or its
// answer is missing. Any thread; blocks for at most about a second.
bool accessibilityBusEnabled();

}  // namespace tovin
