// Routing of the main window's navigations and new-window requests through the window's hooks.
//
// WebKit asks the UI about every navigation, of the top-level document and of frames alike,
// and does not say which. Cancelling at that first question is the only way to keep a request
// from leaving, so a navigation that is certainly top-level is judged there; any other is let
// through and, if it turns out to be the top-level document's (its load starts, or its
// response arrives), judged then, before anything of it is shown. Frames are never judged.
#include <cstring>
#include <string_view>

#include "gtk_popup.hpp"
#include "gtk_window.hpp"
#include "platform/diagnostics.hpp"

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

    // The built-in host in network form (http or https, any port) is trusted by name but would
    // be fetched from loopback, where any local program could answer, be shown with the page
    // services and count as the shell's own page. This engine serves the built-in origin only on
    // its own scheme, so such a document, in any frame, is never loaded.
    if (url && (url->scheme() == "http" || url->scheme() == "https") && url->hostname() == builtin_host_) {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return true;
    }

    // about:blank needs no request, so it would be in place before its load could be judged, and
    // it may not replace the page: refused wherever it goes. A frame asked to go there keeps
    // what it shows (a frame made without an address does not ask). about:srcdoc is how a srcdoc
    // frame loads; the engine lets no top-level document go there.
    if (url && url->scheme() == "about" && url->href() != "about:srcdoc") {
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return true;
    }

    // The view takes a top-level target as its address before it asks (a first load, a
    // redirect hop of the top-level document). A link the user follows counts as top-level,
    // also inside a frame: handing it to the system is then the lesser surprise.
    bool top_level = webkit_navigation_action_is_redirect(action)
                         ? view_shows_target
                         : view_shows_target || user_followed_link || !url || !frame_can_show(url->scheme());
    if (top_level && !webkit_navigation_action_is_redirect(action)) {
        top_level_gesture_ = webkit_navigation_action_is_user_gesture(action);
    }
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

// A response the engine would save rather than show: a type it cannot show, or an attachment.
static bool is_download(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_mime_type_supported(decision)) return true;
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(webkit_response_policy_decision_get_response(decision));
    const char* disposition = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
    return disposition && g_ascii_strncasecmp(disposition, "attachment", 10) == 0;
}

bool GtkWebWindow::decide_response(WebKitResponsePolicyDecision* decision) {
    if (!webkit_response_policy_decision_is_main_frame_main_resource(decision)) {
        // The engine does not say which site a frame belongs to: downloads come from the page
        // itself (trusted, or the window would not show it), never from its frames.
        if (!is_download(decision)) return false;
        const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
        write_diagnostic_line(std::string("[platform] a download from a frame was refused: ") + (uri ? uri : ""));
        webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
        return true;
    }
    const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(decision));
    if (judge_once(uri)) {
        // A page may offer a file when the user asks for it, not push one on its own.
        if (!is_download(decision) || top_level_gesture_) return false;  // the engine's own handling
        write_diagnostic_line(std::string("[platform] a download nobody clicked for was refused: ") + (uri ? uri : ""));
    }
    webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
    return true;
}

void GtkWebWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    // Only the top-level document reports its loads: a load that starts without a verdict was
    // let through as a possible frame. Judged now, it is stopped before a failure page, an
    // authentication prompt or the page itself could show.
    auto* window = static_cast<GtkWebWindow*>(self);
    if (event == WEBKIT_LOAD_STARTED) {
        if (!window->judge_once(webkit_web_view_get_uri(view))) webkit_web_view_stop_loading(view);
        return;
    }
    // about:srcdoc cannot be refused at the first question (srcdoc frames load through it, and
    // the engine does not say whose navigation it is); should a frame send the top-level
    // document there, the page it replaced comes back rather than a blank window.
    const char* uri = webkit_web_view_get_uri(view);
    if (event == WEBKIT_LOAD_COMMITTED && uri && std::strcmp(uri, "about:srcdoc") == 0) {
        if (webkit_web_view_can_go_back(view)) {
            webkit_web_view_go_back(view);
        } else {
            webkit_web_view_load_uri(view, window->start_uri_.c_str());
        }
    }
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
    const std::string target = uri && *uri ? uri : "about:blank";
    // The gate comes before the rule, which may hand the URL to the system: a page gets one new
    // window or hand-over per click, never a flood of either.
    if (!window->popup_gate_.admit(webkit_navigation_action_is_user_gesture(action), PopupGate::Clock::now())) {
        write_diagnostic_line(std::string(kPopupDroppedLine) + target);
        return nullptr;
    }
    auto url = Url::parse(target);
    if (!url || !window->on_new_window_ ||
        window->on_new_window_(*url, WindowFeatures{}) != NewWindowDecision::allow) {
        return nullptr;  // nothing opens
    }
    return open_popup(view, window->on_new_window_, window->document_filter_);
}

}  // namespace platform::gtk
