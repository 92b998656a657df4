// Decoding a poster with WIC and the child window that paints it.
#include "platform/windows/desktop/poster_window.h"

#include <shlwapi.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <cstring>
#include <optional>
#include <string>

#include <vector>

#include "platform/windows/ui_thread.h"

namespace eg::win32 {
namespace {

using Microsoft::WRL::ComPtr;

// Turns a poster file into a bitmap and shows it in a child window. decode_poster reads the file
// whole, checks its signature, decodes the first frame and converts it to 32-bit pixels, with a
// PosterRefusal for each way this can fail. make_poster_window hands the bitmap to a new window,
// which keeps the handle in its GWLP_USERDATA slot, paints from there and deletes it on
// WM_NCDESTROY. The window does not follow its parent by itself, so keep_poster_on_top has to be
// called again after the parent's size or child order changes.
constexpr wchar_t class_name[] = L"EMBERGLOW.Poster";
// Spelled out here: not every import library carries WIC's identifiers.
constexpr CLSID clsid_imaging_factory{
    0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
// The system's PNG decoders (Windows 8.1 and later, then the first one).
constexpr CLSID png_decoders[] = {
    {0xe018945b, 0xaa86, 0x4008, {0x9b, 0xd4, 0x67, 0x77, 0xa1, 0xe4, 0x0c, 0x11}},
    {0x389ea17b, 0x5078, 0x4cde, {0xb6, 0xef, 0x25, 0xc1, 0x51, 0x75, 0xc7, 0x51}},
};
constexpr unsigned char png_signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr GUID format_32bpp_pbgra{
    0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10}};

// The file's bytes when it is a regular file (not a link or another reparse
// point) of at most `limit` bytes.
std::optional<std::string> read_poster_file(const std::filesystem::path& file, std::uint64_t limit,
                                            PosterRefusal& refusal) {
  refusal = PosterRefusal::unreadable;
  // Sharing for reading only keeps writers out while the handle is open, so the size taken below
  // still holds at the read. The reparse flag opens a link itself instead of its target, which
  // lets the attribute test turn it away.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> bytes;
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle, &info) &&
      !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    if (size > limit) {
      refusal = PosterRefusal::too_large;
    } else {
      std::string read(static_cast<std::size_t>(size), '\0');
      DWORD got = 0;
      // A short read counts as unreadable. An empty file passes here with zero bytes and is
      // refused later as not_png.
      if (ReadFile(handle, read.data(), static_cast<DWORD>(read.size()), &got, nullptr) &&
          got == read.size()) {
        bytes = std::move(read);
        refusal = PosterRefusal::none;
      }
    }
  }
  CloseHandle(handle);
  return bytes;
}

// One of the system's PNG decoders over the bytes; null when none takes them.
ComPtr<IWICBitmapDecoder> png_decoder(const std::string& bytes) {
  ComPtr<IStream> stream;
  stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()),
                                  static_cast<UINT>(bytes.size())));
  if (!stream) return nullptr;
  // Each decoder is created by its own class identifier, so WIC's search through the registered
  // codecs never takes place. The next one is tried when a decoder is missing or rejects the
  // stream.
  for (const CLSID& clsid : png_decoders) {
    ComPtr<IWICBitmapDecoder> decoder;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(decoder.GetAddressOf()))))
      continue;
    // A decoder that failed may have moved the stream's position, so each attempt starts again
    // from the first byte.
    const LARGE_INTEGER start{};
    stream->Seek(start, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand)))
      return decoder;
  }
  return nullptr;
}

// Null on failure; otherwise the caller owns the bitmap. The converter only wraps the frame, and
// CopyPixels writes the converted rows straight into the bitmap's own memory.
HBITMAP to_bitmap(IWICImagingFactory& factory, IWICBitmapFrameDecode& frame, UINT width,
                  UINT height) {
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory.CreateFormatConverter(converter.GetAddressOf())) ||
      FAILED(converter->Initialize(&frame, format_32bpp_pbgra, WICBitmapDitherTypeNone, nullptr, 0,
                                   WICBitmapPaletteTypeCustom)))
    return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = static_cast<LONG>(width);
  info.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down, as WIC gives rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap) return nullptr;
  // Four bytes a pixel keep each row on the DWORD boundary a DIB needs, so rows have no padding:
  // 1920 pixels give 7680 bytes.
  const UINT stride = width * 4;
  if (FAILED(converter->CopyPixels(nullptr, stride, stride * height, static_cast<BYTE*>(bits)))) {
    DeleteObject(bitmap);
    return nullptr;
  }
  return bitmap;
}

