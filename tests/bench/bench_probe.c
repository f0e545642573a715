/* Preloaded into both programs of the start-up benchmark: it interposes the web view's first
 * load and from then on writes monotonic timestamps of "mapped", "load_failed" and
 * "load_finished" to the file named by BENCH_PROBE_OUT. Neither program knows about it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <webkit2/webkit2.h>

static void mark(const char* what) {
    static FILE* out;
    if (!out) {
        const char* path = getenv("BENCH_PROBE_OUT");
        out = path ? fopen(path, "a") : stderr;
        if (!out) return;
    }
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    fprintf(out, "%s %.3f\n", what, (double)now.tv_sec * 1e3 + (double)now.tv_nsec / 1e6);
    fflush(out);
}

static gboolean on_load_changed(GSignalInvocationHint* hint, guint n, const GValue* params, gpointer data) {
    (void)hint, (void)n, (void)data;
    if (g_value_get_enum(&params[1]) == WEBKIT_LOAD_FINISHED) mark("load_finished");
    return TRUE;
}

static gboolean on_load_failed(GSignalInvocationHint* hint, guint n, const GValue* params, gpointer data) {
    (void)hint, (void)n, (void)params, (void)data;
    mark("load_failed");
    return TRUE;
}

static gboolean on_map(GSignalInvocationHint* hint, guint n, const GValue* params, gpointer data) {
    (void)hint, (void)n, (void)data;
    if (GTK_IS_WINDOW(g_value_get_object(&params[0]))) mark("mapped");
    return TRUE;
}

void webkit_web_view_load_uri(WebKitWebView* view, const gchar* uri) {
    static void (*real)(WebKitWebView*, const gchar*);
    static gboolean hooked;
    if (!real) *(void**)&real = dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
    if (!hooked) {
        hooked = TRUE;
        g_signal_add_emission_hook(g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0, on_load_changed, NULL, NULL);
        g_signal_add_emission_hook(g_signal_lookup("load-failed", WEBKIT_TYPE_WEB_VIEW), 0, on_load_failed, NULL, NULL);
        g_signal_add_emission_hook(g_signal_lookup("map-event", GTK_TYPE_WIDGET), 0, on_map, NULL, NULL);
    }
    real(view, uri);
}
