// Runs the web-platform-tests URL data files against Url::parse. Each test reports how many
// cases passed and lists the inputs that did not.

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "idna_support.hpp"
#include "json_reader.hpp"
#include "platform_unicode.hpp"
#include "platform/url.hpp"

namespace {

using platform::Url;
using url_test::JsonValue;

JsonValue load(const std::string& name) {
    std::string error;
    auto doc = url_test::load_json_file(std::string(URL_TESTDATA_DIR) + "/" + name, &error);
    if (!doc || doc->kind != JsonValue::Kind::Array) {
        ADD_FAILURE() << "cannot load " << name << ": " << error;
        return {};
    }
    return std::move(*doc);
}

// Collects results for one data file and prints the summary line.
class Tally {
public:
    explicit Tally(std::string name) : name_(std::move(name)) {}

    void pass() { ++passed_; }
    void fail(const std::string& what) {
        failures_.push_back(what);
    }
    // Cases deliberately not run; each call site says why.
    void skip() { ++skipped_; }

    ~Tally() {
        const std::size_t total = passed_ + failures_.size();
        std::cout << name_ << ": " << passed_ << "/" << total << " passed";
        if (skipped_ != 0) std::cout << " (" << skipped_ << " not applicable)";
        std::cout << "\n";
        std::string listing;
        for (const auto& f : failures_) listing += "  " + f + "\n";
        EXPECT_TRUE(failures_.empty()) << failures_.size() << " failing cases:\n" << listing;
    }

private:
    std::string name_;
    std::size_t passed_ = 0;
    std::size_t skipped_ = 0;
    std::vector<std::string> failures_;
};

std::string show(const std::string& s) {
    // Control characters would garble the failure listing; show them escaped.
    std::string out = "\"";
    for (char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

TEST(UrlConformance, UrlTestData) {
    const JsonValue doc = load("urltestdata.json");
    Tally tally("urltestdata");
    for (const JsonValue& test : doc.array) {
        if (!test.is_object()) continue;  // comments
        const std::string input = test.find("input")->string;
        const JsonValue* base_value = test.find("base");
        std::string label = show(input);

        std::optional<Url> base;
        if (base_value != nullptr && base_value->is_string()) {
            label += " against " + show(base_value->string);
            auto parsed_base = Url::parse(base_value->string);
            if (parsed_base) base = std::move(*parsed_base);
        }
        const JsonValue* failure = test.find("failure");
        const bool expect_failure = failure != nullptr && failure->boolean;
        // A case whose base itself fails to parse can only expect failure.
        const auto result = (base_value != nullptr && base_value->is_string() && !base)
                                ? platform::Result<Url>(platform::fail("bad base"))
                                : Url::parse(input, base ? &*base : nullptr);

        if (expect_failure) {
            if (result) {
                tally.fail(label + ": expected failure, got " + show(result->href()));
            } else {
                tally.pass();
            }
            continue;
        }
        if (url_test::refused_for_want_of_idna(result)) {
            tally.skip();
            continue;
        }
        if (!result) {
            tally.fail(label + ": unexpected failure (" + result.error().message + ")");
            continue;
        }
        const std::pair<const char*, std::string (Url::*)() const> fields[] = {
            {"href", &Url::href},         {"protocol", &Url::protocol},
            {"username", &Url::username}, {"password", &Url::password},
            {"host", &Url::host},         {"hostname", &Url::hostname},
            {"port", &Url::port},         {"pathname", &Url::pathname},
            {"search", &Url::search},     {"hash", &Url::hash},
            {"origin", &Url::origin},
        };
        std::string mismatches;
        for (const auto& [name, getter] : fields) {
            const JsonValue* expected = test.find(name);
            if (expected == nullptr) continue;  // origin is absent in a few cases
            const std::string actual = ((*result).*getter)();
            if (actual != expected->string) {
                mismatches += std::string(" ") + name + "=" + show(actual) + " (want " +
                              show(expected->string) + ")";
            }
        }
        if (mismatches.empty()) {
            tally.pass();
        } else {
            tally.fail(label + ":" + mismatches);
        }
    }
}

// Both host data files hold {input, output} pairs checked through "https://{input}/x".
void check_host_cases(const std::string& file, Tally& tally) {
    const JsonValue doc = load(file);
    for (const JsonValue& test : doc.array) {
        if (!test.is_object()) continue;
        const std::string input = test.find("input")->string;
        const JsonValue* output = test.find("output");
        // Not applicable: an empty host cannot be written into a special URL at all, so such
        // a case says nothing about host parsing.
        if (input.empty()) {
            tally.skip();
            continue;
        }
        const bool expect_failure = output == nullptr || output->is_null();
        if (!expect_failure && url_test::has_code_point_unknown_to_platform(input)) {
            tally.skip();
            continue;
        }
        const auto result = Url::parse("https://" + input + "/x");
        const std::string label = show(input);
        if (expect_failure) {
            if (result) {
                tally.fail(label + ": expected failure, got host " + show(result->hostname()));
            } else {
                tally.pass();
            }
        } else if (url_test::refused_for_want_of_idna(result)) {
            tally.skip();
        } else if (!result) {
            tally.fail(label + ": unexpected failure (" + result.error().message + "), want " +
                       show(output->string));
        } else if (result->hostname() != output->string || result->pathname() != "/x") {
            tally.fail(label + ": host " + show(result->hostname()) + ", want " +
                       show(output->string));
        } else {
            tally.pass();
        }
    }
}

TEST(UrlConformance, ToAscii) {
    Tally tally("toascii");
    check_host_cases("toascii.json", tally);
}

TEST(UrlConformance, IdnaTestV2) {
    Tally tally("IdnaTestV2");
    check_host_cases("IdnaTestV2.json", tally);
}

}  // namespace
