// The custom URI scheme: request path -> packed file -> Brotli-decoded response.
#include "platform/linux/web/page_scheme.h"

#include <brotli/decode.h>

#include <string>

#include "platform/linux/ui_thread.h"
#include "platform/linux/web/page_origin.h"

namespace eg::gtk {
namespace {

struct SchemeData {
  PackedFiles files;
};

std::string request_path(WebKitURISchemeRequest* request) {
  const char* raw = webkit_uri_scheme_request_get_path(request);
  if (!raw) return "/";
  gchar* decoded = g_uri_unescape_string(raw, nullptr);
  // A path that does not decode (such as "%00") is looked up under a name no
  // packed file has, so like any other unknown path it gets the root page.
  std::string path = decoded ? decoded : "/__undecodable__";
  g_free(decoded);
  return path;
}

void respond(WebKitURISchemeRequest* request, GBytes* body, int status, const char* reason,
             std::string_view mime) {
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
  webkit_uri_scheme_response_set_status(response, status, reason);
  const std::string type(mime);
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  // The type with its charset also as a header, so the page can read it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  const bool text =
      mime.starts_with("text/") || mime == "image/svg+xml" || mime == "application/json";
  const std::string header = text ? type + "; charset=utf-8" : type;
  soup_message_headers_append(headers, "Content-Type", header.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void handle_request(WebKitURISchemeRequest* request, gpointer data) {
  guarded("page scheme", [&] {
    const auto& files = static_cast<SchemeData*>(data)->files;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    const PackedFile* file =
        uri && is_page_origin(uri) ? find_page_file(files, request_path(request)) : nullptr;
    GBytes* body = file ? unpack_page_file(*file) : nullptr;
    if (body) {
      respond(request, body, 200, "OK", mime_type_for(file->path));
    } else {
      // A real 404 response, so that fetch() sees ok == false instead of a network error.
      body = g_bytes_new_static("Not Found", 9);
      respond(request, body, 404, "Not Found", "text/plain");
    }
    g_bytes_unref(body);
  });
}

}  // namespace

GBytes* unpack_page_file(const PackedFile& file) {
  auto* buffer = static_cast<std::uint8_t*>(g_malloc(file.size ? file.size : 1));
  std::size_t size = file.size;
  if (BrotliDecoderDecompress(file.stored.size(), file.stored.data(), &size, buffer) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != file.size) {
    g_free(buffer);
    return nullptr;
  }
  return g_bytes_new_take(buffer, size);
}

void register_page_scheme(WebKitWebContext* context, PackedFiles files) {
  const std::string scheme(page_scheme);
  webkit_web_context_register_uri_scheme(
      context, scheme.c_str(), handle_request, new SchemeData{files},
      [](gpointer data) { delete static_cast<SchemeData*>(data); });
  auto* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace eg::gtk
