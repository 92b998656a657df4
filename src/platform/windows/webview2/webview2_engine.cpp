// The product's web engine: pages in the WebView2 runtime. One environment
// per process, one controller per window, pages served from memory under the
// program's origin, the bridge over web messages, and recovery when the
// runtime's processes die.
#include <shlwapi.h>
#include <wrl/client.h>

#include <map>
#include <utility>
#include <vector>

#include "lib/shell.h"
#include "platform/windows/webview2/com_callback.h"
#include "platform/windows/webview2/page_origin.h"
#include "platform/windows/webview2/page_policy.h"
#include "platform/windows/webview2/restart_backoff.h"
#include "platform/windows/webview2/web_engine.h"
#include "platform/windows/webview2/webview2_bridge.h"
#include "platform/windows/webview2/webview2_interfaces.h"
#include "platform/windows/webview2/webview2_loader.h"
#include "platform/windows/webview2/webview2_options.h"
#include "platform/windows/win32_text.h"

namespace eg::win32 {
namespace {

using Microsoft::WRL::ComPtr;

// The page's ink colour: the view is never white before the page draws.
constexpr wv2::Color view_background{255, eg::page_background.red, eg::page_background.green,
                                     eg::page_background.blue};

// A string the runtime handed out, freed its way.
std::wstring take(LPWSTR text) {
  std::wstring out = text ? text : L"";
  CoTaskMemFree(text);
  return out;
}

template <class Args>
std::wstring uri_of(Args* args) {
  LPWSTR uri = nullptr;
  if (!args || FAILED(args->get_Uri(&uri))) return {};
  return take(uri);
}

class WebView2Engine;

// One view's state; callbacks hold it weakly, so a late callback after the
// window is gone finds nothing.
class ViewCore : public std::enable_shared_from_this<ViewCore> {
 public:
  ViewCore(WebView2Engine& engine, HWND window, ViewSetup setup, PageCallHandler on_call)
      : engine_(engine), window_(window), setup_(std::move(setup)), on_call_(std::move(on_call)) {}

  void build(wv2::Environment* environment);
  void resize(const RECT& client);
  void deliver(const std::string& event, const std::string& payload_text);
  void focus();
  void reload_later();
  void capture_png(std::function<void(std::optional<std::string>)> done);
  void close();

 private:
  void on_controller(HRESULT result, wv2::Controller* controller);
  void configure();
  void add_handlers();
  void add_scripts();
  void on_process_failed(int kind);
  void reload_with_record_of_now();
  void document_ready();
  void on_message(wv2::WebMessageReceivedArgs* args);
  void on_resource(wv2::WebResourceRequestedArgs* args);
  bool answer(wv2::WebResourceRequestedArgs* args);
  void refuse(wv2::WebResourceRequestedArgs* args);
  void filter_requests();
  void refuse_downloads();
  void rebuild_later();
  void post(const std::string& message);
  template <class Args>
  using AddHandler = HRESULT (STDMETHODCALLTYPE wv2::CoreWebView2::*)(wv2::EventHandler<Args>*,
                                                                      EventRegistrationToken*);
  template <class Args>
  void listen(AddHandler<Args> add, const GUID& iid, std::function<void(ViewCore&, Args*)> handle);

  WebView2Engine& engine_;
  HWND window_;
  ViewSetup setup_;
  PageCallHandler on_call_;
  RECT bounds_{};
  ComPtr<wv2::Environment> environment_;
  ComPtr<wv2::Controller> controller_;
  ComPtr<wv2::CoreWebView2> webview_;
  // Bumped for every controller: callbacks of an older one are ignored.
  unsigned generation_ = 0;
  // Bumped for every document: replies to a gone document's calls are dropped.
  unsigned document_ = 0;
  bool navigated_ = false;
  bool closed_ = false;
  // The start-up record script as the runtime knows it, to replace it.
  std::wstring record_id_;
  // Events wait while no document can take them (loading, or its process
  // gone): the newest payload of each goes to the next document's shim.
  bool document_ready_ = false;
  std::map<std::string, std::string> held_events_;
  RestartBackoff backoff_;
};

class WebView2View final : public WebView {
 public:
  explicit WebView2View(std::shared_ptr<ViewCore> core) : core_(std::move(core)) {}
  ~WebView2View() override { core_->close(); }
  void resize(const RECT& client) override { core_->resize(client); }
  void deliver(const std::string& event, const std::string& payload_text) override {
    core_->deliver(event, payload_text);
  }
  void focus() override { core_->focus(); }
  void reload() override { core_->reload_later(); }
  void capture_png(std::function<void(std::optional<std::string>)> done) override {
    core_->capture_png(std::move(done));
  }

