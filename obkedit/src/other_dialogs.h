// other_dialogs.h: the generator, light, sound and Tombrel dialogs. Each works on a
// copy of the record and returns true (copy updated) when OK was pressed and every
// value passed its range.
#pragma once

#include "obkedit.h"

namespace obkedit {

bool editGenerator(GeneratorRecord& r);
bool editLightFx(LightFxRecord& r, bool okEnabled);
bool editSound(SoundRecord& r);
bool editTombrelSound(TombrelSoundRecord& r);
bool editInanimate(InanimateRecord& r);
bool editPickup(PickupRecord& r);

// The texture project from the settings store: 1 "quarrion", 2 "ferrowick", else 0.
int textureProject();

} // namespace obkedit
