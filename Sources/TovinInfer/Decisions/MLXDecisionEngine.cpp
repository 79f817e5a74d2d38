#include "TovinInfer/Decisions/MLXDecisionEngine.h"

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

MLXDecisionEngine::MLXDecisionEngine(std::filesystem::path folder, std::string sha256,
                                     Ensure ensure, std::shared_ptr<const HttpClient> session)
    : folder_(std::move(folder)),
      sha256_(std::move(sha256)),
      ensure_(std::move(ensure)),
      session_(std::move(session)) {}

DecisionAnswers MLXDecisionEngine::decide(std::string_view state,
                                          const DecisionQuestions& questions,
                                          std::stop_token stop) {
    return decide(std::map<std::string, std::string>{{"state", std::string(state)}}, questions,
                  std::move(stop));
}

DecisionAnswers MLXDecisionEngine::decide(const std::map<std::string, std::string>& fields,
                                          const DecisionQuestions& questions,
                                          std::stop_token stop) {
    verify();
    const MLXServer::Endpoint endpoint = ensure_(folder_, startWait, stop);
    const auto base = Url::parse(endpoint.address);
    if (!base) {
        throw InferenceError::badReply();
    }
    HttpRequest request;
    request.method = "POST";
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

void MLXDecisionEngine::verify() {
    const std::lock_guard lock(verifyMutex_);
    if (verified_) {
        return;
    }
    if (sha256(folder_ / weightsFile) != sha256_) {
        throw AssistantProblem(std::string(mismatch));
    }
    verified_ = true;
}

std::string MLXDecisionEngine::sha256(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        throwWeightFileError(file, "cannot open the weights");
    }
    const WeightDigestFile closer{fd};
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
