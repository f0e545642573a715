#include "gtk_window.hpp"

#include <gdk/gdkx.h>

#include "gtk_builtin_scheme.hpp"
#include "platform/builtin_origin.hpp"
#include "gtk_command_channel.hpp"
#include "gtk_document_rules.hpp"

namespace platform::gtk {

Result<std::shared_ptr<detail::WindowImpl>> GtkWebWindow::create(const WindowOptions& options,
                                                                  const AppContext& context,
                                                                  WebKitWebContext* web_context,
                                                                  detail::WindowSink sink) {
    auto window = std::make_shared<GtkWebWindow>(options, std::move(sink));
    window->build(options, context, web_context);
    return window;
}

GtkWebWindow::GtkWebWindow(const WindowOptions& options, detail::WindowSink sink)
    : WindowImpl(options.label), on_navigation_(options.on_navigation), on_new_window_(options.on_new_window),
      on_permission_(options.on_permission_request),
      sink_(std::move(sink)) {}

GtkWebWindow::~GtkWebWindow() {
    if (reload_timer_) g_source_remove(reload_timer_);
    connections_.clear();
    if (window_) gtk_widget_destroy(window_);
}

void GtkWebWindow::build(const WindowOptions& options, const AppContext& context, WebKitWebContext* web_context) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<gint>(options.inner_size.width),
                                static_cast<gint>(options.inner_size.height));
    if (options.min_inner_size) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<gint>(options.min_inner_size->width);
        geometry.min_height = static_cast<gint>(options.min_inner_size->height);
        gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (const auto& icon = context.default_window_icon; icon.rgba.size() == std::size_t{icon.width} * icon.height * 4) {
        // The pixels are constant data of the executable, so the pixbuf may point at them.
        icon_ = GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
            icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
            static_cast<int>(icon.width * 4), nullptr, nullptr));
        gtk_window_set_icon(GTK_WINDOW(window_), icon_.get());
    }

    auto* content = webkit_user_content_manager_new();
    add_bootstrap_script(content, web_context);  // the platform's page bootstrap runs first
    for (const auto& script : options.initialization_scripts) {
        auto* user_script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, user_script);
        webkit_user_script_unref(user_script);
    }
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                         content, nullptr));
    g_object_unref(content);  // the view holds its own reference
    remember_start_origin(view_, options.url);
    attach_command_channel(view_, options.label);

    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_javascript(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // The engine keeps running hidden pages; there is no throttling switch to turn off here.
    (void)options.background_throttling;

    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

    connections_.push_back(connect(window_, "delete-event", on_delete, this));
    connections_.push_back(connect(window_, "destroy", on_destroy, this));
    connections_.push_back(connect(view_, "decide-policy", on_decide_policy, this));
    connections_.push_back(connect(view_, "create", on_create, this));
    connections_.push_back(connect(view_, "load-changed", on_load_changed, this));
    connections_.push_back(connect(view_, "load-failed", on_load_failed, this));
    connections_.push_back(connect(view_, "web-process-terminated", on_web_process_terminated, this));
    connections_.push_back(connect(view_, "permission-request", on_permission_request, this));
    connections_.push_back(connect(view_, "show-notification", on_show_notification, this));

    start_uri_ = options.url.href();
    builtin_host_ = builtin_host(context.builtin_scheme);
    if (options.top_level_sources.empty()) {
        webkit_web_view_load_uri(view_, start_uri_.c_str());
    } else {
        // The start page loads once the engine holds back top-level loads from elsewhere.
        gchar* folder = g_build_filename(g_get_user_cache_dir(), context.config.package.identifier.c_str(),
                                         "content-rules", nullptr);
        std::weak_ptr<detail::WindowImpl> weak = weak_from_this();
        install_document_rules(content, options.top_level_sources, folder, [weak](DocumentFilter filter) {
            if (auto impl = weak.lock()) {
                auto& window = static_cast<GtkWebWindow&>(*impl);
                window.document_filter_ = std::move(filter);
                if (window.view_) webkit_web_view_load_uri(window.view_, window.start_uri_.c_str());
            }
        });
        g_free(folder);
    }
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
}

bool GtkWebWindow::minimized() const {
    GdkWindow* gdk = gtk_widget_get_window(window_);
    return gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
}

namespace {

// What the window manager says right now (ICCCM WM_STATE), for the moment between its minimising
// the window and the toolkit reading the news: a hand-off in that moment must still restore it.
bool iconic_on_server(GtkWidget* window) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (!gdk || !GDK_IS_X11_WINDOW(gdk)) return false;
    Display* display = GDK_WINDOW_XDISPLAY(gdk);
    Atom wm_state = gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(gdk), "WM_STATE");
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    gdk_x11_display_error_trap_push(gdk_window_get_display(gdk));
    const int status = XGetWindowProperty(display, GDK_WINDOW_XID(gdk), wm_state, 0, 1, False, wm_state, &type,
                                          &format, &items, &left, &data);
    gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(gdk));
    constexpr long kIconicState = 3;
    const bool iconic = status == Success && type == wm_state && format == 32 && items == 1 && data &&
                        *reinterpret_cast<long*>(data) == kIconicState;
    if (data) XFree(data);
    return iconic;
}

}  // namespace

