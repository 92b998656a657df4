// The product's web engine until the WebView2 host exists: views that draw
// nothing, so that windows, tray and bridge run as they will with pages.
#include "platform/windows/web_engine.h"

namespace eg::win32 {
namespace {

class BlankView final : public WebView {
 public:
  void resize(const RECT&) override {}
  void deliver(const std::string&, const std::string&) override {}
  void focus() override {}
};

class BlankEngine final : public WebEngine {
 public:
  Result<std::unique_ptr<WebView>> create_view(HWND, const ViewSetup&, PageCallHandler) override {
    return std::make_unique<BlankView>();
  }
};

}  // namespace

std::unique_ptr<WebEngine> make_web_engine(PageLookup) { return std::make_unique<BlankEngine>(); }

}  // namespace eg::win32
