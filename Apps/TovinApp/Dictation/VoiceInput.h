#pragma once

#include "TovinVoice/Transcription/Transcript.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovin {

class LiveTranscriber;
class MainExecutor;
class Microphone;
class SerialQueue;

// One live transcriber and the microphone that feeds it, driven from the main thread. Every
// operation returns at once; the transcriber's and the microphone's work runs on a worker, one
// operation at a time in the order asked, and each completion is posted to the main executor.
// Callers tell a completion of an old session from a new one themselves.
class VoiceInput {
  public:
    // Empty when it worked, else the failure.
    using Done = std::function<void(std::exception_ptr)>;

    virtual ~VoiceInput() = default;

    // Loads what the transcriber needs ahead of the first use; failures are dropped.
    virtual void prepare() = 0;
    // Whether the microphone may be used.
    virtual void requestAccess(std::function<void(bool allowed)> done) = 0;
    // Starts a transcription. `each` gets every transcript, in order, until the transcription
    // ends. A start that fails leaves the transcriber idle.
    virtual void start(std::function<void(Transcript)> each, Done done) = 0;
    virtual void startMicrophone(Done done) = 0;
    // Stops the microphone after whatever was asked before.
    virtual void stopMicrophone() = 0;
    // Ends the transcription and gives its final text, or none when that failed (the transcriber
    // is then idle again). Posted after every transcript of the transcription.
    virtual void finish(std::function<void(std::optional<std::string>)> done) = 0;
    // Abandons the transcription; harmless when idle.
    virtual void cancel() = 0;
};

// The real one: a pocketsphinx transcriber, made anew when the speech locale changes, and the
// sound server's default input.
class LiveVoiceInput final : public VoiceInput {
  public:
    using MakeTranscriber = std::function<std::unique_ptr<LiveTranscriber>(const std::string&)>;

    // `locale` is asked at each start; `makeTranscriber` defaults to the process's pocketsphinx.
    LiveVoiceInput(std::shared_ptr<MainExecutor> main, std::function<std::string()> locale,
                   std::shared_ptr<Microphone> microphone, MakeTranscriber makeTranscriber = {});
    ~LiveVoiceInput() override;

    void prepare() override;
    void requestAccess(std::function<void(bool)> done) override;
    void start(std::function<void(Transcript)> each, Done done) override;
    void startMicrophone(Done done) override;
    void stopMicrophone() override;
    void finish(std::function<void(std::optional<std::string>)> done) override;
    void cancel() override;

  private:
    struct State;
    std::shared_ptr<State> state_;
    std::unique_ptr<SerialQueue> worker_;
};

// What a failed start or finish of the voice input says, for the log.
std::string voiceFailureText(std::exception_ptr failure);

}  // namespace tovin
