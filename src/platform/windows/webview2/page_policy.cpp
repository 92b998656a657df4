// Reading a page's content policy from its <meta> tags.
#include "platform/windows/webview2/page_policy.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace eg::win32 {
namespace {

// Finds the policy a page declares in a meta tag by a plain scan of its bytes, without building a
// document. content_policy_of goes from a '<' to the next '>' and gives the inside of a meta tag
// to attribute, first for http-equiv, then for content. The text stays a view into the page until
// the result is copied out. Case is folded through unsigned char, because std::tolower is
// undefined for other negative values.
char lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool same_text(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

// The value of attribute `name` in the inside of one tag ("meta a=b c='d'").
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
  std::size_t at = 0;
  while (at < tag.size()) {
    while (at < tag.size() && (std::isspace(static_cast<unsigned char>(tag[at])) || tag[at] == '/'))
      ++at;
    const std::size_t name_start = at;
    while (at < tag.size() && tag[at] != '=' && !std::isspace(static_cast<unsigned char>(tag[at])))
      ++at;
    const std::string_view found = tag.substr(name_start, at - name_start);
    while (at < tag.size() && std::isspace(static_cast<unsigned char>(tag[at]))) ++at;
    if (at >= tag.size() || tag[at] != '=') {
      if (found.empty()) ++at;
      continue;  // an attribute without a value
    }
    ++at;
    while (at < tag.size() && std::isspace(static_cast<unsigned char>(tag[at]))) ++at;
    std::string_view value;
    if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
      const std::size_t end = tag.find(tag[at], at + 1);
      // Without the closing quote the end of the value is unknown, so the search stops here.
      if (end == tag.npos) return std::nullopt;
      value = tag.substr(at + 1, end - at - 1);
      at = end + 1;
    } else {
      const std::size_t start = at;
      while (at < tag.size() && !std::isspace(static_cast<unsigned char>(tag[at]))) ++at;
      value = tag.substr(start, at - start);
    }
    // Compared only after the value is consumed, so words inside a quoted value are not taken for
    // attribute names.
    if (same_text(found, name)) return value;
  }
  return std::nullopt;
}

// Entities are not decoded here, so a value with '&' would go out as different text from what the
// page means.
bool fits_a_header(std::string_view value) {
  return std::ranges::none_of(
      value, [](char c) { return c == '&' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

std::optional<std::string> content_policy_of(std::span<const unsigned char> html) {
  const std::string_view page(reinterpret_cast<const char*>(html.data()), html.size());
  for (std::size_t open = page.find('<'); open != page.npos; open = page.find('<', open + 1)) {
    const std::size_t close = page.find('>', open);
    if (close == page.npos) break;
    const std::string_view tag = page.substr(open + 1, close - open - 1);
    // The blank after the name keeps longer names out: "metadata" has a 'd' there.
    if (tag.size() < 5 || !same_text(tag.substr(0, 4), "meta") ||
        !std::isspace(static_cast<unsigned char>(tag[4])))
      continue;
    const auto kind = attribute(tag.substr(4), "http-equiv");
    if (!kind || !same_text(*kind, "content-security-policy")) continue;
    const auto policy = attribute(tag.substr(4), "content");
    // The first policy tag decides: when its value is missing or unusable, later tags are not
    // tried.
    if (!policy || !fits_a_header(*policy)) return std::nullopt;
    return std::string(*policy);
  }
  return std::nullopt;
}

}  // namespace eg::win32
