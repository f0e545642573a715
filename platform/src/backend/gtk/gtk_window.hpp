#pragma once
// A GTK top-level window whose client area is one WebKit web view.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <vector>

#include "gobject_ptr.hpp"
#include "gtk_document_rules.hpp"
#include "popup_gate.hpp"
#include "runtime.hpp"

namespace platform::gtk {

class GtkWebWindow final : public detail::WindowImpl {
public:
    static Result<std::shared_ptr<detail::WindowImpl>> create(const WindowOptions& options, const AppContext& context,
                                                              WebKitWebContext* web_context, detail::WindowSink sink);
    GtkWebWindow(const WindowOptions& options, detail::WindowSink sink);
    ~GtkWebWindow() override;

    Result<void> show() override;
    Result<void> hide() override;
    Result<void> unminimize() override;
    Result<void> minimize() override;
    Result<void> set_focus() override;
    Result<void> eval(const std::string& script) override;

private:
    void build(const WindowOptions& options, const AppContext& context, WebKitWebContext* web_context);
    bool minimized() const;
    void reload_after_crash();

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    // Navigation routing (gtk_navigation.cpp).
    bool decide_navigation(WebKitNavigationPolicyDecision* decision);
    bool decide_response(WebKitResponsePolicyDecision* decision);
    // `url` is `uri` parsed (an error when it is no URL: nothing could show it).
    bool ask_navigation_hook(const char* uri, const Result<Url>& url);
    bool judge_once(const char* uri);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer self);
    static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest*, gpointer self);
    static gboolean on_show_notification(WebKitWebView*, WebKitNotification*, gpointer self);

    NavigationHook on_navigation_;
    NewWindowHook on_new_window_;
    DocumentFilter document_filter_;  // the top-level document rules, once compiled; popups get them too
    PermissionHook on_permission_;
    detail::WindowSink sink_;
    GtkWidget* window_ = nullptr;  // owned by GTK's toplevel list; destroyed by us
    WebKitWebView* view_ = nullptr;
    GObjectPtr<GdkPixbuf> icon_;
    std::vector<SignalConnection> connections_;
    std::string start_uri_;
    std::string builtin_host_;  // the built-in host, which this engine serves only on its own scheme
    std::string judged_uri_;  // the last top-level target the hook judged, and its verdict
    bool judged_proceed_ = false;
    // Whether the user started the top-level navigation under way (its redirects keep it): a
    // download it ends in needs that.
    bool top_level_gesture_ = false;
    PopupGate popup_gate_;
    gint64 last_crash_us_ = 0;
    guint reload_timer_ = 0;
};

}  // namespace platform::gtk
