// bitmap.h: the host's bitmap manager, reduced to what exporters ask of it: the
// width and height of an image file.
//
// Usage:
//   maxhost::BitmapInfo bi;
//   bi.SetName(path);
//   if (maxhost::TheManager().GetImageInfo(bi)) use(bi.Width(), bi.Height());
//
// PNG, JPEG, TGA and BMP (and the other formats the built-in header reader knows)
// are answered by the manager itself. Other formats are answered by readers
// registered for their file extension: the KIG bitmap plug-in registers ".kig" at
// load. A registered reader takes precedence over the built-in one.
//
// The manager is meant for the host's user-interface thread; registration and
// look-ups are nevertheless safe from any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace maxhost {

class BitmapInfo {
public:
  void SetName(std::string name) { m_name = std::move(name); }
  const std::string& Name() const { return m_name; }
  // Pixels; 0 until a successful GetImageInfo.
  int Width() const { return m_width; }
  int Height() const { return m_height; }
  void SetWidth(int w) { m_width = w; }
  void SetHeight(int h) { m_height = h; }

private:
  std::string m_name;
  int m_width = 0;
  int m_height = 0;
};

// Answers one image's information: fills the size and returns true, or returns
// false when the file is missing or not an image it reads. info.Name() is the path
// the manager resolved (an existing file).
using ImageInfoReader = std::function<bool(BitmapInfo& info)>;

class BitmapManager {
public:
  // Fills info's width and height from the image named by info.Name() (a host path;
  // '\' separators are accepted, and a name whose case differs from the file's is
  // found). Returns false, leaving the size at 0, when the file cannot be found or
  // read, or is not an image with a positive size.
  bool GetImageInfo(BitmapInfo& info) const;

  // Registers reader for files whose extension (".kig"; case ignored, the dot
  // optional) it handles, replacing any earlier reader for it. An empty reader
  // removes the registration.
  void registerReader(std::string_view extension, ImageInfoReader reader);

private:
  mutable std::mutex m_mutex;
  std::map<std::string, ImageInfoReader> m_readers; // key: lower-case extension with dot
};

// The process's bitmap manager.
BitmapManager& TheManager();

// The built-in reader: image headers of PNG, JPEG, TGA, BMP (and GIF, PSD, PNM, HDR).
bool readImageInfoBuiltIn(BitmapInfo& info);

} // namespace maxhost
