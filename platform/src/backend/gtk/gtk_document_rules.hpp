#pragma once
// WebKit asks before a request leaves only for some of the top-level document's navigations
// (gtk_navigation.cpp); the others would reach the network before the navigation hook could
// refuse them. Content rules close that gap: the engine blocks every top-level document load
// from anywhere but the window's trusted sources before its request is sent, the load fails,
// and the hook then decides about it (hand-over, line) as for any refused navigation.

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.hpp"

namespace platform::gtk {

// The rules, in the engine's content-blocker format (JSON).
std::string document_rules(const std::vector<DocumentSource>& sources);

// The compiled rules, shared by the main view and its popups.
struct FilterUnref {
    void operator()(WebKitUserContentFilter* filter) const { webkit_user_content_filter_unref(filter); }
};
using DocumentFilter = std::shared_ptr<WebKitUserContentFilter>;

// Compiles the rules (stored in `store_folder`) and adds them to `content`; `ready` runs once
// they are in place, with them, or once they could not be made (then with nothing, after a line
// on standard error).
void install_document_rules(WebKitUserContentManager* content, const std::vector<DocumentSource>& sources,
                            const std::string& store_folder, std::function<void(DocumentFilter)> ready);

}  // namespace platform::gtk
