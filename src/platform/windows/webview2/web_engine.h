// The seam between the window shell and the web engine that draws the page
// inside a window. The shell owns windows and the bridge's meaning; an engine
// only shows packed pages, runs the start-up script and carries JSON text.
#pragma once

#include <windows.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "lib/event_log.h"

namespace eg::win32 {

// A page file as the engine serves it: bytes from memory and a content type.
struct PageFile {
  std::span<const unsigned char> bytes;
  std::string_view content_type;
};

// The page file for a request path on the program's own origin.
using PageLookup = std::function<std::optional<PageFile>(std::string_view request_path)>;

// The answer to one page call: JSON text of the value (empty: no value), or
// the error text itself.
struct PageReply {
  enum class Kind { value, error };
  Kind kind = Kind::value;
  std::string text;
};

// A page call as JSON text ({"command", "args"}); `reply` may be called
// later, on the UI thread, exactly once.
using PageCallHandler = std::function<void(const std::string& label, std::string text,
                                           std::function<void(PageReply)> reply)>;

struct ViewSetup {
  std::string label;
  std::string page;  // packed page path: "en/wall.html"
  // The start-up script of this moment, asked for whenever the view loads its
  // page anew; it runs before any page script on every document load.
  std::function<std::string()> init_script;
  // The page's scale when the window is fixed to one monitor; absent: the
  // engine follows the window's monitor.
  std::optional<double> scale;
};

// One page view filling its window's client area. UI thread only.
class WebView {
 public:
  virtual ~WebView() = default;
  virtual void resize(const RECT& client) = 0;
  // An event for the page; the payload is JSON text.
  virtual void deliver(const std::string& event, const std::string& payload_text) = 0;
  virtual void focus() = 0;
  // The page loads anew with the start-up record of now, after the wait a
  // view that keeps failing gets.
  virtual void reload() {}
  // A PNG of the page as the engine draws it now; `done` runs once, later, on
  // the UI thread, with nothing when there is no picture.
  virtual void capture_png(std::function<void(std::optional<std::string>)> done) {
    done(std::nullopt);
  }
};

class WebEngine {
 public:
  virtual ~WebEngine() = default;
  // UI thread: a view in `window`. Page calls go to `on_call`.
  virtual Result<std::unique_ptr<WebView>> create_view(HWND window, const ViewSetup& setup,
                                                       PageCallHandler on_call) = 0;
};

struct EngineSetup {
  PageLookup pages;
  std::filesystem::path data_dir;  // the engine's own files, under the local app data
  // The program's log, for the engine's recoveries; may be empty.
  std::function<void(LogKind, const std::string&)> log;
};

// Defined by each program's build: the product's engine, or a test build's.
// An error stops the program (no engine, no pages).
Result<std::unique_ptr<WebEngine>> make_web_engine(EngineSetup setup);

}  // namespace eg::win32
