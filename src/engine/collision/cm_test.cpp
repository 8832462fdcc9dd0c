// Queries on the loaded map that need no sweep: point contents, the leafs that
// hold a point or touch a box, visibility rows, and area connectivity through
// area portals.
#include <cstring>

#include "cm_local.h"
#include "common/common.h"

// Answers point, box, visibility and area questions from the loaded map in cm. Points and boxes
// descend the node tree to leafs, whose brush lists then give the contents; the box walk hands
// each leaf to a callback, so other queries can reuse it. Area connectivity is worked out ahead: a
// portal change adjusts a symmetric matrix of open counts and refloods all areas, and later
// queries just compare flood numbers.
cmStats_t cm_stats;

// What a query without a loaded map sees as its visibility row.
static const byte cm_emptyRow[32] = {0};

// ---------------------------------------------------------------------------
// Leafs

int CM_DescendToLeaf(const vec3_t p, int nodeNum) {
  cm_stats.points++;
  while (nodeNum >= 0) {
    const cmNode_t *node = &cm.nodes[nodeNum];
    const cmPlane_t *plane = node->plane;
    float d = plane->type < PLANE_NON_AXIAL ? p[plane->type] - plane->dist
                                            : DotProduct(plane->normal, p) - plane->dist;
    // A point exactly on the plane goes to the front child.
    nodeNum = d < 0 ? node->children[1] : node->children[0];
  }
  // Leafs are stored as negative child numbers: -1 is leaf 0 and -6 is leaf 5.
  return -1 - nodeNum;
}

int CM_PointLeafnum(const vec3_t p) {
  if (!cm.numNodes)
    return 0;
  return CM_DescendToLeaf(p, 0);
}

void CM_CollectLeaf(cmLeafList_t *ll, int leafNum) {
  // Noted before the space check, so lastLeaf keeps advancing after the list is full. Leafs
  // without a cluster are listed but not noted here.
  if (cm.leafs[leafNum].cluster != -1)
    ll->lastLeaf = leafNum;
  if (ll->count >= ll->maxCount) {
    ll->overflowed = true;
    return;
  }
  ll->list[ll->count++] = leafNum;
}

void CM_CollectBoxLeafs(cmLeafList_t *ll, int nodeNum) {
  // The load checked that the tree is at most CM_MAX_TREE_DEPTH deep.
  while (nodeNum >= 0) {
    const cmNode_t *node = &cm.nodes[nodeNum];
    int s = ClassifyBoxToPlane(ll->bounds[0], ll->bounds[1], node->plane);
    if (s == BOX_FRONT) {
      nodeNum = node->children[0];
    } else if (s == BOX_BACK) {
      nodeNum = node->children[1];
    } else {
      // Only a box that straddles the plane needs recursion, for the front side; the loop itself
      // carries on with the back.
      CM_CollectBoxLeafs(ll, node->children[0]);
      nodeNum = node->children[1];
    }
  }
  ll->storeLeafs(ll, -1 - nodeNum);
}

// Returns the number of leafs stored, not found: a result equal to listSize may mean that more
// were touched. lastLeaf is 0 if no leaf with a cluster was reached.
int CM_BoxLeafnums(const vec3_t mins, const vec3_t maxs, int *list, int listSize, int *lastLeaf) {
  CM_NextCheckCount();
  cmLeafList_t ll;
  memset(&ll, 0, sizeof(ll));
  VectorCopy(mins, ll.bounds[0]);
  VectorCopy(maxs, ll.bounds[1]);
  ll.maxCount = listSize;
  ll.list = list;
  ll.storeLeafs = CM_CollectLeaf;
  if (cm.numNodes)
    CM_CollectBoxLeafs(&ll, 0);
  if (lastLeaf)
    *lastLeaf = ll.lastLeaf;
  return ll.count;
}

// ---------------------------------------------------------------------------
// Point contents

bool CM_BoxHoldsPoint(const cmBrush_t *brush, const vec3_t p) {
  for (int i = 0; i < 3; i++) {
    // The box is a cheap rejection, widened a little so that points on its faces still reach the
    // exact plane test.
    if (p[i] < brush->bounds[0][i] - CM_POINT_EPSILON || p[i] > brush->bounds[1][i] + CM_POINT_EPSILON)
      return false;
  }
  return true;
}

int CM_PointContents(const vec3_t p, clipHandle_t model) {
  if (!cm.numNodes)
    return 0;
  const cmLeaf_t *leaf;
  // Handle 0 is the world, searched through the tree. Other models have a single leaf of their
  // own, and p must already be in their frame.
  if (model) {
    leaf = &CM_ClipHandleToModel(model)->leaf;
  } else {
    leaf = &cm.leafs[CM_DescendToLeaf(p, 0)];
  }
  // Leafs outside every area are solid space.
  if (leaf->area == -1)
    return CM_CONTENTS_SOLID;

  int contents = 0;
  for (int k = 0; k < leaf->numLeafBrushes; k++) {
    const cmBrush_t *b = &cm.brushes[cm.leafBrushes[leaf->firstLeafBrush + k]];
    if (!CM_BoxHoldsPoint(b, p))
      continue;
    int i;
    for (i = 0; i < b->numSides; i++) {
      const cmPlane_t *plane = b->sides[i].plane;
      // Strictly greater, so a point lying on a side counts as inside. Contents of overlapping
      // brushes are combined.
      if (DotProduct(p, plane->normal) > plane->dist)
        break;
    }
    if (i == b->numSides)
      contents |= b->contents;
  }
  return contents;
}

