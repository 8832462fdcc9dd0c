/*
 * Plugs the collision model into the fake engine's hooks for as long as the object lives. A trace
 * is clipped to the world first and then to the linked entities near its path, keeping the nearest
 * hit. Loading writes the map under the engine's root, discards the previous map and its memory,
 * and turns a loader error into a false result. The loaded map is shared by the whole process, so
 * two of these objects would disturb each other.
 */
#include "support/collision_world.h"

#include <cstdlib>

#include "collision/cm_public.h"
#include "support/collision/cm_shim.h"

namespace {

// As the server clips: an inline model by its own brushes, turned with the entity;
// anything else by its box, which stays axial.
clipHandle_t ClipHandle(const sharedEntity_t *ent) {
  if (ent->r.bmodel) return CM_InlineModel(ent->s.modelindex);
  return CM_TempBoxModel(ent->r.mins, ent->r.maxs, false);
}

const float *ClipAngles(const sharedEntity_t *ent) { return ent->r.bmodel ? ent->r.currentAngles : vec3_origin; }

// Steps by the entity size the game registered, since its entities are larger than the shared part
// at their start. Gives null for a number out of range or before entities are registered.
const sharedEntity_t *EntityNum(const FakeEngine &engine, int number) {
  if (!engine.entities || number < 0 || number >= engine.numEntities) return nullptr;
  return reinterpret_cast<const sharedEntity_t *>(static_cast<const char *>(engine.entities) +
                                                  (size_t)number * (size_t)engine.entitySize);
}

// Boxes that merely share a face count as meeting.
bool BoxesMeet(const float *mins, const float *maxs, const float *mins2, const float *maxs2) {
  for (int i = 0; i < 3; i++) {
    if (maxs[i] < mins2[i] || mins[i] > maxs2[i]) return false;
  }
  return true;
}

void Trace(const FakeEngine &engine, trace_t *tr, const float *start, const float *mins, const float *maxs,
           const float *end, int passEntity, int mask) {
  if (!mins) mins = vec3_origin;
  if (!maxs) maxs = vec3_origin;
  CMShim_Trace(tr, start, mins, maxs, end, passEntity, mask);
  // Nothing can be nearer than a fraction of 0, so the entities are left out altogether.
  if (tr->fraction == 0.0f) return;

  int passOwner = -1;
  const sharedEntity_t *pass = passEntity == ENTITYNUM_NONE ? nullptr : EntityNum(engine, passEntity);
  if (pass && pass->r.ownerNum != ENTITYNUM_NONE) passOwner = pass->r.ownerNum;
  // The box the move sweeps, a unit wider all round as the server's area query
  // takes it: a box entity whose linked bounds miss it cannot be touched.
  vec3_t sweptMins, sweptMaxs;
  // For a move from x = 0 to 100 with a box from -15 to 15, the swept range is -16 to 116.
  for (int i = 0; i < 3; i++) {
    sweptMins[i] = (start[i] < end[i] ? start[i] : end[i]) + mins[i] - 1;
    sweptMaxs[i] = (start[i] > end[i] ? start[i] : end[i]) + maxs[i] + 1;
  }
  engine.linked.ForEachNear(sweptMins, sweptMaxs, [&](int number, const sharedEntity_t *touch) {
    // Skips the passing entity, whatever it owns, and whatever shares its owner, so shots from one
    // player do not block each other. passOwner stays -1 when there is no owner to compare.
    if (passEntity != ENTITYNUM_NONE &&
        (number == passEntity || touch->r.ownerNum == passEntity || touch->r.ownerNum == passOwner))
      return true;
    if (!(mask & touch->r.contents)) return true;
    if (!touch->r.bmodel && !BoxesMeet(sweptMins, sweptMaxs, touch->r.absmin, touch->r.absmax)) return true;
    trace_t t;
    CM_TransformedBoxTrace(&t, start, end, mins, maxs, ClipHandle(touch), mask, touch->r.currentOrigin,
                           ClipAngles(touch), CM_TRACE_BOX);
    // Starting inside an entity is recorded even when its fraction does not beat the nearest hit
    // so far.
    if (t.allsolid) {
      tr->allsolid = 1;
      tr->entityNum = number;
    } else if (t.startsolid) {
      tr->startsolid = 1;
      tr->entityNum = number;
    }
    if (t.fraction < tr->fraction) {
      // Copying t would wipe a startsolid flag set by the world or an earlier entity, so it is
      // saved and merged back. A move that starts inside one entity and hits another at 0.4
      // reports both facts.
      int startsolid = tr->startsolid;
      *tr = t;
      tr->entityNum = number;
      tr->startsolid |= startsolid;
    }
    return true;
  });
}

int PointContents(const FakeEngine &engine, const float *point, int passEntity) {
  int contents = CMShim_PointContents(point, passEntity);
  // Contents add up: the world's bits are joined with those of each linked entity whose bounds
  // hold the point, edges included.
  for (const auto &entry : engine.linked) {
    const sharedEntity_t *touch = entry.second;
    if (entry.first == passEntity) continue;
    bool inside = true;
    for (int i = 0; i < 3; i++) inside = inside && point[i] >= touch->r.absmin[i] && point[i] <= touch->r.absmax[i];
    if (!inside) continue;
    contents |= CM_TransformedPointContents(point, ClipHandle(touch), touch->r.currentOrigin, ClipAngles(touch));
  }
  return contents;
}

void SetBrushModel(sharedEntity_t *ent, const char *name) {
  // Com_Error does not return, so the digits after the star can be read below: "*3" selects inline
  // model 3.
  if (!name || name[0] != '*') Com_Error(ERR_DROP, "SV_SetBrushModel: not a brush model");
  ent->s.modelindex = atoi(name + 1);
  CM_ModelBounds(CM_InlineModel(ent->s.modelindex), ent->r.mins, ent->r.maxs);
  ent->r.bmodel = 1;
  // With every bit set the entity passes any nonzero trace mask, and its brushes' own contents
  // decide the hit.
  ent->r.contents = -1;
}

// The first two areas the entity's bounds touch, as the server's link records them.
void AdjustAreaPortal(sharedEntity_t *ent, bool open) {
  int leafs[128], lastLeaf, area1 = -1, area2 = -1;
  int count = CM_BoxLeafnums(ent->r.absmin, ent->r.absmax, leafs, 128, &lastLeaf);
  for (int i = 0; i < count; i++) {
    int area = CM_LeafArea(leafs[i]);
    if (area < 0 || area == area1 || area == area2) continue;
    if (area1 < 0)
      area1 = area;
    else if (area2 < 0)
      area2 = area;
  }
  // A door whose bounds touch a single area separates nothing, so no portal changes.
  if (area1 >= 0 && area2 >= 0) CM_AdjustAreaPortalState(area1, area2, open);
}

}  // namespace

