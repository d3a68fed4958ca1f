// GTK 3 + WebKitGTK 4.1 halves of the main loop, the window and its web view.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
// Xlib's macro would shadow core::Status below.
#undef Status
#include <libsoup/soup.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>

#include "platform/desktop.h"
#include "platform/linux/internal/blur_guard.h"

namespace platform {
namespace {

// ---- post_to_main: one queue, drained in order by one idle callback ----------

struct MainQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> jobs;
  bool scheduled = false;
};

MainQueue& main_queue() {
  static MainQueue* q = new MainQueue;  // lives to the end of the process
  return *q;
}

gboolean drain_main_queue(gpointer) {
  MainQueue& q = main_queue();
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(q.mutex);
      if (q.jobs.empty()) {
        q.scheduled = false;
        return G_SOURCE_REMOVE;
      }
      job = std::move(q.jobs.front());
      q.jobs.pop_front();
    }
    job();
  }
}

}  // namespace

core::Status init_desktop() {
  // Our window relies on X11 facilities (key grab, placement); prefer it
  // when both X11 and Wayland are offered.
  gdk_set_allowed_backends("x11,*");
  if (!gtk_init_check(nullptr, nullptr)) return core::err("cannot open the display");
  // The page is a dark panel; what GTK draws for it (a drop-down's list, tooltips) is dark too.
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
  return {};
}

void run_main_loop() { gtk_main(); }

void post_to_main(std::function<void()> fn) {
  MainQueue& q = main_queue();
  bool schedule = false;
  {
    std::lock_guard lock(q.mutex);
    q.jobs.push_back(std::move(fn));
    if (!q.scheduled) {
      q.scheduled = true;
      schedule = true;
    }
  }
  if (schedule) g_main_context_invoke(nullptr, drain_main_queue, nullptr);
}

void exit_now(int code) {
  std::fflush(nullptr);
  ::_exit(code);
}

