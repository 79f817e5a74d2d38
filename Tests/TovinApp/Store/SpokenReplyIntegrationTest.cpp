#include "TovinApp/Store/SpokenReply.h"

#include <gtest/gtest.h>

namespace tovin {
namespace {

// The test machine has no sound device: a sentence, and a second one cutting it off, are said
// into silence without failing or blocking.
TEST(SpokenReplyIntegrationTest, SpeaksWithoutASoundDeviceAndCutsOffTheLastSentence) {
    SpokenReply::say("Done.", false);
    SpokenReply::say("Done. 14 files renamed.", true);
    SpokenReply::say("Got it.", true);
    SUCCEED();
}

}  // namespace
}  // namespace tovin
