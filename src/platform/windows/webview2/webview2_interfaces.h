// Our own declarations of the WebView2 COM interfaces this program uses,
// written from the published interface IDs and method order (an ABI that
// never changes for a released interface). Each interface declares every
// method slot up to the last one we call or implement, so the vtables line up;
// the slots we never touch answer E_NOTIMPL and take no arguments, since no
// caller ever reaches them. tests/windows/webview2_slots_test.cpp holds the
// published slot numbers.
#pragma once

#include <windows.h>

#include <eventtoken.h>
#include <objidl.h>
#include <unknwn.h>

namespace eg::win32::wv2 {

// Each use emits one virtual method, so it takes up one vtable slot at the place where it stands.
// IUnknown fills slots 0 to 2, which makes the first declaration in a direct child slot 3. The
// generated method has no parameters. Before a slot is called or overridden for real, it has to be
// written out with its full signature, or caller and callee would disagree about the arguments.
#define EG_WV2_UNUSED(name) \
  virtual HRESULT STDMETHODCALLTYPE name() { return E_NOTIMPL; }
// Ten unused slots in a row, n0 to n9: interfaces that add many methods we
// never call before one we do.
// clang-format off
#define EG_WV2_UNUSED_TEN(n)                                                     \
  EG_WV2_UNUSED(slot_##n##0) EG_WV2_UNUSED(slot_##n##1) EG_WV2_UNUSED(slot_##n##2) \
  EG_WV2_UNUSED(slot_##n##3) EG_WV2_UNUSED(slot_##n##4) EG_WV2_UNUSED(slot_##n##5) \
  EG_WV2_UNUSED(slot_##n##6) EG_WV2_UNUSED(slot_##n##7) EG_WV2_UNUSED(slot_##n##8) \
  EG_WV2_UNUSED(slot_##n##9)
// clang-format on

// Byte order A, R, G, B; A must be 0 or 255.
struct Color {
  // Passed by value to put_DefaultBackgroundColor, so the four bytes must stay in this order with
  // nothing added. Alpha comes first: opaque red is {255, 255, 0, 0}, and {0, 0, 0, 0} is fully
  // transparent.
  BYTE a, r, g, b;
};

// The int base keeps the enum the size of the value that get_ProcessFailedKind writes. The values
// jump from 2 to 6 because just some of the published kinds are named here, so code that switches
// on the kind needs a branch for other numbers.
enum ProcessFailedKind : int {
  browser_exited = 0,
  render_exited = 1,
  render_unresponsive = 2,
  gpu_exited = 6,
};
// put_State takes a plain int, and these unscoped names convert to it without a cast.
// permission_default leaves the decision to the runtime, which may then ask the user, so a silent
// refusal has to be permission_deny.
enum PermissionState : int { permission_default = 0, permission_allow = 1, permission_deny = 2 };
enum MoveFocusReason : int { focus_programmatic = 0 };
// Goes in as the context argument of both request filter methods, slots 57 and 123, and matches
// whatever kind of resource is being fetched.
inline constexpr int resource_context_all = 0;
// Requests of the page's documents and frames, of shared and of service workers.
inline constexpr unsigned request_source_kinds_all = 0xffffffff;

// The handler templates and their aliases take pointers to these types before the full definitions
// appear. Pointers to incomplete types are enough there.
struct Controller;
struct CoreWebView2;
struct Environment;
struct WebResourceResponse;

// The IDs are separate constants and are not attached to the structs, so the compiler can't check
// that an ID and a pointer type belong together. Asking QueryInterface for one ID and storing the
// answer in another interface's pointer would compile and then call the wrong slots.
inline constexpr GUID iid_environment{
    0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
// Handler IDs are for objects the host implements. The host's QueryInterface compares the
// requested ID with the one for its handler and with IUnknown. Handlers made from the same
// template look alike in C++, so the ID is what tells them apart in COM.
inline constexpr GUID iid_environment_completed{
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr GUID iid_controller_completed{
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr GUID iid_add_script_completed{
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};
inline constexpr GUID iid_controller{
    0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
// Numbered interfaces extend an earlier one and came with later runtimes. An older runtime answers
// E_NOINTERFACE for them, so the result of QueryInterface has to be checked before the extra slots
// are used.
inline constexpr GUID iid_controller2{
    0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
inline constexpr GUID iid_controller3{
    0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
inline constexpr GUID iid_environment_options{
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
inline constexpr GUID iid_core_webview2{
    0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
inline constexpr GUID iid_core_webview2_4{
    0x20d02d59, 0x6df2, 0x42dc, {0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b, 0x13, 0x02}};
// Has to be requested separately from iid_core_webview2_4: a runtime can know the download event
// and still lack the filter with source kinds.
inline constexpr GUID iid_core_webview2_22{
    0xdb75dfc7, 0xa857, 0x4632, {0xa3, 0x98, 0x69, 0x69, 0xdd, 0xe2, 0x6c, 0x0a}};
inline constexpr GUID iid_settings{
    0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
// There is no ID for the second settings version, because its slots are only declared as part of
// Settings3 and are not reached through a type of their own.
inline constexpr GUID iid_settings3{
    0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
// Serves both page and frame navigation, since slots 7 and 17 of CoreWebView2 take the same
// handler type. One handler object can be registered for both.
inline constexpr GUID iid_navigation_starting_handler{
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr GUID iid_navigation_starting_args{
    0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
inline constexpr GUID iid_new_window_handler{
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr GUID iid_new_window_args{
    0x34acb11c, 0xfc37, 0x4418, {0x91, 0x32, 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9}};
inline constexpr GUID iid_process_failed_handler{
    0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
inline constexpr GUID iid_process_failed_args{
    0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
inline constexpr GUID iid_web_message_handler{
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr GUID iid_web_message_args{
    0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
inline constexpr GUID iid_resource_requested_handler{
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr GUID iid_resource_requested_args{
    0x453e667f, 0x12c7, 0x49d4, {0xbe, 0x6d, 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a}};
inline constexpr GUID iid_resource_request{
    0x97055cd4, 0x512c, 0x4264, {0x8b, 0x5f, 0xe3, 0xf4, 0x46, 0xce, 0xa6, 0xa5}};
inline constexpr GUID iid_resource_response{
    0xaafcc94f, 0xfa27, 0x48fd, {0x97, 0xdf, 0x83, 0x0e, 0xf7, 0x5a, 0xae, 0xc9}};
inline constexpr GUID iid_download_starting_handler{
    0xefedc989, 0xc396, 0x41ca, {0x83, 0xf7, 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24}};
inline constexpr GUID iid_download_starting_args{
    0xe99bbe21, 0x43e9, 0x4544, {0xa7, 0x32, 0x28, 0x27, 0x64, 0xea, 0xfa, 0x60}};
inline constexpr GUID iid_permission_handler{
    0x15e1c6a3, 0xc72a, 0x4df3, {0x91, 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd}};
inline constexpr GUID iid_permission_args{
    0x973ae2ef, 0xff18, 0x4894, {0x8f, 0xb2, 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10}};

// Kept apart from the completion IDs above because its handler has a different Invoke: it receives
// an error code and no result.
inline constexpr GUID iid_capture_preview_completed{
    0x697e05e9, 0x3d8f, 0x45fa, {0x96, 0xf4, 0x8f, 0xfe, 0x1e, 0xde, 0xda, 0xf5}};
inline constexpr int capture_format_png = 0;

// A picture written into the caller's stream: slot 3 Invoke(HRESULT).
struct CapturePreviewCompletedHandler : IUnknown {
  // The call to CapturePreview returns before the picture is ready, so the stream must stay alive
  // and unread until this runs. Its content counts only if error is a success code.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error) = 0;
};

// Completion handlers: slot 3 Invoke(HRESULT, result).
template <class Result>
struct CompletedHandler : IUnknown {
  // Check error before touching result, which may be null on failure. An interface pointer is lent
  // for the length of the call, so a handler that keeps the environment or controller must AddRef
  // it. The string form is lent too and has to be copied if it is needed later.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT error, Result result) = 0;
};
using EnvironmentCompletedHandler = CompletedHandler<Environment*>;
using ControllerCompletedHandler = CompletedHandler<Controller*>;
using AddScriptCompletedHandler = CompletedHandler<LPCWSTR>;

// Event handlers: slot 3 Invoke(sender, args).
template <class Args>
struct EventHandler : IUnknown {
  // Args is the only thing that differs between instantiations, and it is passed as a pointer, so
  // they share one vtable layout. Both pointers are borrowed: keeping one after Invoke returns
  // needs an AddRef.
  virtual HRESULT STDMETHODCALLTYPE Invoke(CoreWebView2* sender, Args* args) = 0;
};

// Declares nothing beyond IUnknown because the program only carries the pointer from
// Environment::CreateWebResourceResponse to WebResourceRequestedArgs::put_Response. Its further
// slots can't be called through this type.
struct WebResourceResponse : IUnknown {};

struct WebResourceRequest : IUnknown {
  // The runtime allocates the string and the caller frees it with CoTaskMemFree, as with the other
  // LPWSTR* getters it answers. The default body leaves the out pointer untouched, so read it only
  // after a success code.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) { return E_NOTIMPL; }  // 3
};

struct Environment : IUnknown {
  // Success here only means that the request was accepted. The controller itself, or the reason it
  // could not be made, arrives later in the handler's Invoke, so the parent window has to exist
  // until then.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(  // 3
      HWND parent, ControllerCompletedHandler* handler) = 0;
  // Creates an answer that can be given to a request event. The headers travel as one string with
  // one header per line, and the caller owns the reference returned in response and must release
  // it.
  virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(  // 4
      IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
      WebResourceResponse** response) = 0;
};

struct Settings : IUnknown {
  // Settings come in pairs, getter first, starting at slot 3. Pair n, counted from 0, therefore
  // sits at 3 + 2n and 4 + 2n: the developer tools are pair 4, giving slots 11 and 12. The getters
  // hold their places so that each setter lands on its even slot.
  EG_WV2_UNUSED(get_IsScriptEnabled)                                                     // 3
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL) { return E_NOTIMPL; }      // 4
  // The setters take BOOL, a four-byte int, and not the C++ bool. Changing the type would alter
  // the signature that the runtime is called with.
  EG_WV2_UNUSED(get_IsWebMessageEnabled)                                                 // 5
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL) { return E_NOTIMPL; }  // 6
  EG_WV2_UNUSED(get_AreDefaultScriptDialogsEnabled)                                      // 7
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL) {           // 8
    return E_NOTIMPL;
  }
  EG_WV2_UNUSED(get_IsStatusBarEnabled)                                                 // 9
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL) { return E_NOTIMPL; }  // 10
  EG_WV2_UNUSED(get_AreDevToolsEnabled)                                                 // 11
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL) { return E_NOTIMPL; }  // 12
  EG_WV2_UNUSED(get_AreDefaultContextMenusEnabled)                                      // 13
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL) {           // 14
    return E_NOTIMPL;
  }
  EG_WV2_UNUSED(get_AreHostObjectsAllowed)                                                 // 15
  virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL) { return E_NOTIMPL; }  // 16
  EG_WV2_UNUSED(get_IsZoomControlEnabled)                                                  // 17
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL) { return E_NOTIMPL; }   // 18
};

// Settings2 adds the user agent (21/22) after the built-in error page (19/20).
struct Settings3 : Settings {
  // These four placeholders stand for the second settings version, merged in here so that the
  // accelerator key pair falls on 23 and 24. A Settings pointer from get_Settings should reach
  // this type through QueryInterface with iid_settings3, not through a cast, since an older
  // runtime's vtable may end sooner.
  EG_WV2_UNUSED(get_IsBuiltInErrorPageEnabled)                                    // 19
  EG_WV2_UNUSED(put_IsBuiltInErrorPageEnabled)                                    // 20
  EG_WV2_UNUSED(get_UserAgent)                                                    // 21
  EG_WV2_UNUSED(put_UserAgent)                                                    // 22
  EG_WV2_UNUSED(get_AreBrowserAcceleratorKeysEnabled)                             // 23
  virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL) {  // 24
    return E_NOTIMPL;
  }
};

struct NavigationStartingArgs : IUnknown {
  // Gives the target address before the navigation goes ahead, which is what a handler needs to
  // decide about slot 8.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) { return E_NOTIMPL; }  // 3
  // Slots 4 to 7 are skipped over to reach put_Cancel. Passing TRUE there stops the navigation,
  // and it has to happen before Invoke returns, because afterwards the runtime has already acted
  // on the arguments.
  EG_WV2_UNUSED(get_IsUserInitiated)                                        // 4
  EG_WV2_UNUSED(get_IsRedirected)                                           // 5
  EG_WV2_UNUSED(get_RequestHeaders)                                         // 6
  EG_WV2_UNUSED(get_Cancel)                                                 // 7
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL) { return E_NOTIMPL; }  // 8
};

struct NewWindowRequestedArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) { return E_NOTIMPL; }   // 3
  // With no window supplied through this slot, put_Handled(TRUE) in slot 6 makes the runtime open
  // no window of its own. Leaving Handled unset lets its default popup appear.
  EG_WV2_UNUSED(put_NewWindow)                                               // 4
  EG_WV2_UNUSED(get_NewWindow)                                               // 5
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) { return E_NOTIMPL; }  // 6
};

struct ProcessFailedArgs : IUnknown {
  // Writes a plain int, to be compared with ProcessFailedKind. The kind matters for recovery:
  // after render_exited the view can be reloaded, while after browser_exited the controller and
  // its view are dead and must be created again.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int*) { return E_NOTIMPL; }  // 3
};

struct WebMessageReceivedArgs : IUnknown {
  // Names the document that posted the message. The page may have navigated since the handler was
  // registered, so the sender has to be judged from this value for each message.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR*) { return E_NOTIMPL; }                // 3
  // Holds the place of the JSON form. The string form in slot 5 fails when the page posted
  // something other than a string, so its result must be checked before the text is used.
  EG_WV2_UNUSED(get_WebMessageAsJson)                                                        // 4
  virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR*) { return E_NOTIMPL; }  // 5
};

struct WebResourceRequestedArgs : IUnknown {
  // Hands out a counted reference that the handler must release after reading the address.
  virtual HRESULT STDMETHODCALLTYPE get_Request(WebResourceRequest**) { return E_NOTIMPL; }   // 3
  // Slot 5 after this one supplies the host's own answer. If the handler returns without setting a
  // response, the request carries on as usual. No deferral slot is declared, so the response has
  // to be set before Invoke returns.
  EG_WV2_UNUSED(get_Response)                                                                 // 4
  virtual HRESULT STDMETHODCALLTYPE put_Response(WebResourceResponse*) { return E_NOTIMPL; }  // 5
};

struct DownloadStartingArgs : IUnknown {
  // Two separate decisions are made through this type: put_Cancel in slot 5 stops the download,
  // and put_Handled in slot 9 hides the runtime's default download display. Setting one does not
  // set the other.
  EG_WV2_UNUSED(get_DownloadOperation)                                       // 3
  EG_WV2_UNUSED(get_Cancel)                                                  // 4
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL) { return E_NOTIMPL; }   // 5
  EG_WV2_UNUSED(get_ResultFilePath)                                          // 6
  EG_WV2_UNUSED(put_ResultFilePath)                                          // 7
  EG_WV2_UNUSED(get_Handled)                                                 // 8
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL) { return E_NOTIMPL; }  // 9
};

struct PermissionRequestedArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR*) { return E_NOTIMPL; }  // 3
  // Slots 4 to 6 keep put_State at 7. The kind of permission can't be read through this
  // declaration, so a handler can tell requests apart only by their address.
  EG_WV2_UNUSED(get_PermissionKind)                                         // 4
  EG_WV2_UNUSED(get_IsUserInitiated)                                        // 5
  EG_WV2_UNUSED(get_State)                                                  // 6
  virtual HRESULT STDMETHODCALLTYPE put_State(int) { return E_NOTIMPL; }    // 7
};

using NavigationStartingHandler = EventHandler<NavigationStartingArgs>;
using NewWindowRequestedHandler = EventHandler<NewWindowRequestedArgs>;
using ProcessFailedHandler = EventHandler<ProcessFailedArgs>;
using WebMessageReceivedHandler = EventHandler<WebMessageReceivedArgs>;
using WebResourceRequestedHandler = EventHandler<WebResourceRequestedArgs>;
using PermissionRequestedHandler = EventHandler<PermissionRequestedArgs>;
using DownloadStartingHandler = EventHandler<DownloadStartingArgs>;

struct CoreWebView2 : IUnknown {
  // Returns a counted reference to the view's settings, which the caller releases. The newer
  // setters need a further QueryInterface on it.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(Settings**) { return E_NOTIMPL; }      // 3
  EG_WV2_UNUSED(get_Source)                                                             // 4
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR) { return E_NOTIMPL; }             // 5
  // From here on, event methods come as an add slot followed by its remove slot. The add methods
  // write a token that identifies the registration, but the remove slots are placeholders without
  // parameters, so a registered handler must be ready for events until the view is closed.
  EG_WV2_UNUSED(NavigateToString)                                                       // 6
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(NavigationStartingHandler*,  // 7
                                                           EventRegistrationToken*) {
    return E_NOTIMPL;
  }
  // Slots 8 to 16 are nine placeholders between the page's navigation event at 7 and the one for
  // frames at 17.
  EG_WV2_UNUSED(remove_NavigationStarting)   // 8
  EG_WV2_UNUSED(add_ContentLoading)          // 9
  EG_WV2_UNUSED(remove_ContentLoading)       // 10
  EG_WV2_UNUSED(add_SourceChanged)           // 11
  EG_WV2_UNUSED(remove_SourceChanged)        // 12
  EG_WV2_UNUSED(add_HistoryChanged)          // 13
  EG_WV2_UNUSED(remove_HistoryChanged)       // 14
  EG_WV2_UNUSED(add_NavigationCompleted)     // 15
  EG_WV2_UNUSED(remove_NavigationCompleted)  // 16
  // Frames ask with the same handler and arguments as the page itself.
  virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(NavigationStartingHandler*,  // 17
                                                                EventRegistrationToken*) {
    return E_NOTIMPL;
  }
  EG_WV2_UNUSED(remove_FrameNavigationStarting)                                           // 18
  EG_WV2_UNUSED(add_FrameNavigationCompleted)                                             // 19
  EG_WV2_UNUSED(remove_FrameNavigationCompleted)                                          // 20
  EG_WV2_UNUSED(add_ScriptDialogOpening)                                                  // 21
  EG_WV2_UNUSED(remove_ScriptDialogOpening)                                               // 22
  virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(PermissionRequestedHandler*,  // 23
                                                            EventRegistrationToken*) {
    return E_NOTIMPL;
  }
  EG_WV2_UNUSED(remove_PermissionRequested)                                   // 24
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ProcessFailedHandler*,  // 25
                                                      EventRegistrationToken*) {
    return E_NOTIMPL;
  }
  // Slot 27, next, registers a script that runs in documents created afterwards, before their own
  // scripts. It does not touch the document already loaded, and its handler receives the ID of the
  // script, so navigation should wait for that completion if the first page needs the script.
  EG_WV2_UNUSED(remove_ProcessFailed)                                     // 26
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(  // 27
      LPCWSTR, AddScriptCompletedHandler*) {
    return E_NOTIMPL;
  }
  // Takes the ID delivered to AddScriptCompletedHandler, not the script's text. That string is
  // lent to the handler, so the host has to keep a copy to be able to call this.
  virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) {  // 28
    return E_NOTIMPL;
  }
  // Slot 30 after this takes the image format, the stream to fill and the handler to notify, in
  // that order.
  EG_WV2_UNUSED(ExecuteScript)                                     // 29
  virtual HRESULT STDMETHODCALLTYPE CapturePreview(int, IStream*,  // 30
                                                   CapturePreviewCompletedHandler*) {
    return E_NOTIMPL;
  }
  // Really has no parameters, so it has the same shape as a placeholder. It is written out because
  // its slot is meant to be called.
  virtual HRESULT STDMETHODCALLTYPE Reload() { return E_NOTIMPL; }     // 31
  // The JSON form of posting to the page. The string form in slot 33 reaches the page as a plain
  // string, with no parsing by the runtime.
  EG_WV2_UNUSED(PostWebMessageAsJson)                                  // 32
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR) {  // 33
    return E_NOTIMPL;
  }
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(WebMessageReceivedHandler*,  // 34
                                                           EventRegistrationToken*) {
    return E_NOTIMPL;
  }
  // Nine placeholders, slots 35 to 43, bring the new window event to 44.
  EG_WV2_UNUSED(remove_WebMessageReceived)                                              // 35
  EG_WV2_UNUSED(CallDevToolsProtocolMethod)                                             // 36
  EG_WV2_UNUSED(get_BrowserProcessId)                                                   // 37
  EG_WV2_UNUSED(get_CanGoBack)                                                          // 38
  EG_WV2_UNUSED(get_CanGoForward)                                                       // 39
  EG_WV2_UNUSED(GoBack)                                                                 // 40
  EG_WV2_UNUSED(GoForward)                                                              // 41
  EG_WV2_UNUSED(GetDevToolsProtocolEventReceiver)                                       // 42
  EG_WV2_UNUSED(Stop)                                                                   // 43
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(NewWindowRequestedHandler*,  // 44
                                                           EventRegistrationToken*) {
    return E_NOTIMPL;
  }
  EG_WV2_UNUSED(remove_NewWindowRequested)                                                  // 45
  EG_WV2_UNUSED(add_DocumentTitleChanged)                                                   // 46
  EG_WV2_UNUSED(remove_DocumentTitleChanged)                                                // 47
  EG_WV2_UNUSED(get_DocumentTitle)                                                          // 48
  EG_WV2_UNUSED(AddHostObjectToScript)                                                      // 49
  EG_WV2_UNUSED(RemoveHostObjectFromScript)                                                 // 50
  EG_WV2_UNUSED(OpenDevToolsWindow)                                                         // 51
  EG_WV2_UNUSED(add_ContainsFullScreenElementChanged)                                       // 52
  EG_WV2_UNUSED(remove_ContainsFullScreenElementChanged)                                    // 53
  EG_WV2_UNUSED(get_ContainsFullScreenElement)                                              // 54
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(WebResourceRequestedHandler*,  // 55
                                                             EventRegistrationToken*) {
    return E_NOTIMPL;
  }
  // The event in slot 55 is raised only for requests that match a filter added with slot 57.
  // Registering the handler alone brings no events, so the two calls belong together.
  EG_WV2_UNUSED(remove_WebResourceRequested)                                        // 56
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR /*uri*/,  // 57
                                                                  int /*context*/) {
    return E_NOTIMPL;
  }
};

