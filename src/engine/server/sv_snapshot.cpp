// Sending: every client whose time has come gets one message, with the reliable
// commands it has not acknowledged and, once it is in the world, a snapshot; the
// client's rate and snapshot interval decide when it is served next.
//
// A snapshot holds the player state and the entities the client may see (by the
// PVS, the areas its view reaches and the entities' server flags), written as a
// delta against the frame the client acknowledged; every frame's entities are
// kept once in the shared ring of svs.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "collision/cm_public.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "common/net.h"
#include "common/translate.h"
#include "common/vm.h"
#include "server/server.h"

void SV_WritePendingServerCommands(client_t *cl, msg_t *msg) {
  for (int i = cl->reliableAcknowledge + 1; i <= cl->reliableSequence; i++) {
    MSG_WriteByte(msg, SVO_SERVERCOMMAND);
    MSG_WriteLong(msg, i);
    MSG_WriteString(msg, cl->reliableCommands[i & (MAX_RELIABLE_COMMANDS - 1)]);
  }
  cl->reliableSent = cl->reliableSequence;
}

int SV_RateMsec(int length, const client_t *cl) {
  if (length > RATE_MAX_LENGTH) length = RATE_MAX_LENGTH;
  if (sv_maxRate->integer && sv_maxRate->integer < 1000) Cvar_Set("sv_maxRate", "1000");
  int rate = cl->rate;
  int cap = cl->downloadName[0] ? sv_dlMaxRate->integer : sv_maxRate->integer;
  if (cap > 0 && cap < rate) rate = cap;
  if (rate < 1) rate = 1;
  return (length + RATE_PACKET_OVERHEAD) * 1000 / rate;
}

void SV_SendMessageToClient(msg_t *msg, client_t *cl) {
  clientSnapshot_t *frame = &cl->frames[SV_NextMessageSequence(cl) & PACKET_MASK];
  frame->messageSize = msg->curSize;
  frame->messageSent = svs.time;
  frame->messageAcked = -1;

  SV_TransmitMessage(cl, msg);

  bool downloading = cl->downloadName[0] != '\0';
  netadr_t address = cl->netchan.remoteAddress;
  int wait;
  if (address.type == NETADR_LOOPBACK || (sv_lanForceRate->integer && NET_IsLanAddress(address))) {
    wait = -1;  // served every server frame
  } else {
    int rateMsec = SV_RateMsec(msg->curSize, cl);
    if (downloading || rateMsec >= cl->snapshotMsec) {
      cl->rateDelayed = true;
      wait = rateMsec;
    } else {
      cl->rateDelayed = false;
      wait = cl->snapshotMsec;
    }
  }
  // A client still loading waits a second between messages, on this host and a
  // LAN too; the fragments of one message follow at the pace above.
  if (cl->state != CS_ACTIVE && !downloading && !cl->netchan.unsentFragments && wait < PENDING_MESSAGE_MSEC)
    wait = PENDING_MESSAGE_MSEC;
  cl->nextSnapshotTime = svs.time + wait;
}

// ---------------------------------------------------------------------------
// Visibility
//
// A snapshot is the set of entities its walk adds; the walk marks each entity it
// has decided on, so that a portal or a dummy never adds one twice and a
// callback is asked once. Both are bit sets by entity number, and the ring takes
// the added ones in number order.

static_assert(MAX_GENTITIES % 64 == 0 && MAX_GENTITIES <= MAX_SNAPSHOT_ENTITIES,
              "a snapshot's bit sets hold every entity number, and its list every entity");

// What one snapshot is built for: its frame, the viewing client and its sets.
typedef struct {
  clientSnapshot_t *frame;
  int viewer;  // the player state's client number
  const sharedEntity_t *viewerEntity;
  uint64_t marked[SV_VISIBILITY_WORDS];  // decided on: added, refused by the callback, the viewer
  uint64_t added[SV_VISIBILITY_WORDS];
} snapshotView_t;

static bool sv_shareVisibility = true;

void SV_ShareVisibility(bool share) {
  sv_shareVisibility = share;
  SV_VisibilityChanged();
}

