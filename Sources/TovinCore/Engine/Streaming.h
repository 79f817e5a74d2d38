#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "TovinPlatform/Concurrency/TaskContext.h"

namespace tovin {

// Text while a model is writing it: the draft answer, the model's thinking, what the engine is busy
// with, and how far a long tool call (writing a file) has got. It does not travel through the
// engine calls' arguments but through a sink bound in the task's context: a caller binds one around
// an engine call, every engine call made under that binding (at any depth, and in threads spawned
// from it) finds it, and code outside any binding finds none.
//
// All kinds travel as plain texts through the one sink; a private-use marker in front tells the
// kind: U+E000 thinking, U+E001 file-writing progress, U+E002 status line; anything else is draft
// text. Readers test a chunk with statusLine(), then writingProgress(), then split().
//
// Lifetime contract. An engine may read its service's stream on a thread of its own, and such a
// thread could otherwise call the sink after the binding caller has moved on and torn down what the
// sink writes to. Three rules make that safe:
//   - the sink is shared-owned: the context holds it, and so does anyone who read it, so the sink
//     object lives as long as anyone holds it;
//   - ending a Binding closes its sink: from then on calls do nothing, and the end of the binding
//     waits for calls already running on other threads to return, so once the Binding is gone the
//     bound function never runs again and whatever it captured may be destroyed;
//   - engines finish their reader threads before their call returns or throws (see
//     ToolCallingEngine::respond), so chunks are not lost to the closing in the normal course.
class Streaming {
  public:
    // The bound receiver of chunks. Safe to call from any thread, also after its binding ended
    // (the call then does nothing).
    class Sink {
      public:
        // Must be safe to call from any thread, possibly from several at once; must not throw;
        // must not wait for the thread that ends the binding (that thread waits for it).
        using Function = std::function<void(const std::string& chunk)>;

        explicit Sink(Function function);
        Sink(const Sink&) = delete;
        Sink& operator=(const Sink&) = delete;

        // Passes the chunk to the function unless the sink is closed.
        void operator()(const std::string& chunk) const;

        // Stops passing chunks on, and waits until calls running on other threads have returned.
        // Called by Binding; may be called from inside the function itself (it then does not wait
        // for its own call).
        void close() const;
        bool isClosed() const;

      private:
        Function function_;
        mutable std::mutex mutex_;
        mutable std::condition_variable idle_;
        mutable bool closed_ = false;  // guarded by mutex_
        mutable int running_ = 0;      // calls in progress; guarded by mutex_
    };

    // Binds `function` as the sink of the current thread's context for this object's lifetime (and
    // of work spawned from it meanwhile); an empty function binds none, hiding an outer sink. Made
    // and destroyed on the same thread, in nested order, like TaskContext::Scope. Destroying it
    // closes the sink (see the lifetime contract above), then restores the previous context.
    class Binding {
      public:
        explicit Binding(Sink::Function function);
        ~Binding();
        Binding(const Binding&) = delete;
        Binding& operator=(const Binding&) = delete;

        // The bound sink (null when none was bound).
        const std::shared_ptr<const Sink>& sink() const { return sink_; }

      private:
        std::shared_ptr<const Sink> sink_;
        TaskContext::Scope scope_;
    };

    // The sink bound for the current task, or null. Engines read it once per request.
    static std::shared_ptr<const Sink> onText();

    // U+E000 followed by `text`.
    static std::string thought(std::string_view text);
    // U+E002 followed by `text`.
    static std::string status(std::string_view text);
    // U+E001, then the tool name, the character count in decimal and the path (empty when none),
    // joined with U+001F.
    static std::string writing(std::string_view tool, std::int64_t characters,
                               std::optional<std::string_view> path);

    struct WritingProgress {
        std::string tool;
        std::int64_t characters = 0;
        std::optional<std::string> path;
        friend bool operator==(const WritingProgress&, const WritingProgress&) = default;
    };

    struct Split {
        bool thinking = false;
        std::string text;
        friend bool operator==(const Split&, const Split&) = default;
    };

    // The markers count only as a whole first character: a marker followed by a combining mark
    // forms a different character and is not recognised.

    // The rest of a status-line chunk; none for any other chunk.
    static std::optional<std::string> statusLine(std::string_view chunk);
    // The fields of a file-writing progress chunk; none for any other chunk or a malformed one.
    static std::optional<WritingProgress> writingProgress(std::string_view chunk);
    // Thinking and the rest of the chunk, or not thinking and the whole chunk.
    static Split split(std::string_view chunk);

    Streaming() = delete;
};

}  // namespace tovin
