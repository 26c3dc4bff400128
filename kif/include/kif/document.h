// document.h: a whole KIF document: load from a plain (KORINFF2) or packed (KORCKIF1)
// file, save (always packed, through "~temp~" + file name and one atomic rename), and
// the document's table of objects.
#pragma once

#include "kif/chunk.h"
#include "platform/file_io.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace kif {

class KrObjectChunk;
class KorShapeChunk;

inline constexpr KifId kPlainFileId = "KORINFF2";
inline constexpr KifId kPackedFileId = "KORCKIF1";
// Largest file either form can be: a packed file's 316-byte header and a bit stream
// whose length is a u32 (a plain file's u32 size field allows less).
inline constexpr std::uint64_t kMaxKifFileSize = 316 + 0xFFFFFFFFull;

class KifDocument : public KifGroupChunk {
public:
  // errorCode values.
  static constexpr int kOk = 0;
  static constexpr int kUnreadable = -1; // could not be opened or read
  static constexpr int kCorrupt = -2;    // wrong identifier, size, or a chunk past its parent

  // An empty document: one KIFVERIN child with version 0.
  KifDocument();
  // Loads path; test errorCode() afterwards.
  explicit KifDocument(const std::filesystem::path& path);
  // Loads a file image already in memory (plain or packed); name is used in messages.
  KifDocument(std::span<const std::uint8_t> fileImage, std::string name);
  ~KifDocument() override;

  int errorCode() const { return m_errorCode; }
  // The first problem found while loading ("" when none): names the chunk and offset.
  const std::string& errorMessage() const { return m_errorMessage; }
  // Chunks that were kept unchanged because their bytes did not have their type's
  // layout; the document is still good.
  const std::vector<std::string>& warnings() const { return m_warnings; }
  const std::string& fileName() const { return m_fileName; }
  void setFileName(std::string name) { m_fileName = std::move(name); }

  // Saves packed to path. False (target untouched) when the path has no file part, the
  // target is read-only, the image cannot be built or the temporary file cannot be
  // written; *error then says why. The finished temporary "~temp~<name>.<pid>-<8 hex>"
  // in the same directory replaces the target with one rename; each save has its own,
  // so concurrent saves of one target leave one of them whole, and temporaries that
  // killed saves left behind are removed.
  bool save(const std::filesystem::path& path, std::string* error = nullptr);
  // How save names its temporaries beside target.
  static platform::TemporaryNaming temporaryNaming(const std::filesystem::path& target);

  // The complete plain image after prepareForSave (what save packs); empty on failure.
  std::vector<std::uint8_t> buildPlainImage();

  // Objects by slot; free slots are null.
  const std::vector<KrObjectChunk*>& objects() const { return m_objects; }
  // Gives object the first free slot (or a new one at the end) and returns it.
  int addObject(KrObjectChunk* object);
  void removeObject(KrObjectChunk* object);
  // The object with this exact name, or null.
  KrObjectChunk* findObject(std::string_view name) const;
  // Top-level shapes in file order.
  std::vector<KorShapeChunk*> shapes() const;
  KorShapeChunk* findShape(std::int32_t shapeNumber) const;
  // Text of KORENVDT/KIFFNAME, or "" when either is missing.
  std::string kifFileNameText() const;
  // A KORENVDT under the document holding a KIFFNAME with baseName (made when missing).
  void createEnvironment(const std::string& baseName);

  // The afterLoad of a document: links objects to shapes, then every child's afterLoad.
  void afterLoad() override;

  // Used by chunk readers through reportCorrupt/reportWarning.
  void noteCorrupt(std::string message);
  void noteWarning(std::string message);

private:
  void load(std::span<const std::uint8_t> fileImage);
  int m_errorCode = kOk;
  std::string m_errorMessage;
  std::vector<std::string> m_warnings;
  std::string m_fileName;
  std::vector<KrObjectChunk*> m_objects;
};

// Offsets of the top-level chunks with this identifier in a plain file, without
// loading it: hops from chunk to chunk up to the end given by the top size field. Ends
// early (with what it found) when the top size exceeds the file, a read fails, or a
// chunk size is below 12 or runs past the end.
std::vector<std::uint64_t> listChunkOffsets(std::FILE* file, KifId id);
std::vector<std::uint64_t> listChunkOffsets(const std::filesystem::path& path, KifId id);

} // namespace kif