// SV_GentityNum without its checks, for the loops below num_entities (at most
// MAX_GENTITIES, as the game located them).
static inline sharedEntity_t *SV_EntityAt(int num) {
  return (sharedEntity_t *)((byte *)sv.gentities + (size_t)sv.gentitySize * (size_t)num);
}

static inline bool SV_ClusterInPVS(const byte *pvs, int cluster) {
  return (pvs[cluster >> 3] & (1 << (cluster & 7))) != 0;
}

static inline bool SV_BitSet(const uint64_t *set, int n) { return (set[n >> 6] >> (n & 63)) & 1; }
static inline void SV_SetBit(uint64_t *set, int n) { set[n >> 6] |= 1ull << (n & 63); }

// n is the entity's slot, which a linked entity's number matches once a walk
// has passed it (a dummy's master may not have been passed yet).
static void SV_AddEntityToSnapshot(int n, const sharedEntity_t *ent, snapshotView_t *view) {
  if (SV_BitSet(view->marked, n)) return;
  SV_SetBit(view->marked, n);
  if (ent->r.snapshotCallback && gvm && !VM_Call(gvm, GAME_SNAPSHOT_CALLBACK, n, view->viewer)) return;
  SV_SetBit(view->added, n);
}

// The tests that need neither the map nor the entity's clusters.
static bool SV_SentToViewer(const sharedEntity_t *ent, int viewer) {
  int flags = ent->r.svFlags;
  if (flags & SVF_NOCLIENT) return false;
  if ((flags & SVF_SINGLECLIENT) && ent->r.singleClient != viewer) return false;
  if ((flags & SVF_NOTSINGLECLIENT) && ent->r.singleClient == viewer) return false;
  if (flags & SVF_CLIENTMASK) {
    if (viewer >= 0 && viewer < 32) return (ent->r.loMask & (1u << viewer)) != 0;
    if (viewer >= 32 && viewer < MAX_CLIENTS) return (ent->r.hiMask & (1u << (viewer - 32))) != 0;
    return false;  // no client bit names a viewer beyond the client slots
  }
  return true;
}

// One of the entity's clusters is in the row. When it touched more than its list
// holds, the clusters between its last listed one and its last cluster count too,
// taken in either order: the leafs of a box come in tree order, and cluster
// numbers may fall along it as well as rise.
static bool SV_EntityInPVS(const svEntity_t *svEnt, const byte *pvs) {
  if (!svEnt->numClusters) return false;
  for (int i = 0; i < svEnt->numClusters; i++) {
    if (SV_ClusterInPVS(pvs, svEnt->clusternums[i])) return true;
  }
  if (!svEnt->lastCluster) return false;
  int from = svEnt->clusternums[svEnt->numClusters - 1], to = svEnt->lastCluster;
  if (from > to) std::swap(from, to);
  for (int c = from; c <= to; c++) {
    if (SV_ClusterInPVS(pvs, c)) return true;
  }
  return false;
}

// The usual rule: the view's area reaches one of the entity's (doors may lie in
// two; most entities share the view's) and one of its clusters is in the PVS.
static bool SV_SeenFromPoint(const svEntity_t *svEnt, int area, const byte *pvs) {
  bool sameArea = area >= 0 && (area == svEnt->areanum || area == svEnt->areanum2);
  if (!sameArea && !CM_AreasConnected(area, svEnt->areanum) && !CM_AreasConnected(area, svEnt->areanum2)) return false;
  return SV_EntityInPVS(svEnt, pvs);
}

// Every other linked entity whose otherEntityNum names the dummy.
static void SV_AddVisDummyTargets(const sharedEntity_t *dummy, snapshotView_t *view) {
  for (int h = 0; h < sv.num_entities; h++) {
    sharedEntity_t *target = SV_EntityAt(h);
    if (target == dummy || !target->r.linked) continue;
    if (target->s.number != h) {
      Com_DPrintf("FIXING vis dummy multiple ment->S.NUMBER!!!\n");
      target->s.number = h;
    }
    if (target->r.svFlags & SVF_NOCLIENT) continue;
    if (target->s.otherEntityNum != dummy->s.number) continue;
    SV_AddEntityToSnapshot(h, target, view);
  }
}

