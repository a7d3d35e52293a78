/* A bare WebKitGTK window of 640x480 showing the launcher's logo on the green
 * background in a plain page, in the place the launcher page shows it. It is
 * the peer of the launcher in the first-paint benchmark: what any web view
 * window needs before the logo can be on screen.
 *
 * usage: zv_bench_bare_logo_window LOGO_PNG */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LOGO_PNG\n", argv[0]);
    return 2;
  }
  gtk_init(&argc, &argv);
  gchar* png = NULL;
  gsize size = 0;
  GError* error = NULL;
  if (!g_file_get_contents(argv[1], &png, &size, &error)) {
    fprintf(stderr, "%s\n", error->message);
    return 1;
  }
  gchar* base64 = g_base64_encode((const guchar*)png, size);
  gchar* page = g_strdup_printf(
      "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"></head>"
      "<body style=\"margin:0;background:#225400\">"
      "<img style=\"position:absolute;left:64px;top:153px;width:512px\" "
      "src=\"data:image/png;base64,%s\"></body></html>",
      base64);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_title(GTK_WINDOW(window), "Zentivarollo - Launcher");
  WebKitWebView* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  gtk_widget_set_size_request(GTK_WIDGET(view), 640, 480);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(view, page, NULL);
  gtk_main();
  return 0;
}