// The hooks hold the engine by reference, so it must outlive this object; the destructor takes
// them out again.
CollisionWorld::CollisionWorld(FakeEngine &engine) : engine_(engine) {
  CMShim_SetFileRoot(engine.root);
  engine.trace = [&engine](trace_t *tr, const float *start, const float *mins, const float *maxs, const float *end,
                           int passEntity, int mask) { Trace(engine, tr, start, mins, maxs, end, passEntity, mask); };
  engine.pointContents = [&engine](const float *point, int passEntity) {
    return PointContents(engine, point, passEntity);
  };
  engine.setBrushModel = SetBrushModel;
  engine.adjustAreaPortal = AdjustAreaPortal;
}

CollisionWorld::~CollisionWorld() {
  // The model is cleared before the hunk because its map data lives there.
  CM_ClearMap();
  CMShim_ClearHunk();
  engine_.trace = nullptr;
  engine_.pointContents = nullptr;
  engine_.setBrushModel = nullptr;
  engine_.adjustAreaPortal = nullptr;
}

bool CollisionWorld::Load(const mwScene &scene, const std::string &name, std::string *why) {
  mwMap map;
  // A failed build stops here with the builder's reason in why, and the map already loaded stays
  // in place.
  return MW_Build(scene, &map, why) && Load(map, name, why);
}

bool CollisionWorld::Load(const mwMap &map, const std::string &name, std::string *why) {
  std::string path = "maps/" + name + ".bsp";
  engine_.WriteFile(path, std::string(map.bytes.begin(), map.bytes.end()));
  CM_ClearMap();
  CMShim_ClearHunk();
  std::string printedBefore = engine_.printed;
  GameError e = CatchGameError([&] {
    int checksum;
    CM_LoadMap(path.c_str(), false, &checksum);
  });
  engine_.printed = printedBefore;  // the loader's notes are not the game's output
  if (e.raised) *why = e.text;
  return !e.raised;
}
