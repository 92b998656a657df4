// Power settings and window events as the shell's hidden window hears them:
// the messages are sent to a real window, the state read back.
#include "platform/windows/power_status.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/windows/desktop/desktop_events.h"
#include "platform/windows/desktop/window_events.h"
#include "test_desktop.h"

namespace eg::win32 {
namespace {

// Feeds hand-made power settings, power messages and window events to the listeners and compares
// what they report. Settings go straight into PowerStatus's callback, where they must change the
// state, while the same kind of record sent as a window message may only prompt a look. The window
// event tests check the filter that picks relevant events and the rule that one listener runs at a
// time.
constexpr GUID acdc = acdc_power_source;
constexpr GUID battery_saver = power_saving_status;
constexpr GUID energy_saver = energy_saver_status;
// An identifier that PowerStatus must not react to.
constexpr GUID other_setting = {
    0x12345678, 0x1234, 0x1234, {0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34}};

// A PBT_POWERSETTINGCHANGE record with one DWORD of data.
std::vector<std::byte> setting(const GUID& guid, DWORD value) {
  // The structure ends in a one-byte Data array, so room for the value is added. Data starts at
  // offset 20, after the GUID and the length, and the four bytes end at 24, within the 28
  // allocated.
  std::vector<std::byte> buffer(sizeof(POWERBROADCAST_SETTING) + sizeof(DWORD));
  auto* record = reinterpret_cast<POWERBROADCAST_SETTING*>(buffer.data());
  record->PowerSetting = guid;
  record->DataLength = sizeof(DWORD);
  // Data is a byte array, so the value is copied in rather than stored through a DWORD pointer.
  std::memcpy(record->Data, &value, sizeof value);
  return buffer;
}

// Wine reports mains power and no saver; the system's callbacks then decide.
TEST(PowerStatus, SettingCallbacksSetTheState) {
  PowerStatus power;
  int heard = 0;
  power.watch([&] { ++heard; });
  heard = 0;  // a system that reports the values of now at registration
  EXPECT_EQ(power.state(), PowerState{});
  // The steps build on one another, so their order matters: each `after` is the state left by the
  // previous row with one setting changed. The fields are battery, saver and display off. Both
  // savers drive the same second field, and both display settings the third. `counts` says whether
  // the listener is called, which also happens when the state stays the same, as for the UPS and
  // the dimmed display.
  const struct {
    const char* what;
    GUID guid;
    DWORD value;
    bool counts;
    PowerState after;
  } steps[] = {
      {"on battery", acdc, 1, true, {true, false}},
      {"battery saver on", battery_saver, 1, true, {true, true}},
      {"another setting", other_setting, 1, false, {true, true}},
      {"battery saver off", battery_saver, 0, true, {true, false}},
      {"energy saver, standard", energy_saver, 1, true, {true, true}},
      {"energy saver off", energy_saver, 0, true, {true, false}},
      {"a short-term source (UPS)", acdc, 2, true, {true, false}},
      {"back on mains", acdc, 0, true, {false, false}},
      {"the session's display off", session_display_status, 0, true, {false, false, true}},
      {"the session's display on", session_display_status, 1, true, {false, false, false}},
      {"dimmed still shows", session_display_status, 2, true, {false, false, false}},
      {"the console's display off", console_display_state, 0, true, {false, false, true}},
      {"the console's display on", console_display_state, 1, true, {false, false, false}},
  };
  int expected = 0;
  for (const auto& step : steps) {
    auto record = setting(step.guid, step.value);
    // Called directly, as the system would call it, with the PowerStatus as its context pointer.
    EXPECT_EQ(PowerStatus::setting_changed(&power, PBT_POWERSETTINGCHANGE, record.data()),
              static_cast<ULONG>(ERROR_SUCCESS));
    // A running total, so both a missing and a surplus call show at the step that caused them.
    if (step.counts) ++expected;
    EXPECT_EQ(heard, expected) << step.what;
    EXPECT_EQ(power.state(), step.after) << step.what;
  }
  // A record too short for its value is ignored, not read past its end.
  POWERBROADCAST_SETTING short_record{acdc, 0, {}};
  PowerStatus::setting_changed(&power, PBT_POWERSETTINGCHANGE, &short_record);
  PowerStatus::setting_changed(&power, PBT_POWERSETTINGCHANGE, nullptr);
  EXPECT_EQ(heard, expected);
  // The callback refers to `heard`, which is destroyed before `power`, so watching ends while the
  // counter still exists.
  power.stop();
}

// Any program can send WM_POWERBROADCAST with any pointer: the hidden window
// takes it as a reason to look again and never reads what it points to.
TEST(PowerStatus, PowerMessagesFromAnyoneOnlyAskForALook) {
  PowerStatus power;
  power.watch([] {});
  int looks = 0;
  DesktopEvents events;
  ASSERT_TRUE(events.start([](std::string_view) {},
                           [&](UINT message, WPARAM wparam, LPARAM) {
                             if (power_message_asks_for_a_look(message, wparam)) ++looks;
                           }));
  // A well-formed record saying "on battery": if the window's handler took settings from messages,
  // the final state check would see it. It has to outlive the loop, since its address is what gets
  // sent.
  auto on_battery = setting(acdc, 1);
  const struct {
    WPARAM event;
    LPARAM data;
    bool look;
  } messages[] = {
      {PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(on_battery.data()), true},
      {PBT_POWERSETTINGCHANGE, 0x10, true},  // a pointer to nothing
      {PBT_POWERSETTINGCHANGE, 0, true},
      {PBT_APMRESUMEAUTOMATIC, 0, true},
      {PBT_APMPOWERSTATUSCHANGE, 0, true},
      {PBT_APMSUSPEND, 0, false},
  };
  int expected = 0;
  for (const auto& m : messages) {
    // SendMessageW returns only once the window has handled the message, so `looks` can be
    // compared straight away. The suspend message is answered with TRUE too, though it asks for no
    // look.
    EXPECT_EQ(SendMessageW(events.window(), WM_POWERBROADCAST, m.event, m.data), TRUE);
    expected += m.look ? 1 : 0;
    EXPECT_EQ(looks, expected) << m.event;
  }
  EXPECT_EQ(power.state(), PowerState{}) << "a message's setting is never taken";
  power.stop();
  events.stop();
}

TEST(WindowEvents, OnlyTopLevelWindowsThemselvesMatter) {
  test::TestDesktop desktop;
  HWND top = desktop.top_level(L"EgTestApp");
  HWND child = CreateWindowExW(0, L"STATIC", L"", WS_CHILD, 0, 0, 10, 10, top, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_TRUE(child);
  // Each refused row has its own ground: the child is not top-level, the caret is an object other
  // than the window itself, and the cursor's event comes with no window.
  const struct {
    const char* what;
    DWORD event;
    HWND window;
    LONG object;
    bool matters;
  } cases[] = {
      {"a top-level window moved", EVENT_OBJECT_LOCATIONCHANGE, top, OBJID_WINDOW, true},
      {"a top-level window shown", EVENT_OBJECT_SHOW, top, OBJID_WINDOW, true},
      {"a minimise", EVENT_SYSTEM_MINIMIZESTART, top, OBJID_WINDOW, true},
      {"the foreground", EVENT_SYSTEM_FOREGROUND, top, OBJID_WINDOW, true},
      {"a child control moved", EVENT_OBJECT_LOCATIONCHANGE, child, OBJID_WINDOW, false},
      {"the caret moved", EVENT_OBJECT_LOCATIONCHANGE, top, OBJID_CARET, false},
      {"the cursor moved", EVENT_OBJECT_LOCATIONCHANGE, nullptr, OBJID_CURSOR, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(window_event_matters(c.event, c.window, c.object, CHILDID_SELF), c.matters) << c.what;
  DestroyWindow(child);
}

// The second listener is refused while the first runs and accepted after stop(), which shows that
// stop() gives the single place back.
TEST(WindowEvents, HooksAreSetAndRemoved) {
  WindowEvents events;
  ASSERT_TRUE(events.start([] {}));
  WindowEvents second;
  EXPECT_FALSE(second.start([] {})) << "one listener per process";
  events.stop();
  EXPECT_TRUE(second.start([] {}));
}

}  // namespace
}  // namespace eg::win32
