// kiftool: look at, check and convert KIF documents from the command line.
#include "kif/document.h"
#include "kif/object.h"
#include "kif/packer.h"
#include "kif/registry.h"
#include "kif/shape.h"
#include "platform/cli.h"
#include "platform/file_io.h"

#include <array>
#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace kif;
using platform::kExitFailure;
using platform::kExitOk;
using platform::kExitUsage;
using platform::kExitWarnings;

namespace {

const char* kUsage =
    "usage: kiftool COMMAND ARGS...\n"
    "\n"
    "Looks at, checks and converts KIF documents (plain KORINFF2 or packed KORCKIF1).\n"
    "\n"
    "  dump [--json] FILE   one line per chunk: indentation for depth, identifier,\n"
    "                       size in bytes, group / data / opaque\n"
    "  unpack IN OUT        write the plain image of IN (packed or plain), byte for byte\n"
    "  pack IN OUT          write the packed form of the plain image IN (no tree built)\n"
    "  resave IN OUT        load IN into the chunk tree and save it (packed) as OUT\n"
    "  verify FILE          load and report errorCode and any problem\n"
    "  objects FILE         objects: index, name, shape number, 64-bit identifier\n"
    "  shapes FILE          shapes: number, vertex and polygon counts, object names\n"
    "  demo OUT             write a small sample document (shapes, objects, unknown chunk)\n"
    "\n"
    "Saves go to a temporary file beside the target, are flushed to disk (fsync) and\n"
    "replace it with one rename; a read-only target is refused.\n"
    "\n"
    "Exit status: 0 done, 1 done with warnings, 2 usage, 3 failure.\n";

// Prints the problem, if there is one, and then the whole usage text, both to standard error, and
// always returns the usage status 2.
int usage(const char* problem = nullptr) {
  if (problem) std::cerr << "kiftool: " << problem << "\n";
  std::cerr << kUsage;
  return kExitUsage;
}

int fail(const std::string& what) {
  std::cerr << "kiftool: " << platform::escapeForTerminal(what) << "\n";
  return kExitFailure;
}

// Names and paths from files or the command line, safe for the terminal.
std::string shown(const std::string& text) {
  return platform::escapeForTerminal(text);
}

std::string jsonEscape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Opaque is tested first, so an opaque chunk is never reported as group or data; anything that is
// not a KifGroupChunk counts as data.
const char* kindOf(KifChunk* c) {
  if (c->isOpaque()) return "opaque";
  return dynamic_cast<KifGroupChunk*>(c) ? "group" : "data";
}

// Reports load problems; returns the exit status the document allows.
int reportLoad(const KifDocument& doc) {
  // Warnings are printed whether or not the load failed. A failed document with no error message
  // of its own is described as "cannot load" plus its file name. The status is failure on any
  // nonzero errorCode, else 1 if there were warnings, else 0.
  for (const auto& w : doc.warnings()) std::cerr << "kiftool: warning: " << shown(w) << "\n";
  if (doc.errorCode() != 0) {
    std::cerr << "kiftool: "
              << shown(doc.errorMessage().empty() ? "cannot load " + doc.fileName()
                                                  : doc.errorMessage())
              << " (errorCode " << doc.errorCode() << ")\n";
    return kExitFailure;
  }
  return doc.warnings().empty() ? kExitOk : kExitWarnings;
}

// Offsets are computed, not read. A child's offset is its group's offset plus kChunkHeaderSize,
// and each later sibling adds the cachedSize of the one before it: with a header of H bytes and a
// first child of 20 bytes, the second child sits at H+20. cachedSize must be filled in first,
// which cmdDump does with computeSize.
void dumpText(KifChunk* c, int depth, std::uint64_t offset) {
  std::printf("%*s%-8s %10" PRIu64 " %-6s @%" PRIu64 "\n", 2 * depth, "",
              c->identifier().text().c_str(), c->cachedSize(), kindOf(c), offset);
  if (auto* g = dynamic_cast<KifGroupChunk*>(c)) {
    std::uint64_t at = offset + kChunkHeaderSize;
    for (KifChunk* k = g->firstChild(); k; k = k->nextSibling()) {
      dumpText(k, depth + 1, at);
      at += k->cachedSize();
    }
  }
}

// Uses the same walk and offsets as dumpText but appends into one string; a comma goes before
// every child except the first.
void dumpJson(KifChunk* c, std::uint64_t offset, std::string& out) {
  out += "{\"id\":\"" + jsonEscape(c->identifier().text()) +
         "\",\"size\":" + std::to_string(c->cachedSize()) + ",\"kind\":\"" + kindOf(c) +
         "\",\"offset\":" + std::to_string(offset);
  if (auto* g = dynamic_cast<KifGroupChunk*>(c)) {
    out += ",\"children\":[";
    std::uint64_t at = offset + kChunkHeaderSize;
    for (KifChunk* k = g->firstChild(); k; k = k->nextSibling()) {
      if (k != g->firstChild()) out += ",";
      dumpJson(k, at, out);
      at += k->cachedSize();
    }
    out += "]";
  }
  out += "}";
}

std::optional<platform::MappedFile> readInput(const std::string& path) {
  std::string error;
  // The file is mapped rather than read and is refused above kMaxKifFileSize. The error is printed
  // here, so callers only return the failure status.
  auto file = platform::MappedFile::open(path, &error, kMaxKifFileSize);
  if (!file) std::cerr << "kiftool: " << shown(error) << "\n";
  return file;
}

int cmdDump(const std::string& path, bool json) {
  KifDocument doc{std::filesystem::path(path)};
  const int status = reportLoad(doc);
  // Only an unreadable file stops the dump. A document that loaded with another error is still
  // dumped, and reportLoad's failure status is returned afterwards.
  if (doc.errorCode() == KifDocument::kUnreadable) return status;
  // Fills the cachedSize values that both dumps read.
  doc.computeSize();
  // Offsets are those of the plain image the tree would write.
  if (json) {
    std::string out;
    dumpJson(&doc, 0, out);
    std::printf("%s\n", out.c_str());
  } else {
    dumpText(&doc, 0, 0);
  }
  return status;
}

// Writes the pieces of an unpacked image to the temporary on a thread of its own while
// the next piece is decoded, and starts each piece's write-back to the disk as soon as
// it is written, so that the fsync at the end waits only for the last few pieces
// instead of the whole file. The main thread decodes into one of a few reused buffers
// and hands it over; a buffer comes back once its bytes are written.
class PieceWriter {
public:
  // Each piece is 1 MiB (1048576 bytes). With three buffers, the main thread can decode into one
  // while up to two wait in the queue or are being written.
  static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;
  static constexpr std::size_t kBuffers = 3;

