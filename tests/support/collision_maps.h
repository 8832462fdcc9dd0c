// Loading maps built by the map writer into the collision model, for tests and
// benchmarks of the collision queries.
#ifndef SUPPORT_COLLISION_MAPS_H
#define SUPPORT_COLLISION_MAPS_H

#include "mapwriter.h"
#include "support/error_trap.h"

// The hunk the loader allocates from: created once per program, and cleared
// (with the collision map) on every call.
void CollisionTestReset(void);

// Loads the bytes of a built map from memory under the given name, trapping any
// error the load raises.
CaughtError LoadBuiltMap(const mwMap &map, const char *name = "maps/test.bsp", bool clientload = false,
                         int *checksum = nullptr);

// Loads the default map the build wrote (maps/plaza.bsp), trapping any error; a
// file that cannot be read is reported as an error too.
CaughtError LoadDefaultMap(void);

// Builds the scene and loads it; false (with the reason in *why) when either fails.
bool BuildAndLoadScene(const mwScene &scene, mwMap *map, std::string *why);

#endif
