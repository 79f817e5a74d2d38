#pragma once

// Everything that crosses the engine interfaces, for callers that use most of it.

#include "TovinCore/Engine/AgentMessage.h"
#include "TovinCore/Engine/AgentReply.h"
#include "TovinCore/Engine/ChatTurn.h"
#include "TovinCore/Engine/ReplyUsage.h"
#include "TovinCore/Engine/ToolCall.h"
#include "TovinCore/Engine/ToolSpec.h"