Result<void> GtkWebWindow::show() {
    gtk_widget_show(window_);
    return {};
}

Result<void> GtkWebWindow::hide() {
    gtk_widget_hide(window_);
    return {};
}

Result<void> GtkWebWindow::unminimize() {
    if (minimized() || (gtk_widget_get_visible(window_) && iconic_on_server(window_))) {
        gtk_window_deiconify(GTK_WINDOW(window_));
    }
    return {};
}

Result<void> GtkWebWindow::minimize() {
    gtk_window_iconify(GTK_WINDOW(window_));
    return {};
}

Result<void> GtkWebWindow::set_focus() {
    if (gtk_widget_get_visible(window_) && !minimized() && !gtk_window_is_active(GTK_WINDOW(window_))) {
        // Window managers that prevent focus stealing only raise a window for a real timestamp;
        // a hand-off has no input event of its own, so take the X server's current time.
        GdkWindow* gdk = gtk_widget_get_window(window_);
        guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
        gtk_window_present_with_time(GTK_WINDOW(window_), time);
    }
    return {};
}

Result<void> GtkWebWindow::eval(const std::string& script) {
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
}

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    return window->sink_.close_requested(*window) ? TRUE : FALSE;
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    window->connections_.clear();  // while the widgets still exist
    window->window_ = nullptr;     // GTK is destroying it; nothing left for the destructor
    window->view_ = nullptr;
    // The application may let go of this window inside the call, so call a copy.
    auto destroyed = window->sink_.destroyed;
    destroyed(*window);
}

void GtkWebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                             gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // Reload at once after a first crash; if the page keeps crashing, wait a little between
    // attempts so that a broken page cannot keep the machine busy.
    gint64 now = g_get_monotonic_time();
    bool crashed_recently = window->last_crash_us_ != 0 && now - window->last_crash_us_ < 10 * G_USEC_PER_SEC;
    window->last_crash_us_ = now;
    if (!crashed_recently) {
        window->reload_after_crash();
        return;
    }
    if (window->reload_timer_) return;
    window->reload_timer_ = g_timeout_add_seconds(
        5,
        [](gpointer data) -> gboolean {
            auto* w = static_cast<GtkWebWindow*>(data);
            w->reload_timer_ = 0;
            w->reload_after_crash();
            return G_SOURCE_REMOVE;
        },
        window);
}

void GtkWebWindow::reload_after_crash() {
    if (!view_) return;
    // Load the address again rather than reload(): a reload of a page whose load had failed can
    // leave the view blank.
    const char* uri = webkit_web_view_get_uri(view_);
    webkit_web_view_load_uri(view_, uri && *uri ? uri : start_uri_.c_str());
}

gboolean GtkWebWindow::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                                             gpointer self) {
    auto* window = static_cast<GtkWebWindow*>(self);
    auto kind = Permission::other;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (!webkit_user_media_permission_is_for_display_device(media)) kind = Permission::user_media;
    } else if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
        kind = Permission::notifications;
    }
    const char* uri = webkit_web_view_get_uri(view);
    auto page = Url::parse(uri ? uri : "");
    bool allow = page && window->on_permission_ && window->on_permission_(*page, kind) == PermissionDecision::allow;
    // Answered either way: an unanswered request would be left pending.
    if (allow) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

gboolean GtkWebWindow::on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer self) {
    // The engine shows it through the desktop's notification service and runs the page's click
    // handler; the application hears of the click too. A notification may outlive its window,
    // so the handler holds the window weakly.
    auto* window = static_cast<GtkWebWindow*>(self);
    std::weak_ptr<detail::WindowImpl> weak = window->weak_from_this();
    auto* holder = new std::weak_ptr<detail::WindowImpl>(std::move(weak));
    g_signal_connect_data(notification, "clicked", G_CALLBACK(+[](WebKitNotification*, gpointer data) {
                              auto impl = static_cast<std::weak_ptr<detail::WindowImpl>*>(data)->lock();
                              if (!impl) return;
                              auto& shown = static_cast<GtkWebWindow&>(*impl);
                              if (shown.sink_.notification_clicked) shown.sink_.notification_clicked(shown);
                          }),
                          holder,
                          [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<detail::WindowImpl>*>(data); },
                          GConnectFlags{});
    return FALSE;  // the engine's own handling shows it
}

}  // namespace platform::gtk
