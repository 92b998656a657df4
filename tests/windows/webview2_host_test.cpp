// The WebView2 host's pure parts: addresses on the program's origin, a page's
// content policy, the bridge's message text and the wait between restarts.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>

#include "platform/windows/webview2/page_origin.h"
#include "platform/windows/webview2/page_policy.h"
#include "platform/windows/webview2/restart_backoff.h"
#include "platform/windows/webview2/webview2_bridge.h"

namespace eg::win32 {
namespace {

TEST(PageOrigin, RequestPathsOnlyForTheProgramsOwnOrigin) {
  // Query and fragment are cut off and escapes decoded as UTF-8, so %E4%B8%AD becomes one
  // character of three bytes. An encoded null, a byte that is not UTF-8 and an escape cut short
  // give no path. The origin has to match completely: a longer host name, a port or plain http is
  // not the program's own.
  const struct {
    std::wstring uri;
    std::optional<std::string> path;
  } cases[] = {
      {L"https://emberglow.invalid/en/wall.html", "/en/wall.html"},
      {L"https://emberglow.invalid", "/"},
      {L"https://emberglow.invalid/zh-tw/wall?p=1#x", "/zh-tw/wall"},
      {L"https://emberglow.invalid/a%20b.js", "/a b.js"},
      {L"https://emberglow.invalid/%E4%B8%AD.html", "/\xE4\xB8\xAD.html"},
      {L"https://emberglow.invalid/x%00.js", std::nullopt},
      {L"https://emberglow.invalid/x%ff.js", std::nullopt},
      {L"https://emberglow.invalid/x%2", std::nullopt},
      {L"https://emberglow.invalid.example/wall.js", std::nullopt},
      {L"https://emberglow.invalid:8080/wall.js", std::nullopt},
      {L"http://emberglow.invalid/wall.js", std::nullopt},
      {L"https://example.com/https://emberglow.invalid/", std::nullopt},
  };
  for (const auto& c : cases) {
    // The narrow copy serves only the failure message; it is adequate because the addresses are
    // pure ASCII.
    EXPECT_EQ(page_request_path(c.uri), c.path) << std::string(c.uri.begin(), c.uri.end());
  }
}

TEST(PageOrigin, PageAddressesEscapeWhatWouldChangeThem) {
  EXPECT_EQ(page_uri("en/wall.html"), L"https://emberglow.invalid/en/wall.html");
  EXPECT_EQ(page_uri("/zh-cn/wall.html"), L"https://emberglow.invalid/zh-cn/wall.html");
  // Left as they are, ? would start a query and # a fragment, and the rest of the path would be
  // lost. The slash stays, since it separates folders.
  EXPECT_EQ(page_uri("a?b#c d/wall.html"), L"https://emberglow.invalid/a%3Fb%23c%20d/wall.html");
  // Escaping and decoding must cancel out, or the program could not find a page under the address
  // it had built itself.
  EXPECT_EQ(page_request_path(page_uri("a?b#c d/wall.html")), "/a?b#c d/wall.html");
}

TEST(PagePolicy, TheFirstPolicyMetaTagThatCanStandInAHeader) {
  // Names match in either case, attributes may come in either order, and quotes are optional where
  // the value allows it. An empty policy is found and differs from no policy at all. A value with
  // a line break would add a second header line, so it gives nothing; so do a character reference
  // and a tag or quote that never closes.
  const struct {
    std::string html;
    std::optional<std::string> policy;
  } cases[] = {
      {R"(<head><meta charset="utf-8">)"
       R"(<meta http-equiv="Content-Security-Policy" content="default-src 'self'"></head>)",
       "default-src 'self'"},
      {R"(<META Content='img-src "self"' HTTP-EQUIV=content-security-policy>)",
       R"(img-src "self")"},
      {R"(<meta http-equiv="refresh" content="0;url=en/wall.html">)"
       R"(<meta http-equiv = "Content-Security-Policy" content = "a" />)",
       "a"},
      {R"(<meta http-equiv="Content-Security-Policy" content="">)", ""},
      {"<p>no policy</p>", std::nullopt},
      {R"(<metadata http-equiv="Content-Security-Policy" content="a">)", std::nullopt},
      {R"(<meta http-equiv="Content-Security-Policy-Report-Only" content="a">)", std::nullopt},
      {"<meta http-equiv=\"Content-Security-Policy\" content=\"a\r\nSet-Cookie: x\">",
       std::nullopt},
      {R"(<meta http-equiv="Content-Security-Policy" content="a &amp; b">)", std::nullopt},
      {R"(<meta http-equiv="Content-Security-Policy" content="unclosed>)", std::nullopt},
      {R"(<meta http-equiv="Content-Security-Policy" content="a")", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    // The span ends at the string's size, without relying on a terminating null, and it is valid
    // only while the case's string lives.
    const std::span bytes(reinterpret_cast<const unsigned char*>(c.html.data()), c.html.size());
    EXPECT_EQ(content_policy_of(bytes), c.policy) << c.html;
  }
}

TEST(BridgeMessages, CallsCarryAnIdAndTheCallText) {
  // The text splits at the first colon: 17 becomes the id, and the later colons inside the JSON
  // stay part of the call.
  const auto call = parse_bridge_call(R"(17:{"command":"wall_data","args":{"path":"a:b"}})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->id, 17u);
  EXPECT_EQ(call->text, R"({"command":"wall_data","args":{"path":"a:b"}})");
  // An id must be present, consist of digits alone and stay short: the last text has sixteen
  // digits and is refused.
  for (const char* bad : {"", ":{}", "x:{}", "{\"command\":\"x\"}", "1a:{}", "1234567890123456:{}"})
    EXPECT_FALSE(parse_bridge_call(bad)) << bad;
}

TEST(BridgeMessages, RepliesAndEventsAsText) {
  // A reply is r, the id, a colon, then v for a value or e for an error, and the payload straight
  // after. With an empty payload the message simply ends at the letter.
  EXPECT_EQ(bridge_reply_message(3, {PageReply::Kind::value, R"({"a":1})"}), R"(r3:v{"a":1})");
  EXPECT_EQ(bridge_reply_message(4, {PageReply::Kind::value, ""}), "r4:v");
  EXPECT_EQ(bridge_reply_message(5, {PageReply::Kind::error, "bad choice"}), "r5:ebad choice");
  // A line feed divides the event's name from its payload, so the colon in wall:pause needs no
  // escaping.
  EXPECT_EQ(bridge_event_message("wall:pause", "true"), "mwall:pause\ntrue");
}

TEST(RestartBackoff, WaitsLongerWhileAViewKeepsFailing) {
  // The object remembers earlier failures, so the order of the calls below matters. Each argument
  // is the time of a failure in milliseconds, and the answer is how long to wait: 0, 1000, 2000,
  // 4000.
  RestartBackoff backoff;
  EXPECT_EQ(backoff.failed(1000), 0u) << "the first failure restarts at once";
  EXPECT_EQ(backoff.failed(2000), 1000u);
  EXPECT_EQ(backoff.failed(3000), 2000u);
  EXPECT_EQ(backoff.failed(4000), 4000u);
  // The last failure was at 4000, so exactly calm_after_ms has passed; the limit itself already
  // counts as calm.
  EXPECT_EQ(backoff.failed(4000 + calm_after_ms), 0u) << "a calm minute starts over";
  // Doubling a hundred times would overflow the integer, so the delay has to stop at the longest
  // wait.
  EXPECT_EQ(restart_delay_ms(100), longest_wait_ms);
}

}  // namespace
}  // namespace eg::win32
