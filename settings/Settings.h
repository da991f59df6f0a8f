#pragma once
// The settings model: every user setting is a World parameter of the same name, stored under the
// saver's registry key (the world's name under the window key). load copies the stored values
// into a World, save copies them back; fillControls and readControls move them between a World
// and the settings dialog.

class World;

namespace settings {

void load(World& world);
void save(const World& world);

} // namespace settings
