/*
 * Tests the SingleInstance extension against ScriptedChannel, an InstanceChannel that takes its
 * answers from a shared Script and logs every call. build() puts the extension into a Builder with
 * a hand-off callback that records what it receives and a setup hook that flags that it ran. The
 * tests cover a first instance that receives hand-offs on the main thread and releases at exit.
 * They cover the launch decision when the key is already held: hand over and end with status 0
 * without starting the UI, or become the first instance once the holder lets go. They also cover
 * channel failures, which fail the build with a prefixed message after releasing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ext/single-instance/handoff_message.hpp"
#include "ext/single-instance/instance_channel.hpp"
#include "platform/builder.hpp"
#include "platform/ext/single_instance.hpp"
#include "platform/mock.hpp"

namespace {

using platform::AppHandle;
using platform::Result;
using platform::ext::ChannelMessage;
using platform::ext::ClaimResult;
using platform::ext::SendResult;

using namespace std::string_literals;

// Used as the package identifier; the claim and send calls logged below use this identifier as
// their key.
constexpr const char* kKey = "tech.example.app";

// What the scripted carrier answers, and what it saw.
struct Script {
    std::deque<Result<ClaimResult>> claims;  // answers to successive claim() calls
    // Returned for every send, however many retries happen.
    SendResult send_result = SendResult::answered;
    // Default-constructed, which is the success value, the same one the setup hook returns with
    // {}.
    Result<void> listen_result;

    // Calls in order as "claim <key>", "listen", "send <key>" and "release", which the tests
    // compare with their expected sequences.
    std::vector<std::string> calls;
    std::vector<ChannelMessage> sent;
    // Kept from listen so that deliver can call them the way a carrier thread would.
    platform::ext::PostToMain post;
    platform::ext::MessageHandler handler;
    // Counts handlers that finished on the main thread, whether or not the message was a hand-off.
    int answered = 0;
};

class ScriptedChannel final : public platform::ext::InstanceChannel {
public:
    // The extension owns the channel, but the shared Script stays readable by the test after the
    // application is gone.
    explicit ScriptedChannel(std::shared_ptr<Script> script) : script_(std::move(script)) {}

    Result<ClaimResult> claim(std::string_view key) override {
        script_->calls.push_back("claim " + std::string(key));
        // Past the scripted answers, the claim stays where the last one left it.
        auto answer = script_->claims.front();
        // Popping only while more than one answer remains keeps the last answer at the front;
        // {busy, claimed} answers busy first and then claimed for every later claim. The deque
        // must hold at least one answer, as each test here gives.
        if (script_->claims.size() > 1) script_->claims.pop_front();
        return answer;
    }
    Result<void> listen(platform::ext::PostToMain post, platform::ext::MessageHandler handler) override {
        script_->calls.push_back("listen");
        script_->post = std::move(post);
        script_->handler = std::move(handler);
        return script_->listen_result;
    }
    SendResult send(std::string_view key, const ChannelMessage& message) override {
        script_->calls.push_back("send " + std::string(key));
        script_->sent.push_back(message);
        return script_->send_result;
    }
    // Only logs the call; it can be called more than once, which the failure test allows for.
    void release() override { script_->calls.push_back("release"); }

private:
    std::shared_ptr<Script> script_;
};

// Delivers a message the way a carrier does: from a thread of its own, handled on the main
// thread, answered once handled. False when the application no longer takes it.
bool deliver(const std::shared_ptr<Script>& script, ChannelMessage message) {
    // Written on the carrier thread and read only after join, which makes the write visible here.
    bool posted = false;
    std::thread carrier([&] {
        // The task holds its own copies of the script pointer and the message, because it runs
        // later on the main thread, after deliver has returned.
        posted = script->post([script, message = std::move(message)] {
            script->handler(message);
            ++script->answered;
        });
    });
    carrier.join();
    return posted;
}

struct Received {
    std::vector<std::string> args;
    std::string cwd;
    bool on_main_thread = false;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override { platform::mock::reset(); }

    Result<platform::App> build(std::shared_ptr<Script> script) {
        platform::AppContext context;
        // Only the identifier is set; it is the key that claim and send receive.
        context.config.package.identifier = kKey;
        platform::Builder builder;
        builder
            .extension(std::make_unique<platform::ext::SingleInstance>(
                [this](const AppHandle& app, std::vector<std::string> args, std::string cwd) {
                    // Recording on_main_thread at the moment of the call proves that the hand-off
                    // was moved from the carrier thread to the main thread.
                    received.push_back({std::move(args), std::move(cwd), app.on_main_thread()});
                },
                std::make_unique<ScriptedChannel>(std::move(script))))
            .setup([this](const AppHandle&) -> Result<void> {
                setup_ran = true;
                return {};
            });
        return std::move(builder).build(std::move(context));
    }

    std::vector<Received> received;
    bool setup_ran = false;
};

TEST_F(SingleInstanceTest, TheFirstInstanceTakesHandoffsOnTheMainThreadAndLetsGoAtExit) {
    auto script = std::make_shared<Script>();
    // A single "claimed" answer makes this process the first instance, so the build claims and
    // then listens.
    script->claims = {ClaimResult::claimed};
    auto app = build(script);
    ASSERT_TRUE(app) << app.error().message;
    EXPECT_EQ(script->calls, (std::vector<std::string>{"claim tech.example.app"s, "listen"}));

    auto handle = app->handle();
    platform::mock::add_step([&] {
        // These deliveries are posted from a mock step and handled later by the loop; 1542 is the
        // hand-off id and 77 is another id.
        EXPECT_TRUE(deliver(script, ChannelMessage{1542, "/home/me|/usr/bin/app|--x\0"s}));
        EXPECT_TRUE(deliver(script, ChannelMessage{77, "/elsewhere|ignored\0"s}));
    });
    // The second step ends the run by an exit request, which must release the channel.
    platform::mock::add_step([&] { handle.exit(0); });
    EXPECT_EQ(app->run({}), 0);

    ASSERT_EQ(received.size(), 1u) << "a message of another kind is not a hand-off";
    EXPECT_EQ(received[0].cwd, "/home/me");
    EXPECT_EQ(received[0].args, (std::vector<std::string>{"/usr/bin/app", "--x"}));
    EXPECT_TRUE(received[0].on_main_thread);
    EXPECT_EQ(script->answered, 2) << "both messages are answered";
    // Release comes last, after the run, so the channel is held for as long as the application
    // runs.
    EXPECT_EQ(script->calls.back(), "release");
    EXPECT_TRUE(setup_ran);

    EXPECT_FALSE(deliver(script, ChannelMessage{1542, "/late|x\0"s})) << "nothing is taken after exit";
    EXPECT_EQ(received.size(), 1u);
    script->post = {};  // a real carrier drops these at release; the script kept them for the check above
    script->handler = {};
}

TEST_F(SingleInstanceTest, TheLaunchDecisionFollowsTheClaimAndTheHandoff) {
    struct Case {
        const char* name;
        std::deque<Result<ClaimResult>> claims;
        SendResult send_result;
        std::vector<std::string> calls;  // up to the end of the build
        bool ends_with_status_0;
    } cases[] = {
        {"handed over and answered", {ClaimResult::busy}, SendResult::answered, {"claim tech.example.app", "send tech.example.app"}, true},
        {"handed over, no answer in time", {ClaimResult::busy}, SendResult::unanswered,
         {"claim tech.example.app", "send tech.example.app"}, true},
        {"holder never reachable: tries again for a while, then ends without starting a second instance",
         {ClaimResult::busy, ClaimResult::busy}, SendResult::unreachable,
         {"claim tech.example.app", "send tech.example.app", "claim tech.example.app", "send tech.example.app",
          "claim tech.example.app"},
         true},
        {"holder just let go: becomes the first instance", {ClaimResult::busy, ClaimResult::claimed},
         SendResult::unreachable, {"claim tech.example.app", "send tech.example.app", "claim tech.example.app", "listen"},
         false},
    };
    for (auto& c : cases) {
        platform::mock::reset();
        // The same fixture is reused across cases, so the setup flag is cleared along with the
        // mock.
        setup_ran = false;
        auto script = std::make_shared<Script>();
        script->claims = c.claims;
        script->send_result = c.send_result;
        auto app = build(script);
        ASSERT_TRUE(app) << c.name << ": " << app.error().message;
        // A holder that stays unreachable is asked again and again until the launch gives up.
        auto calls = script->calls;
        // An unreachable holder is retried an unshown number of times, so only the prefix of the
        // log that every run shares is compared.
        if (calls.size() > c.calls.size()) calls.resize(c.calls.size());
        EXPECT_EQ(calls, c.calls) << c.name;
        EXPECT_EQ(app->run({}), 0) << c.name;
        // Setup runs only when this process became the first instance.
        EXPECT_EQ(setup_ran, !c.ends_with_status_0) << c.name;
        EXPECT_EQ(platform::mock::ui_starts(), c.ends_with_status_0 ? 0 : 1) << c.name << ": the display is never opened by a launch that hands over";
        ASSERT_GE(script->sent.size(), 1u) << c.name;
        EXPECT_EQ(script->sent[0].data_id, 1542u) << c.name;
        // The first send carries this test process's own launch, its arguments and directory,
        // encoded with the hand-off id 1542.
        EXPECT_EQ(script->sent[0].data, platform::ext::encode_handoff(platform::ext::current_launch()).data) << c.name;
    }
}

TEST_F(SingleInstanceTest, ACarrierThatFailsFailsTheBuildWithAClearError) {
    struct Case {
        const char* name;
        std::deque<Result<ClaimResult>> claims;
        Result<void> listen_result;
        std::string message;
        std::vector<std::string> calls;
    } cases[] = {
        {"claim", {platform::fail("cannot open the instance lock /run/x: Permission denied")}, {},
         "single instance: cannot open the instance lock /run/x: Permission denied", {"claim tech.example.app", "release"}},
        {"listen", {ClaimResult::claimed}, platform::fail("cannot bind the instance socket /run/y: Address in use"),
         "single instance: cannot bind the instance socket /run/y: Address in use",
         {"claim tech.example.app", "listen", "release"}},
    };
    for (auto& c : cases) {
        platform::mock::reset();
        auto script = std::make_shared<Script>();
        script->claims = c.claims;
        script->listen_result = c.listen_result;
        auto app = build(script);
        ASSERT_FALSE(app) << c.name;
        // The channel's error comes through with the prefix "single instance: ".
        EXPECT_EQ(app.error().message, c.message) << c.name;
        // Whatever failed, the carrier is let go (once or more: releasing is idempotent).
        auto& calls = script->calls;
        // std::unique collapses only adjacent duplicates, so repeated releases at the end count
        // once.
        calls.erase(std::unique(calls.begin(), calls.end()), calls.end());
        EXPECT_EQ(calls, c.calls) << c.name;
        // A build that fails never starts the UI.
        EXPECT_EQ(platform::mock::ui_starts(), 0) << c.name;
    }
}

}  // namespace
