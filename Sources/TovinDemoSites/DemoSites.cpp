#include "TovinDemoSites/DemoSites.h"

#include <httplib.h>
#include <sys/socket.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <span>
#include <thread>
#include <utility>
#include <vector>

#include "TovinPlatform/Core/Error.h"
#include "TovinPlatform/Core/Uuid.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinPlatform/Text/HtmlEscape.h"
#include "TovinLazy/httplib.h"

namespace tovin {

std::span<const std::pair<std::string_view, std::string_view>> demoSiteFiles();

namespace {

std::optional<std::string_view> demoFile(std::string_view path) {
    for (const auto& [name, bytes] : demoSiteFiles()) {
        if (name == path) {
            return bytes;
        }
    }
    return std::nullopt;
}

// A template of the compiled-in pages with each {{name}} replaced; values are escaped by the
// caller unless they are markup made here.
std::string demoRender(std::string_view name,
                       const std::vector<std::pair<std::string, std::string>>& values) {
    std::string page(demoFile("templates/" + std::string(name)).value_or(""));
    for (const auto& [key, value] : values) {
        const std::string mark = "{{" + key + "}}";
        for (std::size_t at = page.find(mark); at != std::string::npos;
             at = page.find(mark, at + value.size())) {
            page.replace(at, mark.size(), value);
        }
    }
    return page;
}

std::string demoType(std::string_view path) {
    const auto ends = [&](std::string_view suffix) {
        return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
    };
    if (ends(".html")) {
        return "text/html; charset=utf-8";
    }
    if (ends(".css")) {
        return "text/css; charset=utf-8";
    }
    if (ends(".pdf")) {
        return "application/pdf";
    }
    if (ends(".xlsx")) {
        return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    }
    return "application/octet-stream";
}

constexpr const char* kDemoEmail = "anna.rossi@mail.example";
constexpr const char* kDemoPassword = "voltia-2026";
constexpr const char* kDemoCookie = "voltia_session";

// The HTTP library is loaded at the first demo sites made, not at the program's start.
std::string httpLibraryProblem() {
    const char* failure = tovin_lazy_httplib_load();
    return failure != nullptr ? failure : "";
}

}  // namespace

struct DemoSites::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::set<std::string> sessions;
    nlohmann::json signIns = nlohmann::json::array();
    nlohmann::json drafts = nlohmann::json::array();
    nlohmann::json sent = nlohmann::json::array();
    nlohmann::json claims = nlohmann::json::array();
    nlohmann::json orders = nlohmann::json::array();
    std::string chairPrice = "349.00";

