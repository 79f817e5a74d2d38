#pragma once

#include <stop_token>
#include <string>
#include <vector>

namespace tovin {

// Sentence vectors for memory: the memory service embeds the texts it stores and the queries it
// recalls with.
//
// Threads: may be called from several threads at once. Cancellation: a stopped `stop` throws
// Cancelled; other failures throw the embedder's own error.
class Embedder {
  public:
    virtual ~Embedder() = default;

    // What makes the vectors ("words-v1", a server's model): vectors of two embedders with
    // different names are not comparable, so stored ones must be made again on a change.
    virtual std::string name() const = 0;

    // The number of values in each vector.
    virtual int dimensions() const = 0;

    // One vector of dimensions() values per text, in the order of the texts.
    virtual std::vector<std::vector<float>> embed(const std::vector<std::string>& texts,
                                                  std::stop_token stop) = 0;
};

}  // namespace tovin
