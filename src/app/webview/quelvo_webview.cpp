// The desktop host library: the interface in one window with an embedded WebKitGTK view, and the
// small controller window used when the view cannot be shown. Built only where webkit2gtk-4.1 is
// installed and loaded by the engine with dlopen; see quelvo_webview.h for the contract.
//
// Every window lives on the thread that runs it (the engine's main thread). The only state other
// threads touch is the close request, an atomic flag plus an idle callback queued on the default
// main context, which GLib makes safe to do from any thread.
#include "app/webview/quelvo_webview.h"

#include <errno.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <string>
#include <vector>

#define QUELVO_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kControllerWidth = 480;
constexpr int kControllerLeft = 180;
constexpr int kControllerTop = 180;
constexpr int kPopupWidth = 960;
constexpr int kPopupHeight = 720;

std::atomic<bool> g_close_requested{false};

// The window being run and what ended it; only the running thread touches these.
GtkWidget* g_window = nullptr;
GMainLoop* g_loop = nullptr;
bool g_closed_on_request = false;
std::vector<GtkWidget*> g_popups;  // windows the page opened (print previews and the like)

const char* OrEmpty(const char* text) { return text != nullptr ? text : ""; }

bool StartToolkit() {
  // The window class desktops match against the menu entry (StartupWMClass).
  if (g_get_prgname() == nullptr) g_set_prgname(program_invocation_short_name);
  return gtk_init_check(nullptr, nullptr);
}

void SetIcon(GtkWindow* window, const char* icon) {
  if (icon[0] != '\0' && gtk_window_set_icon_from_file(window, icon, nullptr)) return;
  // The icon the desktop entry installs into the icon theme, when it is there.
  gtk_window_set_icon_name(window, g_get_prgname());
}

gboolean CloseOnRequest(gpointer) {
  if (g_window != nullptr) {
    g_closed_on_request = true;
    gtk_widget_destroy(g_window);
  }
  return G_SOURCE_REMOVE;
}

void OnMainWindowDestroyed(GtkWidget*, gpointer) {
  g_window = nullptr;
  std::vector<GtkWidget*> popups;
  popups.swap(g_popups);
  for (GtkWidget* popup : popups) gtk_widget_destroy(popup);
  if (g_loop != nullptr) g_main_loop_quit(g_loop);
}

// Shows the window and runs its loop until it is destroyed. 1 when the user closed it, 2 when a
// close request did.
int RunWindow(GtkWidget* window) {
  g_window = window;
  g_closed_on_request = false;
  g_signal_connect(window, "destroy", G_CALLBACK(OnMainWindowDestroyed), nullptr);
  gtk_widget_show_all(window);
  if (g_close_requested.load()) {
    CloseOnRequest(nullptr);
  } else {
    g_loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(g_loop);
    g_main_loop_unref(g_loop);
    g_loop = nullptr;
  }
  return g_closed_on_request ? QUELVO_CLOSED_ON_REQUEST : QUELVO_CLOSED_BY_USER;
}

// "scheme://host:port" of a URI, or "" when it has none.
std::string OriginOf(const char* uri) {
  std::string text = OrEmpty(uri);
  size_t scheme_end = text.find("://");
  if (scheme_end == std::string::npos) return "";
  size_t path_start = text.find_first_of("/?#", scheme_end + 3);
  return text.substr(0, path_start);
}

// Pages of the engine stay in the application; other sites (a payment page, the vendor's help)
// and mail or phone links go to the desktop's own handlers.
bool BelongsToApplication(const char* uri, const std::string& app_origin) {
  std::string text = OrEmpty(uri);
  if (text.empty() || text.rfind("about:", 0) == 0 || text.rfind("data:", 0) == 0 ||
      text.rfind("blob:", 0) == 0) {
    return true;
  }
  return OriginOf(uri) == app_origin;
}

void OpenOutside(const char* uri) { g_app_info_launch_default_for_uri(uri, nullptr, nullptr); }

struct ViewContext {
  std::string app_origin;
};

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* context = static_cast<ViewContext*>(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (BelongsToApplication(uri, context->app_origin)) return FALSE;
  OpenOutside(uri);
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void OnPopupWindowDestroyed(GtkWidget* popup, gpointer) { std::erase(g_popups, popup); }

void OnPopupReady(WebKitWebView* view, gpointer) {
  GtkWidget* popup = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (g_window != nullptr) {
    gtk_window_set_transient_for(GTK_WINDOW(popup), GTK_WINDOW(g_window));
    gtk_window_set_title(GTK_WINDOW(popup), gtk_window_get_title(GTK_WINDOW(g_window)));
  }
  GdkRectangle geometry{0, 0, 0, 0};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  gtk_window_set_default_size(GTK_WINDOW(popup), geometry.width > 0 ? geometry.width : kPopupWidth,
                              geometry.height > 0 ? geometry.height : kPopupHeight);
  gtk_container_add(GTK_CONTAINER(popup), GTK_WIDGET(view));
  g_signal_connect(popup, "destroy", G_CALLBACK(OnPopupWindowDestroyed), nullptr);
  g_popups.push_back(popup);
  gtk_widget_show_all(popup);
}

void OnViewClose(WebKitWebView* view, gpointer) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (GTK_IS_WINDOW(top)) gtk_widget_destroy(top);
}

GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto* context = static_cast<ViewContext*>(data);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!BelongsToApplication(uri, context->app_origin)) {
    OpenOutside(uri);
    return nullptr;
  }
  GtkWidget* popup_view = webkit_web_view_new_with_related_view(view);
  g_signal_connect(popup_view, "ready-to-show", G_CALLBACK(OnPopupReady), nullptr);
  g_signal_connect(popup_view, "close", G_CALLBACK(OnViewClose), nullptr);
  g_signal_connect(popup_view, "decide-policy", G_CALLBACK(OnDecidePolicy), context);
  return popup_view;
}

void OnWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                            gpointer) {
  // A crashed page would leave an empty window the user cannot recover from.
  if (reason == WEBKIT_WEB_PROCESS_CRASHED) webkit_web_view_reload(view);
}

// Storage (local storage, cookies, cache) kept with the engine's data, so two engines with
// different root folders never share a signed-in session.
WebKitWebContext* NewContext(const std::string& app_folder) {
  if (app_folder.empty()) return webkit_web_context_new_ephemeral();
  std::string base = app_folder;
  if (base.back() != '/') base += '/';
  base += "data/webview";
  std::string cache = base + "/cache";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", base.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  return context;
}

void OnOpenClicked(GtkButton*, gpointer data) {
  auto* target = static_cast<std::pair<QuelvoOpenCallback, void*>*>(data);
  if (target->first != nullptr) target->first(target->second);
}

void OnQuitClicked(GtkButton*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

}  // namespace

QUELVO_EXPORT int quelvo_run_webview2(const char* title, const char* url, int width, int height,
                                      const char* app_folder, const char* icon) {
  if (!StartToolkit()) return QUELVO_NOT_SHOWN;
  if (g_close_requested.load()) return QUELVO_CLOSED_ON_REQUEST;

  ViewContext view_context{OriginOf(url)};
  WebKitWebContext* web_context = NewContext(OrEmpty(app_folder));
  GtkWidget* view = webkit_web_view_new_with_context(web_context);
  g_object_unref(web_context);  // the view keeps its own reference
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), &view_context);
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), &view_context);
  g_signal_connect(view, "close", G_CALLBACK(OnViewClose), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(OnWebProcessTerminated), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), OrEmpty(title));
  gtk_window_set_default_size(GTK_WINDOW(window), width > 0 ? width : 1360,
                              height > 0 ? height : 850);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  SetIcon(GTK_WINDOW(window), OrEmpty(icon));
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), OrEmpty(url));
  gtk_widget_grab_focus(view);
  return RunWindow(window);
}

QUELVO_EXPORT int quelvo_run_controller(const char* window_title, const char* text,
                                        const char* icon, QuelvoOpenCallback open_url,
                                        void* context) {
  if (!StartToolkit()) return QUELVO_NOT_SHOWN;
  if (g_close_requested.load()) return QUELVO_CLOSED_ON_REQUEST;

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), OrEmpty(window_title));
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);  // no maximise
  gtk_window_move(GTK_WINDOW(window), kControllerLeft, kControllerTop);
  SetIcon(GTK_WINDOW(window), OrEmpty(icon));

  // The text wraps inside 430 px; a box rather than fixed positions lets the window grow with it
  // where the desktop's font is larger than the 68 px the text was given.
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 14);
  gtk_widget_set_size_request(column, kControllerWidth - 36, -1);
  g_object_set(column, "margin-start", 18, "margin-end", 18, "margin-top", 16, "margin-bottom", 16,
               nullptr);
  GtkWidget* label = gtk_label_new(OrEmpty(text));
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 1);  // wrap at the requested width, no wider
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_selectable(GTK_LABEL(label), TRUE);  // the address can be copied
  gtk_widget_set_size_request(label, 430, 68);
  gtk_box_pack_start(GTK_BOX(column), label, TRUE, TRUE, 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
  GtkWidget* open_button = gtk_button_new_with_label("Open Application Window");
  gtk_widget_set_size_request(open_button, 210, 36);
  GtkWidget* quit_button = gtk_button_new_with_label("Save & Quit");
  gtk_widget_set_size_request(quit_button, 200, 36);
  gtk_box_pack_start(GTK_BOX(row), open_button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), quit_button, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), column);

  std::pair<QuelvoOpenCallback, void*> target{open_url, context};
  g_signal_connect(open_button, "clicked", G_CALLBACK(OnOpenClicked), &target);
  g_signal_connect(quit_button, "clicked", G_CALLBACK(OnQuitClicked), window);
  gtk_widget_set_can_default(open_button, TRUE);
  gtk_window_set_default(GTK_WINDOW(window), open_button);
  gtk_widget_grab_focus(open_button);
  return RunWindow(window);
}

QUELVO_EXPORT void quelvo_request_close(void) {
  g_close_requested.store(true);
  g_idle_add(CloseOnRequest, nullptr);
}
