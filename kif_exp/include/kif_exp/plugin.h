// plugin.h: the exporter as the modelling host loads it: the four library entry
// points, the class descriptor and the scene-export object, with their slot answers
// and string resources. The host's export call hands over the chosen file name, the
// export interface (the scene), the application interface (the user's side) and the
// flag that suppresses prompts.
#pragma once

#include "kif_exp/export_ui.h"
#include "maxhost/scene.h"

#include <cstdint>

namespace kif_exp {

inline constexpr std::uint32_t kLibVersion = 0x07D00500; // release 2000, API 5, revision 0
inline constexpr std::uint32_t kSceneExportSuperClass = 0xA20;
struct ClassID {
  std::uint32_t a = 0, b = 0;
  bool operator==(const ClassID&) const = default;
};
inline constexpr ClassID kKifExpClassId{0x70D86233, 0x253D5501};

// String resources 1..5 ("Korrind Interchangeable File Format", "Kif File", author,
// notice, "KIF Export"); "" for any other id. The text lives as long as the process.
const char* GetString(int id);

// The host's export interface: the scene being exported.
class ExpInterface {
public:
  explicit ExpInterface(maxhost::Scene& scene) : theScene{&scene} {}
  maxhost::Scene* theScene;
};
// The host's application interface: the user's side.
class Interface {
public:
  explicit Interface(ExportUi& ui) : m_ui{&ui} {}
  ExportUi& ui() const { return *m_ui; }

private:
  ExportUi* m_ui;
};

// The host's scene-export object; slots in the host's order.
class SceneExport {
public:
  virtual ~SceneExport() = default;
  virtual int ExtCount() = 0;
  virtual const char* Ext(int n) = 0;
  virtual const char* LongDesc() = 0;
  virtual const char* ShortDesc() = 0;
  virtual const char* AuthorName() = 0;
  virtual const char* CopyrightMessage() = 0;
  virtual const char* OtherMessage1() = 0;
  virtual const char* OtherMessage2() = 0;
  virtual unsigned int Version() = 0;
  virtual void ShowAbout(void* parentWindow) = 0;
  virtual int DoExport(const char* name, ExpInterface* ei, Interface* ip, bool suppressPrompts) = 0;
};

class KifExp final : public SceneExport {
public:
  int ExtCount() override { return 1; }
  const char* Ext(int n) override { return n == 0 ? "KIF" : ""; }
  const char* LongDesc() override { return GetString(1); }
  const char* ShortDesc() override { return GetString(2); }
  const char* AuthorName() override { return GetString(3); }
  const char* CopyrightMessage() override { return GetString(4); }
  const char* OtherMessage1() override { return ""; }
  const char* OtherMessage2() override { return ""; }
  unsigned int Version() override { return 100; }
  void ShowAbout(void*) override {}
  // The dispatch: 1 when done or cancelled by the user, 0 on failure.
  int DoExport(const char* name, ExpInterface* ei, Interface* ip, bool suppressPrompts) override;
};

// The host's class descriptor; slots in the host's order.
class ClassDesc {
public:
  virtual ~ClassDesc() = default;
  virtual int IsPublic() = 0;
  virtual void* Create(bool loading = false) = 0; // caller owns the result
  virtual int BeginCreate(void* host) = 0;
  virtual int EndCreate(void* host) = 0;
  virtual const char* ClassName() = 0;
  virtual std::uint32_t SuperClassID() = 0;
  virtual ClassID ClassIDValue() = 0;
  virtual const char* Category() = 0;
  virtual int OkToCreate(void* host) = 0;
  virtual int NumParamBlockDescs() = 0;
};

class KifExpClassDesc final : public ClassDesc {
public:
  int IsPublic() override { return 1; }
  void* Create(bool) override { return static_cast<SceneExport*>(new KifExp); }
  int BeginCreate(void*) override { return 0; }
  int EndCreate(void*) override { return 0; }
  const char* ClassName() override { return GetString(2); }
  std::uint32_t SuperClassID() override { return kSceneExportSuperClass; }
  ClassID ClassIDValue() override { return kKifExpClassId; }
  const char* Category() override { return GetString(5); }
  int OkToCreate(void*) override { return 1; }
  int NumParamBlockDescs() override { return 0; }
};

// The library entry points. The first call of any of them runs the plug-in's set-up
// (see ensureExporterSetUp).
const char* LibDescription();   // "KIF File Export"
int LibNumberClasses();         // 1
ClassDesc* LibClassDesc(int i); // the descriptor for 0, null otherwise
std::uint32_t LibVersion();     // 0x07D00500

} // namespace kif_exp
