// The engine's collision model behind the fake engine's traces: a map built by the
// map writer is loaded into it, and while the CollisionWorld lives trap_Trace and
// trap_PointContents answer as the server would, from the world model and the
// fake's linked entities (inline models by their brushes, the rest by their boxes);
// trap_SetBrushModel gives an entity an inline model of the map.
#ifndef GAME_SUPPORT_COLLISION_WORLD_H
#define GAME_SUPPORT_COLLISION_WORLD_H

#include <string>

#include "mapwriter.h"
#include "support/fake_engine.h"

class CollisionWorld {
 public:
  explicit CollisionWorld(FakeEngine &engine);
  ~CollisionWorld();
  CollisionWorld(const CollisionWorld &) = delete;
  CollisionWorld &operator=(const CollisionWorld &) = delete;

  // Builds the scene, writes it to the fake's scratch folder as maps/NAME.bsp and
  // loads it as the server would. False, with the reason, when either step fails.
  bool Load(const mwScene &scene, const std::string &name, std::string *why);
  // The same for a map already built (and perhaps corrupted on purpose).
  bool Load(const mwMap &map, const std::string &name, std::string *why);

 private:
  FakeEngine &engine_;
};

#endif