 private:
  std::shared_ptr<ViewCore> core_;
};

class WebView2Engine final : public WebEngine {
 public:
  WebView2Engine(EngineSetup setup, EnvironmentFactory factory)
      : setup_(std::move(setup)), factory_(std::move(factory)) {}

  Status start() {
    const HRESULT started = request_environment();
    if (FAILED(started)) {
      return std::unexpected("WebView2: " + error_description(static_cast<unsigned long>(started)));
    }
    return {};
  }

  Result<std::unique_ptr<WebView>> create_view(HWND window, const ViewSetup& setup,
                                               PageCallHandler on_call) override {
    auto core = std::make_shared<ViewCore>(*this, window, setup, std::move(on_call));
    when_ready(core);
    return std::make_unique<WebView2View>(std::move(core));
  }

  // The view is built as soon as the environment exists.
  void when_ready(const std::shared_ptr<ViewCore>& core) {
    if (environment_) return core->build(environment_.Get());
    waiting_.push_back(core);
    if (!creating_ && FAILED(request_environment())) retry_environment();
  }

  // The browser process behind `environment` is gone: the next view makes a new one.
  void lost(wv2::Environment* environment) {
    if (environment_.Get() == environment) environment_.Reset();
  }

  std::optional<PageFile> page(std::string_view request_path) const {
    return setup_.pages ? setup_.pages(request_path) : std::nullopt;
  }

  void log(LogKind kind, const std::string& text) const {
    if (setup_.log) setup_.log(kind, text);
  }

 private:
  // Asks the runtime for the environment; on failure the caller decides.
  HRESULT request_environment() {
    creating_ = true;
    auto* handler = make_callback<wv2::EnvironmentCompletedHandler, HRESULT, wv2::Environment*>(
        wv2::iid_environment_completed, [this](HRESULT result, wv2::Environment* environment) {
          on_environment(result, environment);
        });
    wv2::EnvironmentOptions* options = make_environment_options();
    const HRESULT started = factory_(setup_.data_dir, options, handler);
    options->Release();
    handler->Release();
    if (FAILED(started)) creating_ = false;
    return started;
  }

  void on_environment(HRESULT result, wv2::Environment* environment) {
    creating_ = false;
    if (FAILED(result) || !environment) return retry_environment();
    environment_ = environment;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (const auto& weak : waiting) {
      if (auto core = weak.lock()) core->build(environment_.Get());
    }
  }

  void retry_environment() {
    creating_ = true;
    run_after(backoff_.failed(GetTickCount()), [this] {
      if (FAILED(request_environment())) retry_environment();
    });
  }

  EngineSetup setup_;
  EnvironmentFactory factory_;
  ComPtr<wv2::Environment> environment_;
  std::vector<std::weak_ptr<ViewCore>> waiting_;
  bool creating_ = false;
  RestartBackoff backoff_;
};

void ViewCore::build(wv2::Environment* environment) {
  if (closed_) return;
  environment_ = environment;
  const unsigned generation = ++generation_;
  auto* handler = make_callback<wv2::ControllerCompletedHandler, HRESULT, wv2::Controller*>(
      wv2::iid_controller_completed,
      [weak = weak_from_this(), generation](HRESULT result, wv2::Controller* controller) {
        auto self = weak.lock();
        if (self && self->generation_ == generation) self->on_controller(result, controller);
      });
  const HRESULT started = environment->CreateCoreWebView2Controller(window_, handler);
  handler->Release();
  if (FAILED(started)) rebuild_later();
}

void ViewCore::on_controller(HRESULT result, wv2::Controller* controller) {
  if (closed_) {
    if (SUCCEEDED(result) && controller) controller->Close();
    return;
  }
  if (FAILED(result) || !controller ||
      FAILED(controller->get_CoreWebView2(webview_.ReleaseAndGetAddressOf())) || !webview_) {
    webview_.Reset();
    return rebuild_later();
  }
  controller_ = controller;
  configure();
  add_handlers();
  add_scripts();
  // The window took the focus before its view existed (the settings window):
  // hand it on, so the keyboard reaches the page without a click.
  if (GetFocus() == window_) focus();
}

// The stream's whole contents; nothing when it cannot be read.
std::optional<std::string> stream_bytes(IStream* stream) {
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) || stat.cbSize.QuadPart == 0)
    return std::nullopt;
  std::string bytes(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
  if (FAILED(stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr))) return std::nullopt;
  ULONG read = 0;
  if (FAILED(stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read)))
    return std::nullopt;
  bytes.resize(read);
  return bytes;
}

