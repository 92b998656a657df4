// Building, recognising and taking apart addresses on the program's origin.
#include "platform/windows/webview2/page_origin.h"

#include <windows.h>

#include "platform/windows/win32_text.h"

namespace eg::win32 {
namespace {

// Turns page paths into addresses on the program's origin and back. page_uri drops leading
// slashes, escapes byte by byte and puts the origin in front; page_request_path checks the origin,
// cuts off query and fragment, decodes the escapes and checks the result. Both work on bytes, so a
// character of several UTF-8 bytes becomes several escapes. The set here includes '/', which keeps
// path separators as they are.
bool unreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Two digits must follow: "%4" at the end is refused, while "%41" gives 4 * 16 + 1 = 65, 'A'.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_value(text[i + 1]);
    const int low = hex_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

bool valid_utf8_without_nul(const std::string& text) {
  if (text.find('\0') != std::string::npos) return false;
  const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  // The conversion returns 0 for empty text as well as for malformed bytes, so empty text needs
  // its own test.
  return text.empty() || needed > 0;
}

}  // namespace

std::wstring page_uri(std::string_view page) {
  while (!page.empty() && page.front() == '/') page.remove_prefix(1);
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string path = "/";
  for (const char ch : page) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c)) {
      path += ch;
    } else {
      path += '%';
      path += digits[c >> 4];
      path += digits[c & 15];
    }
  }
  return std::wstring(page_origin) + to_utf16(path);
}

bool is_page_origin(std::wstring_view uri) {
  if (!uri.starts_with(page_origin)) return false;
  const auto rest = uri.substr(page_origin.size());
  // "https://emberglow.invalid.example/" or "...invalid:8080/" is another origin.
  return rest.empty() || rest.front() == L'/' || rest.front() == L'?' || rest.front() == L'#';
}

std::optional<std::string> page_request_path(std::wstring_view uri) {
  if (!is_page_origin(uri)) return std::nullopt;
  auto rest = uri.substr(page_origin.size());
  // Cut before decoding, so an escaped "%3F" becomes a '?' inside the path and does not start a
  // query.
  rest = rest.substr(0, rest.find_first_of(L"?#"));
  if (rest.empty()) rest = L"/";
  auto decoded = percent_decoded(to_utf8(rest));
  if (!decoded || !valid_utf8_without_nul(*decoded)) return std::nullopt;
  return decoded;
}

}  // namespace eg::win32
