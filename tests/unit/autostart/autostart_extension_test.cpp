/*
 * Exercises the autostart extension inside a built application whose login entries go to an
 * in-memory registry held by the fixture. Each test builds the app with chosen launch arguments
 * and an optional entry name, then drives is_enabled, enable, disable and toggle through the
 * extension and reads back the Run and approval values they leave. One test uses an extension that
 * never went through the builder, where every call must fail and nothing may be written.
 */
#include <filesystem>
#include <gtest/gtest.h>

#include "ext/autostart/login_entry_store.hpp"
#include "in_memory_registry_store.hpp"
#include "platform/builder.hpp"
#include "platform/ext/autostart.hpp"
#include "platform/mock.hpp"

namespace {

using namespace autostart_test;
using platform::ext::Autostart;

class AutostartExtensionTest : public ::testing::Test {
protected:
    // The mock platform is reset before each test so that state left by an earlier application
    // cannot leak into this one.
    void SetUp() override { platform::mock::reset(); }

    // An application named "Orvane" with the extension registered as given.
    Autostart& build(std::vector<std::string> args, std::optional<std::string> app_name) {
        // Only the product name and identifier are set; the product name is what the entry is
        // called when no name override is passed.
        platform::AppContext context;
        context.config.package.product_name = "Orvane";
        context.config.package.identifier = "tech.example.app";
        platform::Builder builder;
        builder.extension(std::make_unique<Autostart>(std::move(args), std::move(app_name),
                                                      std::make_unique<InMemoryRegistryStore>(registry)));
        auto built = std::move(builder).build(std::move(context));
        EXPECT_TRUE(built);
        // The App lives in the fixture rather than in a local so that it stays alive while the
        // test body uses the returned extension.
        app.emplace(std::move(*built));
        return *app->handle().extension<Autostart>();
    }

    Registry registry;
    std::optional<platform::App> app;
};

TEST_F(AutostartExtensionTest, NamesTheEntryAfterTheProductAndStartsTheRunningProgram) {
    Autostart& autostart = build({}, std::nullopt);
    auto program = platform::ext::current_executable_path();
    ASSERT_TRUE(program) << program.error().message;
    ASSERT_TRUE(std::filesystem::path(*program).is_absolute()) << *program;

    // A fresh registry has no entry, so the query reports off, and asking must not create
    // anything.
    ASSERT_FALSE(autostart.is_enabled().value()) << "off until the user turns it on, and nothing written";
    EXPECT_TRUE(registry.run.values.empty());
    EXPECT_TRUE(registry.approved.values.empty());

    ASSERT_TRUE(autostart.enable());
    // The Run value is the quoted executable path followed by one space; with no extra arguments
    // that trailing space still ends the string.
    EXPECT_EQ(registry.run.values.at("Orvane"), string_value("\"" + *program + "\" "));
    EXPECT_EQ(registry.approved.values.at("Orvane"), binary_value({2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(autostart.is_enabled().value());

    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(registry.run.values.contains("Orvane"));
    EXPECT_FALSE(autostart.is_enabled().value());
    // The second disable finds no Run value to delete and fails instead of succeeding silently.
    EXPECT_FALSE(autostart.disable()) << "removing an entry that is not there is an error";

    // toggle returns the state it moved to: on from off, then off again.
    EXPECT_EQ(autostart.toggle().value(), true);
    EXPECT_EQ(autostart.toggle().value(), false);
}

TEST_F(AutostartExtensionTest, ExtraArgumentsAndANameOverrideShapeTheEntry) {
    // The override becomes the entry's name, and the arguments follow the quoted path, each
    // separated by a single space.
    Autostart& autostart = build({"--hidden", "--from-login"}, "Orvane Beta");
    ASSERT_TRUE(autostart.enable());
    auto program = platform::ext::current_executable_path();
    ASSERT_TRUE(program);
    EXPECT_EQ(registry.run.values.at("Orvane Beta"), string_value("\"" + *program + "\" --hidden --from-login"));
    EXPECT_FALSE(registry.run.values.contains("Orvane"));
}

TEST_F(AutostartExtensionTest, BeforeInitialisationEveryOperationIsAnError) {
    // Built directly, without a builder, the extension is never initialised.
    Autostart autostart({}, std::nullopt, std::make_unique<InMemoryRegistryStore>(registry));
    EXPECT_FALSE(autostart.is_enabled());
    EXPECT_FALSE(autostart.enable());
    EXPECT_FALSE(autostart.disable());
    EXPECT_FALSE(autostart.toggle());
    EXPECT_TRUE(registry.run.values.empty());
}

}  // namespace
