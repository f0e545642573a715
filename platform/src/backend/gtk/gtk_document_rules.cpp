#include "gtk_document_rules.hpp"

#include "platform/diagnostics.hpp"

namespace platform::gtk {
namespace {

// A regular expression (the subset content rules accept) that matches `text` literally.
std::string literal(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (std::string_view(".?*+^$[](){}|\\/").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

// The same for JSON's string syntax.
std::string json_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string top_level_document_rule(std::string_view filter, std::string_view action) {
    return R"({"trigger":{"url-filter":)" + json_string(filter) +
           R"(,"resource-type":["document"],"load-context":["top-frame"]},"action":{"type":")" + std::string(action) +
           R"("}})";
}

struct Pending {
    WebKitUserContentManager* content;  // referenced until the rules are in place
    std::function<void(DocumentFilter)> ready;
};

void saved(GObject* store, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
    DocumentFilter shared;
    if (filter) {
        webkit_user_content_manager_add_filter(pending->content, filter);
        shared = DocumentFilter(filter, FilterUnref{});
    } else {
        write_diagnostic_line(std::string("[platform] top-level loads cannot be held back: ") +
                              (error ? error->message : "the engine refused the rules"));
        g_clear_error(&error);
    }
    if (pending->ready) pending->ready(std::move(shared));
    g_object_unref(pending->content);
    g_object_unref(store);
    delete pending;
}

}  // namespace

std::string document_rules(const std::vector<DocumentSource>& sources) {
    // Everything is blocked first; each trusted source then lifts the block for itself.
    std::string rules = "[" + top_level_document_rule(".*", "block");
    for (const auto& source : sources) {
        std::string filter = "^" + literal(source.scheme) + ":";
        if (!source.domain.empty()) filter += "//([^/?#]*\\.)?" + literal(source.domain) + "[:/]";
        rules += "," + top_level_document_rule(filter, "ignore-previous-rules");
    }
    return rules + "]";
}

void install_document_rules(WebKitUserContentManager* content, const std::vector<DocumentSource>& sources,
                            const std::string& store_folder, std::function<void(DocumentFilter)> ready) {
    const std::string rules = document_rules(sources);
    WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_folder.c_str());
    GBytes* source = g_bytes_new(rules.data(), rules.size());
    auto* pending = new Pending{WEBKIT_USER_CONTENT_MANAGER(g_object_ref(content)), std::move(ready)};
    webkit_user_content_filter_store_save(store, "top-level-documents", source, nullptr, saved, pending);
    g_bytes_unref(source);
}

}  // namespace platform::gtk