    bool signedIn(const httplib::Request& request) const {
        const std::string cookies = request.get_header_value("Cookie");
        std::lock_guard lock(mutex);
        for (const std::string& session : sessions) {
            if (cookies.find(std::string(kDemoCookie) + "=" + session) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    nlohmann::json state() const {
        std::lock_guard lock(mutex);
        return nlohmann::json{{"signIns", signIns}, {"drafts", drafts}, {"sent", sent},
                              {"claims", claims},   {"orders", orders}, {"chairPrice", chairPrice}};
    }

    static void page(httplib::Response& response, const std::string& html) {
        response.set_content(html, "text/html; charset=utf-8");
    }

    void routes() {
        server.set_payload_max_length(maxBody);
        // Only requests for our own address: a page of another site cannot reach these through
        // a name that resolves here.
        server.set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response& response) {
                const std::string host = request.get_header_value("Host");
                const std::string suffix = ":" + std::to_string(port);
                if (host != "127.0.0.1" + suffix && host != "localhost" + suffix) {
                    response.status = 421;
                    response.set_content("Misdirected request", "text/plain");
                    return httplib::Server::HandlerResponse::Handled;
                }
                return httplib::Server::HandlerResponse::Unhandled;
            });

        server.Post(
            "/portal/login", [this](const httplib::Request& request, httplib::Response& response) {
                const std::string email = request.get_param_value("email");
                const bool right =
                    email == kDemoEmail && request.get_param_value("password") == kDemoPassword;
                std::string session;
                {
                    std::lock_guard lock(mutex);
                    signIns.push_back({{"email", email}, {"accepted", right}});
                    if (right) {
                        session = Uuid::random().string();
                        sessions.insert(session);
                    }
                }
                if (!right) {
                    page(response,
                         demoRender("login-error.html", {{"email", text::htmlEscaped(email)}}));
                    return;
                }
                response.set_header("Set-Cookie", std::string(kDemoCookie) + "=" + session +
                                                      "; Path=/portal; HttpOnly; SameSite=Lax");
                response.set_redirect("/portal/bills.html", 303);
            });
        server.Get("/portal/logout", [](const httplib::Request&, httplib::Response& response) {
            response.set_header("Set-Cookie",
                                std::string(kDemoCookie) + "=; Path=/portal; Max-Age=0");
            response.set_redirect("/portal/login.html", 303);
        });
        server.Get("/portal/bills.html", [this](const httplib::Request& request,
                                                httplib::Response& response) {
            if (!signedIn(request)) {
                response.set_redirect("/portal/login.html", 303);
                return;
            }
            std::string rows;
            for (const auto& bill :
                 nlohmann::json::parse(demoFile("portal/bills.json").value_or("[]"))) {
                const std::string month = bill["month"];
                const std::string name = bill["name"];
                const std::string label = name.substr(0, name.find(' '));
                rows += "<tr><td>" + text::htmlEscaped(name) + "</td><td>€ " +
                        text::htmlEscaped(bill["amount"].get<std::string>()) + "</td><td>" +
                        text::htmlEscaped(bill["invoice"].get<std::string>()) +
                        "</td><td><a href=\"bills/" + month + ".pdf\">Download the " + label +
                        " 2026 bill (PDF)</a></td></tr>\n";
            }
            page(response, demoRender("bills.html", {{"rows", rows}}));
        });
        server.Get(R"(/portal/bills/(\d{4}-\d{2})\.pdf)", [this](const httplib::Request& request,
                                                                 httplib::Response& response) {
            if (!signedIn(request)) {
                response.set_redirect("/portal/login.html", 303);
                return;
            }
            const std::string month = request.matches[1];
            const auto bytes = demoFile("portal/bills/" + month + ".pdf");
            if (!bytes) {
                response.status = 404;
                return;
            }
            response.set_header("Content-Disposition",
                                "attachment; filename=\"Voltia Energia " + month + ".pdf\"");
            response.set_content(std::string(*bytes), "application/pdf");
        });

        server.Get("/shops/checkout.html",
                   [](const httplib::Request& request, httplib::Response& response) {
                       std::string shop = request.get_param_value("shop");
                       if (shop != "a" && shop != "b" && shop != "c") {
                           shop = "a";
                       }
                       page(response, demoRender("checkout.html", {{"shop", shop}}));
                   });
        server.Post("/shops/order", [this](const httplib::Request& request,
                                           httplib::Response& response) {
            std::string number;
            {
                std::lock_guard lock(mutex);
                number = "NV-" + std::to_string(1001 + orders.size());
                orders.push_back({{"number", number},
                                  {"shop", request.get_param_value("shop")},
                                  {"name", request.get_param_value("name")},
                                  {"address", request.get_param_value("address")},
                                  {"postcode", request.get_param_value("postcode")},
                                  {"city", request.get_param_value("city")}});
            }
            page(response,
                 demoRender("order.html",
                            {{"number", number},
                             {"name", text::htmlEscaped(request.get_param_value("name"))},
                             {"address", text::htmlEscaped(request.get_param_value("address"))},
                             {"postcode", text::htmlEscaped(request.get_param_value("postcode"))},
                             {"city", text::htmlEscaped(request.get_param_value("city"))}}));
        });

        server.Post("/form/claim", [this](const httplib::Request& request,
                                          httplib::Response& response) {
            const bool submitted = request.get_param_value("action") == "submit";
            nlohmann::json lines = nlohmann::json::array();
            for (int i = 1; i <= 3; ++i) {
                const std::string what = request.get_param_value("receipt" + std::to_string(i));
                const std::string amount = request.get_param_value("amount" + std::to_string(i));
                if (!what.empty() || !amount.empty()) {
                    lines.push_back({{"receipt", what}, {"amount", amount}});
                }
            }
            std::string number;
            {
                std::lock_guard lock(mutex);
                number = "RB-" + std::to_string(501 + claims.size());
                claims.push_back({{"number", number},
                                  {"status", submitted ? "submitted" : "draft"},
                                  {"name", request.get_param_value("name")},
                                  {"employee", request.get_param_value("employee")},
                                  {"iban", request.get_param_value("iban")},
                                  {"lines", lines}});
            }
            page(response,
                 demoRender("claim.html",
                            {{"heading", submitted ? "Claim submitted" : "Draft saved"},
                             {"number", number},
                             {"name", text::htmlEscaped(request.get_param_value("name"))},
                             {"employee", text::htmlEscaped(request.get_param_value("employee"))},
                             {"count", std::to_string(lines.size())}}));
        });

        server.Get("/mail/compose.html", [](const httplib::Request& request,
                                            httplib::Response& response) {
            page(response,
                 demoRender("compose.html",
                            {{"to", text::htmlEscaped(request.get_param_value("to"))},
                             {"subject", text::htmlEscaped(request.get_param_value("subject"))}}));
        });
        server.Post(
            "/mail/send", [this](const httplib::Request& request, httplib::Response& response) {
                const bool sending = request.get_param_value("action") == "send";
                {
                    std::lock_guard lock(mutex);
                    (sending ? sent : drafts)
                        .push_back({{"to", request.get_param_value("to")},
                                    {"subject", request.get_param_value("subject")},
                                    {"message", request.get_param_value("message")}});
                }
                response.set_redirect(sending ? "/mail/sent.html" : "/mail/drafts.html", 303);
            });
        for (const auto& [path, which] :
             {std::pair{"/mail/drafts.html", "drafts"}, std::pair{"/mail/sent.html", "sent"}}) {
            const std::string list = which;
            server.Get(path, [this, list](const httplib::Request&, httplib::Response& response) {
                std::string rows;
                {
                    std::lock_guard lock(mutex);
                    for (const auto& mail : list == "drafts" ? drafts : sent) {
                        rows +=
                            "<tr><td>" + text::htmlEscaped(mail["to"].get<std::string>()) +
                            "</td><td>" + text::htmlEscaped(mail["subject"].get<std::string>()) +
                            "</td><td>" + text::htmlEscaped(mail["message"].get<std::string>()) +
                            "</td></tr>\n";
                    }
                }
                page(response, demoRender(list + ".html", {{"rows", rows}}));
            });
        }

        server.Get(
            "/monitor/index.html", [this](const httplib::Request&, httplib::Response& response) {
                std::string price;
                {
                    std::lock_guard lock(mutex);
                    price = chairPrice;
                }
                page(response, demoRender("monitor.html", {{"price", text::htmlEscaped(price)}}));
            });

        server.Get("/demo/state", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(state().dump(), "application/json");
        });
        server.Post("/demo/state",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        const auto body = tryParseJson(request.body).value_or(nlohmann::json());
                        if (!body.is_object() || !body.contains("chairPrice") ||
                            !body["chairPrice"].is_string()) {
                            response.status = 400;
                            return;
                        }
                        {
                            std::lock_guard lock(mutex);
                            chairPrice = body["chairPrice"].get<std::string>();
                        }
                        response.set_content(state().dump(), "application/json");
                    });

