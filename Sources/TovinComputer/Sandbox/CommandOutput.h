#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tovin {

// What a sandboxed command printed, kept within bounds: the first `keep` bytes are kept and the
// rest is only counted, so a command that prints without end (`yes`) is drained without filling
// the app's memory.
//
// One writer at a time; read `text` after the writer finished.
class CommandOutput {
  public:
    static constexpr std::size_t defaultKeep = 256 * 1024;
    static constexpr std::string_view cutNote = "\n… (output cut)";

    explicit CommandOutput(std::size_t keep = defaultKeep) : keep_(keep) {}

    void append(std::string_view bytes);

    std::size_t keptBytes() const { return bytes_.size(); }
    bool dropped() const { return dropped_; }

    // The output as UTF-8 (ill-formed bytes become U+FFFD). When it holds more than `limit`
    // characters (extended grapheme clusters), its first `limit` and the cut note; when bytes
    // were dropped, the cut note in any case.
    std::string text(std::size_t limit) const;

  private:
    std::size_t keep_;
    std::string bytes_;
    bool dropped_ = false;
};

}  // namespace tovin
