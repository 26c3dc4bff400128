// document.cpp: load and save of whole documents, the object table, listChunkOffsets.
#include "kif/document.h"

#include "kif/object.h"
#include "kif/packer.h"
#include "kif/registry.h"
#include "kif/shape.h"
#include "platform/file_io.h"
#include "platform/memory.h"
#include "platform/parallel.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace kif {

namespace {

std::uint32_t u32At(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Makes a document the one being loaded for the lifetime of the guard.
class LoadingScope {
public:
  LoadingScope(KifDocument* doc, const std::uint8_t* image) : m_saved{kifContext()} {
    kifContext().loadingDocument = doc;
    kifContext().loadingImage = image;
  }
  ~LoadingScope() {
    kifContext().loadingDocument = m_saved.loadingDocument;
    kifContext().loadingImage = m_saved.loadingImage;
  }
  LoadingScope(const LoadingScope&) = delete;
  LoadingScope& operator=(const LoadingScope&) = delete;

private:
  KifContext m_saved;
};

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

} // namespace

platform::TemporaryNaming KifDocument::temporaryNaming(const std::filesystem::path& target) {
  return {"~temp~" + target.filename().string() + ".", ""};
}

KifDocument::KifDocument() : KifGroupChunk(nullptr, kPlainFileId) {
  new KifWordsChunk(this, "KIFVERIN", 1);
}

KifDocument::KifDocument(const std::filesystem::path& path) : KifGroupChunk(nullptr, kPlainFileId) {
  m_fileName = path.string();
  std::string error;
  auto bytes = platform::readWholeFile(path, &error, kMaxKifFileSize);
  if (!bytes) {
    m_errorCode = kUnreadable;
    m_errorMessage = error;
    return;
  }
  load(*bytes);
}

KifDocument::KifDocument(std::span<const std::uint8_t> fileImage, std::string name)
    : KifGroupChunk(nullptr, kPlainFileId) {
  m_fileName = std::move(name);
  load(fileImage);
}

KifDocument::~KifDocument() {
  clearChildren(); // while the object table is still alive
}

void KifDocument::noteCorrupt(std::string message) {
  if (m_errorCode == kOk || m_errorMessage.empty()) m_errorMessage = std::move(message);
  m_errorCode = kCorrupt;
}

void KifDocument::noteWarning(std::string message) {
  if (m_warnings.size() < 1000) m_warnings.push_back(std::move(message));
}

void KifDocument::load(std::span<const std::uint8_t> file) {
  if (file.size() < 8) {
    m_errorCode = file.empty() ? kUnreadable : kCorrupt;
    m_errorMessage =
        m_fileName + ": " + std::to_string(file.size()) + " bytes, too short for a KIF file";
    return;
  }
  const KifId id = KifId::fromBytes(file.data());
  std::vector<std::uint8_t> unpacked;
  std::span<const std::uint8_t> image;
  if (id == kPackedFileId) {
    std::string error;
    auto plain = KifPacker::unpack(file, &error);
    if (!plain) {
      m_errorCode = kCorrupt;
      m_errorMessage = m_fileName + ": " + error;
      return;
    }
    unpacked = std::move(*plain);
    if (unpacked.size() < kChunkHeaderSize) {
      m_errorCode = kCorrupt;
      m_errorMessage = m_fileName + ": unpacked image of " + std::to_string(unpacked.size()) +
                       " bytes has no room for its 12-byte header";
      return;
    }
    image = unpacked; // its own KORINFF2 header is not used
  } else if (id != kPlainFileId) {
    m_errorCode = kCorrupt;
    m_errorMessage = m_fileName + ": starts with \"" + id.text() + "\", not KORINFF2 or KORCKIF1";
    return;
  } else {
    if (file.size() < kChunkHeaderSize) {
      m_errorCode = kUnreadable;
      m_errorMessage = m_fileName + ": file ends inside the 12-byte header";
      return;
    }
    const std::uint32_t size = u32At(file.data() + 8);
    if (size != file.size()) {
      m_errorCode = kCorrupt;
      m_errorMessage = m_fileName + ": size field " + std::to_string(size) +
                       " (offset 8) differs from the file length " + std::to_string(file.size());
      return;
    }
    image = file;
  }
  {
    LoadingScope scope(this, image.data());
    buildChildren(image.subspan(kChunkHeaderSize));
  }
  if (m_errorCode != kOk && !m_errorMessage.empty())
    m_errorMessage = m_fileName + ": " + m_errorMessage;
  for (auto& w : m_warnings) w = m_fileName + ": " + w;
  afterLoad();
}

void KifDocument::afterLoad() {
  KifContext& ctx = kifContext();
  std::map<std::int32_t, KorShapeChunk*> byNumber;
  for (KorShapeChunk* shape : shapes()) {
    const std::int32_t n = shape->shapeNumber();
    ctx.highestShapeNumber = std::max(ctx.highestShapeNumber, n);
    if (n != -1) byNumber.emplace(n, shape); // the first shape of a number wins
  }
  for (KrObjectChunk* object : m_objects) {
    if (!object) continue;
    const ObjHead1Chunk* h = object->header();
    if (!h) continue;
    auto it = byNumber.find(h->shapeNumber);
    if (it != byNumber.end()) object->attachShape(it->second);
    object->setChanged(false);
  }
  KifGroupChunk::afterLoad();
}

int KifDocument::addObject(KrObjectChunk* object) {
  auto free = std::find(m_objects.begin(), m_objects.end(), nullptr);
  if (free == m_objects.end()) {
    m_objects.push_back(object);
    return static_cast<int>(m_objects.size() - 1);
  }
  *free = object;
  return static_cast<int>(free - m_objects.begin());
}

void KifDocument::removeObject(KrObjectChunk* object) {
  for (auto& o : m_objects)
    if (o == object) o = nullptr;
  while (!m_objects.empty() && !m_objects.back()) m_objects.pop_back();
}

KrObjectChunk* KifDocument::findObject(std::string_view name) const {
  for (KrObjectChunk* o : m_objects)
    if (o && o->name() == name) return o;
  return nullptr;
}

std::vector<KorShapeChunk*> KifDocument::shapes() const {
  std::vector<KorShapeChunk*> out;
  for (KifChunk* c = firstChild(); c; c = c->nextSibling())
    if (auto* s = dynamic_cast<KorShapeChunk*>(c)) out.push_back(s);
  return out;
}

KorShapeChunk* KifDocument::findShape(std::int32_t shapeNumber) const {
  for (KorShapeChunk* s : shapes())
    if (s->shapeNumber() == shapeNumber) return s;
  return nullptr;
}

std::string KifDocument::kifFileNameText() const {
  const auto* env = findChildAs<KifGroupChunk>("KORENVDT");
  const auto* name = env ? env->findChildAs<KifTextChunk>("KIFFNAME") : nullptr;
  return name ? name->text() : std::string();
}

void KifDocument::createEnvironment(const std::string& baseName) {
  auto* env = findChildAs<KifGroupChunk>("KORENVDT");
  if (!env) env = new KifGroupChunk(this, "KORENVDT");
  auto* name = env->findChildAs<KifTextChunk>("KIFFNAME");
  if (!name) name = new KifTextChunk(env, "KIFFNAME");
  name->setText(baseName);
}

std::vector<std::uint8_t> KifDocument::buildPlainImage() {
  prepareForSave();
  return makeBlock();
}

namespace {

// Starts the write-back of ranges of a file on a thread of its own, so that the final
// fsync has little left to wait for; sync_file_range can wait for a busy disk, and the
// threads that pack should not wait with it.
class WritebackStarter {
public:
  explicit WritebackStarter(int fd) : m_fd{fd} {
    try {
      m_thread = std::thread{[this] { run(); }};
    } catch (const std::system_error&) {
      // No thread to be had: fsync does all the writing back.
    }
  }
  WritebackStarter(const WritebackStarter&) = delete;
  WritebackStarter& operator=(const WritebackStarter&) = delete;
  ~WritebackStarter() { stop(); }

