#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Core/Url.h"

// The one reading of the address a person gives for a model server of their own. Servers print
// their address in more than one way ("http://127.0.0.1:8000/v1", "localhost:11434",
// "http://127.0.0.1:1234/"), and every request to one (the model list, the check, a task's turns)
// goes to the same server root with the API's own path after it.
//
// Stateless; any thread.
namespace tovin::ServerAddress {

// The server's root, ending in "/": spaces and tabs trimmed, "http://" put before an address
// without a scheme, the query and fragment dropped, and the API's path at the end ("/v1",
// "/v1/chat/completions" or "/v1/models", with or without a trailing slash) taken off. Nothing when
// the result does not read as a URL. Whether the host is this computer is the caller's to check.
std::optional<Url> base(std::string_view address);

// The root with `path` ("v1/chat/completions") after it.
std::string endpoint(const Url& base, std::string_view path);

// What an error reply said, in a line a person can read: the message of a JSON error ("error" as
// text, or its "message"), else a web page's title, else the first line that is not blank; at most
// 160 characters, trimmed. Empty when it said nothing.
std::string said(std::string_view reply);
// The same words whole, every line of them, runs of white space made one space: for a place that
// wraps them (the settings' check), as far as the reply was kept.
std::string saidWhole(std::string_view reply);

}  // namespace tovin::ServerAddress
