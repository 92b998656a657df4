// Our WebView2 declarations against the published method slots: a method in
// the wrong place would call something else in the real runtime.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/windows/webview2/webview2_interfaces.h"

namespace eg::win32::wv2 {
namespace {

// g++ (also for mingw) represents a pointer to a virtual member function as
// 1 + the method's byte offset in the vtable.
template <class Method>
int slot_of(Method method) {
  // In this ABI a pointer to member function takes two words: the address or offset, then an
  // adjustment to this. The arithmetic below reads the first word only, so a compiler with another
  // layout, such as a one-word pointer, has to stop here instead of producing meaningless slots.
  static_assert(sizeof(Method) == 2 * sizeof(std::uintptr_t));
  // The bytes are copied out with memcpy because no cast from a member pointer to an integer
  // exists.
  std::uintptr_t words[2];
  std::memcpy(words, &method, sizeof words);
  // The remainder tells the two kinds apart: a virtual method leaves 1, while a non-virtual one
  // stores its code address. This is EXPECT and not ASSERT because gtest's ASSERT macros need a
  // function returning void, so the division below still runs after a failure.
  EXPECT_EQ(words[0] % sizeof(void*), 1u) << "not a virtual method";
  // With 8-byte pointers a stored 25 means byte offset 24, and 24 / 8 gives slot 3. Slots 0 to 2
  // belong to IUnknown's QueryInterface, AddRef and Release, so 3 is the first slot an interface
  // can fill with a method of its own.
  return static_cast<int>((words[0] - 1) / sizeof(void*));
}

// One row of the table. Each member pointer has its own type, so slot_of turns it into a plain int
// before the rows can share this struct.
struct SlotCase {
  std::string method;
  // Worked out from the header as compiled here, so it moves whenever the declarations do.
  int declared;
  // Written by hand, counting from 0 with inherited methods included. It must not be derived from
  // the header, or a mistake there would shift both sides alike and go unnoticed.
  int published;
};

// Slots run on through inheritance: Controller ends its rows at 25 and Controller2 goes on at 27.
// Numbers missing from the table still need a method declared in their place; without one at slot
// 26, put_DefaultBackgroundColor would land on 26 and its row would fail.
TEST(WebView2Declarations, EveryMethodSitsInItsPublishedSlot) {
  const SlotCase cases[] = {
      {"Environment::CreateCoreWebView2Controller",
       slot_of(&Environment::CreateCoreWebView2Controller), 3},
      {"Environment::CreateWebResourceResponse", slot_of(&Environment::CreateWebResourceResponse),
       4},
      {"EnvironmentCompletedHandler::Invoke", slot_of(&EnvironmentCompletedHandler::Invoke), 3},
      {"ControllerCompletedHandler::Invoke", slot_of(&ControllerCompletedHandler::Invoke), 3},
      {"AddScriptCompletedHandler::Invoke", slot_of(&AddScriptCompletedHandler::Invoke), 3},
      {"Controller::put_IsVisible", slot_of(&Controller::put_IsVisible), 4},
      {"Controller::put_Bounds", slot_of(&Controller::put_Bounds), 6},
      {"Controller::MoveFocus", slot_of(&Controller::MoveFocus), 12},
      {"Controller::Close", slot_of(&Controller::Close), 24},
      {"Controller::get_CoreWebView2", slot_of(&Controller::get_CoreWebView2), 25},
      {"Controller2::put_DefaultBackgroundColor", slot_of(&Controller2::put_DefaultBackgroundColor),
       27},
      {"Controller3::put_RasterizationScale", slot_of(&Controller3::put_RasterizationScale), 29},
      {"Controller3::put_ShouldDetectMonitorScaleChanges",
       slot_of(&Controller3::put_ShouldDetectMonitorScaleChanges), 31},
      {"EnvironmentOptions::get_AdditionalBrowserArguments",
       slot_of(&EnvironmentOptions::get_AdditionalBrowserArguments), 3},
      {"EnvironmentOptions::get_Language", slot_of(&EnvironmentOptions::get_Language), 5},
      {"EnvironmentOptions::get_TargetCompatibleBrowserVersion",
       slot_of(&EnvironmentOptions::get_TargetCompatibleBrowserVersion), 7},
      {"EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount",
       slot_of(&EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount), 10},
      {"CoreWebView2::get_Settings", slot_of(&CoreWebView2::get_Settings), 3},
      {"CoreWebView2::Navigate", slot_of(&CoreWebView2::Navigate), 5},
      {"CoreWebView2::add_NavigationStarting", slot_of(&CoreWebView2::add_NavigationStarting), 7},
      {"CoreWebView2::add_FrameNavigationStarting",
       slot_of(&CoreWebView2::add_FrameNavigationStarting), 17},
      {"CoreWebView2::add_PermissionRequested", slot_of(&CoreWebView2::add_PermissionRequested),
       23},
      {"CoreWebView2::add_ProcessFailed", slot_of(&CoreWebView2::add_ProcessFailed), 25},
      {"CoreWebView2::AddScriptToExecuteOnDocumentCreated",
       slot_of(&CoreWebView2::AddScriptToExecuteOnDocumentCreated), 27},
      {"CoreWebView2::CapturePreview", slot_of(&CoreWebView2::CapturePreview), 30},
      {"CoreWebView2::Reload", slot_of(&CoreWebView2::Reload), 31},
      {"CoreWebView2::PostWebMessageAsString", slot_of(&CoreWebView2::PostWebMessageAsString), 33},
      {"CoreWebView2::add_WebMessageReceived", slot_of(&CoreWebView2::add_WebMessageReceived), 34},
      {"CoreWebView2::add_NewWindowRequested", slot_of(&CoreWebView2::add_NewWindowRequested), 44},
      {"CoreWebView2::add_WebResourceRequested", slot_of(&CoreWebView2::add_WebResourceRequested),
       55},
      {"CoreWebView2::AddWebResourceRequestedFilter",
       slot_of(&CoreWebView2::AddWebResourceRequestedFilter), 57},
      {"CoreWebView2_4::add_DownloadStarting", slot_of(&CoreWebView2_4::add_DownloadStarting), 75},
      {"CoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds",
       slot_of(&CoreWebView2_22::AddWebResourceRequestedFilterWithRequestSourceKinds), 123},
      {"Settings::put_IsScriptEnabled", slot_of(&Settings::put_IsScriptEnabled), 4},
      {"Settings::put_IsWebMessageEnabled", slot_of(&Settings::put_IsWebMessageEnabled), 6},
      {"Settings::put_AreDefaultScriptDialogsEnabled",
       slot_of(&Settings::put_AreDefaultScriptDialogsEnabled), 8},
      {"Settings::put_IsStatusBarEnabled", slot_of(&Settings::put_IsStatusBarEnabled), 10},
      {"Settings::put_AreDevToolsEnabled", slot_of(&Settings::put_AreDevToolsEnabled), 12},
      {"Settings::put_AreDefaultContextMenusEnabled",
       slot_of(&Settings::put_AreDefaultContextMenusEnabled), 14},
      {"Settings::put_AreHostObjectsAllowed", slot_of(&Settings::put_AreHostObjectsAllowed), 16},
      {"Settings::put_IsZoomControlEnabled", slot_of(&Settings::put_IsZoomControlEnabled), 18},
      {"Settings3::put_AreBrowserAcceleratorKeysEnabled",
       slot_of(&Settings3::put_AreBrowserAcceleratorKeysEnabled), 24},
      {"NavigationStartingHandler::Invoke", slot_of(&NavigationStartingHandler::Invoke), 3},
      {"NavigationStartingArgs::get_Uri", slot_of(&NavigationStartingArgs::get_Uri), 3},
      {"NavigationStartingArgs::put_Cancel", slot_of(&NavigationStartingArgs::put_Cancel), 8},
      {"NewWindowRequestedArgs::get_Uri", slot_of(&NewWindowRequestedArgs::get_Uri), 3},
      {"NewWindowRequestedArgs::put_Handled", slot_of(&NewWindowRequestedArgs::put_Handled), 6},
      {"ProcessFailedArgs::get_ProcessFailedKind",
       slot_of(&ProcessFailedArgs::get_ProcessFailedKind), 3},
      {"WebMessageReceivedArgs::get_Source", slot_of(&WebMessageReceivedArgs::get_Source), 3},
      {"WebMessageReceivedArgs::TryGetWebMessageAsString",
       slot_of(&WebMessageReceivedArgs::TryGetWebMessageAsString), 5},
      {"WebResourceRequestedArgs::get_Request", slot_of(&WebResourceRequestedArgs::get_Request), 3},
      {"WebResourceRequestedArgs::put_Response", slot_of(&WebResourceRequestedArgs::put_Response),
       5},
      {"WebResourceRequest::get_Uri", slot_of(&WebResourceRequest::get_Uri), 3},
      {"DownloadStartingHandler::Invoke", slot_of(&DownloadStartingHandler::Invoke), 3},
      {"DownloadStartingArgs::put_Cancel", slot_of(&DownloadStartingArgs::put_Cancel), 5},
      {"DownloadStartingArgs::put_Handled", slot_of(&DownloadStartingArgs::put_Handled), 9},
      {"PermissionRequestedArgs::get_Uri", slot_of(&PermissionRequestedArgs::get_Uri), 3},
      {"PermissionRequestedArgs::put_State", slot_of(&PermissionRequestedArgs::put_State), 7},
  };
  // EXPECT lets one run report each misplaced method. A method left out of an interface lowers all
  // the later ones by one, so the first failing row of that interface lies just after the gap.
  for (const auto& c : cases) EXPECT_EQ(c.declared, c.published) << c.method;
}

// The right slot is not enough if an argument has the wrong size: the size of a struct decides how
// the calling convention passes it, and how much the callee writes when it is given a pointer.
// Only sizes are compared here, not the order of the fields.
TEST(WebView2Declarations, ValuesCrossByValueInTheirPublishedShapes) {
  // One byte for each of the four channels, passed by value to put_DefaultBackgroundColor.
  EXPECT_EQ(sizeof(Color), 4u);
  // Four LONGs of 4 bytes each, since LONG stays 32 bits wide in 64-bit Windows builds.
  EXPECT_EQ(sizeof(RECT), 16u);
  // The add_ methods write the token through the host's pointer, so a smaller declaration would
  // let that write run over whatever lies beside it.
  EXPECT_EQ(sizeof(EventRegistrationToken), 8u);
}

}  // namespace
}  // namespace eg::win32::wv2