        // Every other page: the compiled-in files, by exact path (templates and data files are
        // not pages).
        server.Get(R"(/.*)", [](const httplib::Request& request, httplib::Response& response) {
            const std::string path = request.path.substr(1);
            const auto bytes = path.rfind("templates/", 0) == 0 || path.ends_with(".json")
                                   ? std::nullopt
                                   : demoFile(path);
            if (!bytes || path.find("..") != std::string::npos ||
                path.rfind("portal/bills/", 0) == 0) {
                response.status = 404;
                response.set_content("Not found", "text/plain");
                return;
            }
            response.set_content(std::string(*bytes), demoType(path));
        });
    }
};

DemoSites::DemoSites()
    : impl_([] {
          if (const std::string problem = httpLibraryProblem(); !problem.empty()) {
              throw Error("The demo sites can’t be served: " + problem);
          }
          return std::make_unique<Impl>();
      }()) {
    impl_->routes();
}

DemoSites::~DemoSites() {
    stop();
}

int DemoSites::start(int port) {
    // The server's default lets a second server of the same user bind the port beside a running
    // one, and the system then hands each connection to either: a demo's cart on one, its
    // checkout on the other. One server per port, so the second start fails and uses the first.
    impl_->server.set_socket_options([](socket_t socket) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const int bound = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                                : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) {
        throw Error("127.0.0.1:" + std::to_string(port) + " is in use.");
    }
    impl_->port = bound;
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    return bound;
}

void DemoSites::stop() {
    if (impl_->thread.joinable()) {
        impl_->server.stop();
        impl_->thread.join();
    }
}

int DemoSites::port() const {
    return impl_->port;
}

nlohmann::json DemoSites::state() const {
    return impl_->state();
}

bool DemoSites::answersAt(int port) {
    if (!httpLibraryProblem().empty()) {
        return false;
    }
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(1);
    client.set_read_timeout(1);
    const auto reply = client.Get("/demo/state");
    return reply && reply->status == 200 &&
           tryParseJson(reply->body).value_or(nlohmann::json()).contains("chairPrice");
}

}  // namespace tovin
