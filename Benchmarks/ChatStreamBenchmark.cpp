// A long file written through a tool call, streamed in small pieces: the reader must keep up with
// a fast service without recounting the arguments it has already seen.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "TovinInfer/Engine/ChatStream.h"

namespace {

std::string chatStreamBenchBody() {
    std::string body =
        "data: {\"choices\":[{\"delta\":{\"tool_calls\":[{\"index\":0,\"id\":\"c\","
        "\"function\":{\"name\":\"write_file\",\"arguments\":\"\"}}]}}]}\n\n";
    const std::string arguments =
        R"({"path":"~/Shared/big.txt","content":")" + std::string(1 << 20, 'x') + "\"}";
    for (std::size_t at = 0; at < arguments.size(); at += 20) {
        nlohmann::json delta = {
            {"tool_calls",
             {{{"index", 0}, {"function", {{"arguments", arguments.substr(at, 20)}}}}}}};
        body += "data: " + nlohmann::json({{"choices", {{{"delta", delta}}}}}).dump() + "\n\n";
    }
    body +=
        "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"tool_calls\"}]}\n\ndata: [DONE]\n";
    return body;
}

void BM_ChatStreamWriteFile(benchmark::State& state) {
    const std::string body = chatStreamBenchBody();
    for (auto _ : state) {
        tovin::ChatStream stream;
        std::size_t pieces = 0;
        // Network reads arrive in blocks; split the body the way a socket would.
        for (std::size_t at = 0; at < body.size(); at += 16384) {
            pieces += stream.feed(std::string_view(body).substr(at, 16384)).size();
        }
        benchmark::DoNotOptimize(stream.reply());
        benchmark::DoNotOptimize(pieces);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_ChatStreamWriteFile)->Unit(benchmark::kMillisecond);

}  // namespace
