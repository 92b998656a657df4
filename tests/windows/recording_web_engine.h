// A web engine for tests: it draws nothing, serves the page from the packed
// files like a real one would, and records what the shell asked of it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/windows/webview2/web_engine.h"
#include "record_file.h"

namespace eg::test {

class RecordingEngine final : public win32::WebEngine {
 public:
  // `pages` may be empty (no packed files); `log_file` empty: records stay in memory.
  explicit RecordingEngine(win32::PageLookup pages, std::wstring log_file = {});

  Result<std::unique_ptr<win32::WebView>> create_view(HWND window, const win32::ViewSetup& setup,
                                                      win32::PageCallHandler on_call) override;

  // Every record: {"view": label, "page", "page_bytes", "init_script", "window"},
  // {"event", "payload", "label"}, {"resize": label, "width", "height"}.
  std::vector<nlohmann::json> records() const;
  // The page-call handler of a view, to play the page's side.
  win32::PageCallHandler call_handler(const std::string& label) const;
  // Views that fail to be made from now on (by label).
  void fail_views(std::string label) { failing_label_ = std::move(label); }

  void record(nlohmann::json entry);

 private:
  win32::PageLookup pages_;
  std::wstring log_file_;
  std::string failing_label_;
  mutable std::mutex mutex_;
  std::vector<nlohmann::json> records_;
  std::vector<std::pair<std::string, win32::PageCallHandler>> handlers_;
};

}  // namespace eg::test
