#pragma once

namespace tovin::secrets {

// Whether the desktop's Secret Service runs on the session bus with its default keyring open, so
// a browser can keep the key to its cookies there rather than in its profile without asking
// anyone. A locked or missing keyring would make Chromium ask for the keyring's password and hold
// every page load until it is typed, so it counts as closed. Only a bus and a service that are
// already there are asked (neither is started for the question); blocks for at most a few
// seconds. Any thread.
bool defaultKeyringIsOpen();

}  // namespace tovin::secrets
