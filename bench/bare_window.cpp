// The bare GTK + WebKitGTK window the start-up benchmark compares quillark
// against: the same window settings and the same page from the same kind of
// embedded table, without bridge, tray, shortcut or back end. The page posts
// each moment's address; this hands it to xdg-open as quillark's opener does,
// so both programs report the same way.
// Usage: bench_bare_window [--gpu]   (--gpu: hardware acceleration always)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "shell/asset_table.h"

namespace {

// Answers page loads from the embedded asset table. A request without a path is looked up as "/",
// and a path the table lacks is finished with a not-found error, so the load fails instead of
// staying pending.
void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* p = webkit_uri_scheme_request_get_path(request);
  auto file = shell::find_asset(shell::embedded_assets(), p != nullptr ? p : "/");
  if (!file) {
    GError* e = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, e);
    g_error_free(e);
    return;
  }
  // With no destroy function the stream borrows the bytes rather than copying them, so the table's
  // data must outlive the request.
  GInputStream* s = g_memory_input_stream_new_from_data(file->data, file->size, nullptr);
  const std::string mime(shell::mime_type_for(file->path));
  webkit_uri_scheme_request_finish(request, s, static_cast<gint64>(file->size), mime.c_str());
  // The request holds its own reference to the stream, so only ours is dropped here.
  g_object_unref(s);
}

// Runs for each message posted to the "bench" handler. The message's text becomes the opener's
// only argument, and the spawn does not wait for it to finish, so the main loop keeps running.
void on_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  char* url = jsc_value_to_string(value);
  gchar* argv[] = {const_cast<gchar*>("xdg-open"), url, nullptr};
  // The search through PATH is what lets the start-up benchmark put its own xdg-open script first.
  g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr);
  g_free(url);
}

}  // namespace

int main(int argc, char** argv) {
  const bool gpu = argc > 1 && std::strcmp(argv[1], "--gpu") == 0;
  gtk_init(nullptr, nullptr);
  WebKitWebContext* context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(context, "quillark", serve, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "quillark");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "quillark");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The signal's detail must match the handler name registered on the next line; connecting first
  // means no message can arrive unheard.
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_message), nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(
      settings,
      gpu ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // The context and the content manager can only be given at construction, hence g_object_new.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                   "user-content-manager", content, "settings", settings, nullptr));
  const GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view, &clear);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "quillARK");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 140);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  // Null on a screen without an alpha visual, where the window keeps its default one. The visual
  // has to be set before the window is realized, so before gtk_widget_show_all.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
    gtk_widget_set_visual(window, rgba);
  }
  gtk_widget_set_app_paintable(window, TRUE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_uri(view, "quillark://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
