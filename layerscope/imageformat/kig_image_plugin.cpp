// kig_image_plugin.cpp: reads KIG, KFF and layered IFF pictures for any Qt program.
// The picture is the one the game's bitmap reader chooses (the full image unless it
// is beyond the reader's size limit), with its alpha channel when it has one.
#include "layerscope/document.h"

#include <QIODevice>
#include <QImage>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QVariant>

namespace {

// Every layered IFF file starts with one of the three container identifiers.
bool looksLikeIff(const QByteArray& head) {
  return head.size() >= 12 &&
         (head.startsWith("FORM") || head.startsWith("LIST") || head.startsWith("CAT "));
}

// Files larger than this are refused unread (the reader's own size limit keeps any
// picture it decodes far below).
constexpr qint64 kMaxFileBytes = qint64{1} << 30;

class KigImageHandler final : public QImageIOHandler {
public:
  bool canRead() const override {
    if (!device() || !looksLikeIff(device()->peek(12))) return false;
    setFormat("kig");
    return true;
  }

  bool read(QImage* image) override {
    if (!decode()) return false;
    const QImage view(m_picture.rgba.data(), static_cast<int>(m_picture.width),
                      static_cast<int>(m_picture.height),
                      static_cast<qsizetype>(m_picture.width) * 4, QImage::Format_RGBA8888);
    *image = m_picture.hasAlpha ? view.copy() : view.convertToFormat(QImage::Format_RGB32);
    return !image->isNull();
  }

  bool supportsOption(ImageOption option) const override { return option == Size; }
  QVariant option(ImageOption option) const override {
    if (option != Size) return {};
    auto* self = const_cast<KigImageHandler*>(this);
    if (!self->decode()) return {};
    return QSize(static_cast<int>(m_picture.width), static_cast<int>(m_picture.height));
  }

private:
  // Decodes once; the device is read whole on the first call.
  bool decode() {
    if (m_decoded) return m_picture.ok();
    m_decoded = true;
    if (!device()) return false;
    if (device()->size() > kMaxFileBytes) return false;
    const QByteArray bytes = device()->readAll();
    m_picture = layerscope::decodeGamePicture(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                  static_cast<std::size_t>(bytes.size())),
        "image");
    return m_picture.ok();
  }

  bool m_decoded = false;
  layerscope::RgbaPicture m_picture;
};

} // namespace

class KigImagePlugin final : public QImageIOPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QImageIOHandlerFactoryInterface" FILE
                        "kig_image_plugin.json")
public:
  Capabilities capabilities(QIODevice* device, const QByteArray& format) const override {
    if (format == "kig" || format == "kff" || format == "iff") return CanRead;
    if (!format.isEmpty() || !device || !device->isReadable()) return {};
    return looksLikeIff(device->peek(12)) ? CanRead : Capabilities{};
  }
  QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override {
    auto* handler = new KigImageHandler;
    handler->setDevice(device);
    handler->setFormat(format.isEmpty() ? QByteArray("kig") : format);
    return handler;
  }
};

#include "kig_image_plugin.moc"