  explicit PieceWriter(platform::AtomicFileWriter& writer) : m_writer{writer} {
    for (auto& b : m_buffers) b.reset(new std::uint8_t[kPieceBytes]);
    for (std::size_t i = 0; i < kBuffers; ++i) m_free.push_back(i);
    // If the thread cannot start, m_thread stays unjoinable and put writes at once, returning the
    // buffer to m_free, so take never has to wait.
    try {
      m_thread = std::thread{[this] { run(); }};
    } catch (const std::system_error&) {
      // No thread to be had: put() writes on the caller's thread.
    }
  }
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;
  // The destructor joins the thread through finish, so an early return in the caller cannot leave
  // it running on the writer.
  ~PieceWriter() { finish(); }

  // A free buffer of kPieceBytes, waiting for one if all are being written.
  std::size_t take() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // run pushes a buffer back and notifies m_changed after each write, which is what wakes this
    // wait.
    m_changed.wait(lock, [&] { return !m_free.empty(); });
    const std::size_t i = m_free.front();
    m_free.pop_front();
    return i;
  }
  std::uint8_t* buffer(std::size_t i) { return m_buffers[i].get(); }
  // Queues the first n bytes of buffer i; false once a write has failed.
  bool put(std::size_t i, std::size_t n) {
    // Without a thread, the piece is written here on the caller's thread before the buffer goes
    // back.
    if (!m_thread.joinable()) {
      writePiece(i, n);
      std::lock_guard<std::mutex> lock(m_mutex);
      m_free.push_back(i);
      return !m_failed;
    }
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      // After a failed write, the buffer is handed back at once and nothing more is queued.
      if (m_failed) {
        m_free.push_back(i);
        return false;
      }
      m_queue.emplace_back(i, n);
    }
    // Notified after the lock is released; run wakes for the new entry.
    m_changed.notify_all();
    return true;
  }
  // Waits until every queued piece is written; false when a write failed.
  bool finish() {
    {
      // m_stop only makes run return once the queue is empty, so every piece queued before finish
      // is still written. Calling finish again, as the destructor does after cmdUnpack's own call,
      // finds the thread already joined and just reports m_failed.
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
    return !m_failed;
  }

private:
  void writePiece(std::size_t i, std::size_t n) {
    // After one failure every later piece is skipped, so nothing is written after a failed piece.
    if (m_failed) return;
    if (!m_writer.write({m_buffers[i].get(), n})) {
      m_failed = true;
      return;
    }
    // A piece's place in the file is the sum of all earlier pieces: the third full piece starts
    // its write-back at 2097152, and m_written then becomes 3145728.
    m_writer.startWriteBack(m_written, n);
    m_written += n;
  }
  void run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_changed.wait(lock, [&] { return m_stop || !m_queue.empty(); });
      // Reached only with m_stop set and the queue already drained.
      if (m_queue.empty()) return; // stopped with nothing left
      const auto [i, n] = m_queue.front();
      m_queue.pop_front();
      // The lock is dropped during the write so that take and put are not held up by disk time.
      lock.unlock();
      writePiece(i, n);
      lock.lock();
      m_free.push_back(i);
      m_changed.notify_all();
    }
  }

  platform::AtomicFileWriter& m_writer;
  std::array<std::unique_ptr<std::uint8_t[]>, kBuffers> m_buffers;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::size_t> m_free;
  std::deque<std::pair<std::size_t, std::size_t>> m_queue;
  bool m_stop = false;
  // Atomic because the writing thread sets it without holding the mutex while put and finish read
  // it.
  std::atomic<bool> m_failed{false};
  std::uint64_t m_written = 0; // the writing thread's alone
  std::thread m_thread;
};

