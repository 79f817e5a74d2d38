// Property: what a model server's replies give is whole: names not empty, pull progress ending at
// 1, vectors of the embedder's length.
// What model servers on this computer answer: a whole chat reply's text, the decision service's
// answers, the model list (and what an error reply said, and an address as a person types it),
// and, over a loopback server, Ollama's version, model tags and pull progress lines (in pieces
// that end anywhere), an embeddings server's vectors and the managed server's status while it
// reads a prompt. The first byte chooses the reader; for the served ones
// the rest is the replies, parted by \x01.

#include <string>
#include <vector>

#include "FuzzServer.h"
#include "FuzzSupport.h"
#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Models/AssistantProblem.h"
#include "TovinInfer/Decisions/OllamaDevareRuv.h"
#include "TovinInfer/Decisions/OskaDecisionClient.h"
#include "TovinInfer/Embed/EmbedderError.h"
#include "TovinInfer/Embed/ServerEmbedder.h"
#include "TovinInfer/Engine/LocalServerEngine.h"
#include "TovinInfer/Local/LocalAssistantEngine.h"
#include "TovinInfer/Local/ReadingWatch.h"
#include "TovinInfer/Local/ServerAddress.h"
#include "TovinPlatform/Concurrency/Cancelled.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Http/HttpError.h"
#include "TovinPlatform/Json/Codec.h"

namespace {

using namespace tovin;

std::vector<fuzz::FuzzReply> localReplies(std::string_view rest, std::size_t piece) {
    std::vector<fuzz::FuzzReply> replies;
    for (std::size_t start = 0;;) {
        const std::size_t end = rest.find('\x01', start);
        replies.push_back(
            {200, "application/json",
             std::string(rest.substr(start, end == std::string_view::npos ? end : end - start)),
             piece});
        if (end == std::string_view::npos) {
            return replies;
        }
        start = end + 1;
    }
}

// Time that passes at once, and asks the watch to stop after a few waits.
class FewWaitsClock final : public Clock {
  public:
    explicit FewWaitsClock(std::stop_source& stop) : stop_(stop) {}
    TimePoint now() const override { return now_; }
    bool sleepUntil(TimePoint deadline, std::stop_token) override {
        now_ = std::max(now_, deadline);
        if (++waits_ == 4) {
            stop_.request_stop();
        }
        return true;
    }

  private:
    std::stop_source& stop_;
    TimePoint now_{};
    int waits_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input input(data, size);
    const std::uint8_t choice = input.byte();
    const std::string_view rest = input.rest();
    auto& server = fuzz::FuzzServer::shared();
    const auto session = HttpClient::loopback(nullptr);
    switch (choice % 7) {
        case 0:
            try {
                (void)LocalServerEngine::content(rest);
            } catch (const InferenceError&) {
            } catch (const DecodingError&) {
            }
            break;
        case 1:
            try {
                (void)OskaDecisionClient::decode(rest);
            } catch (const InferenceError&) {
            } catch (const DecodingError&) {
            }
            break;
        case 2: {
            for (const std::string& name : LocalAssistantEngine::names(rest)) {
                TOVIN_FUZZ_CHECK(!name.empty());
            }
            // The same bytes as an error reply's body, and as an address a person typed.
            const std::string said = ServerAddress::said(rest);
            TOVIN_FUZZ_CHECK(said.find('\n') == std::string::npos);
            TOVIN_FUZZ_CHECK(said.size() <= 160 + std::string_view("\u2026").size());
            if (const auto base = ServerAddress::base(rest)) {
                TOVIN_FUZZ_CHECK(base->string().ends_with('/'));
            }
            break;
        }
        case 3:
            // "api/version", then "api/tags".
            server.script(localReplies(rest, 0));
            (void)OllamaDevareRuv::find(*Url::parse(server.url()), session);
            break;
        case 4: {
            server.script(localReplies(rest, choice / 7 % 16 + 1));
            double last = -1;
            try {
                OllamaDevareRuv::pull(
                    "nimble", *Url::parse(server.url()), [&](double share) { last = share; },
                    session);
                TOVIN_FUZZ_CHECK(last == 1.0);
            } catch (const InferenceError&) {
            } catch (const AssistantProblem&) {
            }
            break;
        }
        case 5:
            server.script(localReplies(rest, 0));
            try {
                ServerEmbedder embedder(server.url(), "embed", {});
                for (const auto& vector : embedder.embed({"one", "two"}, {})) {
                    TOVIN_FUZZ_CHECK(static_cast<int>(vector.size()) == embedder.dimensions());
                }
            } catch (const EmbedderError&) {
            }
            break;
        case 6: {
            server.script(localReplies(rest, 0));
            std::stop_source stop;
            FewWaitsClock clock(stop);
            ReadingWatch watch(server.url(), std::nullopt, session, clock);
            watch.run([](const std::string& line) { TOVIN_FUZZ_CHECK(!line.empty()); },
                      stop.get_token());
            break;
        }
    }
    return 0;
}