// ICoreWebView2_2 (61-67) and _3 (68-72) come between; _4 adds frames (73/74)
// and downloads.
struct CoreWebView2_4 : CoreWebView2 {
  // The base type stops at slot 57, so the last three slots of the original interface, 58 to 60,
  // are declared here. With the two versions that follow, 17 placeholders cover 58 to 74 and put
  // add_DownloadStarting at 75. Dropping one would turn that call into a call of slot 74.
  EG_WV2_UNUSED(RemoveWebResourceRequestedFilter)                                   // 58
  EG_WV2_UNUSED(add_WindowCloseRequested)                                           // 59
  EG_WV2_UNUSED(remove_WindowCloseRequested)                                        // 60
  EG_WV2_UNUSED(add_WebResourceResponseReceived)                                    // 61
  EG_WV2_UNUSED(remove_WebResourceResponseReceived)                                 // 62
  EG_WV2_UNUSED(NavigateWithWebResourceRequest)                                     // 63
  EG_WV2_UNUSED(add_DOMContentLoaded)                                               // 64
  EG_WV2_UNUSED(remove_DOMContentLoaded)                                            // 65
  EG_WV2_UNUSED(get_CookieManager)                                                  // 66
  EG_WV2_UNUSED(get_Environment)                                                    // 67
  EG_WV2_UNUSED(TrySuspend)                                                         // 68
  EG_WV2_UNUSED(Resume)                                                             // 69
  EG_WV2_UNUSED(get_IsSuspended)                                                    // 70
  EG_WV2_UNUSED(SetVirtualHostNameToFolderMapping)                                  // 71
  EG_WV2_UNUSED(ClearVirtualHostNameToFolderMapping)                                // 72
  EG_WV2_UNUSED(add_FrameCreated)                                                   // 73
  EG_WV2_UNUSED(remove_FrameCreated)                                                // 74
  virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(DownloadStartingHandler*,  // 75
                                                         EventRegistrationToken*) {
    return E_NOTIMPL;
  }
  // Closes the fourth version. CoreWebView2_22 starts counting at 77, so this slot must stay
  // although no call goes through it.
  EG_WV2_UNUSED(remove_DownloadStarting)  // 76
};

