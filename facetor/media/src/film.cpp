#include "facetor_media/film.h"

#include "platform/interaction.h"
#include "platform/paths.h"

#include <QAudioOutput>
#include <QEvent>
#include <QEventLoop>
#include <QMediaPlayer>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVideoWidget>
#include <QtGlobal>

#include <filesystem>

namespace facetor::media {

namespace {

constexpr const char* kCaption = "DskFacetor";
constexpr int kLoadTimeoutMs = 10000; // a file that never finishes loading counts as bad

struct FilmState {
  QPointer<QMediaPlayer> player;
  QEventLoop* loop = nullptr;
  bool dshow_StopReceived = false;
};

FilmState& filmState() {
  static FilmState state;
  return state;
}

// Ends the film on a click or a key press in the video.
class StopOnInput final : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
      dshow_StopMovie();
      return true;
    default:
      return QObject::eventFilter(watched, event);
    }
  }
};

} // namespace

void dshow_StopMovie() {
  FilmState& s = filmState();
  s.dshow_StopReceived = true;
  if (s.player) s.player->stop();
  if (s.loop) s.loop->quit();
}

bool dshow_IsPlaying() {
  return filmState().loop != nullptr;
}

bool dshow_StopReceived() {
  return filmState().dshow_StopReceived;
}

bool dshow_PlayMovie(QWidget* view, const std::string& fileName, platform::Interaction& ui) {
  FilmState& s = filmState();
  if (s.loop) return false; // one film at a time
  s.dshow_StopReceived = false;
  auto fail = [&](const char* text) {
    ui.messageBox(kCaption, text, platform::MessageIcon::Error, platform::MessageButtons::Ok);
    return false;
  };

  // The FFmpeg back end decodes with the libraries Qt Multimedia already links; the
  // GStreamer one needs plug-in packages a desktop may lack, and without them it fails
  // inside its pipeline set-up instead of reporting an error. A back end named in
  // QT_MEDIA_BACKEND is still honoured.
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
  QMediaPlayer player;
  if (!player.isAvailable()) return fail("Filtergraph creation failed.");
  const auto found = platform::findDataFile(fileName);
  const std::filesystem::path path =
      found ? *found : std::filesystem::path{platform::toHostPath(fileName)};
  if (!std::filesystem::is_regular_file(path)) return fail("RenderFile() failed.");

  QVideoWidget video(view);
  video.setObjectName("film");
  if (view)
    video.setGeometry(view->rect());
  else
    video.resize(640, 480);
  QAudioOutput audio;
  player.setAudioOutput(&audio);
  player.setVideoOutput(&video);
  StopOnInput filter;
  video.installEventFilter(&filter);
  if (view) view->installEventFilter(&filter);

  QEventLoop loop;
  bool failed = false;
  QObject::connect(&player, &QMediaPlayer::errorOccurred, &loop, [&] {
    failed = true;
    loop.quit();
  });
  QObject::connect(&player, &QMediaPlayer::mediaStatusChanged, &loop,
                   [&](QMediaPlayer::MediaStatus status) {
                     if (status == QMediaPlayer::InvalidMedia) {
                       failed = true;
                       loop.quit();
                     } else if (status == QMediaPlayer::EndOfMedia) {
                       loop.quit();
                     }
                   });
  QTimer loadTimeout;
  loadTimeout.setSingleShot(true);
  QObject::connect(&loadTimeout, &QTimer::timeout, &loop, [&] {
    const auto status = player.mediaStatus();
    if (status == QMediaPlayer::LoadingMedia || status == QMediaPlayer::NoMedia) {
      failed = true;
      loop.quit();
    }
  });

  s.player = &player;
  s.loop = &loop;
  player.setSource(QUrl::fromLocalFile(QString::fromStdString(path.string())));
  video.show();
  video.setFocus();
  player.play();
  loadTimeout.start(kLoadTimeoutMs);
  if (!s.dshow_StopReceived && !failed) loop.exec();
  s.loop = nullptr;
  s.player = nullptr;
  player.stop();
  // Let go of the last decoded frame and the output before the widget goes away.
  player.setSource(QUrl());
  player.setVideoOutput(nullptr);
  if (view) view->removeEventFilter(&filter);
  video.hide();
  if (failed && !s.dshow_StopReceived) return fail("RenderFile() failed.");
  return true;
}

} // namespace facetor::media
