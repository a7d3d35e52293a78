/* A bare WebKitGTK window that shows the launcher page: the start document,
 * then the style sheet, then the page script, with a stub back end whose
 * CheckUpdates fetches the status document from a loopback server. It is the
 * peer of the launcher in the start-up benchmark.
 *
 * usage: zv_bench_bare_window APP_JS APP_CSS STATUS_URL SERVER_CERT_PEM */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char kStartDocument[] =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"></head>"
    "<body><div id=\"app\"></div></body></html>";

static char* pageScript;
static char* pageStyle;
static const char* statusURL;

static char* readWhole(const char* path) {
  gchar* text = NULL;
  GError* error = NULL;
  if (!g_file_get_contents(path, &text, NULL, &error)) {
    fprintf(stderr, "%s\n", error->message);
    exit(1);
  }
  return text;
}

static void run(WebKitWebView* view, const char* script) {
  webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL, NULL, NULL);
}

static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  gchar* stub = g_strdup_printf(
      "window.zentivarollo = {on() {}, App: {"
      "CheckUpdates() { return fetch('%s', {mode: 'no-cors', cache: 'no-store'}).then(() => {}); },"
      "StartGame() { return new Promise(() => {}); }}};",
      statusURL);
  run(view, stub);
  g_free(stub);
  gchar* quotedStyle = NULL;
  {
    /* The style goes in as a <style> element, as the launcher's shell does. */
    GString* s = g_string_new("(function(){var e=document.createElement('style');e.textContent=");
    JSCContext* ctx = jsc_context_new();
    JSCValue* v = jsc_value_new_string(ctx, pageStyle);
    gchar* json = jsc_value_to_json(v, 0);
    g_string_append(s, json);
    g_string_append(s, ";document.head.appendChild(e);})();");
    g_free(json);
    g_object_unref(v);
    g_object_unref(ctx);
    quotedStyle = g_string_free(s, FALSE);
  }
  run(view, quotedStyle);
  g_free(quotedStyle);
  run(view, pageScript);
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s APP_JS APP_CSS STATUS_URL SERVER_CERT_PEM\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  pageScript = readWhole(argv[1]);
  pageStyle = readWhole(argv[2]);
  statusURL = argv[3];

  GError* error = NULL;
  GTlsCertificate* cert = g_tls_certificate_new_from_file(argv[4], &error);
  if (cert == NULL) {
    fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_context_get_default(), cert,
                                                    "127.0.0.1");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_title(GTK_WINDOW(window), "Zentivarollo - Launcher");
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(view, kStartDocument, NULL);
  gtk_main();
  return 0;
}
