// A stand-in for the WebView2 runtime's EmbeddedBrowserWebView.dll, for tests
// under Wine, where the real runtime does not run. It implements the declared
// interfaces, draws nothing, and writes what the host asked of it as JSON
// lines to the file named by EG_RECORD_FILE. Completion handlers run later
// through the message loop, as the real runtime's do. A test plays the page
// and the runtime's processes by sending JSON commands with WM_COPYDATA to its
// message-only window "EMBERGLOW.StandInRuntime":
//   {"do": "message", "view": n, "source": uri, "text": string}
//   {"do": "request" | "navigate" | "frame_navigate" | "new_window" | "permission" |
//    "download", "view": n, "uri": uri}
//   {"do": "request", ..., "fail": "request" | "uri" | "response"}: that step
//     of answering fails (a response other than a 403 cannot be made)
//   {"do": "fail", "view": n, "kind": k}   (kind 0, the browser: every view)
// A picture of a page (CapturePreview) is a PNG of the view's bounds in one
// colour, (200, 40, 120), made with the system's own encoder.
// With EG_STANDIN_FIRST_RELEASE set it offers only the first release's
// interfaces (no downloads event, no filter by request source).
#include <windows.h>

#include <wincodec.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/windows/webview2/webview2_interfaces.h"
#include "record_file.h"

namespace {

using nlohmann::json;
namespace wv2 = eg::win32::wv2;

// The variable is looked up again for each record. An unset variable gives an empty name, which
// record() takes to mean that nothing is to be written.
std::wstring log_file() {
  const wchar_t* file = _wgetenv(L"EG_RECORD_FILE");
  return file ? file : L"";
}

void record(const json& entry) {
  if (const auto file = log_file(); !file.empty()) eg::test::append_record(file, entry);
}

// Converts in two passes, one to measure and one to write. Null gives an empty string, which lets
// callers pass optional COM strings straight in.
std::string utf8(const wchar_t* text) {
  if (!text) return {};
  // A length of -1 means up to and including the terminator, so the size counts it too. For L"é"
  // the size is 3 and the string is made 2 long; the second call puts its closing zero where the
  // string keeps its own. A failed conversion gives size 0 and an empty string.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(size > 0 ? size - 1 : 0, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// The reverse of utf8(), with the same count of one extra for the terminator. Text holding a zero
// character ends there, because the length is found by searching for it.
std::wstring utf16(const std::string& text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(size > 0 ? size - 1 : 0, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
  return out;
}

// A string handed to the host, which frees it with CoTaskMemFree.
LPWSTR handed_out(const std::wstring& text) {
  // The memory must come from COM's task allocator to match the host's CoTaskMemFree; new or
  // malloc would not pair with it. The extra character is for the terminator that wcscpy writes.
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy) wcscpy(copy, text.c_str());
  return copy;
}

// Work for later, through this thread's message loop.
HWND control_window = nullptr;
// Each task has one posted message of its own, and control_proc takes one task from the front per
// message, so tasks run in the order they were queued. There is no lock: queueing and running both
// belong to the thread that owns control_window.
std::deque<std::function<void()>> later_tasks;
constexpr UINT run_later_message = WM_APP + 7;

// Needs control_window to exist. make_environment creates it before queueing anything; with a null
// window the message would go to the thread's queue and never reach control_proc.
void later(std::function<void()> task) {
  later_tasks.push_back(std::move(task));
  PostMessageW(control_window, run_later_message, 0, 0);
}

// A PNG of `width` x `height` pixels in the stand-in's picture colour.
HRESULT write_picture(IStream* stream, UINT width, UINT height) {
  constexpr CLSID factory_clsid{
      0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
  constexpr GUID png{0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};
  GUID format{0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0c}};
  // A view that was never given bounds measures 0 x 0 and ends here, before any COM object is
  // made.
  if (!stream || width == 0 || height == 0) return E_INVALIDARG;
  IWICImagingFactory* factory = nullptr;
  // From here each step runs only if the ones before it succeeded, and hr keeps the first failure.
  // The releases at the end therefore test each pointer, as a later object may never have been
  // made. The thread must already have COM initialised.
  HRESULT hr = CoCreateInstance(factory_clsid, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IWICImagingFactory), reinterpret_cast<void**>(&factory));
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  if (SUCCEEDED(hr)) hr = factory->CreateEncoder(png, nullptr, &encoder);
  if (SUCCEEDED(hr)) hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
  if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(&frame, nullptr);
  if (SUCCEEDED(hr)) hr = frame->Initialize(nullptr);
  if (SUCCEEDED(hr)) hr = frame->SetSize(width, height);
  // The format goes in as a wish and comes back as what the encoder will take, so the layout of
  // the pixels can be decided only after this call.
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);  // 24-bit BGR, or what it offers
  std::vector<BYTE> pixels(std::size_t(width) * height * 4);
  // Bytes go blue, green, red, alpha, so the colour (200, 40, 120) is stored as 120, 40, 200 with
  // a full alpha of 255.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    pixels[i] = 120, pixels[i + 1] = 40, pixels[i + 2] = 200, pixels[i + 3] = 255;
  }
  // Only the last byte of the format is compared: if it is still the one asked for, a pixel takes
  // 3 bytes, otherwise 4 are assumed.
  const UINT bytes_per_pixel = format.Data4[7] == 0x0c ? 3 : 4;
  if (bytes_per_pixel == 3) {
    std::vector<BYTE> packed;
    // Drops every fourth byte: a 2 x 1 picture shrinks from 8 bytes to 6. The stride passed to
    // WritePixels is width times bytes per pixel, so rows must follow each other without padding.
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4)
      packed.insert(packed.end(), {pixels[i], pixels[i + 1], pixels[i + 2]});
    pixels = std::move(packed);
  }
  if (SUCCEEDED(hr))
    hr = frame->WritePixels(height, width * bytes_per_pixel, static_cast<UINT>(pixels.size()),
                            pixels.data());
  // The frame has to be committed before the encoder; the encoder's commit then finishes the file
  // in the stream.
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  if (frame) frame->Release();
  if (encoder) encoder->Release();
  if (factory) factory->Release();
  return hr;
}

