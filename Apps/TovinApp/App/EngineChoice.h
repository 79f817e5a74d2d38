#pragma once

#include <functional>
#include <memory>

namespace tovin {

class DecisionEngine;
class HttpClient;
class InferenceEngine;
class OnlineAssistantKey;
class ToolCallingEngine;
class UserDefaults;

namespace TovinApp {

// What the engine choices read. Tests give their own; the app passes the standard ones.
struct EngineInputs {
    std::shared_ptr<UserDefaults> defaults;  // "mock" and the assistant settings
    OnlineAssistantKey* keys = nullptr;      // the online keys; none: the app's keychain
    std::shared_ptr<const HttpClient> http;  // shared by every engine made here
};

// The base engine: the scripted replies of "mock" when they load, else the local chat server.
// None only when that cannot be made (the app then runs on sample data).
std::shared_ptr<InferenceEngine> makeEngine(const EngineInputs& inputs);

// The decision client on this computer, or none (scripted replies, an online key, or a local
// assistant).
std::shared_ptr<DecisionEngine> makeDecisions(const EngineInputs& inputs);

// Builds the tool-calling engine for the assistant settings in force at each call; any thread.
// Every engine it returns is new. `mockSet`: scripted replies were given at launch (then none).
std::function<std::shared_ptr<ToolCallingEngine>()> toolEngineBuilder(EngineInputs inputs,
                                                                      bool mockSet);

}  // namespace TovinApp
}  // namespace tovin