void ViewCore::capture_png(std::function<void(std::optional<std::string>)> done) {
  ComPtr<IStream> stream;
  stream.Attach(SHCreateMemStream(nullptr, 0));
  if (!webview_ || !stream) return done(std::nullopt);
  auto* handler = make_callback<wv2::CapturePreviewCompletedHandler, HRESULT>(
      wv2::iid_capture_preview_completed, [stream, done](HRESULT result) {
        done(SUCCEEDED(result) ? stream_bytes(stream.Get()) : std::nullopt);
      });
  const HRESULT started = webview_->CapturePreview(wv2::capture_format_png, stream.Get(), handler);
  handler->Release();
  if (FAILED(started)) done(std::nullopt);
}

void ViewCore::configure() {
  ComPtr<wv2::Controller2> controller2;
  if (SUCCEEDED(controller_->QueryInterface(wv2::iid_controller2,
                                            reinterpret_cast<void**>(controller2.GetAddressOf()))))
    controller2->put_DefaultBackgroundColor(view_background);
  controller_->put_Bounds(bounds_);
  // A child of Explorer's window that spans every monitor would take one
  // monitor's scale for all: a page fixed to a monitor gets that monitor's.
  ComPtr<wv2::Controller3> controller3;
  if (setup_.scale &&
      SUCCEEDED(controller_->QueryInterface(
          wv2::iid_controller3, reinterpret_cast<void**>(controller3.GetAddressOf())))) {
    controller3->put_ShouldDetectMonitorScaleChanges(FALSE);
    controller3->put_RasterizationScale(*setup_.scale);
  }
  controller_->put_IsVisible(TRUE);
  ComPtr<wv2::Settings> settings;
  if (FAILED(webview_->get_Settings(settings.GetAddressOf())) || !settings) return;
  settings->put_IsStatusBarEnabled(FALSE);
  settings->put_IsZoomControlEnabled(FALSE);
  settings->put_AreDevToolsEnabled(FALSE);
  settings->put_AreDefaultContextMenusEnabled(FALSE);
  settings->put_AreHostObjectsAllowed(FALSE);
  // alert, confirm and prompt answer at once, as if dismissed: a wallpaper
  // has nobody to answer them.
  settings->put_AreDefaultScriptDialogsEnabled(FALSE);
  ComPtr<wv2::Settings3> settings3;
  if (SUCCEEDED(settings->QueryInterface(wv2::iid_settings3,
                                         reinterpret_cast<void**>(settings3.GetAddressOf()))))
    settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
}

template <class Args>
void ViewCore::listen(AddHandler<Args> add, const GUID& iid,
                      std::function<void(ViewCore&, Args*)> handle) {
  auto* handler = make_callback<wv2::EventHandler<Args>, wv2::CoreWebView2*, Args*>(
      iid, [weak = weak_from_this(), generation = generation_, handle = std::move(handle)](
               wv2::CoreWebView2*, Args* args) {
        auto self = weak.lock();
        if (self && self->generation_ == generation && !self->closed_ && args) handle(*self, args);
      });
  EventRegistrationToken token{};
  // Registered for the controller's whole life: closing it ends them all.
  (webview_.Get()->*add)(handler, &token);
  handler->Release();
}