// The picture stretched over the window's client area.
void draw_into(HWND window, HDC dc) {
  auto bitmap = reinterpret_cast<HBITMAP>(GetWindowLongPtrW(window, GWLP_USERDATA));
  BITMAP size{};
  if (!bitmap || !GetObjectW(bitmap, sizeof size, &size)) return;
  RECT client{};
  GetClientRect(window, &client);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  SetStretchBltMode(dc, HALFTONE);
  StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, size.bmWidth, size.bmHeight,
             SRCCOPY);
  // The bitmap belongs to the window and is needed for the next paint, so it is taken out of the
  // memory context before that context is deleted.
  SelectObject(memory, old);
  DeleteDC(memory);
}

LRESULT CALLBACK poster_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint mark the window as painted; without them WM_PAINT would keep
      // coming back.
      HDC dc = BeginPaint(window, &ps);
      guarded([&] { draw_into(window, dc); });
      EndPaint(window, &ps);
      return 0;
    }
    // What a picture of the window (PrintWindow) asks for: the same poster.
    case WM_PRINTCLIENT:
      guarded([&] { draw_into(window, reinterpret_cast<HDC>(wparam)); });
      return 0;
    case WM_ERASEBKGND: return 1;  // the picture covers every pixel
    // Mouse input goes on to the window of the same thread that lies beneath the poster.
    case WM_NCHITTEST: return HTTRANSPARENT;
    // This is the last message a window receives, so no later paint can need the bitmap.
    case WM_NCDESTROY:
      if (auto bitmap = reinterpret_cast<HBITMAP>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        DeleteObject(bitmap);
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
    default: break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool register_class() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = poster_proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = class_name;
  // From the second poster on the class exists already, which counts as success.
  return RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

// The factor is widened first so that the product is computed in 64 bits. 1920 x 1080 gives
// 8,294,400 bytes of pixels plus 65,536, a limit of 8,359,936.
std::uint64_t largest_poster_file(std::uint32_t width, std::uint32_t height) {
  return 4 * std::uint64_t{width} * height + 64 * 1024;
}

DecodedPoster decode_poster(const PosterFile& poster) {
  PosterRefusal refusal = PosterRefusal::none;
  const auto bytes =
      read_poster_file(poster.file, largest_poster_file(poster.width, poster.height), refusal);
  if (!bytes) return {nullptr, refusal};
  // Anything else is turned away before a decoder sees it.
  if (bytes->size() < sizeof png_signature ||
      std::memcmp(bytes->data(), png_signature, sizeof png_signature) != 0)
    return {nullptr, PosterRefusal::not_png};
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(clsid_imaging_factory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(factory.GetAddressOf()))))
    return {nullptr, PosterRefusal::undecodable};
  const auto decoder = png_decoder(*bytes);
  ComPtr<IWICBitmapFrameDecode> frame;
  UINT width = 0, height = 0;
  if (!decoder || FAILED(decoder->GetFrame(0, frame.GetAddressOf())) ||
      FAILED(frame->GetSize(&width, &height)))
    return {nullptr, PosterRefusal::undecodable};
  // The size is compared before to_bitmap allocates anything, so a file with unexpected dimensions
  // never decides how much memory is taken.
  if (width != poster.width || height != poster.height) return {nullptr, PosterRefusal::wrong_size};
  HBITMAP bitmap = to_bitmap(*factory.Get(), *frame.Get(), width, height);
  return {bitmap, bitmap ? PosterRefusal::none : PosterRefusal::undecodable};
}

HWND make_poster_window(HWND parent, const PosterFile& poster) {
  if (!register_class()) return nullptr;
  HBITMAP bitmap = decode_poster(poster).bitmap;
  if (!bitmap) return nullptr;
  RECT client{};
  GetClientRect(parent, &client);
  HWND window = CreateWindowExW(0, class_name, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                                client.bottom, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    DeleteObject(bitmap);
    return nullptr;
  }
  // From here the window owns the bitmap. Until this line the function does, which is why a failed
  // creation deletes it above.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(bitmap));
  return window;
}

void keep_poster_on_top(HWND poster) {
  RECT client{};
  GetClientRect(GetParent(poster), &client);
  SetWindowPos(poster, HWND_TOP, 0, 0, client.right, client.bottom, SWP_NOACTIVATE);
}

}  // namespace eg::win32
