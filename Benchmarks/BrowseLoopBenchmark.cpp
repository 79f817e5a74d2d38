// The browse loop on a real headless Chromium: a small shop served on 127.0.0.1, its goal reached
// again and again (open the product, add it to the cart, open the cart, done) with a decision
// engine that answers at once. One step is the time between two pages handed to `onPage`: the
// reading and settling of the page, the decision, the gate, the action and the narration. Reports
// the median and the 95th percentile of at least 50 steps, and the machine's core count.
#include "TovinComputer/Browser/FastBrowser.h"
#include "TovinComputer/Browser/PipedBrowser.h"
#include "TovinDaemon/Browsing/FastBrowse.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TovinCore/Decisions/DecisionEngine.h"
#include "TovinCore/Engine/InferenceEngine.h"

namespace {

using namespace std::chrono_literals;

constexpr int kBrowseBenchRuns = 30;  // two steps each

const char* const kBrowseBenchShop =
    "<!doctype html><title>Lamp shop</title><body><h1>Desk lamp</h1><p>A brass desk lamp.</p>"
    "<p id=s>Your cart is empty.</p><button type=button onclick=\"localStorage.setItem('cart',"
    "'lamp');document.getElementById('s').textContent='1 item in your cart.'\">Add to cart"
    "</button><p><a href=/cart>Cart</a></p></body>";
const char* const kBrowseBenchCart =
    "<!doctype html><title>Your cart</title><body><h1>Your cart</h1><p id=i>Nothing yet.</p>"
    "<form action=/order method=post><button>Checkout</button></form><script>if(localStorage."
    "getItem('cart'))document.getElementById('i').textContent='1 x Desk lamp';</script></body>";

// Picks, in turn, the option whose meaning holds the next of its texts.
class BrowseBenchEngine : public tovin::FieldDecisionEngine {
  public:
    void restart() { next_ = 0; }

    tovin::DecisionAnswers decide(std::string_view, const tovin::DecisionQuestions&,
                                  std::stop_token) override {
        return {};
    }
    tovin::DecisionAnswers decide(const std::map<std::string, std::string>&,
                                  const tovin::DecisionQuestions& questions,
                                  std::stop_token) override {
        static const std::vector<std::string> wanted{"\u201CAdd to cart\u201D", "\u201CCart\u201D",
                                                     "the goal is reached"};
        tovin::DecisionAnswers answers;
        for (const auto& [name, question] : questions) {
            const auto* choice = question.as<tovin::DecisionQuestion::Choice>();
            for (const auto& option : choice ? choice->options : decltype(choice->options){}) {
                if (next_ < wanted.size() &&
                    option.meaning.find(wanted[next_]) != std::string::npos) {
                    answers.emplace(name, tovin::DecisionAnswer::Choice{option.label, 0.95});
                    ++next_;
                    break;
                }
            }
        }
        return answers;
    }

  private:
    std::size_t next_ = 0;
};

class BrowseBenchNoModel : public tovin::InferenceEngine {
  public:
    std::string generate(const std::vector<tovin::ChatTurn>&, bool, int, std::stop_token) override {
        return "{\"operation\":\"BLOCKED\",\"note\":\"the decision engine missed\"}";
    }
};

// Starts the browser on `folder`; nothing when it did not answer in time.
std::unique_ptr<tovin::PipedBrowser> startBrowser(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::vector<std::string> arguments = {"--user-data-dir=" + folder.string(),
                                          tovin::PipedBrowser::pipeFlag, "--no-first-run",
                                          "--no-default-browser-check", "--headless",
                                          // A throwaway profile: a session keyring must not hold
                                          // its page loads.
                                          "--password-store=basic"};
    if (geteuid() == 0) {
        arguments.push_back("--no-sandbox");
    }
    arguments.push_back("about:blank");
    try {
        return tovin::PipedBrowser::start("/usr/bin/chromium", std::move(arguments), folder);
    } catch (const std::exception&) {
        return nullptr;
    }
}

void BM_BrowseLoopShopSteps(benchmark::State& state) {
    if (!std::filesystem::exists("/usr/bin/chromium")) {
        state.SkipWithError("chromium is not installed (/usr/bin/chromium)");
        return;
    }
    httplib::Server shop;
    shop.Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kBrowseBenchShop, "text/html; charset=utf-8");
    });
    shop.Get("/cart", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(kBrowseBenchCart, "text/html; charset=utf-8");
    });
    const int port = shop.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { shop.listen_after_bind(); });
    while (!shop.is_running()) {
        std::this_thread::yield();
    }

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("tovin-browse-bench-" + std::to_string(getpid()));
    std::unique_ptr<tovin::PipedBrowser> browser = startBrowser(folder);
    if (!browser) {
        shop.stop();
        serving.join();
        state.SkipWithError("chromium did not start");
        return;
    }
    std::shared_ptr<tovin::FastBrowser> tab =
        tovin::FastBrowser::attach(browser->socket().string(), std::nullopt, {});
    auto engine = std::make_shared<BrowseBenchEngine>();
    auto model = std::make_shared<BrowseBenchNoModel>();
    const auto start = tovin::Url::parse("http://127.0.0.1:" + std::to_string(port) + "/");

    std::vector<double> steps;
    for (auto _ : state) {
        steps.clear();
        for (int run = 0; run < kBrowseBenchRuns; ++run) {
            engine->restart();
            tovin::FastBrowse browse(tab, model, tovin::Gatekeeper({}));
            browse.quick = engine;
            std::optional<std::chrono::steady_clock::time_point> last;
            browse.onPage = [&](const tovin::BrowsePage&) {
                const auto now = std::chrono::steady_clock::now();
                if (last) {
                    steps.push_back(std::chrono::duration<double, std::milli>(now - *last).count());
                }
                last = now;
            };
            benchmark::DoNotOptimize(
                browse.run(tovin::BrowseGoal{.goal = "Lamp in cart", .start = start}, {}));
        }
    }
    std::sort(steps.begin(), steps.end());
    if (!steps.empty()) {
        state.counters["steps"] = static_cast<double>(steps.size());
        state.counters["median_ms"] = steps[steps.size() / 2];
        state.counters["p95_ms"] = steps[std::min(steps.size() - 1, steps.size() * 95 / 100)];
    }
    state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());

    tab->close();
    browser->signalGroup(SIGKILL);
    browser.reset();
    shop.stop();
    serving.join();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

BENCHMARK(BM_BrowseLoopShopSteps)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
