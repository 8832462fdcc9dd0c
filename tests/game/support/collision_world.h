// The engine's collision model behind the fake engine's traces: a map built by the
// map writer is loaded into it, and trap_Trace and trap_PointContents answer from
// the world model while the CollisionWorld lives.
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
