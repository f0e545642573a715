#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/builder.hpp"
#include "platform/mock.hpp"

namespace {

using platform::AppHandle;
using platform::InitOutcome;
using platform::Result;

using Log = std::vector<std::string>;

// An extension that writes what happens to it into a shared log.
class RecordingExtension final : public platform::Extension {
public:
    RecordingExtension(std::string key, Log& log, Result<InitOutcome> outcome = InitOutcome::proceed())
        : key_(std::move(key)), log_(log), outcome_(std::move(outcome)) {}
    std::string_view key() const override { return key_; }
    Result<InitOutcome> init(const AppHandle&) override {
        log_.push_back("init " + key_);
        return outcome_;
    }
    void on_exit(const AppHandle&) override { log_.push_back("exit " + key_); }

private:
    std::string key_;
    Log& log_;
    Result<InitOutcome> outcome_;
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override { platform::mock::reset(); }

    platform::Builder builder_with(std::vector<std::pair<std::string, Result<InitOutcome>>> extensions) {
        platform::Builder builder;
        for (auto& [key, outcome] : extensions) {
            builder.extension(std::make_unique<RecordingExtension>(key, log, outcome));
        }
        builder.setup([this](const AppHandle&) -> Result<void> {
            log.push_back("setup");
            return {};
        });
        return builder;
    }

    Log log;
};

TEST_F(AppTest, InitialisesInRegistrationOrderAndRunsExitHooksInTheSameOrder) {
    auto app = builder_with({{"a", InitOutcome::proceed()}, {"b", InitOutcome::proceed()}, {"c", InitOutcome::proceed()}})
                   .build({});
    ASSERT_TRUE(app);
    auto handle = app->handle();
    platform::mock::add_step([&] { handle.exit(7); });
    std::vector<platform::RunEvent::Kind> events;
    EXPECT_EQ(app->run([&](const AppHandle&, const platform::RunEvent& e) { events.push_back(e.kind); }), 7);
    EXPECT_EQ(log, (Log{"init a", "init b", "init c", "setup", "exit a", "exit b", "exit c"}));
    using K = platform::RunEvent::Kind;
    EXPECT_EQ(events, (std::vector<K>{K::ready, K::exit_requested, K::exit}));
    EXPECT_FALSE(platform::mock::stopped_idle());
}

TEST_F(AppTest, AnExtensionEndingTheProcessStopsTheBuildBeforeLaterExtensionsAndSetup) {
    auto app = builder_with({{"a", InitOutcome::proceed()}, {"b", InitOutcome::end_process(0)}, {"c", InitOutcome::proceed()}})
                   .build({});
    ASSERT_TRUE(app);
    EXPECT_EQ(app->run({}), 0);
    EXPECT_EQ(log, (Log{"init a", "init b"}));
    EXPECT_EQ(platform::mock::ui_starts(), 0) << "a process that hands over must never touch the display";
}

TEST_F(AppTest, BuildFailuresCarryTheirMessage) {
    auto failed_extension =
        builder_with({{"a", platform::fail("no luck")}, {"b", InitOutcome::proceed()}}).build({});
    ASSERT_FALSE(failed_extension);
    EXPECT_EQ(failed_extension.error().message, "no luck");
    EXPECT_EQ(log, (Log{"init a"}));

    platform::mock::fail_event_loop("no loop");
    auto failed_loop = builder_with({{"a", InitOutcome::proceed()}}).build({});
    ASSERT_FALSE(failed_loop);
    EXPECT_EQ(failed_loop.error().message, "no loop");
}

TEST_F(AppTest, SetupErrorEndsTheRunWithFailureAndTheExactText) {
    platform::Builder builder;
    builder.setup([](const AppHandle&) -> Result<void> { return platform::fail("boom"); });
    auto app = std::move(builder).build({});
    ASSERT_TRUE(app);
    testing::internal::CaptureStderr();
    EXPECT_NE(app->run({}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to setup app: error encountered during setup hook: boom\n");
}

TEST_F(AppTest, DispatchFromManyThreadsKeepsEachThreadsOrderAndStopsAfterShutdown) {
    auto app = platform::Builder().build({});
    ASSERT_TRUE(app);
    auto handle = app->handle();
    constexpr int kThreads = 4, kTasks = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<bool> all_on_main{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kTasks; ++i) {
                handle.dispatch([&, t, i] {
                    if (!handle.on_main_thread()) all_on_main = false;
                    seen[static_cast<std::size_t>(t)].push_back(i);
                });
            }
        });
    }
    for (auto& thread : threads) thread.join();
    app->run({});
    EXPECT_TRUE(all_on_main);
    for (const auto& per_thread : seen) {
        ASSERT_EQ(per_thread.size(), std::size_t{kTasks});
        EXPECT_TRUE(std::is_sorted(per_thread.begin(), per_thread.end()));
    }
    EXPECT_FALSE(handle.dispatch([] {})) << "a task after shutdown must be refused";
}

TEST_F(AppTest, ScriptsEvaluatedFromAnyThreadReachThePageInCallOrder) {
    platform::Builder builder;
    builder.setup([](const AppHandle& app) -> Result<void> {
        auto url = platform::Url::parse("https://example.test/");
        if (!url) return std::unexpected(url.error());
        auto window = platform::WindowBuilder(app, "main", *url).build();
        if (!window) return std::unexpected(window.error());
        return {};
    });
    auto app = std::move(builder).build({});
    ASSERT_TRUE(app);
    auto handle = app->handle();
    platform::mock::add_step([&] {
        auto window = handle.window("main");
        ASSERT_TRUE(window);
        ASSERT_TRUE(window->eval("one"));
        std::thread([w = *window] { ASSERT_TRUE(w.eval("two")); }).join();
        ASSERT_TRUE(window->eval("three"));
    });
    app->run({});
    EXPECT_EQ(platform::mock::window("main")->evaluated, (std::vector<std::string>{"one", "two", "three"}));
}

TEST_F(AppTest, WindowLabelsAreUniqueLookupWorksAnywhereAndOperationsStayOnTheMainThread) {
    platform::Builder builder;
    std::vector<bool> results;
    builder.setup([&](const AppHandle& app) -> Result<void> {
        auto url = platform::Url::parse("https://example.test/");
        if (!url) return std::unexpected(url.error());
        results.push_back(platform::WindowBuilder(app, "main", *url).build().has_value());
        results.push_back(platform::WindowBuilder(app, "main", *url).build().has_value());
        results.push_back(app.window("main").has_value());
        std::thread([&] {
            auto window = app.window("main");
            results.push_back(window.has_value());
            if (window) results.push_back(window->show().has_value());
        }).join();
        return {};
    });
    auto app = std::move(builder).build({});
    ASSERT_TRUE(app);
    app->run({});
    EXPECT_EQ(results, (std::vector<bool>{true, false, true, true, false}));
}

}  // namespace
