#pragma once

namespace tovin {

// Whether the desktop's accessibility bus says assistive technologies are on ("IsEnabled" of
// org.a11y.Status on the session bus). Asks nothing and starts nothing: false when the bus or its
// answer is missing. Any thread; blocks for at most about a second.
bool accessibilityBusEnabled();

// The person's consent to assistive technologies: sets "IsEnabled" of org.a11y.Status to true on
// the session bus (starting the desktop's accessibility bus when it is not running), then reads it
// back. False when there is no session bus or the desktop keeps it off. Any thread; blocks for at
// most a few seconds.
bool enableAccessibilityBus();

}  // namespace tovin
