#include <gtest/gtest.h>

#include "orvane/bridge.hpp"
#include "orvane/generated_context.hpp"

TEST(Bridge, ScriptAndPageCallsAreExact) {
    EXPECT_EQ(orvane::bridge_script(orvane::generated::kVersion),
              "(function () { var h = window.location.hostname; var ours = ['dovrent.tech','orvane.app']"
              ".some(function (s) { return h === s || h.endsWith('.' + s); }); if (!ours) return; "
              "window.__ORVANE_DESKTOP__ = true; window.__ORVANE_DESKTOP_VERSION__ = '0.2.0'; })()");
    EXPECT_EQ(orvane::kToggleMuteCall, "window.__orvaneDesktop?.toggleMute()");
    EXPECT_EQ(orvane::push_to_talk_call(true), "window.__orvaneDesktop?.setPushToTalk(true)");
    EXPECT_EQ(orvane::push_to_talk_call(false), "window.__orvaneDesktop?.setPushToTalk(false)");
}
