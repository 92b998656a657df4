// The second launch's hand-over line: a round trip, and what is dropped.
#include <gtest/gtest.h>

#include "lib/hand_over.h"

namespace eg {
namespace {

TEST(HandOver, RoundTripsAndDropsWhatIsMalformed) {
  const HandOver sent{{"emberglow", "--autostart", "選 \"q\" \n"}, "/home/a b"};
  const std::string line = hand_over_text(sent);
  EXPECT_EQ(line.find('\n'), std::string::npos) << "one line, whatever the arguments hold";
  EXPECT_EQ(parse_hand_over(line), sent);

  EXPECT_EQ(parse_hand_over(R"({"argv": ["a", 7, null, "b"]})"), (HandOver{{"a", "b"}, ""}));
  EXPECT_EQ(parse_hand_over(R"({"argv": [], "cwd": 3})"), (HandOver{{}, ""}));
  const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
  for (const std::string& bad : {std::string(""), std::string("[]"), std::string(R"({"cwd": "/"})"),
                                 std::string(R"({"argv": "a"})"), std::string(R"({"argv": [)"),
                                 R"({"argv": )" + deep + "}"}) {
    EXPECT_EQ(parse_hand_over(bad), std::nullopt) << bad.substr(0, 40);
  }
}

TEST(HandOver, AQuitRequestRoundTripsAndALaunchReadsAsBefore) {
  const HandOver quit{{"emberglow.exe", "--quit"}, "C:\\", HandOverRequest::quit};
  const std::string line = hand_over_text(quit);
  EXPECT_NE(line.find(R"("request":"quit")"), std::string::npos) << line;
  EXPECT_EQ(parse_hand_over(line), quit);

  // A launch is written as older programs wrote it, and their lines still read as launches.
  EXPECT_EQ(hand_over_text(HandOver{{"a"}, "/"}), R"({"argv":["a"],"cwd":"/"})");
  EXPECT_EQ(parse_hand_over(R"({"argv":["a"],"cwd":"/"})")->request, HandOverRequest::launch);

  // A request this program does not know is never taken for a launch or a quit.
  for (const char* bad : {R"({"argv": [], "request": "restart"})", R"({"argv": [], "request": 1})",
                          R"({"argv": [], "request": null})", R"({"argv": [], "request": "QUIT"})"}) {
    EXPECT_EQ(parse_hand_over(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace eg
