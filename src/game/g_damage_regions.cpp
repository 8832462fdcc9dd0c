// Body regions and armour: where on a player a hit lands, from the class's
// locdamage.cfg and the armour files of what it wears, and what that does to the
// damage.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "g_local.h"

// Indexed by class number. G_InitDamageLocations leaves the CLS_SPECTATOR slot alone, so it stays
// empty.
damageRegionTable_t g_classRegions[CLS_NUM_CLASSES];
// Indexed by upgrade number. An upgrade without an armour file keeps a count of 0 and so leaves
// damage unchanged.
damageRegionTable_t g_armourRegions[UPG_NUM_UPGRADES];

#define MIN_REGION_AREA 0.00001f  // no region is without area: the average weighs by it

// ---------------------------------------------------------------------------
// Region files

// The value on the key's line, or the fallback when the line ends first.
static const char *G_RegionValue(const char **cursor, const char *fallback) {
  // The false keeps the parser on the current line; otherwise a key without a value would swallow
  // the key on the next line.
  const char *token = COM_ParseSimpleExt(cursor, false);
  return token[0] ? token : fallback;
}

// Reads a run of { key value ... } blocks until the text ends. An error stops the parsing but
// keeps the regions already completed; the block in progress is dropped, since a region is stored
// only after its closing brace.
static void G_ParseDamageRegions(const char *text, damageRegionTable_t *table) {
  const char *cursor = text;
  table->count = 0;
  for (;;) {
    const char *token = COM_ParseSimple(&cursor);
    if (!token[0]) return;
    if (strcmp(token, "{")) {
      COM_ParseError("Missing {");
      return;
    }
    // Checked before the block is read, so that the store at the end of the loop stays inside the
    // array.
    if (table->count >= MAX_DAMAGE_REGIONS) {
      COM_ParseError("Max damage regions exceeded");
      return;
    }

    // Keys left out of a block mean the whole body: heights 0 to 1, angles 0 to 360, modifier 1,
    // standing.
    damageRegion_t region = {};
    region.modifier = 1.0f;
    region.maxHeight = 1.0f;
    region.maxAngle = 360;
    for (;;) {
      token = COM_ParseSimple(&cursor);
      if (!token[0]) {
        COM_ParseError("Unexpected end of file");
        return;
      }
      if (!strcmp(token, "}")) break;
      if (!Zu_stricmp(token, "name")) {
        token = COM_ParseSimpleExt(&cursor, false);
        if (token[0]) Zu_strncpyz(region.name, token, sizeof(region.name));
      } else if (!Zu_stricmp(token, "minHeight")) {
        region.minHeight = (float)atof(G_RegionValue(&cursor, "0"));
      } else if (!Zu_stricmp(token, "maxHeight")) {
        region.maxHeight = (float)atof(G_RegionValue(&cursor, "100"));
      } else if (!Zu_stricmp(token, "modifier")) {
        region.modifier = (float)atof(G_RegionValue(&cursor, "1.0"));
      } else if (!Zu_stricmp(token, "minAngle")) {
        region.minAngle = atoi(G_RegionValue(&cursor, "0"));
      } else if (!Zu_stricmp(token, "maxAngle")) {
        region.maxAngle = atoi(G_RegionValue(&cursor, "360"));
      } else if (!Zu_stricmp(token, "crouch")) {
        region.crouch = true;
      } else {
        // Only this token is consumed, so a value after it is read as the next key and warned
        // about too.
        COM_ParseWarning("Unknown token \"%s\"", token);
      }
    }

    float height = fabsf(region.maxHeight - region.minHeight);
    // A span that runs through 0 comes out negative and gains a turn: 315 to 45 gives -270, then
    // 90. With heights 0.5 to 1 the area is 0.5 * 90 / 360 = 0.125 of the body. The 64-bit type
    // keeps extreme numbers in the file from overflowing the subtraction.
    int64_t span = (int64_t)region.maxAngle - region.minAngle;
    if (span < 0) span += 360;
    region.area = (height < 1.0f ? height : 1.0f) * (float)span / 360.0f;
    if (!region.area) region.area = MIN_REGION_AREA;
    table->regions[table->count++] = region;
  }
}

// Any failure leaves the table empty, which the modifier functions treat as no effect on damage.
// The required flag only decides whether a missing file is reported.
void G_ReadDamageRegions(const char *path, damageRegionTable_t *table, bool required) {
  table->count = 0;
  fileHandle_t f = 0;
  int length = trap_OpenFile(path, &f, FS_READ);
  if (length < 0 || !f) {
    if (f) trap_CloseFile(f);
    if (required) G_Printf("^1file not found: %s\n", path);
    return;
  }
  // A length equal to the limit is refused as well, because the terminator needs one byte.
  if (length >= MAX_DAMAGE_REGION_TEXT) {
    trap_CloseFile(f);
    G_Printf("^1file too large: %s is %i, max allowed is %i\n", path, length, MAX_DAMAGE_REGION_TEXT);
    return;
  }
  // One buffer shared by all calls; the text is parsed before the next file can replace it.
  static char text[MAX_DAMAGE_REGION_TEXT];
  int read = trap_ReadFile(text, length, f);
  // A failed read, or a count outside the file's length, yields an empty text and so no regions.
  text[read > 0 && read <= length ? read : 0] = '\0';
  trap_CloseFile(f);

  COM_BeginParseFile(path);
  G_ParseDamageRegions(text, table);
}

