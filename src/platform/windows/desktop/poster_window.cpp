// Decoding a poster with WIC and the child window that paints it.
#include "platform/windows/desktop/poster_window.h"

#include <wincodec.h>
#include <wrl/client.h>

#include <vector>

#include "platform/windows/ui_thread.h"

namespace eg::win32 {
namespace {

using Microsoft::WRL::ComPtr;

constexpr wchar_t class_name[] = L"EMBERGLOW.Poster";
// Spelled out here: not every import library carries WIC's identifiers.
constexpr CLSID clsid_imaging_factory{
    0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr GUID container_png{
    0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};
constexpr GUID format_32bpp_pbgra{
    0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10}};

// The poster as a top-down 32-bit bitmap; null when it is not a PNG of the
// expected size or does not decode whole.
HBITMAP decode_poster(const PosterFile& poster) {
  ComPtr<IWICImagingFactory> factory;
  if (FAILED(CoCreateInstance(clsid_imaging_factory, nullptr, CLSCTX_INPROC_SERVER,
                              IID_PPV_ARGS(factory.GetAddressOf()))))
    return nullptr;
  ComPtr<IWICBitmapDecoder> decoder;
  if (FAILED(factory->CreateDecoderFromFilename(poster.file.c_str(), nullptr, GENERIC_READ,
                                                WICDecodeMetadataCacheOnDemand,
                                                decoder.GetAddressOf())))
    return nullptr;
  GUID container{};
  if (FAILED(decoder->GetContainerFormat(&container)) || container != container_png) return nullptr;
  ComPtr<IWICBitmapFrameDecode> frame;
  UINT width = 0, height = 0;
  if (FAILED(decoder->GetFrame(0, frame.GetAddressOf())) ||
      FAILED(frame->GetSize(&width, &height)) || width != poster.width || height != poster.height)
    return nullptr;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(factory->CreateFormatConverter(converter.GetAddressOf())) ||
      FAILED(converter->Initialize(frame.Get(), format_32bpp_pbgra, WICBitmapDitherTypeNone,
                                   nullptr, 0, WICBitmapPaletteTypeCustom)))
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
  SelectObject(memory, old);
  DeleteDC(memory);
}

LRESULT CALLBACK poster_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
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
    case WM_NCHITTEST: return HTTRANSPARENT;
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
  return RegisterClassExW(&wc) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

HWND make_poster_window(HWND parent, const PosterFile& poster) {
  if (!register_class()) return nullptr;
  HBITMAP bitmap = decode_poster(poster);
  if (!bitmap) return nullptr;
  RECT client{};
  GetClientRect(parent, &client);
  HWND window = CreateWindowExW(0, class_name, L"", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                                client.bottom, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    DeleteObject(bitmap);
    return nullptr;
  }
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(bitmap));
  return window;
}

void keep_poster_on_top(HWND poster) {
  RECT client{};
  GetClientRect(GetParent(poster), &client);
  SetWindowPos(poster, HWND_TOP, 0, 0, client.right, client.bottom, SWP_NOACTIVATE);
}

}  // namespace eg::win32