namespace {

// ---- window ---------------------------------------------------------------

template <class T>
struct GObjectDeleter {
  void operator()(T* p) const {
    if (p != nullptr) g_object_unref(p);
  }
};

std::string served_path(WebKitURISchemeRequest* request) {
  const char* p = webkit_uri_scheme_request_get_path(request);
  std::string path = p != nullptr ? p : "/";
  if (path.empty() || path == "/") path = "/index.html";
  return path;
}

// How long a focus state must hold before the page hears of it.
constexpr guint kFocusSettleMs = 120;

bool has_prefix(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

class GtkAppWindow final : public AppWindow {
 public:
  GtkAppWindow(const WindowConfig& window, WebViewConfig view) : view_config_(std::move(view)) {
    build_web_view();
    build_window(window);
    webkit_web_view_load_uri(web_view_, view_config_.start_url.c_str());
  }

  ~GtkAppWindow() override {
    // Signals first, so nothing calls back into a half-destroyed object.
    for (auto [obj, id] : signals_) g_signal_handler_disconnect(obj, id);
    if (focus_settle_ != 0) g_source_remove(focus_settle_);
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  void show() override {
    // Back where the user last saw it: GTK would place a re-mapped window
    // again (centred for its new height, or wherever a window manager puts it).
    if (placed_) gtk_window_move(GTK_WINDOW(window_), place_.x, place_.y);
    blur_.shown();
    gtk_widget_show_all(window_);
  }
  void hide() override {
    if (gtk_widget_get_visible(window_)) remember_place();
    gtk_widget_hide(window_);
  }
  void hide_after_blur() override {
    // The page answers a blur report over its own queue: on a loaded machine
    // the answer can come after the shortcut has shown the window again.
    if (blur_.hide_applies()) hide();
  }
  void focus() override {
    // GTK stamps the request with the last input it saw, which predates our
    // shortcut (its keys never reach GTK); X drops a focus request older than
    // the last focus change, so on a bare display the window would show
    // without the keyboard. "Now" by the server's clock always counts.
    GdkWindow* w = gtk_widget_get_window(window_);
    if (w != nullptr && GDK_IS_X11_WINDOW(w)) {
      gtk_window_present_with_time(GTK_WINDOW(window_), gdk_x11_get_server_time(w));
    } else {
      gtk_window_present(GTK_WINDOW(window_));
    }
    gtk_widget_grab_focus(GTK_WIDGET(web_view_));
  }
  void center() override {
    auto m = current_monitor_geometry();
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    move_to(m.x + (m.width - w) / 2, m.y + (m.height - h) / 2);
  }
  void set_size(int width, int height) override {
    if (width < 1 || height < 1) return;
    // Not resizable by the user; the page sets the size through here.
    gtk_widget_set_size_request(window_, width, height);
    gtk_window_resize(GTK_WINDOW(window_), width, height);
  }
  void set_position(int x, int y) override { move_to(x, y); }
  bool is_visible() const override { return gtk_widget_get_visible(window_); }
  Size inner_size() const override {
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    const int s = gtk_widget_get_scale_factor(window_);
    return {w * s, h * s};
  }
  Point outer_position() const override {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    const int s = gtk_widget_get_scale_factor(window_);
    return {x * s, y * s};
  }
  double scale_factor() const override { return gtk_widget_get_scale_factor(window_); }
  std::vector<Monitor> monitors() const override {
    std::vector<Monitor> out;
    GdkDisplay* d = gtk_widget_get_display(window_);
    const int n = gdk_display_get_n_monitors(d);
    for (int i = 0; i < n; ++i) out.push_back(describe(gdk_display_get_monitor(d, i)));
    return out;
  }
  std::optional<Monitor> current_monitor() const override {
    GdkMonitor* m = monitor_of_window();
    if (m == nullptr) return std::nullopt;
    return describe(m);
  }
  void evaluate_script(const std::string& script) override {
    webkit_web_view_evaluate_javascript(web_view_, script.data(),
                                        static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
  }

 private:
  // From now on the window is where we put it: never centred again by GTK.
  void move_to(int x, int y) {
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_NONE);
    gtk_window_move(GTK_WINDOW(window_), x, y);
    place_ = {x, y};
    placed_ = true;
  }

  void remember_place() {
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    place_ = {x, y};
    placed_ = true;
  }

  static Monitor describe(GdkMonitor* m) {
    GdkRectangle g;
    gdk_monitor_get_geometry(m, &g);
    const int s = gdk_monitor_get_scale_factor(m);
    Monitor out;
    if (const char* model = gdk_monitor_get_model(m)) out.name = model;
    out.size = {g.width * s, g.height * s};
    out.position = {g.x * s, g.y * s};
    out.scale_factor = s;
    return out;
  }

  GdkMonitor* monitor_of_window() const {
    GdkDisplay* d = gtk_widget_get_display(window_);
    GdkWindow* w = gtk_widget_get_window(window_);
    GdkMonitor* m = w != nullptr ? gdk_display_get_monitor_at_window(d, w) : nullptr;
    if (m == nullptr) m = gdk_display_get_primary_monitor(d);
    if (m == nullptr && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
    return m;
  }

  GdkRectangle current_monitor_geometry() const {
    GdkRectangle g{0, 0, 0, 0};
    if (GdkMonitor* m = monitor_of_window()) gdk_monitor_get_geometry(m, &g);
    return g;
  }

  template <class F>
  void connect(gpointer obj, const char* signal, F callback) {
    signals_.emplace_back(obj, g_signal_connect(obj, signal, G_CALLBACK(callback), this));
  }

  void build_web_view() {
    WebKitWebContext* context = webkit_web_context_get_default();
    static bool scheme_registered = false;
    if (!scheme_registered) {
      scheme_registered = true;
      webkit_web_context_register_uri_scheme(context, view_config_.scheme.c_str(), &serve_asset,
                                             this, nullptr);
      WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
      webkit_security_manager_register_uri_scheme_as_secure(security, view_config_.scheme.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security,
                                                                  view_config_.scheme.c_str());
    }
    if (view_config_.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      connect(context, "automation-started", &on_automation_started);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitUserScript* script = webkit_user_script_new(
        view_config_.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    const std::string signal = "script-message-received::" + view_config_.message_handler;
    connect(content, signal.c_str(), &on_script_message);
    webkit_user_content_manager_register_script_message_handler(
        content, view_config_.message_handler.c_str());

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(
        settings, view_config_.hardware_acceleration ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                     : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);

    web_view_ = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, "settings",
        settings, "is-controlled-by-automation", view_config_.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    g_object_unref(settings);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(web_view_, &clear);
    connect(web_view_, "decide-policy", &on_decide_policy);
    connect(web_view_, "create", &on_create);
    if (view_config_.automation) connect(web_view_, "close", &on_automation_close);
  }

  void build_window(const WindowConfig& c) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(window_);
    gtk_window_set_title(w, c.title.c_str());
    gtk_window_set_decorated(w, c.decorated);
    gtk_window_set_keep_above(w, c.always_on_top);
    gtk_window_set_skip_taskbar_hint(w, c.skip_taskbar);
    gtk_window_set_skip_pager_hint(w, c.skip_taskbar);
    gtk_window_set_resizable(w, c.resizable);
    gtk_window_set_default_size(w, c.width, c.height);
    gtk_widget_set_size_request(window_, c.width, c.height);
    if (c.centered) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    if (c.transparent) {
      GdkScreen* screen = gtk_widget_get_screen(window_);
      if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
        gtk_widget_set_visual(window_, rgba);
      }
      gtk_widget_set_app_paintable(window_, TRUE);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
    // Closing hides: the window lives as long as the application.
    connect(window_, "delete-event", &on_delete);
    connect(window_, "focus-in-event", &on_focus_in);
    connect(window_, "focus-out-event", &on_focus_out);
  }

  bool own_origin() const {
    const char* uri = webkit_web_view_get_uri(web_view_);
    return uri != nullptr && has_prefix(uri, view_config_.origin_prefix);
  }

  static void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkAppWindow*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    std::optional<ServedFile> file;
    if (uri != nullptr && has_prefix(uri, self->view_config_.origin_prefix) &&
        self->view_config_.assets) {
      file = self->view_config_.assets(served_path(request));
    }
    static const char kNotFound[] = "Not Found";
    const bool found = file.has_value();
    const void* bytes = found ? static_cast<const void*>(file->data) : kNotFound;
    const gsize size = found ? file->size : sizeof kNotFound - 1;
    std::unique_ptr<GInputStream, GObjectDeleter<GInputStream>> stream(
        g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(size), nullptr));
    std::unique_ptr<WebKitURISchemeResponse, GObjectDeleter<WebKitURISchemeResponse>> response(
        webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
    webkit_uri_scheme_response_set_status(response.get(), found ? 200 : 404,
                                          found ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(
        response.get(), found ? file->mime.c_str() : "text/plain; charset=utf-8");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : self->view_config_.response_headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    soup_message_headers_append(headers, "Content-Type",
                                found ? file->mime.c_str() : "text/plain; charset=utf-8");
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data) {
    auto* self = static_cast<GtkAppWindow*>(data);
    // Only our own page talks to the shell.
    if (!self->own_origin() || !self->view_config_.on_message) return;
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) return;
    char* text = jsc_value_to_string(value);
    std::string message = text != nullptr ? text : "";
    g_free(text);
    self->view_config_.on_message(std::move(message));
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkAppWindow*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = webkit_uri_request_get_uri(request);
    const std::string url = uri != nullptr ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // Never a second window: the address goes to the shell's link handler.
      webkit_policy_decision_ignore(decision);
      if (self->view_config_.on_new_window && webkit_navigation_action_is_user_gesture(action)) {
        self->view_config_.on_new_window(url);
      }
      return TRUE;
    }
    // Nothing but our own pages loads, in any frame.
    if (has_prefix(url, self->view_config_.origin_prefix)) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

  static gboolean on_delete(GtkWidget* w, GdkEvent*, gpointer) {
    gtk_widget_hide(w);
    return TRUE;
  }

  // X delivers focus in bursts: on a display without a window manager a
  // window shown under the pointer gains the focus (the pointer's), loses it
  // and gains it again (its own) within milliseconds. The page hears the
  // state once it has held for a moment, so a burst is no blur.
  void focus_changed() {
    blur_.focus_changed();
    if (focus_settle_ != 0) g_source_remove(focus_settle_);
    focus_settle_ = g_timeout_add(kFocusSettleMs, &on_focus_settled, this);
  }
  static gboolean on_focus_settled(gpointer data) {
    auto* self = static_cast<GtkAppWindow*>(data);
    self->focus_settle_ = 0;
    const bool active = gtk_window_is_active(GTK_WINDOW(self->window_)) != FALSE;
    self->blur_.settled(active);
    if (self->view_config_.on_focus_changed) self->view_config_.on_focus_changed(active);
    return G_SOURCE_REMOVE;
  }
  static gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    static_cast<GtkAppWindow*>(data)->focus_changed();
    return FALSE;
  }
  static gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    static_cast<GtkAppWindow*>(data)->focus_changed();
    return FALSE;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* self = static_cast<GtkAppWindow*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "quillark");
    webkit_application_info_set_version(info, 1, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session ends before we do; it drops its own handlers.
    g_signal_connect(session, "create-web-view", G_CALLBACK(&on_automation_view), self);
  }

  static void on_automation_close(WebKitWebView*, gpointer) {
    // The driver closes the browsing context when its session ends: so do we.
    exit_now(0);
  }

  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
    // The driver's session drives our own window and page.
    auto* self = static_cast<GtkAppWindow*>(data);
    return self->web_view_;
  }

  WebViewConfig view_config_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;  // owned by window_
  std::vector<std::pair<gpointer, gulong>> signals_;
  guint focus_settle_ = 0;    // the pending report of a focus change
  internal::BlurGuard blur_;  // whether the page's hide for a blur still applies
  // Where the window's top-left belongs (logical pixels), once known.
  Point place_;
  bool placed_ = false;
};

}  // namespace

std::unique_ptr<AppWindow> create_app_window(const WindowConfig& window, WebViewConfig view) {
  return std::make_unique<GtkAppWindow>(window, std::move(view));
}

}  // namespace platform
