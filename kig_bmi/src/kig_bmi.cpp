// kig_bmi.cpp: entry points, the class description, decoding and the reader calls.
#include "kig_bmi/kig_bmi.h"

#include "iff/dxt.h"
#include "iff/ilbm.h"
#include "iff/image.h"

#include <cstring>
#include <new>

namespace kig_bmi {

// ---- State and strings -------------------------------------------------------------

KigPluginState& kigPluginState() {
  // A function-local static gives one state object for the whole process, built on first use and
  // shared by every plug-in object.
  static KigPluginState state;
  return state;
}
void resetKigPluginState() {
  // Assigning a fresh value puts the message target back to null, so ui() falls back to its
  // console, and zeroes the shared string buffer.
  kigPluginState() = KigPluginState{};
}

namespace {
// Looks up the target on every call, so a target set after start-up takes effect at once; with
// none set, a console Interaction kept for the process is used.
platform::Interaction& ui() {
  static platform::ConsoleInteraction console(false, false);
  auto* set = kigPluginState().ui;
  return set ? *set : console;
}
} // namespace

const char* GetString(int id) {
  static const char* const kStrings[] = {nullptr, "Korrind Image", "Kig File", "Korrind",
                                         "Copyright Korrind. All rights reserved."};
  // Slot 0 of the table is never read: ids outside 1 to 4 return null before the buffer is
  // touched.
  if (id < 1 || id > 4) return nullptr;
  char* buf = kigPluginState().stringBuffer;
  // Copies at most 255 characters, and the terminator written next covers a source that fills
  // them. Every call rewrites the same buffer, so a pointer kept from an earlier call now reads
  // the latest string.
  std::strncpy(buf, kStrings[id], sizeof kigPluginState().stringBuffer - 1);
  buf[sizeof kigPluginState().stringBuffer - 1] = 0;
  return buf;
}

// ---- Class description and entry points --------------------------------------------

namespace {
class KigClassDesc final : public bmm::ClassDesc {
public:
  int IsPublic() override { return 1; }
  // The nothrow new yields null instead of throwing when memory runs out; the bool argument is
  // ignored and the caller owns the object.
  void* Create(bool) override { return new (std::nothrow) BitmapIO_KIG(); }
  const char* ClassName() override { return GetString(2); }
  std::uint32_t SuperClassID() override { return bmm::kBitmapIoSuperClass; }
  bmm::ClassID ClassIDValue() override { return kKigClassId; }
  const char* Category() override { return ""; }
};
// The one class description lives at namespace scope, so the pointer LibClassDesc hands out stays
// valid for the life of the process.
KigClassDesc gKigDesc;
} // namespace

const char* LibDescription() {
  return "KIG File I/O";
}
int LibNumberClasses() {
  return 1;
}
bmm::ClassDesc* LibClassDesc(int i) {
  // Only index 0 is answered, matching the count of 1 that LibNumberClasses reports.
  return i == 0 ? &gKigDesc : nullptr;
}
std::uint32_t LibVersion() {
  return kLibVersion;
}
bmm::PluginLibrary pluginLibrary() {
  return {&LibDescription, &LibNumberClasses, &LibClassDesc, &LibVersion};
}

// ---- KigImage ----------------------------------------------------------------------

void KigImage::reset() {
  *this = KigImage{};
}

// Resets first, then builds either the indexed form (w*h zero indices plus palette*3 zero bytes)
// or the RGB form (w*h*3 zero bytes). Row pointers point into the vectors, so those vectors must
// not be resized afterwards. For a 4x2 RGB image, row 1 starts at byte 12.
bool KigImage::setup(std::uint32_t w, std::uint32_t h, std::uint32_t palette) {
  reset();
  const std::size_t pixels = std::size_t{w} * h;
  try {
    if (palette) {
      index.assign(pixels, 0);
      rgb.assign(std::size_t{palette} * 3, 0);
      indexRows.resize(h);
      for (std::uint32_t y = 0; y < h; ++y) indexRows[y] = index.data() + std::size_t{y} * w;
    } else {
      rgb.assign(pixels * 3, 0);
      rgbRows.resize(h);
      for (std::uint32_t y = 0; y < h; ++y) rgbRows[y] = rgb.data() + std::size_t{y} * w * 3;
    }
  } catch (const std::bad_alloc&) {
    // Clearing on failure leaves no half-built image, and width, height and paletteSize, set only
    // on success, stay 0.
    reset();
    return false;
  }
  paletteSize = palette;
  width = w;
  height = h;
  return true;
}

bool KigImage::adoptRgb(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t>&& pixels) {
  reset();
  // The pixel count must match exactly, for example 48 bytes for 4x4. On a mismatch the image is
  // already empty and the caller's vector is left untouched.
  if (pixels.size() != std::size_t{w} * h * 3) return false;
  try {
    // The row table is allocated before the move, so if that allocation fails the pixels still
    // belong to the caller.
    rgbRows.resize(h);
  } catch (const std::bad_alloc&) {
    return false;
  }
  rgb = std::move(pixels);
  // The row pointers are taken after the move so that they point into rgb's own storage;
  // paletteSize stays 0 from the reset, which marks the RGB form.
  for (std::uint32_t y = 0; y < h; ++y) rgbRows[y] = rgb.data() + std::size_t{y} * w * 3;
  width = w;
  height = h;
  return true;
}

bool KigImage::addAlpha() {
  try {
    // Sizes come from the current width and height, so this call must follow setup or adoptRgb;
    // each pixel gets a zeroed 32-bit value.
    alpha.assign(std::size_t{width} * height, 0);
    alphaRows.resize(height);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (std::uint32_t y = 0; y < height; ++y) alphaRows[y] = alpha.data() + std::size_t{y} * width;
  return true;
}

// ---- Decoding ----------------------------------------------------------------------

namespace {
// Writes the text only when a target is given and always returns false, so callers can write
// return fail(...).
bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}
} // namespace

iff::IlbmPicture choosePluginPicture(const iff::IffFile& file, const DecodeOptions& options,
                                     std::uint32_t& fullWidth, std::uint32_t& fullHeight,
                                     std::string* error) {
  using namespace iff;
  // The main picture needs both to be found and to carry a BMHD, and the message says which of the
  // two is missing.
  IlbmPicture pic = choosePicture(file);
  if (!pic.found() || !pic.header) {
    fail(error, pic.found() ? "no BMHD for the picture" : "no BODY or S3TC in a FORM ILBM");
    return IlbmPicture{};
  }
  // The full size is recorded from the main picture before any level is chosen, so fillInfo can
  // compare it with the size that was actually decoded.
  fullWidth = pic.header->width;
  fullHeight = pic.header->height;
  // Later level lookups ask for the same kind as the main picture, BODY or S3TC.
  const PictureKind kind = pic.body ? PictureKind::Body : PictureKind::S3tc;
  // A forced level takes precedence over the size limit.
  if (options.level > 0) {
    pic = chooseMipLevel(file, options.level, kind);
    if (!pic.found() || !pic.header) {
      fail(error, "mip level " + std::to_string(options.level) + " does not exist");
      return IlbmPicture{};
    }
  } else if (options.sizeLimit < fullWidth || options.sizeLimit < fullHeight) {
    IlbmPicture lastWithPicture;
    for (IffComposite* level : mipLevelLists(file)) {
      IlbmPicture p = choosePicture(level, kind);
      if (!p.found() || !p.header) continue;
      lastWithPicture = p;
      if (p.header->width <= options.sizeLimit && p.header->height <= options.sizeLimit) return p;
    }
    if (lastWithPicture.found()) pic = lastWithPicture;
  }
  return pic;
}

bool decodeKigFile(const std::filesystem::path& path, const DecodeOptions& options,
                   platform::Interaction& messages, KigImage& image, std::uint32_t& fullWidth,
                   std::uint32_t& fullHeight, std::string* error) {
  using namespace iff;
  registerIlbmChunkKinds();
  IffFile file;
  if (!file.load(path)) return fail(error, iffLoadFailureText(file.lastStatus()));
  IlbmPicture pic = choosePluginPicture(file, options, fullWidth, fullHeight, error);
  // choosePluginPicture has already written *error.
  if (!pic.found()) return false;

  if (pic.body) {
    // A BODY needs a non-empty CMAP and compression 0 or 1; the decoded RGB bytes are then moved
    // into the image.
    if (!pic.palette || pic.palette->entries.empty()) return fail(error, "no CMAP for the BODY");
    if (pic.header->compression > 1)
      return fail(error, "unknown BODY compression " + std::to_string(pic.header->compression));
    std::vector<std::uint8_t> rgb;
    if (!decodeBodyRgb(pic, rgb, error)) return false;
    if (!image.adoptRgb(pic.header->width, pic.header->height, std::move(rgb)))
      return fail(error, "out of memory");
    return true;
  }

  const IlbmS3tcChunk& s3tc = *pic.s3tc;
  // A found picture without a BODY is handled here as S3TC.
  S3tcDecodeResult pixels = decodeS3tc(s3tc);
  // The same text goes to the message box and to *error; no other path in this function shows a
  // message.
  if (pixels.failedStep != S3tcStep::None) {
    messages.messageBox(kMessageCaption, s3tcStepMessage(pixels.failedStep),
                        platform::MessageIcon::Warning, platform::MessageButtons::Ok);
    return fail(error, s3tcStepMessage(pixels.failedStep));
  }
  // The RGB image is sized from the S3TC chunk's own width and height, not from the BMHD.
  if (!image.setup(s3tc.width, s3tc.height, 0)) return fail(error, "out of memory");
  // A format without its own alpha is the only case in which TRAN is used and the only case in
  // which no alpha block is made.
  const bool dxt1 = !s3tc.hasOwnAlpha();
  const IlbmTransparencyChunk* tran = dxt1 ? pic.transparency : nullptr;
  if (tran && tran->present) {
    image.transparentFlag = 1;
    image.transparentColour[0] = tran->colour.r;
    image.transparentColour[1] = tran->colour.g;
    image.transparentColour[2] = tran->colour.b;
  }
  if (!dxt1 && !image.addAlpha()) return fail(error, "out of memory");
  const std::size_t n = std::size_t{image.width} * image.height;
  const std::uint8_t* px = pixels.bgra.data();
  // The source holds four bytes per pixel in B, G, R, A order, which are reordered to R, G, B:
  // bytes (255, 0, 0, a) become (0, 0, 255). When the TRAN flag is set, a pixel with alpha 0 takes
  // the TRAN colour instead.
  for (std::size_t i = 0; i < n; ++i, px += 4) {
    std::uint8_t* out = image.rgb.data() + i * 3;
    if (image.transparentFlag && px[3] == 0) {
      out[0] = image.transparentColour[0];
      out[1] = image.transparentColour[1];
      out[2] = image.transparentColour[2];
    } else {
      out[0] = px[2];
      out[1] = px[1];
      out[2] = px[0];
    }
    if (!dxt1) image.alpha[i] = px[3];
  }
  return true;
}

// ---- Reader calls ------------------------------------------------------------------

bool BitmapIO_KIG::ensureDecoded(const std::string& fileName) {
  // Once a picture is held, the file name is ignored, so each object answers for the first file it
  // decoded.
  if (m_image) return true;
  // Decoding into a fresh image and moving it in only on success keeps m_image null after a
  // failure, so the next call tries again.
  auto image = std::make_unique<KigImage>();
  m_decodeError.clear();
  if (!decodeKigFile(fileName, m_options, ui(), *image, m_fullWidth, m_fullHeight, &m_decodeError))
    return false;
  m_image = std::move(image);
  return true;
}

void BitmapIO_KIG::fillInfo(bmm::BitmapInfo& info) const {
  info.SetWidth(m_image->width);
  info.SetHeight(m_image->height);
  info.SetType(bmm::kBitmapTypeTrueColour24);
  info.SetAspect(1.0f);
  info.SetFirstFrame(0);
  info.SetLastFrame(0);
  // A level smaller than the main picture sets the custom-size flag with the full BMHD size; for a
  // 256 main picture with S=128, the width is 128 and the custom width 256.
  if (m_image->width != m_fullWidth || m_image->height != m_fullHeight) {
    info.SetFlags(bmm::kInfoFlagCustomSize);
    info.SetCustomWidth(m_fullWidth);
    info.SetCustomHeight(m_fullHeight);
  }
}

bmm::BMMRES BitmapIO_KIG::GetImageInfo(bmm::BitmapInfo* info) {
  if (!ensureDecoded(info->Name())) {
    m_image.reset();
    return ProcessImageIOError(info, bmm::kBmmResBadFileHeader);
  }
  fillInfo(*info);
  return bmm::kBmmResSuccess;
}

std::unique_ptr<bmm::BitmapStorage> BitmapIO_KIG::Load(bmm::BitmapInfo* info, bmm::Bitmap* map,
                                                       bmm::BMMRES* status) {
  bmm::BMMRES dummy = 0;
  // The status pointer is optional: a local value absorbs the writes when none is given.
  if (!status) status = &dummy;
  if (!ensureDecoded(info->Name())) {
    m_image.reset();
    *status = ProcessImageIOError(info, bmm::kBmmResBadFileHeader);
    return nullptr;
  }
  fillInfo(*info);
  // The manager comes from map when one is given, otherwise null is passed.
  auto storage = bmm::BMMCreateStorage(map ? map->Manager() : nullptr, bmm::kStorageTrueColour32);
  if (!storage) {
    *status = ProcessImageIOError(info, bmm::kBmmResCannotCreateStorage);
    return nullptr;
  }
  if (!storage->Allocate(info, map ? map->Manager() : nullptr, bmm::kOpenForReading)) {
    *status = ProcessImageIOError(info, bmm::kBmmResMemoryError);
    return nullptr; // the storage is deleted here
  }
  const std::uint32_t w = m_image->width, h = m_image->height;
  // One line buffer of w colours is reused for every row.
  std::vector<bmm::BMM_Color_64> line(w);
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* src = m_image->rgbRows[y];
    // Each 8-bit channel moves into the high byte of a 16-bit channel (252 becomes 64512) and
    // alpha is written as 0. Only rgbRows is read, so a decoded alpha block never reaches the
    // storage.
    for (std::uint32_t x = 0; x < w; ++x, src += 3)
      line[x] = {static_cast<std::uint16_t>(src[0] << 8), static_cast<std::uint16_t>(src[1] << 8),
                 static_cast<std::uint16_t>(src[2] << 8), 0};
    m_image->touched = 1;
    storage->PutPixels(0, static_cast<int>(y), static_cast<int>(w), line.data());
    // Progress is reported after each row with the row index and the height; 8 rows report 0 to 7
    // against 8.
    if (const auto& progress = info->GetUpdateWindow()) progress(bmm::kProgressMessage, y, h);
  }
  // The storage's info is filled from info only after all rows are written.
  storage->bi().CopyImageInfo(*info);
  *status = bmm::kBmmResSuccess;
  return storage;
}

} // namespace kig_bmi
