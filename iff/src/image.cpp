// image.cpp: pictures to pixels (palette path, alpha plane, block-compressed path).
#include "iff/image.h"

#include "iff/dxt.h"

#include <new>

namespace iff {

bool pictureHasAlpha(const IlbmPicture& picture) {
  if (picture.body) return picture.alpha != nullptr;
  return picture.s3tc && picture.s3tc->hasOwnAlpha();
}

namespace {
bool fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}
} // namespace

bool decodeBodyRgb(const IlbmPicture& picture, std::vector<std::uint8_t>& rgb, std::string* error) {
  rgb.clear();
  IlbmBodyChunk* body = picture.body;
  const IlbmHeaderChunk* header = picture.header;
  if (!body) return fail(error, "no BODY chunk");
  if (!header) return fail(error, "no BMHD chunk for the BODY");
  if (!picture.palette || picture.palette->entries.empty())
    return fail(error, "no CMAP chunk (or an empty one) for the BODY");
  if (header->width == 0 || header->height == 0)
    return fail(error, "the BMHD gives an empty picture");
  if (header->planes > kIlbmMaxPlanes) return fail(error, "the BMHD gives more than 32 bit planes");
  if (!body->startDecode(header))
    return fail(error, "the BODY data is too short for a " + std::to_string(header->width) + "x" +
                           std::to_string(header->height) + "x" + std::to_string(header->planes) +
                           " picture");
  const auto& cmap = picture.palette->entries;
  const std::size_t w = header->width;
  rgb.resize(w * header->height * 3);
  std::uint8_t* out = rgb.data();
  for (std::uint32_t y = 0; y < header->height; ++y) {
    const std::uint32_t* row = body->nextRow();
    if (!row) {
      body->endDecode();
      rgb.clear();
      return fail(error, "the BODY data runs out in row " + std::to_string(y));
    }
    for (std::size_t x = 0; x < w; ++x, out += 3) {
      if (row[x] >= cmap.size()) {
        body->endDecode();
        rgb.clear();
        return fail(error, "pixel value " + std::to_string(row[x]) + " beyond the " +
                               std::to_string(cmap.size()) + "-entry CMAP");
      }
      const IlbmRgb& c = cmap[row[x]];
      out[0] = c.r;
      out[1] = c.g;
      out[2] = c.b;
    }
  }
  body->endDecode();
  return true;
}

namespace {
bool decodeAlphaPlane(const IlbmPicture& picture, std::vector<std::uint8_t>& alpha,
                      std::string& error) {
  IlbmAlphaChunk* a = picture.alpha;
  const IlbmHeaderChunk* header = picture.header;
  if (!a) return fail(&error, "the picture has no alpha channel");
  if (!header || header->width == 0 || header->height == 0)
    return fail(&error, "no usable BMHD for the ALPH chunk");
  if (!a->startDecode(header)) return fail(&error, "the ALPH data is too short or malformed");
  const std::size_t w = header->width;
  alpha.assign(w * header->height, 0);
  for (std::uint32_t y = 0; y < header->height; ++y) {
    const std::uint32_t* row = a->nextRow();
    if (!row) {
      a->endDecode();
      return fail(&error, "the ALPH data runs out in row " + std::to_string(y));
    }
    // Pixels beyond the alpha plane's own width stay 0.
    const std::size_t n = std::min<std::size_t>(w, a->alphaWidth);
    for (std::size_t x = 0; x < n; ++x) alpha[y * w + x] = static_cast<std::uint8_t>(row[x]);
  }
  a->endDecode();
  return true;
}
} // namespace

DecodedImage decodePicture(const IlbmPicture& picture, Channel channel) {
  DecodedImage img;
  img.hasAlpha = pictureHasAlpha(picture);
  if (picture.body) {
    if (picture.header) {
      img.width = picture.header->width;
      img.height = picture.header->height;
    }
    img.paletteSize =
        picture.palette ? static_cast<std::uint32_t>(picture.palette->entries.size()) : 0;
    if (channel == Channel::Alpha) {
      std::vector<std::uint8_t> alpha;
      if (!decodeAlphaPlane(picture, alpha, img.error)) return img;
      img.rgba.resize(alpha.size() * 4);
      for (std::size_t i = 0; i < alpha.size(); ++i) {
        img.rgba[i * 4] = img.rgba[i * 4 + 1] = img.rgba[i * 4 + 2] = alpha[i];
        img.rgba[i * 4 + 3] = 255;
      }
      return img;
    }
    std::vector<std::uint8_t> rgb;
    if (!decodeBodyRgb(picture, rgb, &img.error)) return img;
    img.rgba.resize(rgb.size() / 3 * 4);
    for (std::size_t i = 0, n = rgb.size() / 3; i < n; ++i) {
      img.rgba[i * 4] = rgb[i * 3];
      img.rgba[i * 4 + 1] = rgb[i * 3 + 1];
      img.rgba[i * 4 + 2] = rgb[i * 3 + 2];
      img.rgba[i * 4 + 3] = 255;
    }
    return img;
  }
  if (picture.s3tc) {
    const IlbmS3tcChunk& s = *picture.s3tc;
    img.width = s.width;
    img.height = s.height;
    if (channel == Channel::Alpha && !s.hasOwnAlpha()) {
      img.error = "the picture has no alpha channel";
      return img;
    }
    auto result = decodeS3tc(s);
    if (result.failedStep != S3tcStep::None) {
      img.error = s3tcStepMessage(result.failedStep);
      return img;
    }
    img.rgba = std::move(result.bgra);
    for (std::size_t i = 0; i + 3 < img.rgba.size(); i += 4) {
      const std::uint8_t b = img.rgba[i], r = img.rgba[i + 2], a = img.rgba[i + 3];
      if (channel == Channel::Alpha) {
        img.rgba[i] = img.rgba[i + 1] = img.rgba[i + 2] = a;
        img.rgba[i + 3] = 255;
      } else {
        img.rgba[i] = r;
        img.rgba[i + 2] = b;
      }
    }
    return img;
  }
  img.error = "no picture (no BODY or S3TC in a FORM ILBM)";
  return img;
}

} // namespace iff