void ViewCore::add_handlers() {
  using namespace wv2;
  // Every request of the page comes here: the program's origin is answered
  // from memory, anything else is refused, so the page never reaches the network.
  listen<WebResourceRequestedArgs>(&CoreWebView2::add_WebResourceRequested,
                                   iid_resource_requested_handler,
                                   [](ViewCore& self, auto* args) { self.on_resource(args); });
  filter_requests();
  listen<NavigationStartingArgs>(&CoreWebView2::add_NavigationStarting,
                                 iid_navigation_starting_handler, [](ViewCore& self, auto* args) {
                                   if (!is_page_origin(uri_of(args))) {
                                     args->put_Cancel(TRUE);
                                     return;
                                   }
                                   ++self.document_;
                                   self.document_ready_ = false;
                                 });
  listen<NavigationStartingArgs>(&CoreWebView2::add_FrameNavigationStarting,
                                 iid_navigation_starting_handler, [](ViewCore&, auto* args) {
                                   if (!is_page_origin(uri_of(args))) args->put_Cancel(TRUE);
                                 });
  refuse_downloads();
  // Links that open windows go nowhere: the page opens the site through open_site.
  listen<NewWindowRequestedArgs>(&CoreWebView2::add_NewWindowRequested, iid_new_window_handler,
                                 [](ViewCore&, auto* args) { args->put_Handled(TRUE); });
  listen<PermissionRequestedArgs>(&CoreWebView2::add_PermissionRequested, iid_permission_handler,
                                  [](ViewCore&, auto* args) { args->put_State(permission_deny); });
  listen<ProcessFailedArgs>(&CoreWebView2::add_ProcessFailed, iid_process_failed_handler,
                            [](ViewCore& self, auto* args) {
                              int kind = -1;
                              if (SUCCEEDED(args->get_ProcessFailedKind(&kind)))
                                self.on_process_failed(kind);
                            });
  listen<WebMessageReceivedArgs>(&CoreWebView2::add_WebMessageReceived, iid_web_message_handler,
                                 [](ViewCore& self, auto* args) { self.on_message(args); });
}

// Every request goes through the host: where the runtime can say so, also
// those of shared and service workers and of frames in other processes.
void ViewCore::filter_requests() {
  using namespace wv2;
  ComPtr<CoreWebView2_22> webview22;
  if (SUCCEEDED(webview_->QueryInterface(iid_core_webview2_22,
                                         reinterpret_cast<void**>(webview22.GetAddressOf()))) &&
      SUCCEEDED(webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
          L"*", resource_context_all, request_source_kinds_all)))
    return;
  webview_->AddWebResourceRequestedFilter(L"*", resource_context_all);
}

// Nothing the page offers is saved to disk, and no download prompt shows.
void ViewCore::refuse_downloads() {
  using namespace wv2;
  ComPtr<CoreWebView2_4> webview4;
  if (FAILED(webview_->QueryInterface(iid_core_webview2_4,
                                      reinterpret_cast<void**>(webview4.GetAddressOf()))))
    return;
  auto* handler = make_callback<DownloadStartingHandler, CoreWebView2*, DownloadStartingArgs*>(
      iid_download_starting_handler, [](CoreWebView2*, DownloadStartingArgs* args) {
        if (!args) return;
        args->put_Cancel(TRUE);
        args->put_Handled(TRUE);
      });
  EventRegistrationToken token{};
  webview4->add_DownloadStarting(handler, &token);
  handler->Release();
}

void ViewCore::add_scripts() {
  // The bridge first, then the start-up record; the page is asked for only
  // once the runtime has taken both, so both run before any page script.
  auto pending = std::make_shared<int>(2);
  const unsigned generation = generation_;
  const std::string bridge = webview2_bridge_script();
  const std::string record = setup_.init_script ? setup_.init_script() : std::string();
  for (const std::string_view script : {std::string_view(bridge), std::string_view(record)}) {
    const bool is_record = script.data() == record.data();
    auto* handler = make_callback<wv2::AddScriptCompletedHandler, HRESULT, LPCWSTR>(
        wv2::iid_add_script_completed,
        [weak = weak_from_this(), generation, pending, is_record](HRESULT result, LPCWSTR id) {
          auto self = weak.lock();
          if (!self || self->generation_ != generation || self->closed_) return;
          // Without its bridge or record the page would run as a web page: start over.
          if (FAILED(result)) return self->rebuild_later();
          if (is_record) self->record_id_ = id ? id : L"";
          if (--*pending == 0) {
            self->navigated_ = true;
            self->webview_->Navigate(page_uri(self->setup_.page).c_str());
          }
        });
    const HRESULT added =
        webview_->AddScriptToExecuteOnDocumentCreated(to_utf16(script).c_str(), handler);
    handler->Release();
    if (FAILED(added)) return rebuild_later();
  }
}

