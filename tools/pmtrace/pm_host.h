// A host for player movement outside the engine, shared by the movement trace
// tool, the benchmark and the fuzz target. The game's own objects get a small
// system-call entry (prints kept, errors unwind to the caller or end the program,
// files read from one game folder), the class, weapon and upgrade attributes are
// read from that folder, and a map is loaded into the engine's collision model,
// whose traces the movement record takes.
#ifndef TOOLS_PM_HOST_H
#define TOOLS_PM_HOST_H

#include <string>

#include "mapwriter.h"
#include "shared/bg_pmove.h"

// Installs the entry, resets the game's pool and reads the attribute and model
// files of gameFolder (main/ of the source tree). False with the first report
// when a file is missing or wrong.
bool PmHost_Start(const char *gameFolder, std::string *why);
// A map-writer scene, by name or built, or a BSP file; false with the reason.
bool PmHost_LoadScene(const char *name, std::string *why);
bool PmHost_LoadScene(const mwScene &scene, std::string *why);
bool PmHost_LoadMapFile(const char *path, std::string *why);

// A player of the class standing at origin facing yaw, as a spawn makes it: its
// team, health, stamina, speed (320 times the class's), gravity 800 and view
// height, no ground yet. The spectator class flies at its own speed.
void PmHost_InitPlayer(playerState_t *ps, int pclass, const vec3_t origin, float yaw);
// A movement record for ps over the loaded map: 8 ms fixed steps, accurate.
void PmHost_InitMove(pmove_t *pm, playerState_t *ps, pmoveExt_t *pmext);

#endif
