// Poster files: only a PNG of the poster's size, within its size limit, read
// by the system's PNG decoder, is shown; anything else is turned away.
#include "platform/windows/desktop/poster_window.h"

#include <objbase.h>
#include <shlwapi.h>
#include <wincodec.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace eg::win32 {
namespace {

// Writes small picture files with the system's own encoder, spoils some of them in one respect
// each, and checks which reason decode_poster gives for each. The fixture supplies COM and an
// empty folder, write_image fills that folder, and a single table pairs each file with its
// expected refusal. A bitmap must come back exactly when there is no refusal, and the test then
// owns it.
constexpr CLSID factory_clsid{
    0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
constexpr GUID png_container{
    0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};
constexpr GUID bmp_container{
    0x0af1d87e, 0xfcfe, 0x4188, {0xbd, 0xeb, 0xa7, 0x90, 0x64, 0x71, 0xcb, 0xe3}};

// Writes a picture of `width` x `height` in `container` with WIC's encoder.
bool write_image(const std::filesystem::path& file, const GUID& container, UINT width,
                 UINT height) {
  // The interface pointers start null and each later step runs only while hr is a success, so the
  // releases at the end can tell what was really created.
  IStream* stream = nullptr;
  if (FAILED(SHCreateStreamOnFileEx(file.c_str(), STGM_CREATE | STGM_WRITE, FILE_ATTRIBUTE_NORMAL,
                                    TRUE, nullptr, &stream)))
    return false;
  IWICImagingFactory* factory = nullptr;
  IWICBitmapEncoder* encoder = nullptr;
  IWICBitmapFrameEncode* frame = nullptr;
  // Not constant, because SetPixelFormat takes it by pointer and may write back the nearest format
  // the encoder supports.
  GUID format{0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0c}};
  HRESULT hr = CoCreateInstance(factory_clsid, nullptr, CLSCTX_INPROC_SERVER,
                                __uuidof(IWICImagingFactory), reinterpret_cast<void**>(&factory));
  if (SUCCEEDED(hr)) hr = factory->CreateEncoder(container, nullptr, &encoder);
  if (SUCCEEDED(hr)) hr = encoder->Initialize(stream, WICBitmapEncoderNoCache);
  if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(&frame, nullptr);
  if (SUCCEEDED(hr)) hr = frame->Initialize(nullptr);
  if (SUCCEEDED(hr)) hr = frame->SetSize(width, height);
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);  // 24-bit BGR
  // Three bytes a pixel and no padding between rows: 64x48 gives a stride of 192 and 9216 bytes,
  // all of one grey. Widening to size_t first keeps the product from being computed in 32 bits.
  std::vector<BYTE> pixels(std::size_t{width} * height * 3, 90);
  if (SUCCEEDED(hr))
    hr = frame->WritePixels(height, width * 3, static_cast<UINT>(pixels.size()), pixels.data());
  // The frame has to be committed before the encoder, whose own commit finishes the file.
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  if (frame) frame->Release();
  if (encoder) encoder->Release();
  if (factory) factory->Release();
  // Released last, after the encoder that writes to it, so the file is closed by the time the
  // caller reads or copies it.
  stream->Release();
  return SUCCEEDED(hr);
}

class PosterDecoding : public ::testing::Test {
 protected:
  void SetUp() override {
    // WIC's factory is a COM object, so the thread needs COM before write_image can create it.
    // TearDown balances this call.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    folder = std::filesystem::path(temp) / L"emberglow-poster-test";
    // Clears what a run that ended before its TearDown may have left; copy_file below would fail
    // on an existing target.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    std::filesystem::remove_all(folder);
    CoUninitialize();
  }
  std::filesystem::path folder;
};

TEST_F(PosterDecoding, OnlyAPngOfThePostersSizeWithinItsLimitIsShown) {
  constexpr UINT w = 64, h = 48;
  // The names carry no extension, so only the content can tell the PNG from the BMP.
  const auto png = folder / L"png", bmp = folder / L"bmp", small = folder / L"small";
  ASSERT_TRUE(write_image(png, png_container, w, h));
  ASSERT_TRUE(write_image(bmp, bmp_container, w, h));
  ASSERT_TRUE(write_image(small, png_container, w / 2, h / 2));
  // A valid PNG followed by more bytes than a poster of its size can need.
  const auto padded = folder / L"padded";
  std::filesystem::copy_file(png, padded);
  // Appending as many bytes as the limit allows takes the file over it however small the PNG is.
  // The picture in front stays valid and of the right size, which leaves the length as the only
  // ground for refusal. The temporary stream closes at the end of the statement, before anything
  // is decoded.
  std::ofstream(padded, std::ios::binary | std::ios::app)
      << std::string(static_cast<std::size_t>(largest_poster_file(w, h)), '\0');
  const auto text = folder / L"text";
  std::ofstream(text) << "GIF89a, not ours";

  const struct {
    const char* what;
    std::filesystem::path file;
    PosterRefusal refusal;
  } cases[] = {
      {"a PNG of the poster's size", png, PosterRefusal::none},
      {"a valid BMP", bmp, PosterRefusal::not_png},
      {"a PNG larger than its limit", padded, PosterRefusal::too_large},
      {"a PNG of another size", small, PosterRefusal::wrong_size},
      {"a text file", text, PosterRefusal::not_png},
      {"no file", folder / L"none", PosterRefusal::unreadable},
      {"a folder", folder, PosterRefusal::unreadable},
  };
  for (const auto& c : cases) {
    const DecodedPoster decoded = decode_poster({c.file, w, h});
    EXPECT_EQ(decoded.refusal, c.refusal) << c.what;
    // Ties the two results together: a refusal must not come with a bitmap, nor a success without
    // one.
    EXPECT_EQ(decoded.bitmap != nullptr, c.refusal == PosterRefusal::none) << c.what;
    if (decoded.bitmap) {
      BITMAP size{};
      GetObjectW(decoded.bitmap, sizeof size, &size);
      EXPECT_EQ(size.bmWidth, static_cast<LONG>(w));
      EXPECT_EQ(size.bmHeight, static_cast<LONG>(h));
      // The caller owns the bitmap that decode_poster returns.
      DeleteObject(decoded.bitmap);
    }
  }
}

}  // namespace
}  // namespace eg::win32