// Reference counting and QueryInterface for one object behind several interfaces.
template <class Primary>
class Object : public Primary {
 public:
  // Release() deletes through this class, so the destructor must be virtual for members of the
  // derived objects, such as the references ResourceArgs holds, to be let go.
  virtual ~Object() = default;
  // IUnknown is answered through Primary every time, so an object with several interfaces gives
  // one identity pointer, as COM requires. Other ids go to find(), which must return a pointer
  // already cast to the interface asked for, since void* carries no type to adjust by.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    *out = iid == IID_IUnknown ? static_cast<IUnknown*>(static_cast<Primary*>(this)) : find(iid);
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  // A plain counter, not an interlocked one, so an object must stay on the thread that made it.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first because references_ is gone once the object has deleted itself.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  // Without an override an object answers to IUnknown only. That is enough for the event
  // arguments, which handlers receive as typed pointers.
  virtual void* find(REFIID) { return nullptr; }

 private:
  // Starts at 1 for whoever called new, who owes one Release() or must pass that reference on.
  ULONG references_ = 1;
};

// Only the presence of the variable counts, not its value.
bool first_release_only() { return _wgetenv(L"EG_STANDIN_FIRST_RELEASE") != nullptr; }

// The step of answering the current request that fails ("request", "uri",
// "response"); empty: none.
std::string failing_step;

