// bmm.h: our own small bitmap manager, in the roles the modelling host's bitmap layer
// plays for bitmap plug-ins and for the scene exporter: image information, bitmap
// input objects found by file extension, storages of 64-bit pixel rows, error codes
// and progress messages.
//
// A plug-in library is a table of the four library entry points; the manager asks each
// library's class descriptions for bitmap input objects (super class 0xB30) and picks
// the one whose extension matches the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bmm {

// Result codes (the host's BMMRES values that the plug-ins use).
using BMMRES = int;
inline constexpr BMMRES kBmmResSuccess = 0;
inline constexpr BMMRES kBmmResMemoryError = 3;    // storage could not be allocated
inline constexpr BMMRES kBmmResBadFileHeader = 13; // the file could not be read
inline constexpr BMMRES kBmmResCannotCreateStorage = 14;
inline constexpr BMMRES kBmmResUnknownFormat = 15; // manager: no reader for the file

inline constexpr std::uint32_t kBitmapIoSuperClass = 0xB30;
inline constexpr std::uint32_t kBitmapTypeTrueColour24 = 8; // image type of the info
inline constexpr std::uint32_t kStorageTrueColour32 = 6;    // storage type
inline constexpr std::uint32_t kInfoFlagCustomSize = 2;     // custom width/height are set
inline constexpr int kOpenForReading = 1;
inline constexpr std::uint32_t kProgressMessage = 0x520; // wParam row, lParam height
inline constexpr std::uint32_t kCapabilityRead = 1;
inline constexpr std::uint32_t kCapabilityExtension = 4;

// One pixel of 16 bits per channel (8-bit values shifted left by 8).
struct BMM_Color_64 {
  std::uint16_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const BMM_Color_64&) const = default;
};

// Receives the progress message during a load.
using ProgressWindow =
    std::function<void(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam)>;

// What is known about an image: its name, size, type and frames.
class BitmapInfo {
public:
  const std::string& Name() const { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }
  std::uint32_t Width() const { return m_width; }
  std::uint32_t Height() const { return m_height; }
  void SetWidth(std::uint32_t w) { m_width = w; }
  void SetHeight(std::uint32_t h) { m_height = h; }
  std::uint32_t Type() const { return m_type; }
  void SetType(std::uint32_t t) { m_type = t; }
  float Aspect() const { return m_aspect; }
  void SetAspect(float a) { m_aspect = a; }
  int FirstFrame() const { return m_firstFrame; }
  int LastFrame() const { return m_lastFrame; }
  void SetFirstFrame(int f) { m_firstFrame = f; }
  void SetLastFrame(int f) { m_lastFrame = f; }
  std::uint32_t Flags() const { return m_flags; }
  void SetFlags(std::uint32_t f) { m_flags |= f; }
  void ResetFlags(std::uint32_t f) { m_flags &= ~f; }
  std::uint32_t CustomWidth() const { return m_customWidth; }
  std::uint32_t CustomHeight() const { return m_customHeight; }
  void SetCustomWidth(std::uint32_t w) { m_customWidth = w; }
  void SetCustomHeight(std::uint32_t h) { m_customHeight = h; }
  const ProgressWindow& GetUpdateWindow() const { return m_progress; }
  void SetUpdateWindow(ProgressWindow w) { m_progress = std::move(w); }
  // Copies the image description (not the name or the progress window).
  void CopyImageInfo(const BitmapInfo& from);

private:
  std::string m_name;
  std::uint32_t m_width = 0, m_height = 0;
  std::uint32_t m_type = 0;
  float m_aspect = 1.0f;
  int m_firstFrame = 0, m_lastFrame = 0;
  std::uint32_t m_flags = 0;
  std::uint32_t m_customWidth = 0, m_customHeight = 0;
  ProgressWindow m_progress;
};

class BitmapManager;

// Pixels of one loaded image, rows of 64-bit pixels in, 8-bit RGBA kept.
class BitmapStorage {
public:
  explicit BitmapStorage(BitmapManager* manager) : m_manager{manager} {}
  virtual ~BitmapStorage() = default;
  // Allocates for the info's width and height. 1 on success, 0 on failure (too large).
  virtual int Allocate(BitmapInfo* info, BitmapManager* manager, int openMode);
  // Writes `count` pixels of row y from x = 0. 1 on success, 0 outside the storage.
  virtual int PutPixels(int x, int y, int count, const BMM_Color_64* pixels);
  BitmapInfo& bi() { return m_info; }
  const BitmapInfo& bi() const { return m_info; }
  std::uint32_t Width() const { return m_width; }
  std::uint32_t Height() const { return m_height; }
  // RGBA, 8 bits per channel, rows top down (the 64-bit values shifted right by 8).
  const std::vector<std::uint8_t>& rgba() const { return m_rgba; }
  BitmapManager* manager() const { return m_manager; }

