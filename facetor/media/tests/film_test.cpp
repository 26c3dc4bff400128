// The film player under the offscreen platform: failures give their message, and a
// key press ends a film.
#include "facetor_media/film.h"

#include "platform/interaction.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace facetor::media;

namespace {

// Made once per process and shared by both tests. Qt keeps references to argc and argv, so they
// are statics that live as long as the application object.
QApplication& app() {
  static int argc = 1;
  static char name[] = "film_test";
  static char* argv[] = {name, nullptr};
  // Never destroyed: the media back end's threads may outlive static destruction.
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

// Writes content to name under DSK_TEST_TMP, or under /tmp when that is unset, and returns the
// full path. Any file already there is overwritten.
std::string tempFile(const char* name, const std::string& content) {
  const auto dir =
      std::filesystem::path{std::getenv("DSK_TEST_TMP") ? std::getenv("DSK_TEST_TMP") : "/tmp"};
  std::filesystem::create_directories(dir);
  const auto path = dir / name;
  // The unnamed stream closes at the end of this statement, so the bytes are on disk before the
  // path is returned.
  std::ofstream(path, std::ios::binary) << content;
  return path.string();
}

// An uncompressed AVI (24-bit frames, no sound) of `frames` frames at 10 a second.
std::string writeAvi(const char* name, int frames) {
  // Each frame is 64 × 48 pixels of 3 bytes, 9216 bytes in all.
  constexpr std::uint32_t w = 64, h = 48, frameBytes = w * h * 3;
  std::string out;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  auto u16 = [&](std::uint16_t v) {
    out.push_back(static_cast<char>(v));
    out.push_back(static_cast<char>(v >> 8));
  };
  auto id = [&](const char* f) { out.append(f, 4); };
  // Overwrites a little-endian size field already written at offset at. Chunk sizes are only known
  // once their contents have been appended.
  auto patch = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  };
  const auto n = static_cast<std::uint32_t>(frames);
  id("RIFF");
  // The RIFF size is written as 0 here and patched at the end.
  u32(0);
  id("AVI ");
  id("LIST");
  const std::size_t hdrlSize = out.size();
  u32(0);
  id("hdrl");
  id("avih");
  u32(56);
  // AVI main header: 100000 µs a frame (10 a second), bytes a second, padding, the has-index flag
  // 0x10, the frame count, initial frames, one stream, buffer size, width, height and four
  // reserved words.
  for (std::uint32_t v :
       {100000u, frameBytes * 10, 0u, 0x10u, n, 0u, 1u, frameBytes, w, h, 0u, 0u, 0u, 0u})
    u32(v);
  id("LIST");
  // 4 bytes for "strl", 8 + 56 for the strh chunk and 8 + 40 for strf: 116 bytes.
  u32(4 + 8 + 56 + 8 + 40);
  id("strl");
  id("strh");
  u32(56);
  id("vids");
  id("DIB ");
  u32(0);
  u16(0);
  u16(0);
  // Stream header with scale 1 and rate 10, giving 10 frames a second, a length of n frames and
  // quality -1.
  for (std::uint32_t v : {0u, 1u, 10u, 0u, n, frameBytes, 0xFFFFFFFFu, 0u}) u32(v);
  for (std::uint16_t v : {std::uint16_t{0}, std::uint16_t{0}, std::uint16_t{w}, std::uint16_t{h}})
    u16(v);
  id("strf");
  u32(40);
  // BITMAPINFOHEADER of 40 bytes: one plane, 24 bits a pixel, compression 0 for uncompressed RGB.
  for (std::uint32_t v : {40u, w, h}) u32(v);
  u16(1);
  u16(24);
  for (std::uint32_t v : {0u, frameBytes, 0u, 0u, 0u, 0u}) u32(v);
  // hdrl's size counts everything after its own size field.
  patch(hdrlSize, static_cast<std::uint32_t>(out.size() - hdrlSize - 4));
  id("LIST");
  const std::size_t moviSize = out.size();
  u32(0);
  const std::size_t moviStart = out.size();
  id("movi");
  std::vector<std::uint32_t> offsets;
  for (std::uint32_t f = 0; f < n; ++f) {
    // idx1 offsets are measured from the "movi" fourcc, not from the start of the file.
    offsets.push_back(static_cast<std::uint32_t>(out.size() - moviStart));
    id("00db");
    u32(frameBytes);
    // Every byte of frame f is f * 20, so frames differ in shade. The char cast wraps from frame
    // 13 on, since 13 * 20 = 260.
    out.append(frameBytes, static_cast<char>(f * 20));
  }
  patch(moviSize, static_cast<std::uint32_t>(out.size() - moviSize - 4));
  id("idx1");
  // Each index entry is 16 bytes: the chunk id, the keyframe flag 0x10, the offset and the size.
  u32(16 * n);
  for (std::uint32_t off : offsets) {
    id("00db");
    u32(0x10);
    u32(off);
    u32(frameBytes);
  }
  // The RIFF size leaves out the 8 bytes of "RIFF" and of the size itself.
  patch(4, static_cast<std::uint32_t>(out.size() - 8));
  return tempFile(name, out);
}

} // namespace