void ViewCore::on_process_failed(int kind) {
  if (kind == wv2::render_exited || kind == wv2::render_unresponsive) {
    document_ready_ = false;
    // A gone or hung page starts again from the start-up record of now.
    engine_.log(LogKind::reload,
                setup_.label + (kind == wv2::render_exited ? ": the page's process ended"
                                                           : ": the page stopped answering"));
    reload_later();
  } else if (kind == wv2::browser_exited) {
    document_ready_ = false;
    // The browser process took every view with it: a new environment, a new view.
    engine_.log(LogKind::rebuild, setup_.label + ": the browser process ended");
    engine_.lost(environment_.Get());
    rebuild_later();
  } else if (kind == wv2::gpu_exited) {
    // The runtime starts a new GPU process by itself; the page gets its
    // WebGL context back or makes a new one, and asks for a reload if it cannot.
    engine_.log(LogKind::page, setup_.label + ": the browser's GPU process ended");
  }
}

void ViewCore::reload_later() {
  const unsigned generation = generation_;
  run_after(backoff_.failed(GetTickCount()), [weak = weak_from_this(), generation] {
    auto self = weak.lock();
    if (self && self->generation_ == generation && !self->closed_)
      self->reload_with_record_of_now();
  });
}

// The page loads again with the choice and pause of this moment: the record
// script is replaced before the reload, never the one of the view's birth.
void ViewCore::reload_with_record_of_now() {
  if (!webview_) return;
  if (!record_id_.empty()) webview_->RemoveScriptToExecuteOnDocumentCreated(record_id_.c_str());
  record_id_.clear();
  const std::string record = setup_.init_script ? setup_.init_script() : std::string();
  auto* handler = make_callback<wv2::AddScriptCompletedHandler, HRESULT, LPCWSTR>(
      wv2::iid_add_script_completed,
      [weak = weak_from_this(), generation = generation_](HRESULT result, LPCWSTR id) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation || self->closed_) return;
        if (FAILED(result)) return self->rebuild_later();
        self->record_id_ = id ? id : L"";
        self->webview_->Reload();
      });
  const HRESULT added =
      webview_->AddScriptToExecuteOnDocumentCreated(to_utf16(record).c_str(), handler);
  handler->Release();
  if (FAILED(added)) rebuild_later();
}

void ViewCore::document_ready() {
  document_ready_ = true;
  auto held = std::exchange(held_events_, {});
  for (const auto& [event, payload] : held) post(bridge_event_message(event, payload));
}

void ViewCore::on_message(wv2::WebMessageReceivedArgs* args) {
  LPWSTR source = nullptr;
  if (FAILED(args->get_Source(&source)) || !is_page_origin(take(source))) return;
  LPWSTR text = nullptr;
  // Not a string: not a bridge message.
  if (FAILED(args->TryGetWebMessageAsString(&text))) return;
  const std::string message = to_utf8(take(text));
  if (message == bridge_ready_message) return document_ready();
  auto call = parse_bridge_call(message);
  if (!call || !on_call_) return;
  on_call_(setup_.label, std::move(call->text),
           [weak = weak_from_this(), id = call->id, generation = generation_,
            document = document_](PageReply reply) {
             auto self = weak.lock();
             if (!self || self->generation_ != generation || self->document_ != document) return;
             self->post(bridge_reply_message(id, reply));
           });
}

std::optional<PageFile> served_file(const WebView2Engine& engine, const std::wstring& uri) {
  const auto path = page_request_path(uri);
  if (!path) return std::nullopt;
  return engine.page(*path);
}