// Has to run before hits are judged by region; until then every table is empty and the modifiers
// come out as 1.
void G_InitDamageLocations(void) {
  char path[MAX_QPATH];
  for (int c = CLS_SPECTATOR + 1; c < CLS_NUM_CLASSES; c++) {
    Com_sprintf(path, sizeof(path), "models/players/%s/locdamage.cfg", BG_ClassModel(c)->model);
    G_ReadDamageRegions(path, &g_classRegions[c], true);
  }
  for (int u = UPG_NONE + 1; u < UPG_NUM_UPGRADES; u++) {
    Com_sprintf(path, sizeof(path), "armour/%s.armour", BG_UpgradeAttrs(u)->name);
    G_ReadDamageRegions(path, &g_armourRegions[u], false);
  }
}

// ---------------------------------------------------------------------------
// Modifiers

static bool G_Crouching(const gentity_t *targ) {
  return targ->client && (targ->client->ps.pm_flags & PMF_DUCKED) != 0;
}

// Gives callers an empty table for the spectator class or a number out of range, so they need no
// null check.
static const damageRegionTable_t *G_ClassRegions(int pclass) {
  static const damageRegionTable_t none = {};
  return pclass > CLS_SPECTATOR && pclass < CLS_NUM_CLASSES ? &g_classRegions[pclass] : &none;
}

float GetDamageRegionModifier(gentity_t *targ, const damageRegion_t *regions, int count, int angle,
                              float height) {
  float modifier = 1.0f;
  bool crouch = G_Crouching(targ);
  for (int i = 0; i < count; i++) {
    const damageRegion_t *r = &regions[i];
    if (r->crouch != crouch) continue;
    if (height < r->minHeight || height > r->maxHeight) continue;
    // When minAngle is the larger one the span runs through 0, so either side will do: 315 to 45
    // takes in 350 and 10 but not 180.
    bool inSpan = r->minAngle <= r->maxAngle ? angle >= r->minAngle && angle <= r->maxAngle
                                             : angle >= r->minAngle || angle <= r->maxAngle;
    if (inSpan) modifier *= r->modifier;
  }
  if (g_debugDamage.integer)
    G_Printf("GetDamageRegionModifier(angle = %f, height = %f): %f\n", (float)angle, height, modifier);
  return modifier;
}

// An angle wrapped into 0..360, both ends kept: a whole turn stays a whole turn.
static float G_WrapSpan(float angle) {
  // fmodf keeps the sign of its argument, so -450 becomes -90 and then 270.
  angle = fmodf(angle, 360.0f);
  return angle < 0.0f ? angle + 360.0f : angle;
}

static float G_Overlap(float lowA, float highA, float lowB, float highB) {
  float low = lowA > lowB ? lowA : lowB, high = highA < highB ? highA : highB;
  return high > low ? high - low : 0.0f;
}

// The part of the armour's angle span inside the body region's, in turns. Both are
// measured from the body region's minAngle; a span may run through 0.
static float G_AngularOverlap(const damageRegion_t *body, const damageRegion_t *armour) {
  float bodySpan = body->maxAngle - body->minAngle;
  // A span already within 0 to 360 is left alone, since wrapping would turn a full 360 into 0.
  if (bodySpan < 0.0f || bodySpan > 360.0f) bodySpan = G_WrapSpan(bodySpan);
  // With body 0 to 90 and armour 315 to 45, low is 315 and the armour covers 315 to 405. It misses
  // 0 to 90 but meets 360 to 450 for 45 degrees, so the result is 0.125.
  float low = G_WrapSpan((float)armour->minAngle - body->minAngle);
  float span = armour->maxAngle - armour->minAngle;
  if (span < 0.0f || span > 360.0f) span = G_WrapSpan(span);
  // The armour's span, also one turn on, covers what it wraps past 360.
  float covered = G_Overlap(low, low + span, 0.0f, bodySpan) + G_Overlap(low, low + span, 360.0f, 360.0f + bodySpan);
  return covered / 360.0f;
}

