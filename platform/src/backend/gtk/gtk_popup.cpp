#include "gtk_popup.hpp"

#include <string>

namespace platform::gtk {
namespace {

// Lives as long as the popup's window (its data), so the signal handlers may use it.
struct Popup {
    NewWindowHook rule;
    GtkWidget* window = nullptr;
    std::string judged_uri;  // one verdict per target: a hand-over happens once
    bool judged_allowed = false;
    guint close_source = 0;
};

void delete_popup(gpointer data) {
    auto* popup = static_cast<Popup*>(data);
    if (popup->close_source) g_source_remove(popup->close_source);
    delete popup;
}

void show_host(Popup& popup, const Url& url) {
    gtk_window_set_title(GTK_WINDOW(popup.window), url.hostname().c_str());
}

void close_later(Popup& popup) {
    // Not inside the web view's own signal: from the loop, once.
    if (popup.close_source) return;
    popup.close_source = g_idle_add(
        [](gpointer data) -> gboolean {
            auto* self = static_cast<Popup*>(data);
            self->close_source = 0;
            gtk_widget_destroy(self->window);  // deletes `self` with the window's data
            return G_SOURCE_REMOVE;
        },
        &popup);
}

// Whether the popup may show `uri`; when not, the rule has handed it over and the popup goes.
bool allowed(Popup& popup, WebKitWebView* view, const char* uri) {
    if (!uri || !*uri) return true;
    if (popup.judged_uri == uri) return popup.judged_allowed;
    auto url = Url::parse(uri);
    popup.judged_uri = uri;
    popup.judged_allowed = url && popup.rule && popup.rule(*url, WindowFeatures{}) == NewWindowDecision::allow;
    if (popup.judged_allowed) {
        show_host(popup, *url);
    } else {
        webkit_web_view_stop_loading(view);
        close_later(popup);
    }
    return popup.judged_allowed;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    // The top-level document's response: frames of a popup are left alone, as in the window.
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
    if (allowed(*static_cast<Popup*>(data), view, uri)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    // Only the top-level document reports its loads, redirects included.
    if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
        allowed(*static_cast<Popup*>(data), view, webkit_web_view_get_uri(view));
    }
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* uri, GError*, gpointer data) {
    // A load the rules held back: the rule hands it over and the popup goes, with no error page.
    return allowed(*static_cast<Popup*>(data), view, uri) ? FALSE : TRUE;
}

}  // namespace

GtkWidget* open_popup(WebKitWebView* opener, NewWindowHook rule, const DocumentFilter& rules) {
    auto* content = webkit_user_content_manager_new();
    if (rules) webkit_user_content_manager_add_filter(content, rules.get());
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "user-content-manager",
                                              content, "settings", webkit_web_view_get_settings(opener), nullptr));
    g_object_unref(content);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    auto* popup = new Popup();
    popup->rule = std::move(rule);
    popup->window = window;
    g_object_set_data_full(G_OBJECT(window), "platform-popup", popup, delete_popup);

    g_signal_connect(view, "ready-to-show", G_CALLBACK(+[](WebKitWebView* shown, gpointer toplevel) {
                         GdkRectangle geometry{};
                         webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(shown), &geometry);
                         gtk_window_set_default_size(GTK_WINDOW(toplevel), geometry.width > 0 ? geometry.width : 800,
                                                     geometry.height > 0 ? geometry.height : 600);
                         gtk_widget_show_all(GTK_WIDGET(toplevel));
                     }),
                     window);
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer data) {
                         close_later(*static_cast<Popup*>(data));
                     }),
                     popup);
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), popup);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), popup);
    g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), popup);
    return GTK_WIDGET(view);
}

}  // namespace platform::gtk
