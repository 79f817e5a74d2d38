#include "TovinInfer/Decisions/ManagedDecisionEngine.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <system_error>
#include <vector>

#include "TovinCore/Engine/InferenceError.h"
#include "TovinCore/Models/AssistantProblem.h"
#include "TovinCore/Trace/Trace.h"
#include "TovinInfer/Decisions/OllamaDevareRuv.h"
#include "TovinInfer/Decisions/OskaDecisionClient.h"
#include "TovinPlatform/Core/Url.h"
#include "TovinPlatform/Http/HttpClient.h"
#include "TovinPlatform/Json/Codec.h"
#include "TovinLazy/crypto.h"

namespace tovin {

namespace {

[[noreturn]] void throwWeightFileError(const std::filesystem::path& file, const char* what) {
    throw std::filesystem::filesystem_error(what, file,
                                            std::error_code(errno, std::generic_category()));
}

struct WeightDigestFile {
    int fd;
    ~WeightDigestFile() { ::close(fd); }  // a failed close changes nothing already read
};

struct WeightDigestContext {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~WeightDigestContext() { EVP_MD_CTX_free(context); }
};

}  // namespace

ManagedDecisionEngine::ManagedDecisionEngine(std::filesystem::path folder, std::string sha256,
                                             Ensure ensure,
                                             std::shared_ptr<const HttpClient> session, Wire wire)
    : folder_(std::move(folder)),
      sha256_(std::move(sha256)),
      ensure_(std::move(ensure)),
      session_(std::move(session)),
      wire_(wire) {}

DecisionAnswers ManagedDecisionEngine::decide(std::string_view state,
                                              const DecisionQuestions& questions,
                                              std::stop_token stop) {
    return decide(std::map<std::string, std::string>{{"state", std::string(state)}}, questions,
                  std::move(stop));
}

DecisionAnswers ManagedDecisionEngine::decide(const std::map<std::string, std::string>& fields,
                                              const DecisionQuestions& questions,
                                              std::stop_token stop) {
    if (wire_ == Wire::devareRuv) {
        verify();
    }
    const LlamaServer::Endpoint endpoint = ensure_(folder_, startWait, stop);
    const auto base = Url::parse(endpoint.address);
    if (!base) {
        throw InferenceError::badReply();
    }
    HttpRequest request;
    request.method = "POST";
    if (wire_ == Wire::schema) {
        request.url = OskaDecisionClient::appending(*base, "v1/chat/completions");
        request.headers.set("Content-Type", "application/json");
        request.headers.set("Authorization", "Bearer " + endpoint.key);
        request.idleTimeout = requestTimeout;
        request.totalTimeout = requestTimeout;
        request.body = schemaBody(fields, questions);
        const auto start = Trace::now();
        const HttpResponse response = session_->send(request, stop);
        Trace::http(request, response.status, response.body, start);
        if (response.status != 200) {
            throw InferenceError::badReply();
        }
        return schemaAnswers(response.body);
    }
    request.url = OskaDecisionClient::appending(*base, "v1/devareruv");
    request.headers.set("Content-Type", "application/json");
    request.headers.set("Authorization", "Bearer " + endpoint.key);
    request.idleTimeout = requestTimeout;
    request.totalTimeout = requestTimeout;
    request.body = OllamaDevareRuv::body(servedModel, fields, questions, false);
    const auto start = Trace::now();
    const HttpResponse response = session_->send(request, stop);
    Trace::http(request, response.status, response.body, start);
    if (response.status != 200) {
        throw InferenceError::badReply();
    }
    return OskaDecisionClient::decode(response.body);
}

Json ManagedDecisionEngine::answerSchema(const DecisionQuestions& questions) {
    Json levels = Json::array();
    for (int tenth = 0; tenth <= 10; ++tenth) {
        levels.push_back(tenth / 10.0);
    }
    const auto closed = [](Json properties) {
        Json required = Json::array();
        for (const auto& [name, ignored] : properties.items()) {
            required.push_back(name);
        }
        return Json{{"type", "object"},
                    {"properties", std::move(properties)},
                    {"required", std::move(required)},
                    {"additionalProperties", false}};
    };
    Json answers = Json::object();
    for (const auto& [id, question] : questions) {
        if (const auto* choice = question.as<DecisionQuestion::Choice>()) {
            Json labels = Json::array();
            for (const auto& option : choice->options) {
                labels.push_back(option.label);
            }
            answers[id] =
                closed({{"choice", {{"enum", labels}}}, {"confidence", {{"enum", levels}}}});
        } else {
            answers[id] = closed({{"noul", {{"enum", levels}}}});
        }
    }
    return closed({{"answers", closed(std::move(answers))}});
}

std::string ManagedDecisionEngine::schemaBody(const std::map<std::string, std::string>& fields,
                                              const DecisionQuestions& questions) {
    std::string page;
    for (const auto& [name, value] : fields) {
        page += name + ":\n" + value + "\n\n";
    }
    std::string asked;
    std::size_t labels = 0;
    for (const auto& [id, question] : questions) {
        if (const auto* choice = question.as<DecisionQuestion::Choice>()) {
            asked += "- " + id + ": " + choice->instructions + " Choose one of:";
            for (const auto& option : choice->options) {
                asked += " \"" + option.label + "\" (" + option.meaning + ");";
                labels += option.label.size();
            }
            asked += " give how sure you are as \"confidence\" from 0 to 1.\n";
        } else {
            const auto& yesNo = *question.as<DecisionQuestion::YesNo>();
            asked += "- " + id + ": " + yesNo.instructions +
                     " Give the probability that the answer is yes as \"noul\" from 0 to 1.\n";
        }
    }
    const Json body{
        {"model", std::string(LlamaServer::servedModelName)},
        {"messages",
         Json::array({{{"role", "system"},
                       {"content",
                        "You answer short questions about what is on the person's screen. Reply "
                        "with JSON only: an object \"answers\" with one entry per question."}},
                      {{"role", "user"}, {"content", page + "Questions:\n" + asked}}})},
        {"temperature", 0},
        // Room for every entry of the schema and the spaces the schema lets in between; a reply
        // cut short would not be JSON.
        {"max_tokens", 512 + 128 * static_cast<std::int64_t>(questions.size()) +
                           2 * static_cast<std::int64_t>(labels)},
        {"chat_template_kwargs", {{"enable_thinking", false}}},
        {"response_format",
         {{"type", "json_schema"},
          {"json_schema", {{"name", "decisions"}, {"schema", answerSchema(questions)}}}}},
    };
    return dumpJson(body);
}

DecisionAnswers ManagedDecisionEngine::schemaAnswers(std::string_view reply) {
    const Json body = tryParseJson(reply).value_or(Json());
    if (!body.is_object()) {
        throw InferenceError::badReply();
    }
    const auto choices = body.find("choices");
    if (choices == body.end() || !choices->is_array() || choices->empty() ||
        !choices->front().is_object()) {
        throw InferenceError::badReply();
    }
    const auto message = choices->front().find("message");
    if (message == choices->front().end() || !message->is_object()) {
        throw InferenceError::badReply();
    }
    const auto content = message->find("content");
    if (content == message->end() || !content->is_string()) {
        throw InferenceError::badReply();
    }
    return OskaDecisionClient::decode(content->get<std::string>());
}

void ManagedDecisionEngine::verify() {
    const std::lock_guard lock(verifyMutex_);
    if (verified_) {
        return;
    }
    if (sha256(folder_ / weightsFile) != sha256_) {
        throw AssistantProblem(std::string(mismatch));
    }
    verified_ = true;
}

std::string ManagedDecisionEngine::sha256(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throwWeightFileError(file, "cannot open the weights");
    }
    const WeightDigestFile closer{fd};
    if (const char* failure = tovin_lazy_crypto_load()) {
        throw std::runtime_error(std::string("SHA-256 is not available: ") + failure);
    }
    const WeightDigestContext digest;
    if (digest.context == nullptr ||
        EVP_DigestInit_ex(digest.context, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    std::vector<unsigned char> chunk(readChunk);
    for (;;) {
        const ssize_t count = ::read(fd, chunk.data(), chunk.size());
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwWeightFileError(file, "cannot read the weights");
        }
        if (count == 0) {
            break;
        }
        EVP_DigestUpdate(digest.context, chunk.data(), static_cast<std::size_t>(count));
    }
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest.context, bytes, &length);
    static constexpr char hexDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text.push_back(hexDigits[bytes[i] >> 4]);
        text.push_back(hexDigits[bytes[i] & 0xf]);
    }
    return text;
}

}  // namespace tovin
