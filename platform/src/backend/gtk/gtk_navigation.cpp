// Routing of the main window's navigations and new-window requests through the window's hooks.
//
// WebKit asks the UI about every navigation, of the top-level document and of frames alike,
// and does not say which. Cancelling at that first question is the only way to keep a request
// from leaving, so a navigation that is certainly top-level is judged there; any other is let
// through and, if it turns out to be the top-level document's (its load starts, or its
// response arrives), judged then, before anything of it is shown. Frames are never judged.
#include <cstring>
#include <string_view>

#include "gtk_window.hpp"

namespace platform::gtk {
namespace {

// Schemes a frame can show. Other schemes (mail, telephone, custom) never load in a frame, so
// a navigation to one of them is the top-level document's.
bool frame_can_show(std::string_view scheme) {
    for (std::string_view s : {"http", "https", "data", "blob", "about", "file", "orvane"}) {
        if (scheme == s) return true;
    }
    return false;
}

void size_popup_like_requested(WebKitWebView* popup, GtkWindow* window) {
    GdkRectangle geometry{};
    webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(popup), &geometry);
    gtk_window_set_default_size(window, geometry.width > 0 ? geometry.width : 800,
                                geometry.height > 0 ? geometry.height : 600);
}

}  // namespace

gboolean GtkWebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            return window->decide_navigation(WEBKIT_NAVIGATION_POLICY_DECISION(decision)) ? TRUE : FALSE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            return window->decide_response(WEBKIT_RESPONSE_POLICY_DECISION(decision)) ? TRUE : FALSE;
        default:
            return FALSE;  // new windows: "create" decides every one of them
    }
}

bool GtkWebWindow::ask_navigation_hook(const char* uri, const Result<Url>& url) {
    bool proceed = url && (!on_navigation_ || on_navigation_(*url) == NavigationDecision::proceed);
    judged_uri_ = uri ? uri : "";
    judged_proceed_ = proceed;
    return proceed;
}

bool GtkWebWindow::judge_once(const char* uri) {
    // The later checks of one navigation reuse its verdict: a hand-over happens once.
    if (uri && judged_uri_ == uri) return judged_proceed_;
    return ask_navigation_hook(uri, Url::parse(uri ? uri : ""));
}

bool GtkWebWindow::decide_navigation(WebKitNavigationPolicyDecision* decision) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const char* view_uri = webkit_web_view_get_uri(view_);
    bool view_shows_target = uri && view_uri && std::strcmp(uri, view_uri) == 0;
    auto type = webkit_navigation_action_get_navigation_type(action);
    bool user_followed_link = webkit_navigation_action_is_user_gesture(action) &&
                              (type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED || type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED);
    auto url = Url::parse(uri ? uri : "");

    // The view takes a top-level target as its address before it asks (a first load, a
    // redirect hop of the top-level document). A link the user follows counts as top-level,
    // also inside a frame: handing it to the system is then the lesser surprise.
    bool top_level = webkit_navigation_action_is_redirect(action)
                         ? view_shows_target
                         : view_shows_target || user_followed_link || !url || !frame_can_show(url->scheme());
    if (!top_level) {
        // A new navigation whose verdict, should it be the top-level document's, comes later.
        judged_uri_.clear();
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    } else if (ask_navigation_hook(uri, url)) {
        webkit_policy_decision_use(WEBKIT_POLICY_DECISION(decision));
    } else {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    }
    return true;
}

bool GtkWebWindow::decide_response(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) return false;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
    if (judge_once(uri)) return false;  // the engine's own handling of the response
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
}

void GtkWebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    // Only the top-level document reports its loads: a load that starts without a verdict was
    // let through as a possible frame. Judged now, it is stopped before a failure page, an
    // authentication prompt or the page itself could show.
    if (event != WEBKIT_LOAD_STARTED) return;
    auto* window = static_cast<GtkWebWindow*>(self);
    if (!window->judge_once(webkit_web_view_get_uri(view))) webkit_web_view_stop_loading(view);
}

gboolean GtkWebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self) {
    // A refused load that failed anyway (it was already on its way) leaves the current page
    // as it is: no failure page for an address the window was never to show.
    return static_cast<GtkWebWindow*>(self)->judge_once(uri) ? FALSE : TRUE;
}

GtkWidget* GtkWebWindow::on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // window.open() without an address opens about:blank.
    auto url = Url::parse(uri && *uri ? uri : "about:blank");
    if (!url || !window->on_new_window_ ||
        window->on_new_window_(*url, WindowFeatures{}) != NewWindowDecision::allow) {
        return nullptr;  // nothing opens
    }
    // The popup is the engine's, as in a browser: its own window sharing the profile, shown
    // when the engine says it is ready, gone when the page closes it. It is no window of the
    // application: its navigations are not routed, and it gets a content manager of its own,
    // so none of the window's scripts (the bridge, the command channel's key) reach it.
    auto* content = webkit_user_content_manager_new();
    auto* popup = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", view, "user-content-manager",
                                               content, "settings", webkit_web_view_get_settings(view), nullptr));
    g_object_unref(content);
    GtkWidget* popup_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(popup_window), GTK_WIDGET(popup));
    g_signal_connect(popup, "ready-to-show", G_CALLBACK(+[](WebKitWebView* shown, gpointer toplevel) {
                         size_popup_like_requested(shown, GTK_WINDOW(toplevel));
                         gtk_widget_show_all(GTK_WIDGET(toplevel));
                     }),
                     popup_window);
    g_signal_connect(popup, "close", G_CALLBACK(+[](WebKitWebView*, gpointer toplevel) {
                         gtk_widget_destroy(GTK_WIDGET(toplevel));
                     }),
                     popup_window);
    g_signal_connect(popup, "notify::title", G_CALLBACK(+[](GObject* source, GParamSpec*, gpointer toplevel) {
                         const char* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(source));
                         gtk_window_set_title(GTK_WINDOW(toplevel), title ? title : "");
                     }),
                     popup_window);
    return GTK_WIDGET(popup);
}

}  // namespace platform::gtk
