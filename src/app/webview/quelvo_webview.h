/* The contract between the engine and its optional desktop host library, quelvo_webview.so.
 * The library shows the interface in a window with an embedded web view and, when that is not
 * possible, a small controller window; the engine loads it with dlopen so the program itself
 * never links a toolkit and still starts where none is installed.
 *
 * All three functions are exported with C linkage. The two run functions block on the calling
 * thread (the engine's main thread) until their window is gone; quelvo_request_close may be
 * called from any thread at any time, also before a window exists, and makes every window the
 * library shows from then on close at once. Texts are UTF-8, never null (an absent value is the
 * empty text). */
#ifndef HRP_APP_WEBVIEW_QUELVO_WEBVIEW_H_
#define HRP_APP_WEBVIEW_QUELVO_WEBVIEW_H_

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the run functions. Only QUELVO_CLOSED_BY_USER counts as success for the web view;
 * anything else sends the engine to its fall-back. */
#define QUELVO_NOT_SHOWN 0
#define QUELVO_CLOSED_BY_USER 1
#define QUELVO_CLOSED_ON_REQUEST 2

/* Shows `url` in a window of width x height titled `title`, with the icon file `icon` when it is
 * not empty; the web view keeps its storage under `app_folder` + "data/webview/". Returns 1 once
 * the window was shown and the user closed it, 2 when it was closed by quelvo_request_close,
 * 0 when it could not be shown (no display, no web view). */
int quelvo_run_webview2(const char* title, const char* url, int width, int height,
                        const char* app_folder, const char* icon);

/* Called on the thread that runs the controller when its "Open Application Window" button is
 * pressed. */
typedef void (*QuelvoOpenCallback)(void* context);

/* Shows the controller window titled `window_title`: `text` above two buttons, "Open
 * Application Window" (calls open_url with context, each time it is pressed) and "Save & Quit"
 * (closes the window). Returns 1 when the user closed it, 2 when quelvo_request_close did, 0 when
 * it could not be shown. */
int quelvo_run_controller(const char* window_title, const char* text, const char* icon,
                          QuelvoOpenCallback open_url, void* context);

/* Closes the window shown now, and any shown later, from any thread. Returns at once. */
void quelvo_request_close(void);

typedef int (*QuelvoRunWebViewFunction)(const char*, const char*, int, int, const char*,
                                        const char*);
typedef int (*QuelvoRunControllerFunction)(const char*, const char*, const char*,
                                           QuelvoOpenCallback, void*);
typedef void (*QuelvoRequestCloseFunction)(void);

#ifdef __cplusplus
}
#endif

#endif /* HRP_APP_WEBVIEW_QUELVO_WEBVIEW_H_ */
