/*
 * Renders one view of a document to a PNG file without opening a window. runExport opens the input
 * and builds either the game-view bitmap or the bitmap of one layer entry and channel entry. It
 * then encodes that bitmap as PNG into memory through a QBuffer and passes the bytes to an atomic
 * file write. Every failing step returns through a single helper that stores the message and
 * yields the failure status, so the output file is touched only after encoding has succeeded.
 */
#include "export.h"

#include "image_view.h"
#include "layerscope/document.h"
#include "platform/cli.h"
#include "platform/file_io.h"

#include <QBuffer>
#include <QImage>

namespace layerscope {

namespace {
// The comparison goes through QString and ignores case, so "composite" matches the entry
// "Composite".
bool sameText(const std::string& a, const std::string& b) {
  return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}
} // namespace

int runExport(const ExportRequest& request, std::string* error) {
  // The message is stored only when the caller passed an error pointer, and the failure status is
  // always returned, so each early exit below reads as `return fail(...)`.
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return int{platform::kExitFailure};
  };
  Document doc;
  std::string why;
  if (!openDocument(request.input, doc, &why)) return fail(why);
  Bitmap bitmap;
  if (request.gameView) {
    bitmap = gameView(doc);
  } else {
    const auto layers = layerEntries(doc);
    // The index is checked against the entry list, not against raw layers: with 3 entries, 0 to 2
    // pass and 3 fails with "the document has 3 entries, from 0".
    if (request.layer < 0 || static_cast<std::size_t>(request.layer) >= layers.size())
      return fail(request.input + ": no layer " + std::to_string(request.layer) +
                  " (the document has " + std::to_string(layers.size()) + " entries, from 0)");
    // An empty channel text keeps entry 0. Otherwise the search starts from -1 so that "not found"
    // stands apart, and if several entries match ignoring case, the last one wins because the loop
    // never stops early.
    int channel = 0;
    if (!request.channel.empty()) {
      const auto channels = channelEntries(doc, request.layer);
      channel = -1;
      for (std::size_t i = 0; i < channels.size(); ++i)
        if (sameText(channels[i], request.channel)) channel = static_cast<int>(i);
      if (channel < 0) {
        std::string list;
        // Joins the offered names with no leading separator: {"Composite", "Alpha"} gives
        // "Composite, Alpha".
        for (const auto& c : channels) list += (list.empty() ? "" : ", ") + c;
        return fail(request.input + ": no channel \"" + request.channel + "\" (offered: " + list +
                    ")");
      }
    }
    bitmap = makeBitmap(doc, request.layer, channel);
  }
  if (!bitmap.valid())
    return fail(request.input + ": <invalid bitmap> (nothing to show for this selection)");
  // Encoding into memory first means an encoder failure never reaches the file system.
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!toImage(bitmap).save(&buffer, "PNG")) return fail(request.output + ": cannot encode PNG");
  // The bytes are viewed as a span of unsigned bytes over `png`, so the array must stay alive
  // until this call returns.
  if (!platform::writeFileAtomic(request.output,
                                 std::span(reinterpret_cast<const std::uint8_t*>(png.constData()),
                                           static_cast<std::size_t>(png.size())),
                                 &why))
    return fail(why);
  return platform::kExitOk;
}

} // namespace layerscope
