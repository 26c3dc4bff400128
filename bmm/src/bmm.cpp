// bmm.cpp: storages, the manager and the error bookkeeping of bitmap readers.
#include "bmm/bmm.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <new>

namespace bmm {

// Copies every descriptive field except the name and the progress window. The flags are assigned
// outright here, replacing the receiver's, whereas SetFlags only ORs bits in.
void BitmapInfo::CopyImageInfo(const BitmapInfo& from) {
  m_width = from.m_width;
  m_height = from.m_height;
  m_type = from.m_type;
  m_aspect = from.m_aspect;
  m_firstFrame = from.m_firstFrame;
  m_lastFrame = from.m_lastFrame;
  m_flags = from.m_flags;
  m_customWidth = from.m_customWidth;
  m_customHeight = from.m_customHeight;
}

// Fails on a null info or any open mode other than reading. The storage's manager, size and info
// copy change only after the pixel buffer has been made, so a failed call leaves them as they
// were.
int BitmapStorage::Allocate(BitmapInfo* info, BitmapManager* manager, int openMode) {
  if (!info || openMode != kOpenForReading) return 0;
  // The product is taken in 64 bits so it cannot wrap. For example, 65535 × 65535 = 4294836225,
  // which exceeds the 2^28 = 268435456 limit and is refused rather than overflowing.
  const std::uint64_t pixels = std::uint64_t{info->Width()} * info->Height();
  if (pixels == 0 || pixels > kMaxPixels) return 0;
  try {
    // Four zeroed bytes per pixel; an allocation failure is reported as 0 rather than thrown.
    m_rgba.assign(static_cast<std::size_t>(pixels) * 4, 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  m_manager = manager;
  m_width = info->Width();
  m_height = info->Height();
  m_info.CopyImageInfo(*info);
  return 1;
}

// Bounds are checked in 64 bits, so x + count cannot wrap. With width 2, x = 1 and count = 2 give
// 3 > 2 and return 0. A count of 0 inside the storage writes nothing and returns 1.
int BitmapStorage::PutPixels(int x, int y, int count, const BMM_Color_64* pixels) {
  if (x < 0 || y < 0 || count < 0 || static_cast<std::uint32_t>(y) >= m_height ||
      static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(count) > m_width)
    return 0;
  // Byte offset of pixel (x, y) in the row-major buffer: (y × width + x) × 4.
  std::uint8_t* out =
      m_rgba.data() +
      (std::size_t{static_cast<std::uint32_t>(y)} * m_width + static_cast<std::size_t>(x)) * 4;
  for (int i = 0; i < count; ++i, out += 4) {
    // Only the high byte of each 16-bit channel survives, so 0x12FF becomes 0x12 and 0x0100
    // becomes 1.
    out[0] = static_cast<std::uint8_t>(pixels[i].r >> 8);
    out[1] = static_cast<std::uint8_t>(pixels[i].g >> 8);
    out[2] = static_cast<std::uint8_t>(pixels[i].b >> 8);
    out[3] = static_cast<std::uint8_t>(pixels[i].a >> 8);
  }
  return 1;
}

// A factory installed in the shared state replaces this function entirely, including the type
// check. Without one, only the 32-bit true-colour type yields a storage.
std::unique_ptr<BitmapStorage> BMMCreateStorage(BitmapManager* manager, std::uint32_t type) {
  auto& state = bmmState();
  if (state.createStorage) return state.createStorage(manager, type);
  if (type != kStorageTrueColour32) return nullptr;
  return std::make_unique<BitmapStorage>(manager);
}

// Stores the code and a text naming the info's file, then returns the code so a reader can write
// `return ProcessImageIOError(...)`. A null info gives an empty name, and unlisted codes get a
// generic text with the number.
BMMRES BitmapIO::ProcessImageIOError(BitmapInfo* info, BMMRES code) {
  m_lastError = code;
  const std::string name = info ? info->Name() : std::string();
  switch (code) {
  case kBmmResMemoryError:
    m_lastErrorText = name + ": not enough memory for the image";
    break;
  case kBmmResBadFileHeader:
    m_lastErrorText = name + ": invalid or damaged image file";
    break;
  case kBmmResCannotCreateStorage:
    m_lastErrorText = name + ": cannot create the image storage";
    break;
  default:
    m_lastErrorText = name + ": image error " + std::to_string(code);
    break;
  }
  return code;
}

void BitmapManager::AddLibrary(const PluginLibrary& library) {
  m_libraries.push_back(library);
}

namespace {
// The cast to unsigned char keeps std::tolower defined for bytes above 127.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
} // namespace

// The extension comes from std::filesystem with its leading dot removed and is lowercased.
// Libraries are searched in the order they were added, classes by index, and the first reader
// listing a matching extension wins. Every reader made but not returned is destroyed when its
// unique_ptr leaves scope. A name without an extension matches only a reader that lists an empty
// extension.
std::unique_ptr<BitmapIO> BitmapManager::ReaderFor(const std::string& fileName) const {
  std::string ext = std::filesystem::path(fileName).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  ext = lower(ext);
  for (const auto& lib : m_libraries) {
    for (int i = 0; i < lib.LibNumberClasses(); ++i) {
      ClassDesc* desc = lib.LibClassDesc(i);
      if (!desc || desc->SuperClassID() != kBitmapIoSuperClass) continue;
      // Create returns void*, so this cast depends on every descriptor of super class 0xB30 making
      // a BitmapIO.
      std::unique_ptr<BitmapIO> io(static_cast<BitmapIO*>(desc->Create(false)));
      if (!io) continue;
      for (int e = 0; e < io->ExtCount(); ++e)
        if (const char* x = io->Ext(e); x && lower(x) == ext) return io;
    }
  }
  return nullptr;
}

// The info must not be null. A new reader is made for each call, so its recorded error text is
// lost with it and only the code comes back.
BMMRES BitmapManager::GetImageInfo(BitmapInfo* info) {
  auto io = ReaderFor(info->Name());
  if (!io) return kBmmResUnknownFormat;
  return io->GetImageInfo(info);
}

// The bitmap exists before the reader loads, so the reader can reach the manager through it. The
// reader's status is passed on as given. A null storage or any non-success result both discard the
// bitmap and return null.
std::unique_ptr<Bitmap> BitmapManager::Load(BitmapInfo* info, BMMRES* status) {
  auto io = ReaderFor(info->Name());
  if (!io) {
    if (status) *status = kBmmResUnknownFormat;
    return nullptr;
  }
  auto map = std::make_unique<Bitmap>(this);
  BMMRES result = kBmmResSuccess;
  auto storage = io->Load(info, map.get(), &result);
  if (status) *status = result;
  if (!storage || result != kBmmResSuccess) return nullptr;
  map->SetStorage(std::move(storage));
  return map;
}

// A function-local static, built on first use and shared by the whole process.
BmmState& bmmState() {
  static BmmState state;
  return state;
}
BitmapManager& TheManager() {
  return bmmState().manager;
}
// Clears any replacement storage factory and swaps in an empty manager, dropping every added
// library.
void resetBmmState() {
  auto& s = bmmState();
  s.createStorage = nullptr;
  s.manager = BitmapManager{};
}

} // namespace bmm