  // Largest number of pixels a storage accepts.
  static constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

private:
  BitmapManager* m_manager;
  BitmapInfo m_info;
  std::uint32_t m_width = 0, m_height = 0;
  std::vector<std::uint8_t> m_rgba;
};

// A loaded image: its manager and its storage (owned).
class Bitmap {
public:
  explicit Bitmap(BitmapManager* manager) : m_manager{manager} {}
  BitmapManager* Manager() const { return m_manager; }
  BitmapStorage* Storage() const { return m_storage.get(); }
  void SetStorage(std::unique_ptr<BitmapStorage> s) { m_storage = std::move(s); }

private:
  BitmapManager* m_manager;
  std::unique_ptr<BitmapStorage> m_storage;
};

// Makes a storage of the given type for a manager; null when it cannot.
std::unique_ptr<BitmapStorage> BMMCreateStorage(BitmapManager* manager, std::uint32_t type);

// Base of bitmap input objects. Virtual operations in the order of the host's slots.
class BitmapIO {
public:
  BitmapIO() = default;
  BitmapIO(const BitmapIO&) = delete;
  BitmapIO& operator=(const BitmapIO&) = delete;
  virtual ~BitmapIO() = default;
  virtual int ExtCount() = 0;
  virtual const char* Ext(int n) = 0;
  virtual const char* LongDesc() = 0;
  virtual const char* ShortDesc() = 0;
  virtual const char* AuthorName() = 0;
  virtual const char* CopyrightMessage() = 0;
  virtual unsigned int Version() = 0;
  virtual int Capability() = 0;
  virtual void ShowAbout() {}
  virtual bool ShowImage(BitmapInfo*) { return false; }
  virtual bool ShowControl(int) { return false; }
  virtual std::uint32_t EvaluateConfigure() { return 0; }
  virtual bool LoadConfigure(const void*) { return true; }
  virtual bool SaveConfigure(void*) { return true; }
  virtual BMMRES GetImageInfo(BitmapInfo* info) = 0;
  virtual std::unique_ptr<BitmapStorage> Load(BitmapInfo* info, Bitmap* map, BMMRES* status) = 0;

  // Records the error for the info's file and answers the code.
  BMMRES ProcessImageIOError(BitmapInfo* info, BMMRES code);
  BMMRES lastError() const { return m_lastError; }
  const std::string& lastErrorText() const { return m_lastErrorText; }

private:
  BMMRES m_lastError = kBmmResSuccess;
  std::string m_lastErrorText;
};

// Description of a plug-in class.
struct ClassID {
  std::uint32_t a = 0, b = 0;
  bool operator==(const ClassID&) const = default;
};
class ClassDesc {
public:
  virtual ~ClassDesc() = default;
  virtual int IsPublic() = 0;
  virtual void* Create(bool loading = false) = 0; // a new BitmapIO for super class 0xB30
  virtual const char* ClassName() = 0;
  virtual std::uint32_t SuperClassID() = 0;
  virtual ClassID ClassIDValue() = 0;
  virtual const char* Category() = 0;
};

// The four library entry points of a plug-in.
struct PluginLibrary {
  const char* (*LibDescription)();
  int (*LibNumberClasses)();
  ClassDesc* (*LibClassDesc)(int i);
  std::uint32_t (*LibVersion)();
};

// The manager: plug-in libraries, and image information and loading by extension.
class BitmapManager {
public:
  void AddLibrary(const PluginLibrary& library);
  // A new reader whose extension list holds the file's extension (case ignored).
  std::unique_ptr<BitmapIO> ReaderFor(const std::string& fileName) const;
  // Fills the info for the file named in it; kBmmResUnknownFormat without a reader.
  BMMRES GetImageInfo(BitmapInfo* info);
  // Loads the file named in the info into a new bitmap; null with *status on failure.
  std::unique_ptr<Bitmap> Load(BitmapInfo* info, BMMRES* status);

private:
  std::vector<PluginLibrary> m_libraries;
};

// The process's manager.
BitmapManager& TheManager();

// The layer's process-wide state: the storage factory (tests replace it to make
// storage creation fail) and the manager.
struct BmmState {
  std::function<std::unique_ptr<BitmapStorage>(BitmapManager*, std::uint32_t)> createStorage;
  BitmapManager manager;
};
BmmState& bmmState();
void resetBmmState();

} // namespace bmm
