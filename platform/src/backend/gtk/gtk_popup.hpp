#pragma once
// A popup the engine opens for an allowed new-window request, in a window of its own that the
// platform keeps watching: it gets none of the main window's scripts (a content manager of its
// own: no bridge, no command channel), its title is always the host it shows, and when its
// top-level document goes where the new-window rule does not allow, the rule hands the URL over
// and the popup closes, so it never shows an outside page as part of the application.

#include <webkit2/webkit2.h>

#include "gtk_document_rules.hpp"
#include "platform/window.hpp"

namespace platform::gtk {

// The web view to return from the main view's "create" signal; its window shows when the
// engine says the page is ready and goes when the page closes it or leaves. With the main
// view's document rules, a top-level load from elsewhere is held back before its request leaves.
GtkWidget* open_popup(WebKitWebView* opener, NewWindowHook rule, const DocumentFilter& rules);

}  // namespace platform::gtk
