# The program's own logic, portable C++ only, in one-way layers (README "Architecture";
# scripts/check-includes.py holds the rule): each library links only the ones below it. Shared by
# the Linux and the Windows build, after quor_platform is defined.
# base: the generator, the byte buffer, the geometry and the JSON writer every layer above shares.
quor_sources(base_sources base)
add_library(quor_base STATIC ${base_sources})
quor_target_defaults(quor_base)
target_link_libraries(quor_base PUBLIC quor_platform)

# The registry keys and the installation values, shared by both deliverables. The saver's two
# process-wide keys, which open themselves as the program starts, are a library of their own
# that only the saver links.
quor_sources(registry_sources registry)
list(FILTER registry_sources EXCLUDE REGEX "/registry/ProcessKeys\\.cpp$")
add_library(quor_registry STATIC ${registry_sources})
quor_target_defaults(quor_registry)
target_link_libraries(quor_registry PUBLIC quor_platform)
add_library(quor_process_keys STATIC registry/ProcessKeys.cpp)
quor_target_defaults(quor_process_keys)
target_link_libraries(quor_process_keys PUBLIC quor_registry)

# The biots, which know their world only as the Habitat it provides (biots/Habitat.h).
quor_sources(biots_sources biots)
add_library(quor_biots STATIC ${biots_sources})
quor_target_defaults(quor_biots)
target_link_libraries(quor_biots PUBLIC quor_base quor_platform)

# The world: the simulation, its sides and its population file.
quor_sources(world_sources world)
add_library(quor_world STATIC ${world_sources})
quor_target_defaults(quor_world)
target_link_libraries(quor_world PUBLIC quor_biots quor_base quor_platform)

# Links between worlds, which the world knows only through world/WorldLinks.h.
quor_sources(links_sources links)
add_library(quor_links STATIC ${links_sources})
quor_target_defaults(quor_links)
target_link_libraries(quor_links PUBLIC quor_world quor_process_keys)

# The settings model and its dialogs, beside the links: neither knows the other.
quor_sources(settings_sources settings)
add_library(quor_settings STATIC ${settings_sources})
quor_target_defaults(quor_settings)
target_link_libraries(quor_settings PUBLIC quor_world quor_process_keys)

# The shell: the saver window, the headless mode and the start of a world.
quor_sources(shell_sources shell)
list(FILTER shell_sources EXCLUDE REGEX "/shell/main\\.cpp$")
add_library(quor_shell STATIC ${shell_sources})
quor_target_defaults(quor_shell)
target_link_libraries(quor_shell PUBLIC quor_settings quor_links)

# All of the above, for the program, the tests and the benchmarks.
add_library(quor_core INTERFACE)
target_link_libraries(quor_core INTERFACE quor_shell)

# The installer's logic is a library of its own, so that its tests can drive it.
quor_sources(installer_sources installer)
list(FILTER installer_sources EXCLUDE REGEX "/installer/main\\.cpp$")
add_library(quor_installer STATIC ${installer_sources})
quor_target_defaults(quor_installer)
target_link_libraries(quor_installer PUBLIC quor_registry quor_platform)
add_executable(installer installer/main.cpp)
quor_target_defaults(installer)
target_link_libraries(installer PRIVATE quor_installer)
