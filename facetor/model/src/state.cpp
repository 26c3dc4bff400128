// state.cpp: the model's single state object and its hooks.
#include "facetor_model/geom_state.h"

#include <cstdarg>
#include <cstdio>
#include <memory>

#include "facetor_model/geom_table.h"
#include "platform/log.h"
#include "text_format.h"

namespace facetor {

namespace {
// Every slot starts marked unused. resetGeomToolState moves these two vectors instead of resizing
// them, so they keep this size.
std::unique_ptr<GeomToolState> makeState() {
  auto s = std::make_unique<GeomToolState>();
  s->geomObj.resize(kGeomObjCapacity);
  s->slotInUse.assign(kGeomObjCapacity, 0);
  return s;
}
std::unique_ptr<GeomToolState>& statePtr() {
  static std::unique_ptr<GeomToolState> state = [] {
    auto s = makeState();
    return s;
  }();
  return state;
}
bool g_tableInitialised = false;
} // namespace

GeomToolState& geomTool() {
  auto& s = statePtr();
  // The flag is set before initGeomObjList runs, so a geomTool() call made from inside it returns
  // the state without starting the setup again.
  if (!g_tableInitialised) {
    g_tableInitialised = true;
    initGeomObjList();
  }
  return *s;
}

void resetGeomToolState() {
  GeomToolState& s = geomTool();
  releaseAllGeomObj();
  // The hooks and the change count survive the reset. Raising the count means a later pending() or
  // settle() sees the reset as a change.
  const GeomToolHooks hooks = s.hooks;
  const std::uint64_t changes = s.changeCount + 1;
  // Assign field by field through a fresh object, reusing the slot vector.
  std::vector<GEOMOBJ> table = std::move(s.geomObj);
  std::vector<std::uint8_t> inUse = std::move(s.slotInUse);
  s = GeomToolState{};
  s.geomObj = std::move(table);
  s.slotInUse = std::move(inUse);
  s.hooks = hooks;
  s.changeCount = changes;
  initGeomObjList();
}

void noteGeomChanged() {
  GeomToolState& s = geomTool();
  ++s.changeCount;
  s.gbJustSaved = false;
}

void setGeomToolHooks(const GeomToolHooks& hooks) {
  geomTool().hooks = hooks;
}

void infoBarMessage(float holdTime, const char* format, ...) {
  InfoBarSink* sink = geomTool().hooks.infoBar;
  if (sink == nullptr) return;
  // vsnprintf cuts off text longer than 1023 characters. When there is no sink, nothing is
  // formatted at all.
  char buffer[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  sink->showInfo(buffer, holdTime);
}

std::string detail::formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  // The sizing pass consumes args, so the writing pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  // A negative length from a format error gives an empty string. The size()+1 lets vsnprintf write
  // its terminator into the slot that std::string keeps past the end.
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  std::vsnprintf(out.data(), out.size() + 1, format, again);
  va_end(again);
  return out;
}

void postMenuCommand(int command) {
  // With no hook set, the command is dropped silently, as is the text in logLine.
  if (MenuCommandPoster* p = geomTool().hooks.commands) p->postMenuCommand(command);
}

void logLine(std::string_view text) {
  if (platform::LogFile* log = geomTool().hooks.log) log->write(text);
}

} // namespace facetor
