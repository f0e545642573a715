#include "gtk_builtin_scheme.hpp"

#include <string>
#include <utility>

#include "assets/asset_server.hpp"
#include "gobject_ptr.hpp"
#include "platform/builtin_origin.hpp"

namespace platform::gtk {
namespace {

constexpr const char* kStartOriginKey = "platform-start-origin";

// Owned by the web context's scheme registration; copies of small values only, the asset bytes
// stay constant data of the executable.
struct SchemeServer {
    AssetTable table;
    SecuritySettings security;
    std::string scheme;
};

void delete_server(gpointer data) { delete static_cast<SchemeServer*>(data); }
void delete_body(gpointer data) { delete static_cast<std::string*>(data); }

// The engine calls this on the main thread for every request on the scheme.
void answer(WebKitURISchemeRequest* request, gpointer data) {
    const auto& server = *static_cast<const SchemeServer*>(data);
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    const char* origin = view ? static_cast<const char*>(g_object_get_data(G_OBJECT(view), kStartOriginKey)) : nullptr;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto response = assets::answer_request(server.table, server.security, server.scheme, origin ? origin : "null",
                                           uri ? uri : "");

    // The body moves into GBytes, which frees it once the engine has read it.
    auto* body = new std::string(std::move(response.body));
    const auto size = static_cast<gint64>(body->size());
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(), delete_body, body);
    auto stream = GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
    g_bytes_unref(bytes);

    auto reply = GObjectPtr<WebKitURISchemeResponse>::adopt(webkit_uri_scheme_response_new(stream.get(), size));
    webkit_uri_scheme_response_set_status(reply.get(), static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(reply.get(), std::string(response.header("Content-Type")).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(reply.get(), headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, reply.get());
}

}  // namespace

void register_builtin_scheme(WebKitWebContext* web_context, const AppContext& context) {
    const std::string& scheme = context.builtin_scheme;
    if (scheme.empty()) return;  // an application without built-in assets
    webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), answer,
                                           new SchemeServer{context.assets, context.config.app.security, scheme},
                                           delete_server);
    // Secure, so pages on it count as a secure context and HTTPS pages may load from it; CORS
    // enabled, so the web app's pages can read its answers under the origin header they carry.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

void remember_start_origin(WebKitWebView* view, const Url& start_url) {
    g_object_set_data_full(G_OBJECT(view), kStartOriginKey, g_strdup(assets::start_origin(start_url).c_str()), g_free);
}

}  // namespace platform::gtk
