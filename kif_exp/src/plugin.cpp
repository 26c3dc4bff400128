// plugin.cpp: entry points, string resources and the exporter object's export call.
#include "kif_exp/plugin.h"

#include "kif_exp/settings.h"
#include "kif_exp/shape_export.h"

namespace kif_exp {

// Ids 1 to 5 map to fixed texts; any other id gets an empty string, never null.
const char* GetString(int id) {
  switch (id) {
  case 1:
    return "Korrind Interchangeable File Format";
  case 2:
    return "Kif File";
  case 3:
    return "DSK tools team";
  case 4:
    return "Scene exporter for the DSK content tools";
  case 5:
    return "KIF Export";
  default:
    return "";
  }
}

// A missing or empty name, or a missing scene or interface, returns 0 before exportScene is
// called; otherwise the result's hostResult is passed back.
int KifExp::DoExport(const char* name, ExpInterface* ei, Interface* ip, bool suppressPrompts) {
  if (!name || !*name || !ei || !ei->theScene || !ip) return 0;
  return exportScene(name, *ei->theScene, ip->ui(), suppressPrompts).hostResult;
}

namespace {
// A function-local static, so every LibClassDesc(0) call returns the same descriptor.
KifExpClassDesc& classDesc() {
  static KifExpClassDesc desc;
  return desc;
}
} // namespace

const char* LibDescription() {
  ensureExporterSetUp();
  return "KIF File Export";
}

int LibNumberClasses() {
  ensureExporterSetUp();
  return 1;
}

// Only index 0 is valid, matching the count of 1 from LibNumberClasses; any other index gives
// null.
ClassDesc* LibClassDesc(int i) {
  ensureExporterSetUp();
  return i == 0 ? &classDesc() : nullptr;
}

std::uint32_t LibVersion() {
  return kLibVersion;
}

} // namespace kif_exp