class Request final : public Object<wv2::WebResourceRequest> {
 public:
  explicit Request(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    // Fails without touching the host's pointer. failing_step is set only while View::command()
    // fires a request, so at other times this succeeds.
    if (failing_step == "uri") return E_FAIL;
    *uri = handed_out(uri_);
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class Response final : public Object<wv2::WebResourceResponse> {
 public:
  // Filled in by CreateWebResourceResponse and merged into the request's record once the host has
  // answered.
  json fields;
};

// The host answers by calling put_Cancel during Invoke, and the code that fired the event reads
// cancel right after. Storing a BOOL in a bool makes any nonzero value true. Each get_Uri hands
// out a fresh copy for the caller to free.
struct NavigationArgs final : Object<wv2::NavigationStartingArgs> {
  std::wstring uri;
  bool cancel = false;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return (*out = handed_out(uri)), S_OK; }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override { return (cancel = value), S_OK; }
};

struct NewWindowArgs final : Object<wv2::NewWindowRequestedArgs> {
  std::wstring uri;
  bool handled = false;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return (*out = handed_out(uri)), S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { return (handled = value), S_OK; }
};

// There is no getter for the address here: a download command's uri goes into the record but not
// to the handler.
struct DownloadArgs final : Object<wv2::DownloadStartingArgs> {
  bool cancel = false, handled = false;
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override { return (cancel = value), S_OK; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { return (handled = value), S_OK; }
};

struct PermissionArgs final : Object<wv2::PermissionRequestedArgs> {
  std::wstring uri;
  // Stays at the default when the host gives no answer, so the record can tell silence from a
  // decision.
  int state = wv2::permission_default;
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return (*out = handed_out(uri)), S_OK; }
  HRESULT STDMETHODCALLTYPE put_State(int value) override { return (state = value), S_OK; }
};

struct FailureArgs final : Object<wv2::ProcessFailedArgs> {
  int kind = 0;
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(int* out) override { return (*out = kind), S_OK; }
};

struct MessageArgs final : Object<wv2::WebMessageReceivedArgs> {
  std::wstring source, text;
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
    return (*out = handed_out(source)), S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
    return (*out = handed_out(text)), S_OK;
  }
};

// Owns one reference to the request and one to the response, both given up in the destructor. The
// request must be set before the event fires, as get_Request uses it unchecked.
struct ResourceArgs final : Object<wv2::WebResourceRequestedArgs> {
  Request* request = nullptr;
  Response* response = nullptr;
  ~ResourceArgs() override {
    if (request) request->Release();
    if (response) response->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(wv2::WebResourceRequest** out) override {
    if (failing_step == "request") return E_FAIL;
    request->AddRef();
    return (*out = request), S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(wv2::WebResourceResponse* value) override {
    // The new response is referenced before the old one is released. If the host sets the same
    // response twice and this holds its last reference, the other order would delete the object
    // just before storing it.
    value->AddRef();
    if (response) response->Release();
    // The downcast relies on the host passing a response made by CreateWebResourceResponse, which
    // makes no other class.
    response = static_cast<Response*>(value);
    return S_OK;
  }
};

// A handler the host registered, held until the view closes.
template <class Handler>
struct Registered {
  // Room for one handler per event: a second add() replaces the first. The token is always 1, so
  // it tells no two registrations apart.
  Handler* handler = nullptr;
  HRESULT add(Handler* h, EventRegistrationToken* token) {
    h->AddRef();
    if (handler) handler->Release();
    handler = h;
    token->value = 1;
    return S_OK;
  }
  template <class A>
  void fire(wv2::CoreWebView2* sender, A* args) {
    // Invoke runs before fire() returns, which is why callers can read the host's answers from
    // args on the next line. With no handler the args keep their defaults.
    if (handler) handler->Invoke(sender, args);
  }
  void clear() {
    if (handler) handler->Release();
    handler = nullptr;
  }
};

class Environment;

// Controller, web view and settings in one object, as the host reaches each
// through the others.
class View final : public Object<wv2::Controller3>,
                   public wv2::CoreWebView2_22,
                   public wv2::Settings3 {
 public:
  View(int id, Environment* environment) : id_(id), environment_(environment) {}

  // Each of the three bases brings its own IUnknown methods. These overrides serve all of them and
  // lead to the single count in Object, so a reference taken through the settings pointer can be
  // released through the controller.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return Object::QueryInterface(iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return Object::AddRef(); }
  ULONG STDMETHODCALLTYPE Release() override { return Object::Release(); }

  int id() const { return id_; }
  Environment* environment() const { return environment_; }
  bool closed() const { return closed_; }

  // Controller.
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override { return set("visible", value); }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    // Kept for CapturePreview, which takes its picture size from here: {10, 20, 810, 620} gives
    // 800 x 600.
    bounds_ = r;
    return set("bounds", json::array({r.left, r.top, r.right, r.bottom}));
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override { return set("focus", reason); }
  HRESULT STDMETHODCALLTYPE Close() override;
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv2::CoreWebView2** out) override {
    // The host gets the same object under another interface, but it still counts as a new
    // reference that the host must release.
    AddRef();
    return (*out = this), S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(wv2::Color c) override {
    return set("background", json::array({c.a, c.r, c.g, c.b}));
  }
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) override {
    return set("rasterization_scale", scale);
  }
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL v) override {
    return set("detect_monitor_scale", v);
  }

