// kig_bmi.h: the KIG bitmap reader plug-in on our bitmap-manager layer (bmm) and the
// IFF image library. It reads; it writes nothing.
//
// The host finds it through the four library entry points; pluginLibrary() gathers
// them for BitmapManager::AddLibrary. A plug-in object decodes its picture once, on the
// first GetImageInfo or Load, and keeps it (even for another file name) until it is
// destroyed; a failed decode leaves it without a picture so the next call tries again.
#pragma once

#include "bmm/bmm.h"
#include "iff/ilbm.h"
#include "platform/interaction.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace kig_bmi {

inline constexpr std::uint32_t kLibVersion = 0x07D00500;
inline constexpr bmm::ClassID kKigClassId{0x01381039, 0x0DE85238};
inline constexpr std::uint32_t kDefaultSizeLimit = 10000;
inline constexpr const char* kMessageCaption = "Texmill";

const char* LibDescription();        // "KIG File I/O"
int LibNumberClasses();              // 1
bmm::ClassDesc* LibClassDesc(int i); // the class description for 0, null otherwise
std::uint32_t LibVersion();          // 0x07D00500
bmm::PluginLibrary pluginLibrary();

// String resources 1 to 4 (long and short description, author, notice), loaded into
// one shared 256-character buffer: each call overwrites the previous answer. Null for
// an unknown id.
const char* GetString(int id);

// The decoded picture of a plug-in object. The plug-in always uses the RGB form.
struct KigImage {
  std::uint8_t touched = 0;      // set whenever a row is handed out
  std::vector<std::uint8_t> rgb; // 3 bytes per pixel (or the palette, when indexed)
  std::vector<std::uint8_t*> rgbRows;
  std::vector<std::uint32_t> index; // one value per pixel (indexed form)
  std::vector<std::uint32_t*> indexRows;
  std::vector<std::uint32_t> alpha; // one value per pixel, when the picture has alpha
  std::vector<std::uint32_t*> alphaRows;
  std::uint32_t paletteSize = 0; // 0: RGB form
  std::uint32_t width = 0, height = 0;
  std::uint8_t transparentFlag = 0;
  std::uint8_t transparentColour[3] = {0, 0, 0}; // red, green, blue

  void reset();
  // Indexed form (index block, palette of 0-entries) or RGB form (black); row pointers.
  bool setup(std::uint32_t w, std::uint32_t h, std::uint32_t palette);
  // RGB form over pixels already decoded (3 bytes per pixel, w * h of them), without
  // first filling a black image of the same size.
  bool adoptRgb(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>&& pixels);
  bool addAlpha();
};

// How a decode chooses its picture: the size limit S (levels are used when the full
// picture is wider or higher than S) or, when level > 0, that mip level outright.
struct DecodeOptions {
  std::uint32_t sizeLimit = kDefaultSizeLimit;
  unsigned level = 0;
};

// The picture the plug-in decodes from a loaded file under `options` (the main
// picture, a level by size limit, or the forced level); the main picture's BMHD size
// goes to fullWidth/Height. Not found (with *error) when there is none.
iff::IlbmPicture choosePluginPicture(const iff::IffFile& file, const DecodeOptions& options,
                                     std::uint32_t& fullWidth, std::uint32_t& fullHeight,
                                     std::string* error = nullptr);

// Decodes a file into `image`; the main picture's BMHD size goes to fullWidth/Height.
// S3TC step failures are shown on `ui` (caption "Texmill", warning icon). On failure
// *error says why (for command lines; the plug-in itself reports code 13).
bool decodeKigFile(const std::filesystem::path& path, const DecodeOptions& options,
                   platform::Interaction& ui, KigImage& image, std::uint32_t& fullWidth,
                   std::uint32_t& fullHeight, std::string* error = nullptr);

// The plug-in object.
class BitmapIO_KIG final : public bmm::BitmapIO {
public:
  BitmapIO_KIG() = default;
  ~BitmapIO_KIG() override = default;
  int ExtCount() override { return 1; }
  const char* Ext(int n) override { return n == 0 ? "KIG" : ""; }
  const char* LongDesc() override { return GetString(1); }
  const char* ShortDesc() override { return GetString(2); }
  const char* AuthorName() override { return GetString(3); }
  const char* CopyrightMessage() override { return GetString(4); }
  unsigned int Version() override { return 100; }
  int Capability() override {
    return static_cast<int>(bmm::kCapabilityRead | bmm::kCapabilityExtension);
  }
  void ShowAbout() override {}
  std::uint32_t EvaluateConfigure() override { return 0; }
  bool LoadConfigure(const void*) override { return true; }
  bool SaveConfigure(void*) override { return true; }
  bmm::BMMRES GetImageInfo(bmm::BitmapInfo* info) override;
  std::unique_ptr<bmm::BitmapStorage> Load(bmm::BitmapInfo* info, bmm::Bitmap* map,
                                           bmm::BMMRES* status) override;

  // Our additions for command-line use: the decode options and the reason of the last
  // failed decode.
  void setDecodeOptions(const DecodeOptions& options) { m_options = options; }
  const std::string& decodeError() const { return m_decodeError; }
  const KigImage* image() const { return m_image.get(); }

private:
  bool ensureDecoded(const std::string& fileName);
  void fillInfo(bmm::BitmapInfo& info) const;

  std::unique_ptr<KigImage> m_image;
  std::uint32_t m_fullWidth = 0, m_fullHeight = 0;
  DecodeOptions m_options;
  std::string m_decodeError;
};

// The plug-in's process-wide state: where messages go and the string buffer.
struct KigPluginState {
  platform::Interaction* ui = nullptr; // null: a ConsoleInteraction
  char stringBuffer[256] = {};
};
KigPluginState& kigPluginState();
void resetKigPluginState();

} // namespace kig_bmi
