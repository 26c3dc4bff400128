// exports.cpp: the library's C entry points. Each copies the caller's record, runs the
// dialog on the copy and copies it back only when the dialog was accepted, so a
// cancelled or refused edit leaves every byte of the caller's record as it was.
#include "obkedit.h"

#include "dialog_base.h"
#include "object_dialog.h"
#include "other_dialogs.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

namespace {

// The name-list prefix last given to edit_dsk_bad_guy (copied: the caller's text
// need not outlive the call); edit_simple_object's characters use it.
std::string& lastNamePrefix() {
  static std::string prefix;
  return prefix;
}

// Whether the last edit_* call could show its dialog.
bool gLastCallShown = false;

template <class R, class F>
void guarded(R* record, F&& edit) {
  gLastCallShown = false;
  if (!record) return;
  try {
    if (!obkedit::ensureApp()) {
      obkedit::dropAnswers(); // meant for this call, not the next
      return;
    }
    gLastCallShown = true;
    R copy;
    std::memcpy(static_cast<void*>(&copy), record, sizeof(R));
    if (edit(copy)) std::memcpy(static_cast<void*>(record), &copy, sizeof(R));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "obkedit: %s; the record is unchanged\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "obkedit: unexpected failure; the record is unchanged\n");
  }
}

} // namespace

extern "C" {

void edit_simple_object(SimpleObjectRecord* record) {
  guarded(record, [](SimpleObjectRecord& r) {
    obkedit::ObjectState s = obkedit::loadState(r);
    if (!obkedit::editObjectProperties(s, lastNamePrefix())) return false;
    obkedit::storeState(s, r);
    return true;
  });
}

void edit_dsk_bad_guy(DskBadGuyRecord* record) {
  if (record) lastNamePrefix() = record->name_prefix ? record->name_prefix : "";
  guarded(record, [](DskBadGuyRecord& r) {
    obkedit::ObjectState s = obkedit::loadState(r);
    if (!obkedit::editObjectProperties(s, lastNamePrefix())) return false;
    obkedit::storeState(s, r);
    return true;
  });
}

void edit_x4_bad_guy(X4BadGuyRecord* record) {
  guarded(record, [](X4BadGuyRecord& r) {
    obkedit::ObjectState s = obkedit::loadState(r);
    if (!obkedit::editObjectProperties(s, lastNamePrefix())) return false;
    obkedit::storeState(s, r);
    return true;
  });
}

void edit_generator(GeneratorRecord* record) {
  guarded(record, obkedit::editGenerator);
}

void edit_light_fx(LightFxRecord* record, const void* enable_ok) {
  guarded(record,
          [enable_ok](LightFxRecord& r) { return obkedit::editLightFx(r, enable_ok != nullptr); });
}

void edit_sound(SoundRecord* record) {
  guarded(record, obkedit::editSound);
}
void edit_tombrel_sound(TombrelSoundRecord* record) {
  guarded(record, obkedit::editTombrelSound);
}
void edit_tombrel_inanimate(InanimateRecord* record) {
  guarded(record, obkedit::editInanimate);
}
void edit_tombrel_pickup(PickupRecord* record) {
  guarded(record, obkedit::editPickup);
}

int obkedit_set_answers(const char* script) {
  std::string error;
  if (!script)
    error = "no script";
  else if (obkedit::setAnswers(script, &error)) {
    obkedit::resetAnswersLog();
    return 0;
  }
  obkedit::setAnswersLog(error + "\n");
  return -1;
}

int obkedit_last_call_shown(void) {
  return gLastCallShown ? 1 : 0;
}

const char* obkedit_answers_log(void) {
  return obkedit::answersLog().c_str();
}

} // extern "C"