// The linked entity's number as the walks rely on.
static inline void SV_FixEntityNumber(sharedEntity_t *ent, int e) {
  if (ent->s.number != e) {
    Com_DPrintf("FIXING ENT->S.NUMBER!!!\n");
    ent->s.number = e;
  }
}

static void SV_AddEntitiesVisibleFromPoint(const vec3_t origin, snapshotView_t *view, bool portal);

// The whole rule for one linked entity seen from a point.
static void SV_ConsiderEntity(sharedEntity_t *ent, const vec3_t origin, int area, const byte *pvs,
                              snapshotView_t *view) {
  int e = ent->s.number;
  if (!SV_SentToViewer(ent, view->viewer)) return;
  if (SV_BitSet(view->marked, e)) return;  // decided already, maybe through a portal
  svEntity_t *svEnt = &sv.svEntities[e];

  int flags = ent->r.svFlags;
  if (flags & SVF_BROADCAST) {
    SV_AddEntityToSnapshot(e, ent, view);
    return;
  }
  if (flags & SVF_CLIENTSINRANGE) {
    float radius = ent->r.clientRadius;
    if (radius >= 0 && PointDistanceSquared(ent->s.origin, view->viewerEntity->s.origin) <= radius * radius) {
      SV_AddEntityToSnapshot(e, ent, view);
      return;
    }
  }
  if (flags & SVF_ORIGINCLUSTER) {
    if (svEnt->originCluster >= 0 && SV_ClusterInPVS(pvs, svEnt->originCluster))
      SV_AddEntityToSnapshot(e, ent, view);
    return;
  }
  if (!SV_SeenFromPoint(svEnt, area, pvs)) return;

  if (flags & SVF_VISDUMMY) {
    int master = ent->s.otherEntityNum;
    if (master >= 0 && master < sv.num_entities && SV_EntityAt(master)->r.linked) {
      SV_AddEntityToSnapshot(master, SV_EntityAt(master), view);
    }
    return;
  }
  if (flags & SVF_VISDUMMY_MULTIPLE) {
    SV_AddVisDummyTargets(ent, view);
    return;
  }

  SV_AddEntityToSnapshot(e, ent, view);
  if (flags & SVF_PORTAL) {
    float reach = (float)ent->s.generic1;
    if (ent->s.generic1 && PointDistanceSquared(ent->s.origin, origin) > reach * reach) return;
    SV_AddEntitiesVisibleFromPoint(ent->s.origin2, view, true);
  }
}

// Flags under which an entity's sending depends on more than the view point's
// cluster and area.
#define SVF_VIEWER_DEPENDENT                                                                                    \
  (SVF_NOCLIENT | SVF_CLIENTMASK | SVF_VISDUMMY | SVF_BROADCAST | SVF_PORTAL | SVF_VISDUMMY_MULTIPLE |          \
   SVF_SINGLECLIENT | SVF_NOTSINGLECLIENT | SVF_ORIGINCLUSTER | SVF_CLIENTSINRANGE)

// Sorts the round's linked entities into plain and special, once.
static void SV_PrepareVisibility(void) {
  snapshotVisibility_t *v = &sv.visibility;
  if (v->valid) return;
  memset(v->plain, 0, sizeof(v->plain));
  v->numSpecial = 0;
  v->numPoints = v->nextPoint = 0;
  for (int e = 0; e < sv.num_entities; e++) {
    sharedEntity_t *ent = SV_EntityAt(e);
    if (!ent->r.linked) continue;
    SV_FixEntityNumber(ent, e);
    if ((ent->r.svFlags & SVF_VIEWER_DEPENDENT) || ent->r.snapshotCallback)
      v->special[v->numSpecial++] = e;
    else
      SV_SetBit(v->plain, e);
  }
  v->valid = true;
}