// The plain image is decoded a piece at a time into a few reused buffers and each piece
// written as it is done, so neither the image nor the output is ever held whole.
int cmdUnpack(const std::string& in, const std::string& out) {
  auto input = readInput(in);
  if (!input) return kExitFailure;
  const auto bytes = input->bytes();
  // The first 8 bytes, read as a KifId, decide the form; shorter files are neither form and are
  // refused.
  const bool packed = bytes.size() >= 8 && KifId::fromBytes(bytes.data()) == kPackedFileId;
  if (!packed && !(bytes.size() >= 8 && KifId::fromBytes(bytes.data()) == kPlainFileId))
    return fail(in + ": not a KIF file (neither KORINFF2 nor KORCKIF1)");
  std::string error;
  KifPacker::Stream stream;
  // Only a packed input needs a decoding stream.
  if (packed && !stream.open(bytes, &error)) return fail(in + ": " + error);
  platform::AtomicFileWriter writer;
  if (!writer.open(out, &error)) return fail(error);
  // A plain input already is the plain image and is copied as it stands.
  if (!packed) {
    writer.write(bytes);
  } else {
    PieceWriter pieces(writer);
    while (stream.remaining() > 0) {
      const std::size_t i = pieces.take();
      // next decodes up to one piece into the buffer and returns how many bytes it filled, or
      // nothing on a decode error.
      const auto n = stream.next({pieces.buffer(i), PieceWriter::kPieceBytes}, &error);
      if (!n) {
        // The writing thread is stopped and joined before abandon, so it is no longer writing
        // through writer when the temporary is dropped.
        pieces.finish();
        writer.abandon();
        return fail(in + ": " + error);
      }
      if (!pieces.put(i, *n)) break; // commit reports the write failure
    }
    pieces.finish();
  }
  if (!writer.commit(&error)) return fail(error);
  return kExitOk;
}