int CM_TransformedPointContents(const vec3_t p, clipHandle_t model, const vec3_t origin,
                                const vec3_t angles) {
  vec3_t local;
  VectorSubtract(p, origin, local);
  if (model != CM_TEMP_BOX_HANDLE && (angles[0] || angles[1] || angles[2])) {
    vec3_t forward, right, up, temp;
    AnglesToVectors(angles, forward, right, up);
    // The rotation overwrites local one component at a time, so it reads from a copy.
    VectorCopy(local, temp);
    local[0] = DotProduct(temp, forward);
    // The model's second axis points left, hence the negated right vector.
    local[1] = -DotProduct(temp, right);
    local[2] = DotProduct(temp, up);
  }
  return CM_PointContents(local, model);
}

// ---------------------------------------------------------------------------
// Visibility

const byte *CM_ClusterPVS(int cluster) {
  if (!cm.visibility)
    return cm_emptyRow;
  // Clusters out of range, such as -1, and all clusters of an unvised map share the start of the
  // table.
  if (cluster < 0 || cluster >= cm.numClusters || !cm.vised)
    return cm.visibility;
  return cm.visibility + (size_t)cluster * cm.clusterBytes;
}

// ---------------------------------------------------------------------------
// Areas and portals

static void CM_FloodArea_r(int areaNum, int floodNum) {
  cmArea_t *area = &cm.areas[areaNum];
  if (area->floodValid == cm.floodValid) {
    // Meeting an area of the same flood just closes a loop. Another number would mean the portal
    // counts are not symmetric, since a finished flood has already taken in all it can reach.
    if (area->floodNum == floodNum)
      return;
    Com_Error(ERR_DROP, "FloodArea_r: reflooded");
  }
  area->floodNum = floodNum;
  area->floodValid = cm.floodValid;
  // At most CM_MAX_AREAS levels deep: each level floods a new area.
  const int *portals = &cm.areaPortals[areaNum * cm.numAreas];
  for (int i = 0; i < cm.numAreas; i++) {
    if (portals[i] > 0)
      CM_FloodArea_r(i, floodNum);
  }
}

void CM_FloodAreaConnections(void) {
  if (++cm.floodValid == 0) {
    // The pass counter wrapped: no area may look flooded by an old pass.
    for (int i = 0; i < cm.numAreas; i++)
      cm.areas[i].floodValid = 0;
    cm.floodValid = 1;
  }
  // Numbers start at 1 in each pass: with areas 0 and 1 joined and 2 shut off, they become 1, 1
  // and 2.
  int floodNum = 0;
  for (int i = 0; i < cm.numAreas; i++) {
    if (cm.areas[i].floodValid == cm.floodValid)
      continue;
    floodNum++;
    CM_FloodArea_r(i, floodNum);
  }
}

void CM_AdjustAreaPortalState(int area1, int area2, bool open) {
  if (area1 < 0 || area2 < 0)
    return;
  if (area1 >= cm.numAreas || area2 >= cm.numAreas)
    Com_Error(ERR_DROP, "CM_ChangeAreaPortalState: bad area number");
  // Each pair holds a count, not a flag, in both directions. Two portals opened between the same
  // areas give 2, and closing one leaves 1, so the areas stay connected.
  int *ab = &cm.areaPortals[area1 * cm.numAreas + area2];
  int *ba = &cm.areaPortals[area2 * cm.numAreas + area1];
  if (open) {
    (*ab)++;
    (*ba)++;
  } else if (*ba) {
    // Closing a portal nobody holds open changes nothing.
    (*ab)--;
    (*ba)--;
  }
  CM_FloodAreaConnections();
}

static bool CM_NoAreas(void) {
  return cm_noAreas && cm_noAreas->integer;
}

bool CM_AreasConnected(int area1, int area2) {
  if (CM_NoAreas())
    return true;
  if (area1 < 0 || area2 < 0)
    return false;
  if (area1 >= cm.numAreas || area2 >= cm.numAreas)
    Com_Error(ERR_DROP, "area >= cm.numAreas");
  // Flood numbers are only as fresh as the last CM_FloodAreaConnections, so changes to the counts
  // must be followed by it.
  return cm.areas[area1].floodNum == cm.areas[area2].floodNum;
}

int CM_WriteAreaBits(byte *buffer, int area) {
  int bytes = (cm.numAreas + 7) >> 3;
  if (CM_NoAreas() || area == -1) {
    memset(buffer, 0xff, (size_t)bytes);
    return bytes;
  }
  if (area < -1 || area >= cm.numAreas)
    Com_Error(ERR_DROP, "CM_WriteAreaBits: bad area number %i", area);
  // Bits are only set from here on, so whatever the buffer held before stays in it. With 10 areas
  // the row takes 2 bytes, and area 9 is bit 1 of the second.
  int floodNum = cm.areas[area].floodNum;
  for (int i = 0; i < cm.numAreas; i++) {
    if (cm.areas[i].floodNum == floodNum)
      buffer[i >> 3] |= (byte)(1 << (i & 7));
  }
  return bytes;
}