// A request left without an answer would go on to the network: whatever
// fails on the way, the answer is 403.
void ViewCore::on_resource(wv2::WebResourceRequestedArgs* args) {
  bool answered = false;
  try {
    answered = answer(args);
  } catch (...) {
  }
  if (!answered) refuse(args);
}

bool ViewCore::answer(wv2::WebResourceRequestedArgs* args) {
  ComPtr<wv2::WebResourceRequest> request;
  if (FAILED(args->get_Request(request.GetAddressOf())) || !request) return false;
  LPWSTR uri = nullptr;
  if (FAILED(request->get_Uri(&uri))) return false;
  const auto file = served_file(engine_, take(uri));
  static constexpr char not_found[] = "Not Found";
  std::string_view type = "text/plain";
  std::span<const unsigned char> body(reinterpret_cast<const unsigned char*>(not_found),
                                      sizeof not_found - 1);
  if (file) {
    type = file->content_type;
    body = file->bytes;
  }
  const bool text =
      type.starts_with("text/") || type == "image/svg+xml" || type == "application/json";
  std::wstring headers = L"Content-Type: " + to_utf16(type) + (text ? L"; charset=utf-8" : L"") +
                         L"\r\nCache-Control: no-cache";
  // The page's own policy once more, where nothing in the page can drop it.
  if (type == "text/html") {
    if (const auto policy = content_policy_of(body))
      headers += L"\r\nContent-Security-Policy: " + to_utf16(*policy);
  }
  ComPtr<IStream> stream;
  stream.Attach(SHCreateMemStream(body.data(), static_cast<UINT>(body.size())));
  if (!stream) return false;
  ComPtr<wv2::WebResourceResponse> response;
  if (FAILED(environment_->CreateWebResourceResponse(stream.Get(), file ? 200 : 404,
                                                     file ? L"OK" : L"Not Found", headers.c_str(),
                                                     response.GetAddressOf())) ||
      !response)
    return false;
  return SUCCEEDED(args->put_Response(response.Get()));
}

void ViewCore::refuse(wv2::WebResourceRequestedArgs* args) {
  ComPtr<wv2::WebResourceResponse> response;
  if (environment_ &&
      SUCCEEDED(environment_->CreateWebResourceResponse(
          nullptr, 403, L"Forbidden", L"Cache-Control: no-cache", response.GetAddressOf())) &&
      response)
    args->put_Response(response.Get());
}

void ViewCore::rebuild_later() {
  const unsigned generation = ++generation_;
  if (controller_) controller_->Close();
  controller_.Reset();
  webview_.Reset();
  navigated_ = false;
  document_ready_ = false;
  record_id_.clear();
  run_after(backoff_.failed(GetTickCount()), [weak = weak_from_this(), generation] {
    auto self = weak.lock();
    if (self && self->generation_ == generation && !self->closed_) self->engine_.when_ready(self);
  });
}

void ViewCore::post(const std::string& message) {
  if (webview_ && navigated_) webview_->PostWebMessageAsString(to_utf16(message).c_str());
}

void ViewCore::resize(const RECT& client) {
  bounds_ = client;
  if (controller_) controller_->put_Bounds(bounds_);
}

void ViewCore::deliver(const std::string& event, const std::string& payload_text) {
  if (!document_ready_) {
    held_events_[event] = payload_text;
    return;
  }
  post(bridge_event_message(event, payload_text));
}

void ViewCore::focus() {
  if (controller_) controller_->MoveFocus(wv2::focus_programmatic);
}

void ViewCore::close() {
  closed_ = true;
  ++generation_;
  if (controller_) controller_->Close();
  controller_.Reset();
  webview_.Reset();
  environment_.Reset();
}

}  // namespace

Result<std::unique_ptr<WebEngine>> make_web_engine(EngineSetup setup) {
  auto factory = load_webview2_runtime(webview2_runtime_search());
  if (!factory) return std::unexpected(factory.error());
  auto engine = std::make_unique<WebView2Engine>(std::move(setup), std::move(*factory));
  if (auto started = engine->start(); !started) return std::unexpected(started.error());
  return engine;
}

}  // namespace eg::win32