// The plain entities seen from a point of that cluster and area, worked out by
// the first snapshot of the round that looks from there.
static const uint64_t *SV_PlainSeenFrom(int cluster, int area, const byte *pvs) {
  snapshotVisibility_t *v = &sv.visibility;
  for (int i = 0; i < v->numPoints; i++) {
    if (v->points[i].cluster == cluster && v->points[i].area == area) return v->points[i].pass;
  }
  visibilityPoint_t *point;
  if (v->numPoints < SV_VISIBILITY_POINTS) {
    point = &v->points[v->numPoints++];
  } else {
    point = &v->points[v->nextPoint];
    v->nextPoint = (v->nextPoint + 1) % SV_VISIBILITY_POINTS;
  }
  point->cluster = cluster;
  point->area = area;
  for (int w = 0; w < SV_VISIBILITY_WORDS; w++) {
    uint64_t pass = 0;
    for (uint64_t m = v->plain[w]; m; m &= m - 1) {
      int e = w * 64 + __builtin_ctzll(m);
      if (SV_SeenFromPoint(&sv.svEntities[e], area, pvs)) pass |= m & -m;
    }
    point->pass[w] = pass;
  }
  return point->pass;
}

// portal: this call looks through a portal, so the viewer's own portal is not
// followed again (it would lead back here without end).
static void SV_AddEntitiesVisibleFromPoint(const vec3_t origin, snapshotView_t *view, bool portal) {
  if (sv.state == SS_DEAD) return;
  int leaf = CM_PointLeafnum(origin);
  int area = CM_LeafArea(leaf);
  int cluster = CM_LeafCluster(leaf);
  const byte *pvs = CM_ClusterPVS(cluster);
  view->frame->areabytes = CM_WriteAreaBits(view->frame->areabits, area);

  const sharedEntity_t *viewerEntity = view->viewerEntity;
  if (!portal && (viewerEntity->r.svFlags & SVF_SELFPORTAL)) {
    SV_AddEntitiesVisibleFromPoint(viewerEntity->s.origin2, view, true);
  }

  if (!sv_shareVisibility) {
    for (int e = 0; e < sv.num_entities; e++) {
      sharedEntity_t *ent = SV_EntityAt(e);
      if (!ent->r.linked) continue;
      SV_FixEntityNumber(ent, e);
      SV_ConsiderEntity(ent, origin, area, pvs, view);
    }
    return;
  }
  // Plain entities take the point's shared answer, all at once: none of them
  // asks the game or opens another view, so when they are added does not matter.
  // The others go through the whole rule in number order, as a walk over every
  // entity would meet them.
  SV_PrepareVisibility();
  const uint64_t *pass = SV_PlainSeenFrom(cluster, area, pvs);
  for (int w = 0; w < SV_VISIBILITY_WORDS; w++) {
    view->added[w] |= pass[w] & ~view->marked[w];
    view->marked[w] |= pass[w];
  }
  const snapshotVisibility_t *v = &sv.visibility;
  for (int i = 0; i < v->numSpecial; i++) {
    sharedEntity_t *ent = SV_EntityAt(v->special[i]);
    if (ent->r.linked) SV_ConsiderEntity(ent, origin, area, pvs, view);
  }
}

static inline int SV_RingSlot(int index) { return index % svs.numSnapshotEntities; }

int SV_SnapshotStatesFor(int ringSlots) { return ringSlots + ringSlots / 8; }

// Snapshots copy entity states from here rather than from the game: a state that
// has not changed keeps its version, so a delta finds it unchanged by comparing
// two numbers instead of two states, most of them long out of the cache.
void SV_RefreshEntityStates(void) {
  SV_VisibilityChanged();
  if (!sv.gentities) return;
  for (int e = 0; e < sv.num_entities; e++) {
    const sharedEntity_t *ent = SV_EntityAt(e);
    if (!ent->r.linked) continue;
    entityState_t *state = &sv.entityStates[e];
    if (!memcmp(&ent->s, state, sizeof(*state)) && state->number == e) continue;
    *state = ent->s;
    state->number = e;  // as the snapshot lists it, whatever the game left there
    sv.entityVersions[e]++;
    sv.entityStored[e] = 0;
  }
}