// _5 to _21 add slots 77 to 122; _22 filters requests by where they come
// from (the page, or a shared or service worker).
struct CoreWebView2_22 : CoreWebView2_4 {
  // Counts out as 3 single slots, 4 blocks of ten and 3 more singles: 46 placeholders from 77 to
  // 122, which puts the next method at 123. A block's argument is the leading part of the slot
  // number, so 8 yields slot_80 to slot_89 and 11 yields slot_110 to slot_119.
  EG_WV2_UNUSED(slot_77)
  EG_WV2_UNUSED(slot_78)
  EG_WV2_UNUSED(slot_79)
  EG_WV2_UNUSED_TEN(8)
  EG_WV2_UNUSED_TEN(9)
  EG_WV2_UNUSED_TEN(10)
  EG_WV2_UNUSED_TEN(11)
  EG_WV2_UNUSED(slot_120)
  EG_WV2_UNUSED(slot_121)
  EG_WV2_UNUSED(slot_122)
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(  // 123
      LPCWSTR /*uri*/, int /*context*/, unsigned /*source_kinds*/) {
    return E_NOTIMPL;
  }
};

struct Controller : IUnknown {
  EG_WV2_UNUSED(get_IsVisible)                                                              // 3
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) { return E_NOTIMPL; }               // 4
  // Slot 6 takes the RECT by value, in coordinates of the parent window's client area. The view
  // does not follow the parent's size by itself, so the host has to set the bounds again on each
  // resize.
  EG_WV2_UNUSED(get_Bounds)                                                                 // 5
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT) { return E_NOTIMPL; }                  // 6
  EG_WV2_UNUSED(get_ZoomFactor)                                                             // 7
  EG_WV2_UNUSED(put_ZoomFactor)                                                             // 8
  EG_WV2_UNUSED(add_ZoomFactorChanged)                                                      // 9
  EG_WV2_UNUSED(remove_ZoomFactorChanged)                                                   // 10
  EG_WV2_UNUSED(SetBoundsAndZoomFactor)                                                     // 11
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int) { return E_NOTIMPL; }                    // 12
  // Eleven placeholders, slots 13 to 23, lie between MoveFocus and Close. Close shuts the view
  // down for good, so the host should finish its other calls on the controller and view first.
  EG_WV2_UNUSED(add_MoveFocusRequested)                                                     // 13
  EG_WV2_UNUSED(remove_MoveFocusRequested)                                                  // 14
  EG_WV2_UNUSED(add_GotFocus)                                                               // 15
  EG_WV2_UNUSED(remove_GotFocus)                                                            // 16
  EG_WV2_UNUSED(add_LostFocus)                                                              // 17
  EG_WV2_UNUSED(remove_LostFocus)                                                           // 18
  EG_WV2_UNUSED(add_AcceleratorKeyPressed)                                                  // 19
  EG_WV2_UNUSED(remove_AcceleratorKeyPressed)                                               // 20
  EG_WV2_UNUSED(get_ParentWindow)                                                           // 21
  EG_WV2_UNUSED(put_ParentWindow)                                                           // 22
  EG_WV2_UNUSED(NotifyParentWindowPositionChanged)                                          // 23
  virtual HRESULT STDMETHODCALLTYPE Close() { return E_NOTIMPL; }                           // 24
  // The caller gets its own reference to the view and must release it, even though the controller
  // keeps the view alive as well.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(CoreWebView2**) { return E_NOTIMPL; }  // 25
};

