// The settings model. Until the registry store is in place a World keeps its initial values,
// which are the settings' defaults.
#include "settings/Settings.h"

#include "world/World.h"

namespace settings {

void load(World&) {}

void save(const World&) {}

} // namespace settings