// The slot in the state store of the entity's current state. A copy
// is made once per version, and again once it is old enough that the store could
// overwrite it while a frame that lists it is still in the ring: between a frame's
// first slot and the ring's head lie fewer than numSnapshotEntities slots, each of
// which stored at most one state, and a copy older than the rest of the store is
// never taken.
static int SV_StoredState(int num) {
  int stored = sv.entityStored[num] - 1;
  int reach = svs.numSnapshotStates - svs.numSnapshotEntities;
  if (stored < 0 || stored >= svs.nextSnapshotStates || svs.nextSnapshotStates - stored >= reach) {
    stored = svs.nextSnapshotStates++;
    svs.snapshotStates[stored % svs.numSnapshotStates] = sv.entityStates[num];
    sv.entityStored[num] = stored + 1;
  }
  return stored % svs.numSnapshotStates;
}

void SV_BuildClientSnapshot(client_t *cl) {
  clientSnapshot_t *frame = &cl->frames[SV_NextMessageSequence(cl) & PACKET_MASK];
  memset(frame->areabits, 0, sizeof(frame->areabits));
  frame->areabytes = 0;
  frame->num_entities = 0;
  frame->first_entity = svs.nextSnapshotEntities;
  if (!cl->gentity || cl->state == CS_ZOMBIE) return;

  frame->ps = *SV_GameClientNum((int)(cl - svs.clients));
  int viewer = frame->ps.clientNum;
  if (viewer < 0 || viewer >= MAX_GENTITIES) Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");

  snapshotView_t view;
  memset(&view, 0, sizeof(view));
  view.frame = frame;
  view.viewer = viewer;
  view.viewerEntity = SV_GentityNum(viewer);
  SV_SetBit(view.marked, viewer);  // never its own entity
  vec3_t origin;
  VectorCopy((view.viewerEntity->r.svFlags & SVF_VIEWFROMORIGIN2) ? view.viewerEntity->s.origin2 : frame->ps.origin,
             origin);
  origin[2] += frame->ps.viewheight;
  SV_AddEntitiesVisibleFromPoint(origin, &view, false);

  // Stored inverted: the client masks out the areas whose bit is set.
  for (byte &bits : frame->areabits) bits = (byte)~bits;

  int slot = SV_RingSlot(svs.nextSnapshotEntities);
  for (int w = 0; w < SV_VISIBILITY_WORDS; w++) {
    for (uint64_t m = view.added[w]; m; m &= m - 1) {
      int num = w * 64 + __builtin_ctzll(m);
      svs.snapshotEntityKeys[slot] = {num, sv.entityVersions[num], SV_StoredState(num)};
      if (++slot == svs.numSnapshotEntities) slot = 0;
      if (++svs.nextSnapshotEntities >= 0x7FFFFFFE) Com_Error(ERR_FATAL, "svs.nextSnapshotEntities wrapped");
      frame->num_entities++;
    }
  }
}

// ---------------------------------------------------------------------------
// Writing a snapshot

// Both lists are sorted by number: an entity in both goes as a delta, one only in
// the new list from its baseline, one only in the old list as its removal.
static void SV_WriteSnapshotEntities(const clientSnapshot_t *from, const clientSnapshot_t *to, msg_t *msg) {
  const snapshotEntityKey_t none = {9999, 0, 0};
  const int ring = svs.numSnapshotEntities;
  int oldLeft = from ? from->num_entities : 0, newLeft = to->num_entities;
  int oldSlot = from ? SV_RingSlot(from->first_entity) : 0, newSlot = SV_RingSlot(to->first_entity);
  while (oldLeft || newLeft) {
    const snapshotEntityKey_t &oldKey = oldLeft ? svs.snapshotEntityKeys[oldSlot] : none;
    const snapshotEntityKey_t &newKey = newLeft ? svs.snapshotEntityKeys[newSlot] : none;
    bool oldTaken = true, newTaken = true;
    if (newKey.number == oldKey.number) {
      // Most entities of a quiet frame kept their version and write nothing.
      if (newKey.version != oldKey.version)
        MSG_WriteDeltaEntity(msg, &svs.snapshotStates[oldKey.state], &svs.snapshotStates[newKey.state], false);
    } else if (newKey.number < oldKey.number) {
      MSG_WriteDeltaEntity(msg, &sv.svEntities[newKey.number].baseline, &svs.snapshotStates[newKey.state], true);
      oldTaken = false;
    } else {
      MSG_WriteDeltaEntity(msg, &svs.snapshotStates[oldKey.state], nullptr, true);
      newTaken = false;
    }
    if (oldTaken && oldLeft) {
      oldLeft--;
      if (++oldSlot == ring) oldSlot = 0;
    }
    if (newTaken && newLeft) {
      newLeft--;
      if (++newSlot == ring) newSlot = 0;
    }
  }
  MSG_WriteBits(msg, MAX_GENTITIES - 1, GENTITYNUM_BITS);
}

