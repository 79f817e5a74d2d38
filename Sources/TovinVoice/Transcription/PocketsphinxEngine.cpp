#include "TovinVoice/Transcription/SpeechRecognizer.h"

#include <pocketsphinx.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace tovin {

namespace {

struct PsDecoderFree {
    void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};
using PsDecoderHandle = std::unique_ptr<ps_decoder_t, PsDecoderFree>;

class PsEngine;

class PsRecognizer final : public SpeechRecognizer {
  public:
    PsRecognizer(std::shared_ptr<PsEngine> engine, PsDecoderHandle decoder)
        : engine_(std::move(engine)), decoder_(std::move(decoder)) {}
    ~PsRecognizer() override;

    void beginUtterance() override { ps_start_utt(decoder_.get()); }
    void process(std::span<const std::int16_t> samples) override {
        ps_process_raw(decoder_.get(), samples.data(), samples.size(), FALSE, FALSE);
    }
    bool inSpeech() override { return ps_get_in_speech(decoder_.get()) != 0; }
    std::string partialHypothesis() override { return hypothesis(); }
    std::string endUtterance() override {
        ps_end_utt(decoder_.get());
        return hypothesis();
    }

  private:
    std::string hypothesis() {
        int32 score = 0;
        const char* text = ps_get_hyp(decoder_.get(), &score);
        return text != nullptr ? std::string(text) : std::string();
    }

    std::shared_ptr<PsEngine> engine_;
    PsDecoderHandle decoder_;
};

class PsEngine final : public SpeechEngine, public std::enable_shared_from_this<PsEngine> {
  public:
    AudioFormat format() const override { return {16000, 1}; }

    bool supports(const std::string& locale) const override {
        return locale == "en" || locale.starts_with("en_") || locale.starts_with("en-");
    }

    // Only the files: the loaded recogniser takes some 60 MB, which an app that may never be
    // dictated to should not hold from its start. The first transcription loads it (most of a
    // second) and keeps it for the next.
    void prepare() override { modelFiles(); }

    std::unique_ptr<SpeechRecognizer> lend() override {
        PsDecoderHandle decoder;
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                decoder = std::move(idle_.back());
                idle_.pop_back();
            }
        }
        if (!decoder) {
            // Loading takes most of a second; the lock is not held meanwhile.
            decoder = load();
        }
        return std::make_unique<PsRecognizer>(shared_from_this(), std::move(decoder));
    }

    void giveBack(PsDecoderHandle decoder) {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(decoder));
    }

  private:
    struct ModelFiles {
        std::filesystem::path root, hmm, lm, dict;
    };

    // The model's files, or SpeechModelMissing naming the package to install.
    static ModelFiles modelFiles() {
        const std::filesystem::path root = TOVIN_POCKETSPHINX_MODELDIR "/en-us";
        ModelFiles files{root, root / "en-us", root / "en-us.lm.bin", root / "cmudict-en-us.dict"};
        std::error_code error;
        if (!std::filesystem::is_directory(files.hmm, error) ||
            !std::filesystem::exists(files.lm, error) ||
            !std::filesystem::exists(files.dict, error)) {
            throw SpeechModelMissing(
                "The US-English speech model is not installed (package "
                "pocketsphinx-en-us): " +
                root.string());
        }
        return files;
    }

    static PsDecoderHandle load() {
        const ModelFiles files = modelFiles();
        cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", files.hmm.c_str(), "-lm",
                                       files.lm.c_str(), "-dict", files.dict.c_str(), "-logfn",
                                       "/dev/null", nullptr);
        if (config == nullptr) {
            throw SpeechModelMissing("The speech recogniser could not be configured");
        }
        ps_decoder_t* decoder = ps_init(config);
        cmd_ln_free_r(config);
        if (decoder == nullptr) {
            throw SpeechModelMissing("The US-English speech model could not be loaded from " +
                                     files.root.string());
        }
        return PsDecoderHandle(decoder);
    }

    std::mutex mutex_;
    std::vector<PsDecoderHandle> idle_;
};

PsRecognizer::~PsRecognizer() {
    if (decoder_) {
        engine_->giveBack(std::move(decoder_));
    }
}

}  // namespace

std::shared_ptr<SpeechEngine> pocketsphinxEngine() {
    static const std::shared_ptr<PsEngine> engine = std::make_shared<PsEngine>();
    return engine;
}

}  // namespace tovin