  // Settings.
  HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL v) override { return set("script", v); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override {
    return set("web_message", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) override {
    return set("script_dialogs", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return set("status_bar", v); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return set("dev_tools", v); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
    return set("context_menus", v);
  }
  HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override {
    return set("host_objects", v);
  }
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return set("zoom", v); }
  HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override {
    return set("accelerator_keys", v);
  }

  // The web view.
  HRESULT STDMETHODCALLTYPE get_Settings(wv2::Settings** out) override {
    AddRef();
    return (*out = static_cast<wv2::Settings3*>(this)), S_OK;
  }
  // Only records the call and queues the rest, so the host's NavigationStarting handler runs after
  // this has returned. The address is copied into the task because the caller's pointer need not
  // outlive the call.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    record({{"view", id_}, {"navigate", utf8(uri)}});
    // The runtime asks the host about its own navigations too.
    later([self = hold(), uri = std::wstring(uri)] {
      self->navigation_starting(uri);
      // Gives back the reference hold() took when the task was queued. Each task that captures
      // self has to end this way.
      self->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(wv2::NavigationStartingHandler* h,
                                                   EventRegistrationToken* t) override {
    return navigation_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(wv2::NavigationStartingHandler* h,
                                                        EventRegistrationToken* t) override {
    return frame_navigation_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(wv2::PermissionRequestedHandler* h,
                                                    EventRegistrationToken* t) override {
    return permission_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(wv2::ProcessFailedHandler* h,
                                              EventRegistrationToken* t) override {
    return failed_.add(h, t);
  }
  // The script is stored for documents that start later; one already begun does not run it. The
  // completion handler is optional and receives the id through a queued task.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, wv2::AddScriptCompletedHandler* handler) override {
    // The ids run script-1, script-2 and so on, and the counter never goes back, so a removed id
    // is not given out again.
    const std::wstring id = L"script-" + std::to_wstring(++last_script_);
    scripts_.emplace_back(id, utf8(script));
    record({{"view", id_}, {"script", utf8(script)}, {"id", utf8(id.c_str())}});
    if (handler) {
      // The task captures a bare pointer, so this reference keeps the handler alive until it has
      // been invoked.
      handler->AddRef();
      later([handler, id] {
        handler->Invoke(S_OK, id.c_str());
        handler->Release();
      });
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override {
    record({{"view", id_}, {"remove_script", utf8(id)}});
    // Compares the text of the ids. An unknown id removes nothing and the call still succeeds.
    std::erase_if(scripts_, [&](const auto& s) { return s.first == id; });
    return S_OK;
  }
  // The picture is written to the stream before this returns; only the completion is delayed. A
  // wrong format or an empty view is reported to the handler, while the call itself returns S_OK.
  // Unlike the script call, this one needs a handler.
  HRESULT STDMETHODCALLTYPE CapturePreview(int format, IStream* stream,
                                           wv2::CapturePreviewCompletedHandler* handler) override {
    record({{"view", id_}, {"capture", format}});
    const HRESULT written = format == wv2::capture_format_png
                                ? write_picture(stream, UINT(bounds_.right - bounds_.left),
                                                UINT(bounds_.bottom - bounds_.top))
                                : E_INVALIDARG;
    handler->AddRef();
    later([handler, written] {
      handler->Invoke(written);
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    record({{"view", id_}, {"reload", true}});
    later([self = hold()] {
      // page_ is read when the task runs, not when Reload is called, so a navigation queued
      // earlier is taken into account. Before the first accepted navigation it is empty and no
      // event fires.
      if (!self->page_.empty()) self->navigation_starting(self->page_);
      self->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    record({{"view", id_}, {"post", utf8(text)}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(wv2::WebMessageReceivedHandler* h,
                                                   EventRegistrationToken* t) override {
    return message_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(wv2::NewWindowRequestedHandler* h,
                                                   EventRegistrationToken* t) override {
    return new_window_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(wv2::WebResourceRequestedHandler* h,
                                                     EventRegistrationToken* t) override {
    return resource_.add(h, t);
  }
  // Filters are recorded but not applied: a request command reaches the handler whatever was
  // registered here.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) override {
    record({{"view", id_}, {"filter", utf8(uri)}, {"context", context}});
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(wv2::DownloadStartingHandler* h,
                                                 EventRegistrationToken* t) override {
    return download_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, int context, unsigned source_kinds) override {
    record({{"view", id_},
            {"filter", utf8(uri)},
            {"context", context},
            {"source_kinds", source_kinds}});
    return S_OK;
  }

  // What a test asks the page or the runtime's processes to do.
  void command(const json& c);

 protected:
  // The casts matter because each base sits at a different address inside the view; returning
  // plain this for all of them would give the host the wrong vtable.
  void* find(REFIID iid) override {
    if (iid == wv2::iid_controller || iid == wv2::iid_controller2 || iid == wv2::iid_controller3)
      return static_cast<wv2::Controller3*>(this);
    if (iid == wv2::iid_core_webview2) return static_cast<wv2::CoreWebView2*>(this);
    // Without a match the search falls through to null and the host sees E_NOINTERFACE, as it
    // would from a runtime lacking these interfaces.
    if ((iid == wv2::iid_core_webview2_4 || iid == wv2::iid_core_webview2_22) &&
        !first_release_only())
      return static_cast<wv2::CoreWebView2_22*>(this);
    if (iid == wv2::iid_settings || iid == wv2::iid_settings3)
      return static_cast<wv2::Settings3*>(this);
    return nullptr;
  }

 public:
  // Public because run_command calls it directly on each open view when the browser process goes.
  // The args live until Release() here, unless the handler took a reference of its own.
  void process_failed(int kind) {
    auto* args = new FailureArgs;
    args->kind = kind;
    failed_.fire(this, args);
    args->Release();
  }

 private:
  // Takes a reference for a queued task, so the view outlives the wait even if the host lets go of
  // it meanwhile.
  View* hold() {
    AddRef();
    return this;
  }
  // All plain setters share this record shape. BOOL is an int, so switches appear as 0 or 1 and
  // not as false or true.
  HRESULT set(const char* name, const json& value) {
    record({{"view", id_}, {"set", name}, {"value", value}});
    return S_OK;
  }
  // Fires the event first and goes on only if the host did not cancel. An accepted navigation
  // makes uri the current page, records a document with its scripts, and queues the page's "ready"
  // message.
  void navigation_starting(const std::wstring& uri) {
    auto* args = new NavigationArgs;
    args->uri = uri;
    navigation_.fire(this, args);
    record(
        {{"view", id_}, {"navigation_starting", utf8(uri.c_str())}, {"cancelled", args->cancel}});
    // Copied out because the Release() on the next line normally destroys args.
    const bool cancelled = args->cancel;
    args->Release();
    // A refused navigation leaves page_ as it was, so a later Reload still goes to the last
    // accepted page.
    if (cancelled) return;
    // A new document: it runs the scripts added so far; the bridge among them
    // says it is ready, as the real shim does.
    page_ = uri;
    json ran = json::array();
    for (const auto& [id, text] : scripts_) ran.push_back(text);
    record({{"view", id_}, {"document", utf8(uri.c_str())}, {"scripts", ran}});
    // Queued so that "ready" arrives after the document's record and after the host's own handler
    // has returned.
    later([self = hold(), uri] {
      self->page_message(uri, L"ready");
      self->Release();
    });
  }
  // A frame of the page: the host may refuse it; no document of the view's own.
  void frame_navigation_starting(const std::wstring& uri) {
    auto* args = new NavigationArgs;
    args->uri = uri;
    frame_navigation_.fire(this, args);
    record({{"view", id_},
            {"frame_navigation_starting", utf8(uri.c_str())},
            {"cancelled", args->cancel}});
    args->Release();
  }
  void page_message(const std::wstring& source, const std::wstring& text) {
    // A "ready" message queued before Close() can come due after it, and must then be dropped.
    if (closed_) return;
    auto* args = new MessageArgs;
    args->source = source;
    args->text = text;
    message_.fire(this, args);
    args->Release();
  }

  int id_;
  Environment* environment_;
  bool closed_ = false;
  RECT bounds_{};
  std::vector<std::pair<std::wstring, std::string>> scripts_;  // id and text, in order
  int last_script_ = 0;
  std::wstring page_;
  Registered<wv2::NavigationStartingHandler> navigation_;
  Registered<wv2::NavigationStartingHandler> frame_navigation_;
  Registered<wv2::DownloadStartingHandler> download_;
  Registered<wv2::PermissionRequestedHandler> permission_;
  Registered<wv2::ProcessFailedHandler> failed_;
  Registered<wv2::WebMessageReceivedHandler> message_;
  Registered<wv2::NewWindowRequestedHandler> new_window_;
  Registered<wv2::WebResourceRequestedHandler> resource_;
};

// A view's id is its index here, so entries must not be removed or reordered. The vector keeps the
// reference from new, which lets closed() be asked even after the host has released the view.
std::vector<View*> views;  // every view made in this process, by id; never freed

class Environment final : public Object<wv2::Environment> {
 public:
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND parent, wv2::ControllerCompletedHandler* handler) override {
    // The size before the push becomes the id, so the first view is 0.
    auto* view = new View(static_cast<int>(views.size()), this);
    views.push_back(view);
    // Whether the host put up its poster before asking for the view.
    const bool poster = FindWindowExW(parent, nullptr, L"EMBERGLOW.Poster", nullptr) != nullptr;
    record({{"controller", view->id()},
            {"parent", reinterpret_cast<std::uintptr_t>(parent)},
            {"poster", poster}});
    handler->AddRef();
    later([handler, view] {
      handler->Invoke(S_OK, static_cast<wv2::Controller2*>(view));
      handler->Release();
    });
    return S_OK;
  }
  // Reads the content through to its end, which also moves the host's stream there, and keeps only
  // the number of bytes. The reference from new passes to the caller through out.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                      LPCWSTR headers,
                                                      wv2::WebResourceResponse** out) override {
    if (failing_step == "response" && status != 403) return E_OUTOFMEMORY;
    auto* response = new Response;
    std::size_t bytes = 0;
    char buffer[4096];
    ULONG read = 0;
    // Stops at the end of the stream, on a failed read, or at once without content. A body of
    // 10000 bytes is counted as 4096 + 4096 + 1808.
    while (content && SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0)
      bytes += read;
    response->fields = {
        {"status", status}, {"reason", utf8(reason)}, {"headers", utf8(headers)}, {"bytes", bytes}};
    *out = response;
    return S_OK;
  }
};

// Marks the view closed, then lets all the handlers go, so an event fired afterwards finds none to
// call. Clearing an empty registration does nothing, which makes a second Close() only add another
// record.
HRESULT View::Close() {
  closed_ = true;
  record({{"view", id_}, {"closed", true}});
  navigation_.clear();
  frame_navigation_.clear();
  download_.clear();
  permission_.clear();
  failed_.clear();
  message_.clear();
  new_window_.clear();
  resource_.clear();
  return S_OK;
}

// Missing fields read as empty strings, and an unknown "do" has no effect. Each event follows the
// same steps: fill the args, fire, record the host's answer, release.
void View::command(const json& c) {
  const std::string what = c.value("do", "");
  const std::wstring uri = utf16(c.value("uri", ""));
  if (what == "message") {
    page_message(utf16(c.value("source", "")), utf16(c.value("text", "")));
  } else if (what == "request") {
    auto* args = new ResourceArgs;
    args->request = new Request(uri);
    // Set only around the event, since the host answers within it. It is a global because the
    // request, its args and the environment each check for their own step.
    failing_step = c.value("fail", "");
    resource_.fire(this, args);
    failing_step.clear();
    // The status stays null if the host set no response. Otherwise update() replaces it and adds
    // the reason, headers and byte count.
    json entry = {{"view", id_}, {"request", utf8(uri.c_str())}, {"status", nullptr}};
    if (args->response) entry.update(args->response->fields);
    record(entry);
    args->Release();
  } else if (what == "navigate") {
    navigation_starting(uri);
  } else if (what == "frame_navigate") {
    frame_navigation_starting(uri);
  } else if (what == "download") {
    auto* args = new DownloadArgs;
    download_.fire(this, args);
    record({{"view", id_},
            {"download", utf8(uri.c_str())},
            {"cancelled", args->cancel},
            {"handled", args->handled}});
    args->Release();
  } else if (what == "new_window") {
    auto* args = new NewWindowArgs;
    args->uri = uri;
    new_window_.fire(this, args);
    record({{"view", id_}, {"new_window", utf8(uri.c_str())}, {"handled", args->handled}});
    args->Release();
  } else if (what == "permission") {
    auto* args = new PermissionArgs;
    args->uri = uri;
    permission_.fire(this, args);
    record({{"view", id_}, {"permission", utf8(uri.c_str())}, {"state", args->state}});
    args->Release();
  } else if (what == "fail") {
    // The default of 1 must match the one in run_command, which looks at the same field to spot
    // the end of the browser.
    process_failed(c.value("kind", 1));
  }
}

// A browser failure ignores the "view" field and goes to every view still open. Other commands
// need a valid id: a missing one reads as -1 and is dropped, as are commands to closed views.
void run_command(const json& c) {
  const int id = c.value("view", -1);
  if (c.value("do", "") == "fail" && c.value("kind", 1) == wv2::browser_exited) {
    // The browser process takes every view of its environment with it.
    for (View* view : views) {
      if (!view->closed()) view->process_failed(wv2::browser_exited);
    }
    return;
  }
  if (id >= 0 && id < static_cast<int>(views.size()) && !views[id]->closed()) views[id]->command(c);
}

LRESULT CALLBACK control_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == run_later_message) {
    if (!later_tasks.empty()) {
      // The task is taken off the queue before it runs. It may queue more work or pump messages
      // itself, and in that nested loop the next message must find the next task, not this one
      // again.
      auto task = std::move(later_tasks.front());
      later_tasks.pop_front();
      task();
    }
    return 0;
  }
  // WM_COPYDATA is sent, not posted, so the command has run and its event has been answered by the
  // time the sender goes on. Work passed to later() still waits for the message loop.
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    // The end comes from cbData, so the text needs no terminator. With exceptions turned off,
    // malformed JSON gives a discarded value, which is not an object and is ignored.
    const auto command =
        json::parse(static_cast<const char*>(data->lpData),
                    static_cast<const char*>(data->lpData) + data->cbData, nullptr, false);
    if (command.is_object()) run_command(command);
    return TRUE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

int environments = 0;

// Reads what the host's options object says, as the runtime does; a string
// the object hands out is ours to free.
json options_of(IUnknown* given) {
  // The record's "options" takes three forms: null when none were given, a sentence when the
  // object lacks the interface, or an object with the three strings.
  if (!given) return nullptr;
  wv2::EnvironmentOptions* options = nullptr;
  if (FAILED(
          given->QueryInterface(wv2::iid_environment_options, reinterpret_cast<void**>(&options))))
    return "not environment options";
  // Takes each getter as a lambda so that all three share the freeing. A getter that fails gives
  // "<failed>"; one that succeeds with a null pointer gives an empty string, and CoTaskMemFree
  // accepts that null.
  auto text = [](auto get) {
    LPWSTR value = nullptr;
    if (FAILED(get(&value))) return std::string("<failed>");
    std::string out = utf8(value);
    CoTaskMemFree(value);
    return out;
  };
  json read{
      {"arguments", text([&](LPWSTR* v) { return options->get_AdditionalBrowserArguments(v); })},
      {"language", text([&](LPWSTR* v) { return options->get_Language(v); })},
      {"version", text([&](LPWSTR* v) { return options->get_TargetCompatibleBrowserVersion(v); })}};
  // Pairs with the QueryInterface above; the reference behind given remains the caller's.
  options->Release();
  return read;
}

HRESULT make_environment(PCWSTR user_data, wv2::EnvironmentCompletedHandler* handler,
                         json details) {
  // Made once, by the first call, and shared by later environments. The window belongs to the
  // calling thread, so that thread must run a message loop for any completion to arrive.
  if (!control_window) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = control_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"EMBERGLOW.StandInRuntime";
    RegisterClassExW(&wc);
    // As a message-only window it is left out of ordinary top-level searches; a test has to look
    // under HWND_MESSAGE.
    control_window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     wc.hInstance, nullptr);
  }
  details["environment"] = environments++;
  details["user_data"] = utf8(user_data);
  // The host's thread must already be single-threaded COM: asking again says so.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // S_FALSE means the thread was already in a single-threaded apartment, and RPC_E_CHANGED_MODE
  // that it was in the other kind. Any other result, such as S_OK for a thread that had no COM
  // until now, is recorded as "none".
  details["apartment"] = com == S_FALSE              ? "single-threaded"
                         : com == RPC_E_CHANGED_MODE ? "multi-threaded"
                                                     : "none";
  // Both S_OK and S_FALSE add an initialisation that must be undone; a refusal adds none, and
  // uninitialising then would take away the host's own.
  if (SUCCEEDED(com)) CoUninitialize();
  record(details);
  handler->AddRef();
  later([handler] {
    auto* environment = new Environment;
    handler->Invoke(S_OK, environment);
    // Ends the reference from new, so the environment lives on only if the handler took one during
    // Invoke.
    environment->Release();
    handler->Release();
  });
  return S_OK;
}

}  // namespace

// The installed runtime's entry, as the host calls it without the loader.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(bool first, int runtime_type, PCWSTR user_data,
                                                IUnknown* options,
                                                wv2::EnvironmentCompletedHandler* handler) {
  // The options are read before make_environment is called, so the host's object need not outlive
  // this call. The first two arguments are only recorded and change nothing else.
  return make_environment(user_data, handler,
                          {{"entry", "internal"},
                           {"first", first},
                           {"runtime_type", runtime_type},
                           {"options", options_of(options)}});
}

// The loader library's entry, for a copy of this file named WebView2Loader.dll.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR user_data, IUnknown* options,
                                             wv2::EnvironmentCompletedHandler* handler) {
  // The first argument has no name here: it is neither used nor recorded. Apart from the entry's
  // name, the rest follows the same path as the internal entry.
  return make_environment(user_data, handler,
                          {{"entry", "loader"}, {"options", options_of(options)}});
}
