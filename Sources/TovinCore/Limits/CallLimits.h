#pragma once

#include <chrono>

// How long each kind of call to a server outside the app may take, in one place. Every such call
// has an overall limit besides the wait for its next byte, so that a server that answers a byte
// at a time can never hold a task's step for ever; past it, the call fails with the HTTP client's
// time-out error, which names the server and the limit.
namespace tovin::CallLimits {

using Seconds = std::chrono::seconds;

// A remote app's (MCP over HTTP(S)) request: nothing for a minute ends it, and so does the whole
// exchange passing five minutes (a tool may work for a while before it answers).
inline constexpr Seconds remoteAppIdle{60};
inline constexpr Seconds remoteApp{300};

// A turn of a model server on this computer (Ollama, LM Studio, llama.cpp, vLLM): a long
// answer on a small machine takes minutes (reading a long conversation before the first byte may
// take ten), never this long.
inline constexpr Seconds localModelIdle{300};
inline constexpr Seconds localModel{1200};

// A turn of an online service: a reply that streams for ever, or trickles, ends here with the
// reason said, whatever the wait between its pieces.
inline constexpr Seconds onlineModel{600};

// The web look-up: one page (with its redirects), and one search through a provider.
inline constexpr Seconds webPageIdle{15};
inline constexpr Seconds webPage{30};
inline constexpr Seconds webSearch{60};

// The memory's servers: one request to the Qdrant server, one batch of the embeddings server.
inline constexpr Seconds memoryServer{60};
inline constexpr Seconds embeddingsServer{120};

}  // namespace tovin::CallLimits