TEST(Film, PlaysToTheEndOrUntilAKeyIsPressed) {
  app();
  // A shown 640 × 480 parent for the film to play in.
  QWidget view;
  view.resize(640, 480);
  view.show();
  const std::string film = writeAvi("film.avi", 10); // one second
  {
    SCOPED_TRACE("to the end");
    platform::ScriptedInteraction ui;
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(dshow_PlayMovie(&view, film, ui));
    // gtest only evaluates the streamed text when the check fails, which is exactly when there is
    // a message to index.
    EXPECT_TRUE(ui.messages().empty()) << ui.messages()[0].text;
    EXPECT_FALSE(dshow_StopReceived());
    // Half of the film's one second is the lower bound. It allows timing slack yet fails a call
    // that returns at once.
    EXPECT_GE(t.elapsed(), 500);
  }
  const std::string longFilm = writeAvi("long.avi", 600); // a minute
  for (const bool click : {false, true}) {
    SCOPED_TRACE(click ? "a click" : "a key press");
    platform::ScriptedInteraction ui;
    // Fires 300 ms in, while dshow_PlayMovie is still busy with the minute-long film. It sends the
    // key press or the click straight to the visible widget named "film".
    QTimer::singleShot(300, [click] {
      EXPECT_TRUE(dshow_IsPlaying());
      QWidget* target = nullptr;
      for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == "film" && w->isVisible()) target = w;
      if (!target) {
        ADD_FAILURE() << "no film is showing";
        // Ends the film so that a failure here does not also wait out the whole minute.
        dshow_StopMovie();
        return;
      }
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
      QMouseEvent down(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                       Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(target, click ? static_cast<QEvent*>(&down) : &press);
    });
    QElapsedTimer t;
    t.start();
    EXPECT_TRUE(dshow_PlayMovie(&view, longFilm, ui));
    EXPECT_TRUE(dshow_StopReceived());
    EXPECT_FALSE(dshow_IsPlaying());
    // Far below the film's 60 seconds, so only the sent event can have ended it.
    EXPECT_LT(t.elapsed(), 10000);
  }
}

TEST(Film, FilesThatCannotBePlayedGiveTheRenderFailure) {
  app();
  QWidget view;
  view.resize(640, 480);
  view.show();
  struct Case {
    const char* name;
    std::string path;
  };
  const Case cases[] = {{"missing", "/nonexistent/intro.mpg"},
                        {"not a film", tempFile("garbage.mpg", std::string(4096, 'x'))}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::ScriptedInteraction ui;
    EXPECT_FALSE(dshow_PlayMovie(&view, c.path, ui));
    // ASSERT stops the test here, so the index below is never out of range.
    ASSERT_EQ(ui.messages().size(), 1u);
    const std::string text = ui.messages()[0].text;
    // Without a media back end at all the graph itself cannot be made.
    EXPECT_TRUE(text == "RenderFile() failed." || text == "Filtergraph creation failed.") << text;
    EXPECT_EQ(ui.messages()[0].caption, "DskFacetor");
  }
}