// Averages armour over the body for damage that has no hit location. A full-body region with
// modifier 1, half covered by armour of modifier 0.4, gives 1 + 0.5 * 0.4 - 0.5 = 0.7.
float GetRegionDamageModifier(gentity_t *targ, int pclass) {
  const damageRegionTable_t *body = G_ClassRegions(pclass);
  if (!body->count) return 1.0f;
  bool crouch = G_Crouching(targ);
  bool debug = g_debugDamage.integer >= 3;
  if (debug) G_Printf("GetRegionDamageModifier():\n");

  float sum = 0.0f, total = 0.0f, areaSum = 0.0f;
  for (int i = 0; i < body->count; i++) {
    const damageRegion_t *b = &body->regions[i];
    if (b->crouch != crouch) continue;
    if (debug)
      G_Printf(".   bodyRegion = [%d %d %f %f] (%s)\n.   modifier = %f\n", b->minAngle, b->maxAngle, b->minHeight,
               b->maxHeight, b->name, b->modifier);

    float armourArea = 0.0f, armourModifier = 0.0f;
    for (int u = UPG_NONE + 1; u < UPG_NUM_UPGRADES; u++) {
      if (!targ->client || !BG_HasUpgrade(u, targ->client->ps.stats)) continue;
      const damageRegionTable_t *armour = &g_armourRegions[u];
      for (int j = 0; j < armour->count; j++) {
        const damageRegion_t *a = &armour->regions[j];
        if (a->crouch != crouch) continue;
        float angleSpan = G_AngularOverlap(b, a);
        float heightSpan = (b->maxHeight < a->maxHeight ? b->maxHeight : a->maxHeight) -
                           (b->minHeight > a->minHeight ? b->minHeight : a->minHeight);
        // Regions that do not meet in height give a negative number, which becomes 0 here.
        heightSpan = ClampFloat(0.0f, 1.0f, heightSpan);
        if (debug)
          G_Printf(".   armourRegion = [%d %d %f %f] (%s)\n.   .   modifier = %f\n.   .   angleSpan = %f\n"
                   ".   .   heightSpan = %f\n",
                   a->minAngle, a->maxAngle, a->minHeight, a->maxHeight, a->name, a->modifier, angleSpan,
                   heightSpan);
        float area = angleSpan * heightSpan;
        armourArea += area;
        armourModifier += area * a->modifier;
      }
    }
    // The covered area is taken out and put back scaled by the armour's modifier. The body
    // modifier only weights the regions against each other.
    sum += (b->area + armourModifier - armourArea) * b->modifier;
    total += b->area * b->modifier;
    areaSum += b->area;
    if (debug) G_Printf(".   areaSum = %f\n.   armourModifier = %f\n", areaSum, armourModifier);
  }

  // Without armour sum equals total and the result is 1. The factor areaSum weakens the effect
  // when the regions cover only part of the body. A total of 0, as when no region fits the stance,
  // also gives 1.
  float modifier = total ? 1.0f + (sum / total - 1.0f) * areaSum : 1.0f;
  if (g_debugDamage.integer >= 2)
    G_Printf("GetNonLocDamageModifier() modifier:%f, area:%f, scale:%f\n", modifier, areaSum, total);
  return modifier;
}

// The order of the tests matters: a null point gives 1 even with DAMAGE_NO_LOCDAMAGE, and that
// flag is answered before targets without a client are turned away.
float G_CalcDamageModifier(const vec3_t point, gentity_t *targ, int pclass, int dflags) {
  if (!point) return 1.0f;
  if (dflags & DAMAGE_NO_LOCDAMAGE) return GetRegionDamageModifier(targ, pclass);
  gclient_t *client = targ->client;
  if (!client) return 1.0f;

  // The body where the shooter saw it.
  const float *origin = g_unlagged.integer && client->unlaggedCalc.used ? client->unlaggedCalc.origin
                                                                        : targ->r.currentOrigin;
  vec3_t up;
  BG_ClientUpNormal(&client->ps, up);

  vec3_t feet, rel;
  VectorMA(origin, targ->r.mins[2], up, feet);
  VectorSubtract(point, feet, rel);
  float upLength = VectorMagnitude(up);
  // Measured along the body's own up direction, so it also holds for a player on a wall or
  // ceiling. With a box of 56 units, a point 42 above the feet gives 0.75.
  float height = upLength > 0.0f ? DotProduct(rel, up) / upLength : 0.0f;
  if (height < 0.0f) height = 0.0f;
  float boxHeight = targ->r.maxs[2] - targ->r.mins[2];
  height /= boxHeight ? boxHeight : 1.0f;
  if (height > 1.0f) height = 1.0f;

  vec3_t toPoint, angles;
  VectorSubtract(point, origin, toPoint);
  Zu_VectorToAngles(toPoint, angles);
  // Relative to where the target faces: 0 is straight ahead, and a view yaw of 10 with the hit at
  // 50 gives -40, so 320. The cast drops the fraction.
  int angle = (int)Zu_AngleNormalize360(client->ps.viewangles[YAW] - angles[YAW]);

  const damageRegionTable_t *body = G_ClassRegions(pclass);
  float modifier = GetDamageRegionModifier(targ, body->regions, body->count, angle, height);
  for (int u = UPG_NONE + 1; u < UPG_NUM_UPGRADES; u++) {
    if (!BG_HasUpgrade(u, client->ps.stats)) continue;
    const damageRegionTable_t *armour = &g_armourRegions[u];
    // Armour multiplies on top of the body: a body modifier of 2.0 under armour of 0.4 gives 0.8.
    modifier *= GetDamageRegionModifier(targ, armour->regions, armour->count, angle, height);
  }
  return modifier;
}