// Packed by every hardware thread, each block written at its place in the temporary.
int cmdPack(const std::string& in, const std::string& out) {
  auto input = readInput(in);
  if (!input) return kExitFailure;
  const auto bytes = input->bytes();
  // A plain image needs at least 12 bytes, with the plain identifier in its first 8.
  if (bytes.size() < 12 || KifId::fromBytes(bytes.data()) != kPlainFileId)
    return fail(in + ": not a plain KIF image (KORINFF2)");
  std::string error;
  platform::AtomicFileWriter writer;
  if (!writer.open(out, &error)) return fail(error);
  // Atomic because packPlaced may call the callback from several threads at once.
  std::atomic<bool> writeFailed{false};
  const bool ok =
      KifPacker::packPlaced(bytes, [&](std::uint64_t offset, std::span<const std::uint8_t> block) {
        if (writer.writeAt(offset, block)) return true;
        writeFailed = true;
        return false;
      });
  // A false result without a failed write is taken to mean the image is too large. A failed write
  // instead goes on to commit and its outcome.
  if (!ok && !writeFailed) {
    writer.abandon();
    return fail(in + ": too large to pack");
  }
  if (!writer.commit(&error)) return fail(error);
  return kExitOk;
}

// Warnings do not stop the save; they are passed on as status 1 once the save succeeds.
int cmdResave(const std::string& in, const std::string& out) {
  KifDocument doc{std::filesystem::path(in)};
  int status = reportLoad(doc);
  if (status == kExitFailure) return status;
  std::string error;
  if (!doc.save(out, &error)) return fail("cannot save " + out + ": " + error);
  return status;
}

int cmdVerify(const std::string& path) {
  KifDocument doc{std::filesystem::path(path)};
  const int status = reportLoad(doc);
  // The errorCode line is printed for every file, failed or not; the counts follow only for a load
  // with errorCode 0.
  std::printf("%s: errorCode %d", shown(path).c_str(), doc.errorCode());
  if (doc.errorCode() == 0) {
    std::size_t chunks = 0, opaque = 0;
    // A depth-first walk with an explicit stack. The document itself counts as one chunk, so a
    // document holding one group with one data chunk inside reports 3 chunks.
    std::vector<KifChunk*> stack{&doc};
    while (!stack.empty()) {
      KifChunk* c = stack.back();
      stack.pop_back();
      ++chunks;
      opaque += c->isOpaque();
      if (auto* g = dynamic_cast<KifGroupChunk*>(c))
        for (KifChunk* k = g->firstChild(); k; k = k->nextSibling()) stack.push_back(k);
    }
    std::printf(", %zu chunks (%zu opaque), %zu warnings", chunks, opaque, doc.warnings().size());
  }
  std::printf("\n");
  return status;
}

int cmdObjects(const std::string& path) {
  KifDocument doc{std::filesystem::path(path)};
  const int status = reportLoad(doc);
  if (status == kExitFailure) return status;
  std::printf("%-6s %-32s %-7s %s\n", "index", "name", "shape", "identifier");
  for (KrObjectChunk* o : doc.objects()) {
    // Null entries in the object list are skipped.
    if (!o) continue;
    const ObjHead1Chunk* h = o->header();
    // An object without a header shows shape -1. The identifier is printed as 16 zero-padded hex
    // digits.
    std::printf("%-6d %-32s %-7d %016" PRIx64 "\n", o->index(), shown(o->name()).c_str(),
                h ? h->shapeNumber : -1, o->identifier64());
  }
  return status;
}

int cmdShapes(const std::string& path) {
  KifDocument doc{std::filesystem::path(path)};
  const int status = reportLoad(doc);
  if (status == kExitFailure) return status;
  std::printf("%-7s %-9s %-9s %s\n", "shape", "vertices", "polygons", "names");
  for (KorShapeChunk* s : doc.shapes()) {
    const ShapeData& d = s->shapeData();
    std::string names;
    if (const ShpHead1Chunk* h = s->header())
      for (const auto& n : h->names) names += (names.empty() ? "" : ", ") + shown(n);
    std::printf("%-7d %-9d %-9d %s\n", s->shapeNumber(), d.vertexCount, d.polygonCount,
                names.c_str());
  }
  return status;
}