  void add(std::uint64_t offset, std::uint64_t length) {
    if (!m_thread.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_ranges.emplace_back(offset, length);
    }
    m_wake.notify_one();
  }
  // Ranges not started yet are left to fsync.
  void stop() {
    {
      const std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable()) m_thread.join();
  }

private:
  void run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_stop || !m_ranges.empty(); });
      if (m_stop) return;
      std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
      ranges.swap(m_ranges);
      lock.unlock();
      for (const auto& [offset, length] : ranges)
        ::sync_file_range(m_fd, static_cast<off_t>(offset), static_cast<off_t>(length),
                          SYNC_FILE_RANGE_WRITE);
      lock.lock();
    }
  }

  int m_fd;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> m_ranges;
  bool m_stop = false;
  std::thread m_thread;
};

} // namespace

bool KifDocument::save(const std::filesystem::path& path, std::string* error) {
  const std::string text = path.string();
  if (text.empty()) {
    setError(error, "no file name given");
    return false;
  }
  const char last = text.back();
  if (last == '/' || last == '\\' || last == ':') {
    setError(error, text + ": names no file");
    return false;
  }
  if (!platform::checkSaveTarget(path, error)) return false;
  struct stat st {};
  const bool exists = ::stat(text.c_str(), &st) == 0;
  m_fileName = text;

  // The plain image is serialised straight into memory that is not cleared first
  // (fillBlock writes every byte), then packed in blocks that go to the file as they
  // are made, so the packed file is never held whole.
  prepareForSave();
  const std::uint64_t size = computeSize();
  if (size == 0 || size > kMaxChunkSize) {
    setError(error, text + ": document is too large for a KIF file");
    return false;
  }
  std::unique_ptr<std::uint8_t[]> image(new std::uint8_t[static_cast<std::size_t>(size)]);
  platform::adviseLargeArray(image.get(), static_cast<std::size_t>(size));
  // A large document is serialised and packed by every hardware thread at once.
  const unsigned workers = platform::hardwareThreads();
  fillBlockParallel(image.get(), workers);
  platform::traceMemory("save: plain image");

  // Every save writes a temporary of its own ("~temp~NAME.PID-XXXXXXXX", locked while
  // it is written), so two saves of one target at once never share one: the rename of
  // each puts one complete file in place. Temporaries of killed saves are removed here.
  auto made = platform::createSaveTemporary(path, temporaryNaming(path), error);
  if (!made) return false;
  const int fd = made->fd;
  const std::filesystem::path temp = made->path;
  // Blocks arrive from several threads, each for its own place in the file; the first
  // failure is kept. A large file's write-back starts as its blocks land.
  std::atomic<int> writeErrno{0};
  std::optional<WritebackStarter> writeback;
  if (size >= (std::uint64_t{4} << 20)) writeback.emplace(fd);
  const auto placeBlock = [&](std::uint64_t offset, std::span<const std::uint8_t> block) {
    const std::uint8_t* p = block.data();
    std::size_t left = block.size();
    auto at = static_cast<off_t>(offset);
    while (left > 0) {
      const ssize_t n = ::pwrite(fd, p, left, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int expected = 0;
        writeErrno.compare_exchange_strong(expected, n == 0 ? EIO : errno);
        return false;
      }
      p += n;
      at += static_cast<off_t>(n);
      left -= static_cast<std::size_t>(n);
    }
    if (writeback) writeback->add(offset, block.size());
    return true;
  };
  bool ok =
      KifPacker::packPlaced({image.get(), static_cast<std::size_t>(size)}, placeBlock, workers);
  writeback.reset();
  platform::traceMemory("save: packed");
  image.reset();
  const bool writeFailed = writeErrno.load() != 0;
  if (!ok && !writeFailed) {
    ::unlink(temp.c_str());
    ::close(fd);
    setError(error, text + ": document is too large to pack");
    return false;
  }
  errno = writeErrno.load();
  int savedErrno = errno;
  if (ok && exists) ::fchmod(fd, st.st_mode & 07777);
  if (ok && ::fsync(fd) != 0) ok = false, savedErrno = errno;
  // One rename replaces the target only once the temporary is complete; it happens
  // before the close, while the temporary's lock still marks its writer as alive.
  if (ok && ::rename(temp.c_str(), text.c_str()) != 0) ok = false, savedErrno = errno;
  if (!ok) {
    setError(error, platform::describeErrno(temp, savedErrno));
    ::unlink(temp.c_str());
    ::close(fd);
    return false;
  }
  ::close(fd);
  platform::syncDirectoryOf(path);
  return true;
}

