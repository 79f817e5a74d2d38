#pragma once

#include <memory>
#include <stop_token>
#include <string>

#include "TovinCore/Engine/Embedder.h"
#include "TovinPlatform/Http/HttpClient.h"

namespace tovin {

class UserDefaults;

// Sentence vectors from an embeddings server on this computer that speaks the OpenAI-compatible
// "POST <server>/embeddings" (Ollama with an embedding model, llama.cpp's server, LM Studio):
// {"model", "input": [texts]} in, {"data": [{"embedding": [...], "index": i}]} out.
//
// Only a server on this computer is asked (127.0.0.1, localhost or ::1, checked again on the
// address connected to), so what the person remembers never leaves it.
//
// Threads: any; immutable after construction. Failures: EmbedderError (unavailable) when the
// server cannot be reached, answers an error status or answers no usable vectors; a stopped
// `stop` throws Cancelled.
class ServerEmbedder final : public Embedder {
  public:
    // Asks the server once to learn the vectors' length. Throws EmbedderError (unavailable) for
    // an address off this computer or no usable answer.
    ServerEmbedder(std::string server, std::string model, std::stop_token stop);

    std::string name() const override { return "server:" + model_; }
    int dimensions() const override { return dimensions_; }
    std::vector<std::vector<float>> embed(const std::vector<std::string>& texts,
                                          std::stop_token stop) override;

  private:
    std::vector<std::vector<float>> ask(const std::vector<std::string>& texts,
                                        const std::stop_token& stop) const;

    std::string endpoint_;
    std::string model_;
    HttpClient client_;
    int dimensions_ = 0;
};

// The memory's embedder: the embeddings server named by the user defaults
// "tovin.memory.embeddingsServer" and "tovin.memory.embeddingsModel" when both are set, else the
// word embedder. Throws EmbedderError when the server is named but does not answer: the app then
// runs without memory.
std::shared_ptr<Embedder> makeMemoryEmbedder(const UserDefaults& defaults, std::stop_token stop);

}  // namespace tovin