struct Controller2 : Controller {
  // Slot 27 takes the colour by value. An alpha between the two permitted values, such as 128, is
  // refused with an error, so half-transparent backgrounds can't be set this way.
  EG_WV2_UNUSED(get_DefaultBackgroundColor)                                                  // 26
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(Color) { return E_NOTIMPL; }  // 27
};

// Controller3 lets the host give the page's scale instead of the runtime
// reading it from the window's monitor.
struct Controller3 : Controller2 {
  // The scale in slot 29 is a factor relative to 96 DPI: a window at 144 DPI needs 144 / 96 = 1.5.
  EG_WV2_UNUSED(get_RasterizationScale)                                                   // 28
  virtual HRESULT STDMETHODCALLTYPE put_RasterizationScale(double) { return E_NOTIMPL; }  // 29
  // Slot 31 must be given FALSE when the host sets the scale itself. Otherwise the runtime keeps
  // following the monitor and can replace the host's value when the window moves to another one.
  EG_WV2_UNUSED(get_ShouldDetectMonitorScaleChanges)                                      // 30
  virtual HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL) {           // 31
    return E_NOTIMPL;
  }
};

// The environment's options: an object of the host that the runtime reads.
// Strings go out allocated with CoTaskMemAlloc; the runtime frees them.
struct EnvironmentOptions : IUnknown {
  // The methods here have no default body, unlike those of the runtime's objects, because the host
  // implements this interface and the runtime calls it. A class that leaves one out stays abstract
  // and can't be created.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR*) = 0;            // 3
  // The setters take up every second slot and can't be left out, even if only the getters are
  // read. The incoming string belongs to the caller, so an implementation that stores it needs its
  // own copy.
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) = 0;            // 4
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR*) = 0;                              // 5
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) = 0;                              // 6
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR*) = 0;        // 7
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) = 0;        // 8
  // Writes a four-byte BOOL through the pointer, not a one-byte bool. Later option sets are
  // separate interfaces that the runtime asks for through QueryInterface, so the host's object
  // must answer E_NOINTERFACE for IDs it does not implement instead of returning this vtable.
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL*) = 0;  // 9
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) = 0;   // 10
};

#undef EG_WV2_UNUSED_TEN
#undef EG_WV2_UNUSED

// The loader library's documented export.
using CreateEnvironmentWithOptions = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder,
                                                              PCWSTR user_data_folder,
                                                              IUnknown* options,
                                                              EnvironmentCompletedHandler* handler);
// The installed runtime's own entry; the first argument is a one-byte bool.
using CreateEnvironmentInternal = HRESULT(STDAPICALLTYPE*)(bool, int runtime_type,
                                                           PCWSTR user_data_folder,
                                                           IUnknown* options,
                                                           EnvironmentCompletedHandler* handler);

}  // namespace eg::win32::wv2