std::vector<std::uint64_t> listChunkOffsets(std::FILE* file, KifId id) {
  std::vector<std::uint64_t> out;
  if (!file) return out;
  std::uint8_t header[kChunkHeaderSize];
  if (std::fseek(file, 0, SEEK_END) != 0) return out;
  const long length = std::ftell(file);
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) return out;
  if (std::fread(header, 1, sizeof header, file) != sizeof header) return out;
  if (KifId::fromBytes(header) != kPlainFileId) return out;
  const std::uint64_t end = u32At(header + 8);
  if (end > static_cast<std::uint64_t>(length)) return out;
  std::uint64_t pos = kChunkHeaderSize;
  while (pos + kChunkHeaderSize <= end) {
    if (std::fseek(file, static_cast<long>(pos), SEEK_SET) != 0) break;
    if (std::fread(header, 1, sizeof header, file) != sizeof header) break;
    const std::uint32_t size = u32At(header + 8);
    if (size < kChunkHeaderSize || size > end - pos) break;
    if (KifId::fromBytes(header) == id) out.push_back(pos);
    pos += size;
  }
  return out;
}

std::vector<std::uint64_t> listChunkOffsets(const std::filesystem::path& path, KifId id) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return {};
  auto out = listChunkOffsets(f, id);
  std::fclose(f);
  return out;
}

} // namespace kif
