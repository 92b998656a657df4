// The recording engine and its views.
#include "recording_web_engine.h"

namespace eg::test {
namespace {

// Holds the engine by reference, and even the destructor records through it, so the engine must
// outlive its views.
class RecordingView final : public win32::WebView {
 public:
  RecordingView(RecordingEngine& engine, std::string label)
      : engine_(engine), label_(std::move(label)) {}
  ~RecordingView() override { engine_.record({{"closed", label_}}); }

  // Stores sizes, not edges: a client from (10, 10) to (810, 610) is recorded as 800 by 600.
  void resize(const RECT& client) override {
    engine_.record({{"resize", label_},
                    {"width", client.right - client.left},
                    {"height", client.bottom - client.top}});
  }
  void deliver(const std::string& event, const std::string& payload_text) override {
    engine_.record({{"event", event}, {"payload", payload_text}, {"label", label_}});
  }
  void focus() override {}

 private:
  RecordingEngine& engine_;
  std::string label_;
};

}  // namespace

RecordingEngine::RecordingEngine(win32::PageLookup pages, std::wstring log_file)
    : pages_(std::move(pages)), log_file_(std::move(log_file)) {}

Result<std::unique_ptr<win32::WebView>> RecordingEngine::create_view(
    HWND window, const win32::ViewSetup& setup, win32::PageCallHandler on_call) {
  // An empty failing label refuses nothing. A refused view leaves neither a record nor a handler.
  if (!failing_label_.empty() && setup.label == failing_label_) {
    return std::unexpected(std::string("view refused by the test"));
  }
  // Like a real engine, the view asks for its page on the program's origin.
  std::size_t page_bytes = 0;
  if (pages_) {
    // The lookup wants a leading slash, so "a.html" is asked for as "/a.html"; a page not found
    // counts 0 bytes.
    if (auto file = pages_("/" + setup.page)) page_bytes = file->bytes.size();
  }
  record({{"view", setup.label},
          {"page", setup.page},
          {"page_bytes", page_bytes},
          {"init_script", setup.init_script ? setup.init_script() : std::string()},
          {"window", reinterpret_cast<std::uintptr_t>(window)}});
  {
    // Locked only after record() has returned: it takes this same non-recursive mutex.
    std::lock_guard lock(mutex_);
    handlers_.emplace_back(setup.label, std::move(on_call));
  }
  return std::make_unique<RecordingView>(*this, setup.label);
}

void RecordingEngine::record(nlohmann::json entry) {
  std::lock_guard lock(mutex_);
  // Written under the lock, so the file keeps the order of `records_`, and before the move below
  // empties `entry`.
  if (!log_file_.empty()) append_record(log_file_, entry);
  records_.push_back(std::move(entry));
}

std::vector<nlohmann::json> RecordingEngine::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

win32::PageCallHandler RecordingEngine::call_handler(const std::string& label) const {
  std::lock_guard lock(mutex_);
  // Searched newest first: handlers outlive their views, so a label used twice yields the later
  // view's handler.
  for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
    if (it->first == label) return it->second;
  }
  return {};
}

}  // namespace eg::test