// The frame the client acknowledged, when it can still be the base of a delta.
static const clientSnapshot_t *SV_DeltaFrame(const client_t *cl) {
  // A message queued behind fragments goes out under a later sequence than the
  // one now current: a delta written now would name the wrong frame.
  if (cl->deltaMessage <= 0 || cl->state != CS_ACTIVE || cl->netchan.unsentFragments) return nullptr;
  if (cl->netchan.outgoingSequence - cl->deltaMessage >= SNAPSHOT_DELTA_WINDOW) {
    Com_DPrintf("%s^7: Delta request from out of date packet.\n", cl->name);
    return nullptr;
  }
  const clientSnapshot_t *old = &cl->frames[cl->deltaMessage & PACKET_MASK];
  if (old->first_entity <= svs.nextSnapshotEntities - svs.numSnapshotEntities) {
    Com_DPrintf("%s^7: Delta request from out of date entities.\n", cl->name);
    return nullptr;
  }
  return old;
}

void SV_WriteClientSnapshot(client_t *cl, msg_t *msg) {
  const clientSnapshot_t *frame = &cl->frames[SV_NextMessageSequence(cl) & PACKET_MASK];
  const clientSnapshot_t *old = SV_DeltaFrame(cl);
  int flags = svs.snapFlagServerBit;
  if (cl->rateDelayed) flags |= SNAPFLAG_RATE_DELAYED;
  if (cl->state != CS_ACTIVE) flags |= SNAPFLAG_NOT_ACTIVE;

  MSG_WriteByte(msg, SVO_SNAPSHOT);
  MSG_WriteLong(msg, svs.time);
  MSG_WriteByte(msg, old ? cl->netchan.outgoingSequence - cl->deltaMessage : 0);
  MSG_WriteByte(msg, flags);
  MSG_WriteByte(msg, frame->areabytes);
  MSG_WriteData(msg, frame->areabits, frame->areabytes);
  MSG_WriteDeltaPlayerState(msg, old ? &old->ps : nullptr, &frame->ps);
  SV_WriteSnapshotEntities(old, frame, msg);
  for (int i = 0; i < sv_padPackets->integer && i < MAX_MSGLEN; i++) MSG_WriteByte(msg, SVO_NOP);
}

// ---------------------------------------------------------------------------
// Messages

// A message that does not fit is never sent cut: the client goes.
static bool SV_CheckOverflow(client_t *cl, msg_t *msg, bool inWorld) {
  if (!msg->overflowed) return false;
  if (inWorld) {
    Com_Logf(LOG_WARN, "msg overflowed for %s", cl->name);
  } else {
    Com_TPrintf("WARNING: msg overflowed for %s\n", cl->name);
  }
  MSG_Clear(msg);
  SV_DropClient(cl, "Msg overflowed");
  return true;
}

static void SV_BeginClientMessage(client_t *cl, msg_t *msg, byte *buffer, int size) {
  MSG_Init(msg, buffer, size);
  msg->allowOverflow = true;
  MSG_WriteLong(msg, cl->lastClientCommand);
  SV_WritePendingServerCommands(cl, msg);
}

