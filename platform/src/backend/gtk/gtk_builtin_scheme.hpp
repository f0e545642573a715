#pragma once
// The built-in scheme on WebKitGTK: "<scheme>://localhost/..." is answered from the asset table
// for every web view of the web context.

#include <webkit2/webkit2.h>

#include "platform/context.hpp"
#include "platform/url.hpp"

namespace platform::gtk {

// Call once, right after creating the web context and before any web view loads.
void register_builtin_scheme(WebKitWebContext* web_context, const AppContext& context);

// Records the origin of the URL `view` is created with; the scheme's answers to that view name
// it in "Access-Control-Allow-Origin" for the view's whole life.
void remember_start_origin(WebKitWebView* view, const Url& start_url);

}  // namespace platform::gtk
