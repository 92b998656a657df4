// Proxies from the environment, read as the Linux transport reads them.
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "platform/windows/http/winhttp_client.h"
#include "platform/windows/win32_text.h"

namespace eg::win32 {
namespace {

// Proxies without a port are reached on this one, as on Linux.
constexpr char default_proxy_port[] = "1080";

std::string lower_case(std::string_view text) {
  std::string out(text);
  // The unsigned char parameter matters: tolower is undefined for the negative values a plain char
  // can hold.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The first of the two names that is set and not empty.
std::optional<std::string> first_set(const EnvLookup& env, const char* lower, const char* upper) {
  for (const char* name : {lower, upper}) {
    auto value = env(name);
    if (value && !value->empty()) return value;
  }
  return std::nullopt;
}

// "*" matches every host; "example.org" and ".example.org" match that host
// and every host below it.
bool listed_in_no_proxy(const std::string& host, std::string_view list) {
  const std::string name = lower_case(host);
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    std::string entry = lower_case(trimmed(list.substr(0, comma)));
    list = comma == list.npos ? std::string_view() : list.substr(comma + 1);
    if (entry == "*") return true;
    if (entry.starts_with('.')) entry.erase(0, 1);
    // Stray commas, as in "a,,b", and a lone "." leave nothing to compare. Without this skip an
    // empty entry would match a name that ends in a dot.
    if (entry.empty()) continue;
    if (name == entry || (name.ends_with(entry) && name[name.size() - entry.size() - 1] == '.'))
      return true;
  }
  return false;
}

// "http://host:port/" → "host:port". WinHTTP speaks only plain HTTP to a
// proxy and takes credentials through other options.
Result<std::string> proxy_address(const std::string& variable, std::string_view value) {
  const std::size_t scheme_end = value.find("://");
  if (scheme_end != value.npos) {
    const std::string scheme = lower_case(value.substr(0, scheme_end));
    if (scheme != "http")
      return std::unexpected(variable + ": " + scheme + ":// proxies are not supported");
    value.remove_prefix(scheme_end + 3);
  }
  value = value.substr(0, value.find('/'));
  if (value.find('@') != value.npos)
    return std::unexpected(variable + ": proxy credentials are not supported");
  if (value.empty()) return std::unexpected(variable + ": no proxy host");
  std::string address(value);
  const std::size_t bracket = address.rfind(']');
  const std::size_t colon = address.rfind(':');
  // A colon inside brackets is part of an IPv6 address, not a port mark: "[::1]" becomes
  // "[::1]:1080", while "[::1]:8080" stays as it is.
  if (colon == address.npos || (bracket != address.npos && colon < bracket))
    address += std::string(":") + default_proxy_port;
  return address;
}

}  // namespace

// An empty optional means a direct connection; an error means that a proxy is set but cannot be
// used. https_proxy goes before all_proxy, and errors give the lower-case name even when the
// upper-case one supplied the value.
Result<std::optional<std::string>> proxy_for_host(const std::string& host, const EnvLookup& env) {
  std::string variable = "https_proxy";
  auto proxy = first_set(env, "https_proxy", "HTTPS_PROXY");
  if (!proxy) {
    variable = "all_proxy";
    proxy = first_set(env, "all_proxy", "ALL_PROXY");
  }
  if (!proxy) return std::optional<std::string>();
  const auto no_proxy = first_set(env, "no_proxy", "NO_PROXY");
  // The exemption is tested before the address is parsed, so an unusable proxy value causes no
  // error for an exempt host.
  if (no_proxy && listed_in_no_proxy(host, *no_proxy)) return std::optional<std::string>();
  auto address = proxy_address(variable, *proxy);
  if (!address) return std::unexpected(std::move(address.error()));
  return std::optional<std::string>(std::move(*address));
}

std::optional<std::string> process_env(const char* name) {
  const std::wstring wide_name = to_utf16(name);
  // Without a buffer the call returns the size including the terminating null; the second call
  // returns the length without it, so "abc" gives 4 and then 3.
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  // The variable may change between the two calls. If it has grown, the result is the larger size
  // needed and the buffer holds no usable value, so it is treated as unset.
  if (length == 0 || length >= size) return std::nullopt;
  value.resize(length);
  return to_utf8(value);
}

}  // namespace eg::win32