// A client still loading: its reliable commands, no snapshot.
static void SV_SendPendingMessage(client_t *cl) {
  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  SV_BeginClientMessage(cl, &msg, buffer, sizeof(buffer));
  SV_WriteDownloadToClient(cl, &msg);
  if (SV_CheckOverflow(cl, &msg, false)) return;
  SV_SendMessageToClient(&msg, cl);
}

static void SV_SendSnapshotMessage(client_t *cl) {
  if (cl->state == CS_CONNECTED || cl->state == CS_PRIMED) {
    SV_SendPendingMessage(cl);
    return;
  }
  SV_BuildClientSnapshot(cl);
  if (SV_IsBot(cl)) return;

  static byte buffer[MAX_MSGLEN];
  msg_t msg;
  SV_BeginClientMessage(cl, &msg, buffer, sizeof(buffer));
  SV_WriteClientSnapshot(cl, &msg);
  SV_WriteDownloadToClient(cl, &msg);
  SV_WriteVoipToClient(cl, &msg);
  if (SV_CheckOverflow(cl, &msg, true)) return;
  SV_SendMessageToClient(&msg, cl);
  sv.bpsTotalBytes += msg.curSize;
  sv.ubpsTotalBytes += (int)((msg.bitCount + 7) / 8);
}

void SV_SendClientMessageNow(client_t *cl) {
  SV_RefreshEntityStates();
  SV_SendSnapshotMessage(cl);
}

// Every BPS_FRAMES frames with clients served: the average and largest bytes per
// frame, before and after compression, and the compression ratio.
static void SV_RecordAverageBPS(int served) {
  if (!sv_showAverageBPS->integer || served < 1) return;
  float average = 0, uncompressedAverage = 0;
  for (int i = 0; i < BPS_FRAMES - 1; i++) {
    sv.bpsWindow[i] = sv.bpsWindow[i + 1];
    sv.ubpsWindow[i] = sv.ubpsWindow[i + 1];
    average += sv.bpsWindow[i];
    uncompressedAverage += sv.ubpsWindow[i];
  }
  sv.bpsWindow[BPS_FRAMES - 1] = sv.bpsTotalBytes;
  sv.ubpsWindow[BPS_FRAMES - 1] = sv.ubpsTotalBytes;
  average += sv.bpsTotalBytes;
  uncompressedAverage += sv.ubpsTotalBytes;
  if (sv.bpsTotalBytes > sv.bpsMaxBytes) sv.bpsMaxBytes = sv.bpsTotalBytes;
  if (sv.ubpsTotalBytes > sv.ubpsMaxBytes) sv.ubpsMaxBytes = sv.ubpsTotalBytes;
  if (++sv.bpsWindowSteps < BPS_FRAMES) return;
  sv.bpsWindowSteps = 0;
  average /= BPS_FRAMES;
  uncompressedAverage /= BPS_FRAMES;
  float ratio = uncompressedAverage > 0 ? (1 - average / uncompressedAverage) * 100 : 0;
  sv.ucompAve += ratio;
  sv.ucompNum++;
  Com_DPrintf("bpspc(%2.0f) bps(%2.0f) pk(%i) ubps(%2.0f) upk(%i) cr(%2.2f) acr(%2.2f)\n", average / served, average,
              sv.bpsMaxBytes, uncompressedAverage, sv.ubpsMaxBytes, ratio, sv.ucompAve / sv.ucompNum);
}

void SV_SendDueSnapshots(void) {
  sv.bpsTotalBytes = sv.ubpsTotalBytes = 0;
  SV_UpdateConfigstrings();
  SV_RefreshEntityStates();
  int served = 0;
  for (int i = 0; i < svs.clientCount; i++) {
    client_t *cl = &svs.clients[i];
    if (cl->state == CS_FREE || SV_IsBot(cl)) continue;
    if (svs.time < cl->nextSnapshotTime) continue;
    served++;
    if (cl->netchan.unsentFragments) {
      cl->nextSnapshotTime =
          svs.time + SV_RateMsec(cl->netchan.unsentLength - cl->netchan.unsentFragmentStart, cl);
      SV_TransmitQueuedMessage(cl);
      continue;
    }
    SV_SendSnapshotMessage(cl);
  }
  SV_RecordAverageBPS(served);
}