int cmdDemo(const std::string& out) {
  KifDocument doc;
  std::filesystem::path p(out);
  // The environment is named after the output's file name without its extension, so out/sample.kif
  // gives sample.
  doc.createEnvironment(p.stem().string());
  const char* names[] = {"crate", "barrel"};
  for (int i = 0; i < 2; ++i) {
    ShapeData d;
    // The side length is 100 for the crate and 200 for the barrel. The five vertices are a square
    // at z = 0 plus one point above its first corner.
    const std::int32_t s = 100 * (i + 1);
    d.vertices = {{0, 0, 0}, {s, 0, 0}, {s, s, 0}, {0, s, 0}, {0, 0, s}};
    d.polygons = {ShapePolygon{3, 0, 0, 0x808080, 4, {0, 1, 2, 3}},
                  ShapePolygon{24, 1, 0, 0, 3, {0, 1, 4, 0}}};
    d.polygonNormals = {{0, 0, 1}, {0, 1, 0}};
    d.uvDescriptors = {UvDescriptor{3, {{{0, 0}, {64, 0}, {0, 64}, {0, 0}}}}};
    d.textureNames = {"Graphics\\demo.kig"};
    d.computeBounds();
    auto* shape = new KorShapeChunk(&doc, d);
    shape->addMergeData();
    auto* obj =
        new KrObjectChunk(&doc, ObjectRecord{names[i], {i * 500, 0, 0}, {0, 0, 0, 1}, i == 0});
    obj->attachShape(shape);
    obj->createInternalData();
  }
  // The unknown chunk promised by the usage text, with four bytes of data, so that dump, verify
  // and resave meet an opaque chunk.
  new KifOpaqueChunk(&doc, "ZZCUSTOM", std::vector<std::uint8_t>{1, 2, 3, 4});
  std::string error;
  if (!doc.save(out, &error)) return fail("cannot save " + out + ": " + error);
  return kExitOk;
}

int run(int argc, char** argv) {
  // Options are checked only after the command. "--json" is accepted for dump alone, and "--help"
  // anywhere after the command prints the usage. Any other word of two or more characters starting
  // with "-" is a usage error, while a lone "-" is taken as a file.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("no command given");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    std::cout << kUsage;
    return kExitOk;
  }
  if (args[0] == "--version") return platform::printVersion("kiftool");
  const std::string cmd = args[0];
  args.erase(args.begin());
  bool json = false;
  std::vector<std::string> files;
  for (const auto& a : args) {
    if (a == "--json" && cmd == "dump")
      json = true;
    else if (a == "--help") {
      std::cout << kUsage;
      return kExitOk;
    } else if (a.size() > 1 && a[0] == '-')
      return usage(("unknown option " + a).c_str());
    else
      files.push_back(a);
  }
  // A known command with the wrong number of files fails every test below and is then told apart
  // from an unknown command.
  auto need = [&](std::size_t n) { return files.size() == n; };
  if (cmd == "dump" && need(1)) return cmdDump(files[0], json);
  if (cmd == "unpack" && need(2)) return cmdUnpack(files[0], files[1]);
  if (cmd == "pack" && need(2)) return cmdPack(files[0], files[1]);
  if (cmd == "resave" && need(2)) return cmdResave(files[0], files[1]);
  if (cmd == "verify" && need(1)) return cmdVerify(files[0]);
  if (cmd == "objects" && need(1)) return cmdObjects(files[0]);
  if (cmd == "shapes" && need(1)) return cmdShapes(files[0]);
  if (cmd == "demo" && need(1)) return cmdDemo(files[0]);
  const bool known = cmd == "dump" || cmd == "unpack" || cmd == "pack" || cmd == "resave" ||
                     cmd == "verify" || cmd == "objects" || cmd == "shapes" || cmd == "demo";
  // The c_str pointer stays valid because usage is called within the same full expression as the
  // temporary string.
  return usage(known ? ("wrong number of files for " + cmd).c_str()
                     : ("unknown command " + shown(cmd)).c_str());
}

} // namespace

int main(int argc, char** argv) {
  return platform::runMain("kiftool", [&] { return run(argc, argv); });
}
