// The WebKitGTK back end of the shell window.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "shell/colour.h"
#include "shell/log.h"
#include "shell/posted_tasks.h"
#include "shell/quit.h"
#include "shell/window.h"

namespace zv::shell {

namespace {

// Messages of the toolkit's libraries join the shell's log at its level.
GLogWriterOutput writeGlibLog(GLogLevelFlags level, const GLogField* fields, gsize count,
                              gpointer) {
  bool error = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0;
  if (!logEnabled(error ? LogLevel::Error : LogLevel::Debug)) return G_LOG_WRITER_HANDLED;
  std::string domain, message;
  for (gsize i = 0; i < count; ++i) {
    std::string_view key = fields[i].key;
    if (fields[i].length >= 0) continue;  // only nul-terminated text fields
    if (key == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
    if (key == "MESSAGE") message = static_cast<const char*>(fields[i].value);
  }
  std::string line = domain.empty() ? message : domain + ": " + message;
  if (error) {
    logError(line);
  } else {
    logInfo(line);
  }
  return G_LOG_WRITER_HANDLED;
}

Result<> initToolkit() {
  static const bool ok = [] {
    g_log_set_writer_func(writeGlibLog, nullptr, nullptr);
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  if (!ok) return fail("cannot open the display");
  return {};
}

// The menu bar's entries with the nearest meaning on this desktop, where the
// Command key is Control and the Option key is Alt.
enum class MenuAction { Hide, HideOthers, ShowAll, Quit, Cut, Copy, Paste, SelectAll };

struct MenuEntry {
  const char* label;
  MenuAction action;
  guint key;  // 0: no shortcut
  GdkModifierType modifiers;
};

constexpr GdkModifierType kCommand = GDK_CONTROL_MASK;
constexpr auto kOptionCommand = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_MOD1_MASK);

constexpr MenuEntry kApplicationMenu[] = {
    {"Hide", MenuAction::Hide, GDK_KEY_h, kCommand},
    {"Hide Others", MenuAction::HideOthers, GDK_KEY_h, kOptionCommand},
    {"Show All", MenuAction::ShowAll, 0, {}},
    {"Quit", MenuAction::Quit, GDK_KEY_q, kCommand},
};

constexpr MenuEntry kEditMenu[] = {
    {"Cut", MenuAction::Cut, GDK_KEY_x, kCommand},
    {"Copy", MenuAction::Copy, GDK_KEY_c, kCommand},
    {"Paste", MenuAction::Paste, GDK_KEY_v, kCommand},
    {"Select All", MenuAction::SelectAll, GDK_KEY_a, kCommand},
};

class GtkWebWindow final : public Window {
 public:
  explicit GtkWebWindow(WindowEvents events)
      : events_(std::move(events)),
        posted_(PostedTasks::create(wakeMainLoop)),
        cancellable_(g_cancellable_new()) {}

  ~GtkWebWindow() override {
    posted_->shutdown();
    for (guint id : signalSources_) {
      if (id != 0) g_source_remove(id);
    }
    if (loadSource_ != 0) g_source_remove(loadSource_);
    g_cancellable_cancel(cancellable_);
    g_object_unref(cancellable_);
    if (window_ != nullptr) {
      g_signal_handlers_disconnect_by_data(window_, this);
      gtk_widget_destroy(window_);
    }
    if (view_ != nullptr) {
      g_signal_handlers_disconnect_by_data(view_, this);
      g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
      g_object_unref(view_);
    }
    if (loop_ != nullptr) g_main_loop_unref(loop_);
  }

  Result<> build(const WindowConfig& config) {
    auto colour = parseColour(config.colour);
    if (!colour) return std::unexpected(colour.error());
    colour_ = *colour;
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 prefersDarkAppearance(colour_) ? TRUE : FALSE, nullptr);

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), config.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), config.width, config.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), config.resizable ? TRUE : FALSE);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    // The window is not opaque: it paints its colour beneath the web view,
    // which draws no background of its own, and beneath the menu bar. That
    // takes a visual with alpha where the screen has one.
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
      gtk_widget_set_visual(window_, visual);
    }
    gtk_widget_set_app_paintable(window_, TRUE);
    g_signal_connect(window_, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string signal = std::string("script-message-received::") + kMessageHandlerName;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(onScriptMessage), this);
    if (!webkit_user_content_manager_register_script_message_handler(content,
                                                                     kMessageHandlerName)) {
      g_object_unref(content);
      return fail("cannot register the page's message handler");
    }
    view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(content));
    g_object_unref(content);
    g_object_ref_sink(view_);

    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    webkit_settings_set_enable_developer_extras(settings, config.inspector ? TRUE : FALSE);
    GdkRGBA transparent = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &transparent);
    g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
    g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessGone), this);

    // The window grows by the bar; the web view keeps its size.
    gtk_widget_set_size_request(GTK_WIDGET(view_), config.width, config.height);
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(
        GTK_BOX(column),
        menuBar(config.applicationName.empty() ? config.title : config.applicationName), FALSE,
        FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), column);
    gtk_widget_show_all(window_);
    gtk_window_present(GTK_WINDOW(window_));
    // A round trip to the display server: the map request is on its way at
    // once, not after the page's load has been set up, and without a window
    // manager the window's first exposure is already queued when the loop
    // starts, so its first frame comes before the load (see load).
    gdk_display_sync(gtk_widget_get_display(window_));
    return {};
  }

  // The page functions below may still be called in the main-loop turn in
  // which the window went.

  // Handing the page and its scripts to the web view takes the main thread
  // for tens of milliseconds, so it waits for the loop's first idle turn,
  // behind the window's first frame. The web process, started with the web
  // view, is still starting up then and takes the document no later.
  void load(std::string_view html, const DocumentScripts& scripts) override {
    if (window_ == nullptr) return;
    PendingLoad next{std::string(html), scripts, {}};
    // A load that replaces one not yet started keeps the evaluations asked
    // for meanwhile: they were meant for the page that now comes.
    if (pendingLoad_) next.evaluations = std::move(pendingLoad_->evaluations);
    pendingLoad_ = std::move(next);
    if (loadSource_ == 0) loadSource_ = g_idle_add(onLoadTurn, this);
  }

  void evaluate(const std::string& script, std::function<void()> done) override {
    if (window_ == nullptr) return;
    if (pendingLoad_) {
      pendingLoad_->evaluations.emplace_back(script, std::move(done));
      return;
    }
    webkit_web_view_evaluate_javascript(view_, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, cancellable_, onEvaluated,
                                        new std::function<void()>(std::move(done)));
  }

  void closeOnTerminationSignals() override {
    signalSources_[0] = g_unix_signal_add(SIGINT, onSignal, this);
    signalSources_[1] = g_unix_signal_add(SIGTERM, onSignal, this);
  }

  void run() override {
    if (window_ == nullptr) return;
    loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
  }

  void close() override {
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  void post(std::function<void()> task) override { posted_->post(std::move(task)); }

 private:
  struct PendingLoad {
    std::string html;
    DocumentScripts scripts;
    std::vector<std::pair<std::string, std::function<void()>>> evaluations;
  };

  static gboolean onLoadTurn(gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    self->loadSource_ = 0;
    PendingLoad pending = std::move(*self->pendingLoad_);
    self->pendingLoad_.reset();
    if (self->window_ == nullptr) return G_SOURCE_REMOVE;
    self->loadNow(pending.html, pending.scripts);
    for (auto& [script, done] : pending.evaluations) self->evaluate(script, std::move(done));
    return G_SOURCE_REMOVE;
  }

  void loadNow(const std::string& html, const DocumentScripts& scripts) {
    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    webkit_user_content_manager_remove_all_scripts(content);
    // Scripts of one injection time run in the order they were added.
    auto add = [content](const std::vector<std::string>& list, WebKitUserScriptInjectionTime when) {
      for (const std::string& source : list) {
        WebKitUserScript* script = webkit_user_script_new(
            source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, when, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
      }
    };
    add(scripts.beforeContent, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
    add(scripts.afterContent, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
    webkit_web_view_load_html(view_, html.c_str(), nullptr);
  }

  GtkWidget* menuBar(const std::string& applicationName) {
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(window_), accelerators);
    GtkWidget* bar = gtk_menu_bar_new();
    auto addMenu = [&](const std::string& title, std::span<const MenuEntry> entries) {
      GtkWidget* menu = gtk_menu_new();
      gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
      for (const MenuEntry& entry : entries) {
        GtkWidget* item = gtk_menu_item_new_with_label(entry.label);
        g_object_set_data(G_OBJECT(item), "zv-action",
                          GINT_TO_POINTER(static_cast<int>(entry.action)));
        g_signal_connect(item, "activate", G_CALLBACK(onMenuItem), this);
        if (entry.key != 0) {
          gtk_widget_add_accelerator(item, "activate", accelerators, entry.key, entry.modifiers,
                                     GTK_ACCEL_VISIBLE);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
      }
      GtkWidget* titleItem = gtk_menu_item_new_with_label(title.c_str());
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(titleItem), menu);
      gtk_menu_shell_append(GTK_MENU_SHELL(bar), titleItem);
    };
    addMenu(applicationName, kApplicationMenu);
    addMenu("Edit", kEditMenu);
    g_object_unref(accelerators);
    return bar;
  }

  static void onMenuItem(GtkMenuItem* item, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    auto action =
        static_cast<MenuAction>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "zv-action")));
    if (action == MenuAction::Quit) quitAtOnce();
    if (self->window_ == nullptr) return;
    switch (action) {
      case MenuAction::Hide:
        gtk_window_iconify(GTK_WINDOW(self->window_));
        break;
      case MenuAction::HideOthers:
        // The process's other windows; the launcher shows no other.
        self->forEachOtherWindow(gtk_window_iconify);
        break;
      case MenuAction::ShowAll:
        self->forEachOtherWindow(gtk_window_deiconify);
        gtk_window_present(GTK_WINDOW(self->window_));
        break;
      case MenuAction::Cut:
        webkit_web_view_execute_editing_command(self->view_, WEBKIT_EDITING_COMMAND_CUT);
        break;
      case MenuAction::Copy:
        webkit_web_view_execute_editing_command(self->view_, WEBKIT_EDITING_COMMAND_COPY);
        break;
      case MenuAction::Paste:
        webkit_web_view_execute_editing_command(self->view_, WEBKIT_EDITING_COMMAND_PASTE);
        break;
      case MenuAction::SelectAll:
        webkit_web_view_execute_editing_command(self->view_, WEBKIT_EDITING_COMMAND_SELECT_ALL);
        break;
      case MenuAction::Quit:
        break;
    }
  }

  // The process's other normal windows that are on screen, menus and other
  // pop-ups left out.
  void forEachOtherWindow(void (*apply)(GtkWindow*)) {
    GList* windows = gtk_window_list_toplevels();
    for (GList* i = windows; i != nullptr; i = i->next) {
      auto* other = static_cast<GtkWindow*>(i->data);
      if (GTK_WIDGET(other) == window_ || !gtk_widget_get_visible(GTK_WIDGET(other))) continue;
      if (gtk_window_get_window_type(other) != GTK_WINDOW_TOPLEVEL) continue;
      if (gtk_window_get_type_hint(other) != GDK_WINDOW_TYPE_HINT_NORMAL) continue;
      apply(other);
    }
    g_list_free(windows);
  }

  // One run of the posted tasks, in an idle callback; the source owns `run`.
  static void wakeMainLoop(PostedTasks::Task run) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          (*static_cast<PostedTasks::Task*>(data))();
          return G_SOURCE_REMOVE;
        },
        new PostedTasks::Task(std::move(run)),
        [](gpointer data) { delete static_cast<PostedTasks::Task*>(data); });
  }

  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    const Rgb& c = static_cast<GtkWebWindow*>(data)->colour_;
    cairo_set_source_rgb(cr, c.red, c.green, c.blue);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    return FALSE;
  }

  static void onDestroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    self->window_ = nullptr;
    if (self->loop_ != nullptr) g_main_loop_quit(self->loop_);
  }

  static gboolean onSignal(gpointer data) {
    static_cast<GtkWebWindow*>(data)->close();
    return G_SOURCE_CONTINUE;
  }

  static void onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                              gpointer data) {
    auto* self = static_cast<GtkWebWindow*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) {
      logError("page message is not a string");
      return;
    }
    char* text = jsc_value_to_string(value);
    std::string message(text);
    g_free(text);
    if (self->events_.message) self->events_.message(message);
  }

  static void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value != nullptr) g_object_unref(value);
    if (error != nullptr) {
      if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        logError(std::string("page script failed: ") + error->message);
      }
      g_error_free(error);
    }
    if (*done) (*done)();
  }

  // Developer tools are off, and the page is one document that must not be
  // reloaded or left, so only the editing entries stay.
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                WebKitHitTestResult*, gpointer) {
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    for (GList* i = items; i != nullptr; i = i->next) {
      auto* item = static_cast<WebKitContextMenuItem*>(i->data);
      switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
          webkit_context_menu_remove(menu, item);
          break;
        default:
          break;
      }
    }
    g_list_free(items);
    return webkit_context_menu_get_n_items(menu) == 0;
  }

  static void onWebProcessGone(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    logError(reason == WEBKIT_WEB_PROCESS_CRASHED ? "the web process crashed"
                                                  : "the web process was ended");
    auto* self = static_cast<GtkWebWindow*>(data);
    if (self->window_ != nullptr && self->events_.pageGone) self->events_.pageGone();
  }

  WindowEvents events_;
  std::shared_ptr<PostedTasks> posted_;
  GCancellable* cancellable_;
  Rgb colour_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GMainLoop* loop_ = nullptr;
  guint signalSources_[2] = {0, 0};
  std::optional<PendingLoad> pendingLoad_;
  guint loadSource_ = 0;
};

}  // namespace

Result<std::unique_ptr<Window>> createWindow(const WindowConfig& config, WindowEvents events) {
  if (auto r = initToolkit(); !r) return std::unexpected(r.error());
  auto window = std::make_unique<GtkWebWindow>(std::move(events));
  if (auto r = window->build(config); !r) return std::unexpected(r.error());
  return window;
}

}  // namespace zv::shell
