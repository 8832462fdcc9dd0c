/*
 * Tests the life of game entities from slot to slot: spawning and freeing, events, searches by
 * class, name or keyword, and the calls that wire map entities together. Nearly everything rests
 * on g_entities and level, so a test that runs several cases zeroes level and calls
 * G_InitEntityArrays before each one that needs a fresh start. Player slots come first, which
 * makes 64 the first number G_Spawn hands out, and many expected values count from there. The
 * wiring tests build small graphs, fire A and compare the log written by callbacks with the
 * expected order of effects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "support/game_setup.h"

namespace {

class EntityTest : public GameTest {
 protected:
  // Stores the pointers without copying the text, so both strings must outlive the entity.
  gentity_t *Spawn(const char *classname, const char *name = nullptr) {
    gentity_t *ent = G_Spawn();
    ent->classname = classname;
    ent->names[0] = name;
    return ent;
  }
  // A player in client slot n, in use.
  gentity_t *Player(int n) {
    // Set up by hand because G_Spawn hands out slots from MAX_CLIENTS upwards.
    gentity_t *ent = &g_entities[n];
    G_InitGentity(ent);
    ent->classname = "player";
    return ent;
  }
  static std::vector<int> Numbers(const std::vector<gentity_t *> &list) {
    std::vector<int> out;
    for (gentity_t *ent : list) out.push_back(ent->s.number);
    return out;
  }
};

// Seeds the game's random value so that its next draw is value: the generator's
// step inverted.
void SeedNextRand(int value) {
  const uint32_t multiplier = 1103515245u, increment = 12345u;
  // An odd number is its own inverse in the lowest three bits, so the steps give 6, 12, 24 and
  // then more than 32 correct bits.
  uint32_t inverse = multiplier;  // Newton's step doubles the correct low bits
  for (int i = 0; i < 5; i++) inverse *= 2u - multiplier * inverse;
  // The draw is taken from bit 16 upwards; the low half is free and left at zero.
  uint32_t next = (uint32_t)value << 16;
  // The step is next = seed * multiplier + increment, so the increment comes off before the
  // inverse is applied. Unsigned wrapping keeps this exact modulo 2^32.
  BG_SeedRand((next - increment) * inverse);
}

// ---- Slots ----

TEST_F(EntityTest, AFreedSlotRestsUnlessTheLevelIsYoungOrTheArrayIsFull) {
  // A slot freed at 2000 or later rests for 1000 ms: freed at 5000, it is passed over at 5999 and
  // taken at 6000.
  struct Case {
    int freeAt, spawnAt;
    bool fullArray;
    int expected;
  } cases[] = {
      {500, 500, false, 64},    // the level's first two seconds: at once
      {1999, 1999, false, 64},
      {2000, 2000, false, 66},  // later: a fresh slot instead
      {5000, 5999, false, 66},
      {5000, 6000, false, 64},  // rested for a second
      {5000, 5000, true, 64},   // the only free slot of a full array
  };
  for (const Case &c : cases) {
    memset(&level, 0, sizeof(level));
    level.maxclients = MAX_CLIENTS;
    G_InitEntityArrays();
    // These two take 64 and 65, so 66 is the fresh slot a resting 64 leads to.
    Spawn("first");
    Spawn("second");
    if (c.fullArray)
      while (level.num_entities < ENTITYNUM_MAX_NORMAL) Spawn("filler");
    level.levelTime = c.freeAt;
    G_FreeEntity(&g_entities[64]);
    // Set between the free and the spawn, since the rest is the difference of the two times.
    level.levelTime = c.spawnAt;
    gentity_t *ent = G_Spawn();
    EXPECT_EQ(ent->s.number, c.expected) << c.freeAt << " " << c.spawnAt;
    EXPECT_TRUE(ent->inuse && ent->enabled);
    EXPECT_STREQ(ent->classname, "noclass");
    EXPECT_EQ(ent->r.ownerNum, ENTITYNUM_NONE);
    EXPECT_EQ(ent->creationTime, c.spawnAt);
  }
}

TEST_F(EntityTest, TheArrayGrowsTo1022ThenTheLevelEndsWithTheList) {
  for (int i = MAX_CLIENTS; i < ENTITYNUM_MAX_NORMAL; i++) Spawn("crate");
  EXPECT_EQ(level.num_entities, ENTITYNUM_MAX_NORMAL);
  std::vector<FakeEngine::Call> located = engine.CallsTo(G_LOCATE_GAME_DATA);
  // Each new slot at the end of the array tells the engine the new count, here 1022 - 64 = 958
  // times.
  ASSERT_EQ(located.size(), (size_t)(ENTITYNUM_MAX_NORMAL - MAX_CLIENTS));
  for (size_t i = 0; i < located.size(); i++) {
    // The count includes the slot just added: 65 after the first spawn.
    EXPECT_EQ(located[i].args[1], MAX_CLIENTS + 1 + (intptr_t)i);
    EXPECT_EQ(located[i].args[2], (intptr_t)sizeof(gentity_t));
    EXPECT_EQ(located[i].args[4], (intptr_t)sizeof(gclient_t));
  }

  // With every normal slot in use and none freed, the next spawn raises the error after printing
  // the list.
  GameError e = CatchGameError([] { G_Spawn(); });
  EXPECT_TRUE(e.raised);
  EXPECT_EQ(e.text, "G_Spawn: no free entities");
  EXPECT_EQ(level.num_entities, ENTITYNUM_MAX_NORMAL);  // the world slot is never handed out
  EXPECT_EQ(engine.CallsTo(G_LOCATE_GAME_DATA).size(), located.size());
  // The list runs over the whole array, from the player slots to the two numbers above the normal
  // range, whose class is empty.
  EXPECT_NE(engine.printed.find("   0: clientslot\n"), std::string::npos);
  EXPECT_NE(engine.printed.find("1021: crate\n1022: \n1023: \n"), std::string::npos);
}

TEST_F(EntityTest, FreeingUnlinksClearsCountsItsClassAndTellsAbove2) {
  struct Case {
    bool neverFree;
    int instances, debugEntities;
    bool stillInUse;
    int instancesAfter;
    bool debugLine;
  } cases[] = {
      {true, 1, 3, true, 1, false},
      {false, 2, 0, false, 1, false},
      {false, 1, 2, false, 0, false},
      {false, 0, 3, false, 0, true},  // the count never goes below 0
  };
  for (const Case &c : cases) {
    SetCvar("g_debugEntities", std::to_string(c.debugEntities).c_str());
    // Stands in for the state shared by all entities of one class, where the instances are
    // counted.
    entityClassState_t eclass = {};
    eclass.instances = c.instances;
    gentity_t *ent = Spawn("func_static", "wall");
    ent->eclass = &eclass;
    ent->neverFree = c.neverFree;
    trap_LinkEntity(ent);
    // Read before the free, which clears the slot.
    int number = ent->s.number;
    engine.printed.clear();
    level.levelTime = 7000;
    G_FreeEntity(ent);

    // Holds for the neverFree row too: such an entity is unlinked but keeps its slot and its class
    // count.
    EXPECT_FALSE(ent->r.linked);
    EXPECT_EQ(engine.linked.count(number), 0u);
    EXPECT_EQ(ent->inuse, c.stillInUse);
    EXPECT_EQ(eclass.instances, c.instancesAfter);
    if (!c.stillInUse) {
      EXPECT_STREQ(ent->classname, "freent");
      EXPECT_EQ(ent->freetime, 7000);
      EXPECT_EQ(ent->names[0], nullptr);
    }
    // The line carries the name and class the entity had before it was freed, not "freent".
    std::string line = "Debug: Freeing Entity wall ^7(^5func_static^7|^5#" + std::to_string(number) + "^7)\n";
    // Compares both ways: the exact line at level 3, and a different print at level 2 or for an
    // entity that stays.
    EXPECT_EQ(engine.printed == line, c.debugLine) << engine.printed;
  }
}

// ---- Events ----

TEST_F(EntityTest, ATemporaryEntityCarriesItsEventAtWholeUnitsAndIsLinked) {
  vec3_t at = {1.7f, -2.9f, 3.2f};
  level.levelTime = 4000;
  gentity_t *te = G_SpawnTempEntity(at, EV_MISSILE_HIT);
  // Fractions are cut towards zero, so -2.9 becomes -2 and not -3.
  vec3_t snapped = {1, -2, 3};
  EXPECT_TRUE(VectorCompare(te->s.pos.trBase, snapped));
  EXPECT_TRUE(VectorCompare(te->s.origin, snapped));
  EXPECT_TRUE(VectorCompare(te->r.currentOrigin, snapped));
  EXPECT_EQ(te->s.pos.trType, TR_STATIC);
  // The event is part of the entity type itself, so an entity of this kind stands for one event
  // and is freed after it.
  EXPECT_EQ(te->s.eType, ENT_EVENTS + EV_MISSILE_HIT);
  EXPECT_STREQ(te->classname, "tempEntity");
  EXPECT_TRUE(te->freeAfterEvent);
  EXPECT_EQ(te->eventTime, 4000);
  EXPECT_TRUE(te->r.linked);
  EXPECT_EQ(engine.linked.count(te->s.number), 1u);

  gentity_t *source = Spawn("speaker");
  VectorSet(source->r.currentOrigin, 10, 20, 30);
  G_PlaySoundAtEntity(source, 7);
  // No slot has been freed in this test, so the newest entity is the last one of the array.
  gentity_t *sound = &g_entities[level.num_entities - 1];
  EXPECT_EQ(sound->s.eType, ENT_EVENTS + EV_GENERAL_SOUND);
  EXPECT_EQ(sound->s.eventParm, 7);
  EXPECT_TRUE(VectorCompare(sound->s.origin, source->r.currentOrigin));
  EXPECT_FALSE(sound->r.svFlags & SVF_BROADCAST);

  G_BroadcastEvent(EV_DCC_ATTACK, 3);
  gentity_t *broadcast = &g_entities[level.num_entities - 1];
  EXPECT_EQ(broadcast->s.eType, ENT_EVENTS + EV_DCC_ATTACK);
  EXPECT_EQ(broadcast->s.eventParm, 3);
  EXPECT_TRUE(broadcast->r.svFlags & SVF_BROADCAST);
  // A broadcast has no place of its own; the flag, not the origin, makes it reach everybody.
  EXPECT_TRUE(VectorCompare(broadcast->s.origin, vec3_origin));
}

TEST_F(EntityTest, EventsWrapThePlayerRingAndTheToggleBits) {
  gentity_t *player = Player(3);
  gentity_t *door = Spawn("func_door");
  level.levelTime = 900;
  for (int i = 1; i <= 5; i++) {
    G_AddEvent(player, EV_FOOTSTEP + i, i * 10);
    G_AddEvent(door, EV_STEP_4, i);
    // The two bits above the event number count up with each event, so the same event twice in a
    // row still changes the field. The fourth brings them back to 0.
    EXPECT_EQ(door->s.event, EV_STEP_4 | ((i & 3) << 8)) << i;
    EXPECT_EQ(door->s.eventParm, i);
  }
  // A reference, so the checks at the end also see the event added later.
  const playerState_t &ps = player->client->ps;
  EXPECT_EQ(ps.eventSequence, 5);
  // The ring has four places and the sequence number modulo 4 picks one: events 1 to 5 go to 0, 1,
  // 2, 3 and 0.
  EXPECT_EQ(ps.events[0], EV_FOOTSTEP + 5);  // the fifth replaced the first
  EXPECT_EQ(ps.eventParms[0], 50);
  EXPECT_EQ(ps.events[3], EV_FOOTSTEP + 4);
  EXPECT_EQ(player->eventTime, 900);
  EXPECT_EQ(door->eventTime, 900);
  EXPECT_EQ(player->s.event, 0);  // a player's events travel in its player state

  G_AddPredictableEvent(door, EV_JUMP, 0);  // players only
  // The toggle bits are masked off to compare the event number alone.
  EXPECT_EQ(door->s.event & ~EV_EVENT_BITS, EV_STEP_4);
  G_AddPredictableEvent(player, EV_JUMP, 2);
  // The sequence stood at 5, so this event goes to place 1 and replaces the second footstep.
  EXPECT_EQ(ps.events[1], EV_JUMP);
  EXPECT_EQ(ps.eventSequence, 6);
}

TEST_F(EntityTest, EventZeroIsRefusedAndAWideParameterWarnsButIsSent) {
  gentity_t *door = Spawn("func_door");
  level.levelTime = 300;
  G_AddEvent(door, EV_NONE, 5);
  EXPECT_EQ(engine.printed, "G_AddEvent: zero event added for entity 64\n");
  EXPECT_EQ(door->s.event, 0);
  // A refused event leaves the time alone as well, though the level stands at 300.
  EXPECT_EQ(door->eventTime, 0);

  engine.printed.clear();
  // 256 is the first value that needs more than eight bits.
  G_AddEvent(door, EV_GENERAL_SOUND, 256);
  EXPECT_EQ(engine.printed, "^3Warning: ^7G_AddEvent( EV_GENERAL_SOUND ) has eventParm 256, which will overflow\n");
  EXPECT_EQ(door->s.event & ~EV_EVENT_BITS, EV_GENERAL_SOUND);
  EXPECT_EQ(door->s.eventParm, 256);
}

// ---- Searches ----

TEST_F(EntityTest, SearchesMatchClassAndFieldWithoutCaseAndCanSkipDisabled) {
  level.levelTime = 5000;  // the freed slot rests
  gentity_t *a = Spawn("func_door");  // 64
  a->model = "*1";
  Spawn("FUNC_DOOR")->enabled = false;  // 65
  G_FreeEntity(Spawn("func_door"));     // 66
  Spawn("info_null")->model = "*1";     // 67
  Spawn("func_door")->model = "*2";     // 68

  // A field is given by its offset in gentity_t, and 0 means that no field is compared. A null
  // class name matches any class. Slot 66 is in no list because it was freed.
  struct Case {
    const char *classname;
    bool onlyEnabled;
    size_t field;
    const char *value;
    std::vector<int> expected;
  } cases[] = {
      {"func_door", false, 0, nullptr, {64, 65, 68}},
      {"Func_Door", true, 0, nullptr, {64, 68}},
      {nullptr, true, FOFS(model), "*1", {64, 67}},
      {"func_door", false, FOFS(model), "*1", {64}},
      {"func_door", false, FOFS(model), nullptr, {64, 65, 68}},  // a field needs a value
      {"func_train", false, 0, nullptr, {}},
  };
  for (const Case &c : cases) {
    std::vector<gentity_t *> found;
    // Each step passes the last entity found: null starts the search, and null comes back when
    // nothing is left.
    for (gentity_t *ent = nullptr; (ent = G_IterateEntities(ent, c.classname, c.onlyEnabled, c.field, c.value));)
      found.push_back(ent);
    EXPECT_EQ(Numbers(found), c.expected) << (c.classname ? c.classname : "-") << " " << (c.value ? c.value : "-");
  }
  std::vector<gentity_t *> ofClass;
  for (gentity_t *ent = nullptr; (ent = G_IterateEntitiesOfClass(ent, "func_door"));) ofClass.push_back(ent);
  // The search by class alone skips disabled entities, so 65 is missing although its class
  // matches.
  EXPECT_EQ(Numbers(ofClass), (std::vector<int>{64, 68}));
}

TEST_F(EntityTest, KeywordsResolveOnlyToEntitiesInUse) {
  gentity_t *self = Spawn("ctrl_relay");
  gentity_t *activator = Spawn("sensor_touch"), *parent = Spawn("func_spawn"), *target = Spawn("target_position");
  self->activator = activator;
  self->parent = parent;
  self->target = target;
  // self->parent still points at the slot, but a slot no longer in use must resolve to null.
  G_FreeEntity(parent);

  struct Case {
    const char *keyword;
    gentity_t *expected;
  } cases[] = {
      {"$activator", activator}, {"$SELF", self}, {"$parent", nullptr}, {"$Target", target},
      {"$tracker", nullptr},     {"$other", nullptr}, {"activator", nullptr},
  };
  // Case does not matter, but the dollar sign does: a plain "activator" is no keyword.
  for (const Case &c : cases) EXPECT_EQ(G_ResolveEntityKeyword(self, c.keyword), c.expected) << c.keyword;
}

TEST_F(EntityTest, TargetsFindNamedEntitiesAboveThePlayerSlotsAndStopAtAMissingKeyword) {
  Player(5)->names[0] = "door";  // a player slot never answers to a name
  Spawn("func_door", "door");              // 64
  Spawn("func_door", "DOOR")->enabled = false;  // 65
  gentity_t *third = Spawn("func_door");        // 66, by its alias
  third->names[2] = "Door";
  gentity_t *off = Spawn("sensor_touch");       // 67
  off->enabled = false;
  gentity_t *parent = Spawn("func_spawn");      // 68
  gentity_t *self = Spawn("ctrl_relay");        // 69
  self->activator = off;
  self->parent = parent;

  struct Case {
    std::vector<const char *> names;
    // Targets leave out disabled entities, calls include them, so the disabled 65 appears in the
    // second list alone.
    std::vector<int> targets, calls;
  } cases[] = {
      {{"door"}, {64, 66}, {64, 65, 66}},
      {{"$parent", "door"}, {68, 64, 66}, {68, 64, 65, 66}},
      {{"$activator", "door"}, {}, {67, 64, 65, 66}},  // a disabled keyword ends the targets only
      {{"$tracker", "door"}, {}, {}},
      {{"nobody", "door"}, {64, 66}, {64, 65, 66}},
  };
  for (const Case &c : cases) {
    // Rows differ in length, so names left from a longer row would be followed by a shorter one.
    memset(self->targets, 0, sizeof(self->targets));
    memset(self->calltargets, 0, sizeof(self->calltargets));
    for (size_t i = 0; i < c.names.size(); i++) {
      self->targets[i] = c.names[i];
      self->calltargets[i].name = c.names[i];
    }
    std::vector<gentity_t *> targets, calls;
    // One index serves both walks without a reset: a null entity makes each start again at the
    // first name.
    int index = 0;
    for (gentity_t *ent = nullptr; (ent = G_IterateTargets(ent, &index, self));) targets.push_back(ent);
    for (gentity_t *ent = nullptr; (ent = G_IterateCallTargets(ent, &index, self));) calls.push_back(ent);
    // A keyword that resolves to nothing ends the walk, while a plain name that matches nothing is
    // passed over: "$tracker" hides "door", "nobody" does not.
    EXPECT_EQ(Numbers(targets), c.targets) << c.names[0];
    EXPECT_EQ(Numbers(calls), c.calls) << c.names[0];
  }
}

TEST_F(EntityTest, RandomPicksStayAmongTheCandidatesAtEitherEndOfTheRandomRange) {
  struct Case {
    int candidates;
    int firstNumber;  // of the candidates, which follow one another
  } cases[] = {{1, 64}, {2, 64}, {MAX_RANDOM_ENTITIES, 64}};
  for (const Case &c : cases) {
    memset(&level, 0, sizeof(level));
    level.maxclients = MAX_CLIENTS;
    G_InitEntityArrays();
    for (int i = 0; i < c.candidates; i++) Spawn("spawnpoint");
    // The two ends of the range are where a scaled draw could leave the list; the highest must
    // still give the last candidate and not the one after it.
    for (int drawn : {0, BG_RAND_MAX}) {
      SeedNextRand(drawn);
      gentity_t *pick = G_PickRandomEntityOfClass("spawnpoint");
      ASSERT_NE(pick, nullptr);
      EXPECT_GE(pick->s.number, c.firstNumber);
      EXPECT_LT(pick->s.number, c.firstNumber + c.candidates) << c.candidates << " " << drawn;
    }
  }

  memset(&level, 0, sizeof(level));
  level.maxclients = MAX_CLIENTS;
  G_InitEntityArrays();
  gentity_t *relay = Spawn("ctrl_relay", "relay");
  // Targets are matched against names, not classes.
  relay->targets[0] = "spawnpoint";  // names nothing
  engine.printed.clear();
  EXPECT_EQ(G_PickRandomEntity("spawnpoint", FOFS(model), "x"), nullptr);
  EXPECT_EQ(G_PickRandomTarget(relay), nullptr);
  EXPECT_EQ(engine.printed,
            "^3Warning: ^7Could not find any entity matching \"^5spawnpoint^7 and ^5x^7\"\n"
            "^3Warning: ^7none of the following targets could be resolved for Entity relay "
            "^7(^5ctrl_relay^7|^5#64^7):{ relay }\n");
  // -1 silences the warning that the same kind of failed pick printed above.
  SetCvar("g_debugEntities", "-1");
  engine.printed.clear();
  EXPECT_EQ(G_PickRandomEntityOfClass("nothing"), nullptr);
  EXPECT_EQ(engine.printed, "");
}

TEST_F(EntityTest, DebugNamesRotateThroughFourBuffers) {
  gentity_t *gate = Spawn("func_door", "gate");
  gate->names[1] = "porte";
  gentity_t *anonymous = Spawn("info_null");
  EXPECT_STREQ(G_EntityDebugName(gate), "gate ^7(^5func_door^7|^5#64^7)");
  EXPECT_STREQ(G_EntityDebugName(anonymous), "^7(^5info_null^7|^5#65^7)");
  EXPECT_STREQ(G_EntityDebugName(nullptr), "<NULL>");

  // Both pointers are kept across the next calls, which must write elsewhere.
  const char *first = G_EntityDebugName(gate);
  const char *second = G_EntityDebugName(anonymous);
  G_EntityDebugName(gate);
  G_EntityDebugName(gate);
  EXPECT_STREQ(first, "gate ^7(^5func_door^7|^5#64^7)");  // four names live at once
  EXPECT_STREQ(second, "^7(^5info_null^7|^5#65^7)");
  // Compares the addresses, not the texts: a caller that holds a name over four further calls
  // finds it overwritten.
  EXPECT_EQ(G_EntityDebugName(anonymous), first);          // the fifth reuses the first buffer

  G_PrintEntityNames(gate);
  G_PrintEntityNames(anonymous);
  G_PrintEntityNames(nullptr);
  EXPECT_EQ(engine.printed, "{ gate, porte }\n<NULL>\n");

  // The third value is beyond the range of int and comes out as the largest one; -2.5 is cut to
  // -2.
  vec3_t v = {1.9f, -2.5f, 1e20f};
  EXPECT_STREQ(G_VectorToString(v), "(1 -2 2147483647)");
}

// ---- Wiring ----
// Small graphs of map entities, each a name and its calls ("onUse=B:toggle"). The
// callbacks write what happens to a log; A is fired.

std::string wiringLog;

// Gives "?" for no entity and for one without a name, so the callbacks can log either.
const char *NameOf(const gentity_t *ent) { return ent && ent->names[0] ? ent->names[0] : "?"; }

void LogAct(gentity_t *self, gentity_t *caller, gentity_t *activator) {
  wiringLog += std::string("act(") + NameOf(self) + ") ";
}
void LogUse(gentity_t *self, gentity_t *other, gentity_t *activator) {
  wiringLog += std::string("use(") + NameOf(self) + ") ";
}
void LogReset(gentity_t *self) { wiringLog += std::string("reset(") + NameOf(self) + ") "; }
void LogNotify(gentity_t *self, gentityCall_t *call) { wiringLog += std::string("notify(") + NameOf(self) + ") "; }
// Returning 1 tells the game that the call is dealt with, so its action is not performed; the
// notification still follows.
int TakeCall(gentity_t *self, gentityCall_t *call) {
  wiringLog += std::string("handled(") + NameOf(self) + ") ";
  return 1;
}

// A row of a test graph. The defaults describe an enabled node with a use function that leaves its
// calls to the game.
struct Node {
  const char *name;
  const char *calls;  // "key=target[:action] ..."
  bool enabled = true;
  bool hasUse = true;
  // Sets TakeCall as the handler, which then gets the call before its action.
  bool takesCalls = false;
};

class WiringTest : public EntityTest {
 protected:
  // The log is global, because the callbacks are plain functions, and would otherwise carry over
  // from the test before.
  WiringTest() { wiringLog.clear(); }

  // Nodes spawn from slot 64 in order; their texts live as long as the test.
  void Build(const std::vector<Node> &nodes) {
    // Entities of an earlier graph would point into the dropped texts, so a test that builds again
    // must first reset the entity arrays.
    texts_.clear();
    for (const Node &node : nodes) {
      gentity_t *ent = Spawn("node", node.name);
      ent->enabled = node.enabled;
      ent->act = LogAct;
      ent->use = node.hasUse ? LogUse : nullptr;
      ent->reset = LogReset;
      ent->notifyHandler = LogNotify;
      if (node.takesCalls) ent->handleCall = TakeCall;
      std::istringstream words(node.calls);
      std::string word;
      for (int i = 0; words >> word; i++) {
        // For "onUse=B:toggle" these are 5 and 7: the key is the first 5 characters, the target is
        // 7 - 5 - 1 = 1 character from 6, and the action starts at 8.
        size_t equals = word.find('='), colon = word.find(':');
        gentityCallDefinition_t *call = &ent->calltargets[i];
        call->eventKey = Keep(word.substr(0, equals));
        call->eventType = G_CallEventTypeForName(call->eventKey);
        // Without a colon, npos as the length takes the rest of the word.
        call->name = Keep(word.substr(equals + 1, colon == std::string::npos ? colon : colon - equals - 1));
        // A missing action stays null rather than empty, since null is what looks up as
        // ECA_DEFAULT.
        call->actionName = colon == std::string::npos ? nullptr : Keep(word.substr(colon + 1));
        call->actionType = G_CallActionTypeForName(call->actionName);
      }
    }
  }
  // A freed node has lost its name and is not found, so a test that frees one must look it up
  // beforehand.
  gentity_t *Find(const char *name) {
    for (int i = MAX_CLIENTS; i < level.num_entities; i++)
      if (g_entities[i].names[0] && !strcmp(g_entities[i].names[0], name)) return &g_entities[i];
    return nullptr;
  }

 private:
  const char *Keep(const std::string &text) {
    texts_.push_back(text);
    return texts_.back().c_str();
  }
  // A deque leaves its elements where they are when it grows; in a vector the short strings would
  // move and the pointers given out by Keep would dangle.
  std::deque<std::string> texts_;
};

// A target is notified after its action and all that the action set off: a reset of B logs
// reset(B), then the act and notification of C called by onReset, and notify(B) last.
TEST_F(WiringTest, CallsPerformTheirActionsAndNotifyTheirTargets) {
  struct Case {
    const char *what;
    std::vector<Node> nodes;
    int event;
    // Slot 66 is the third node of a row, since nodes start at 64; it gives an activator that is
    // not a player, which the use action refuses.
    int activator;  // -1 none, else the slot: below 64 a player, else a node
    const char *log;
    const char *printed;  // a part of the print, or "" for none at all
    int debugEntities = 0;
  } cases[] = {
      {"no action acts", {{"A", "target=B"}, {"B", ""}}, ON_DEFAULT, -1, "act(B) notify(B) ", ""},
      {"nop", {{"A", "target=B:nop"}, {"B", ""}}, ON_DEFAULT, -1, "notify(B) ", ""},
      {"the event chooses the calls", {{"A", "onUse=B onDie=C"}, {"B", ""}, {"C", ""}}, ON_DIE, -1,
       "act(C) notify(C) ", ""},
      {"$activator without one ends the firing", {{"A", "target=$activator target=B"}, {"B", ""}}, ON_DEFAULT, -1,
       "", ""},
      {"$activator with one", {{"A", "target=$activator target=B"}, {"B", ""}, {"P", ""}}, ON_DEFAULT, 66,
       "act(P) notify(P) act(B) notify(B) ", ""},
      {"unknown action", {{"A", "onUse=B:dance"}, {"B", ""}}, ON_USE, -1, "notify(B) ",
       "^3Warning: ^7Unknown action \"dance\" for B ^7(^5node^7|^5#65^7)\n"},
      {"-1 silences warnings", {{"A", "onUse=B:dance"}, {"B", ""}}, ON_USE, -1, "notify(B) ", "", -1},
      {"free skips the notification", {{"A", "target=B:free target=C"}, {"B", ""}, {"C", ""}}, ON_DEFAULT, -1,
       "act(C) notify(C) ", ""},
      {"use by a player", {{"A", "target=B:use"}, {"B", ""}}, ON_DEFAULT, 2, "use(B) notify(B) ", ""},
      {"use by no player", {{"A", "target=B:use"}, {"B", ""}, {"P", ""}}, ON_DEFAULT, 66, "notify(B) ",
       "^3Warning: ^7calling B ^7(^5node^7|^5#65^7):use, without a client as activator.\n"},
      {"use without a use", {{"A", "target=B:use"}, {"B", "", true, false}}, ON_DEFAULT, 2, "notify(B) ",
       "^3Warning: ^7calling :use on B ^7(^5node^7|^5#65^7), which has no use function!\n"},
      {"reset", {{"A", "target=B:reset"}, {"B", "onReset=C"}, {"C", ""}}, ON_DEFAULT, -1,
       "reset(B) act(C) notify(C) notify(B) ", ""},
      {"enable", {{"A", "target=B:enable"}, {"B", "onEnable=C onDisable=D", false}, {"C", ""}, {"D", ""}},
       ON_DEFAULT, -1, "act(C) notify(C) notify(B) ", ""},
      {"enable when enabled", {{"A", "target=B:enable"}, {"B", "onEnable=C onDisable=D"}, {"C", ""}, {"D", ""}},
       ON_DEFAULT, -1, "notify(B) ", ""},
      {"disable", {{"A", "target=B:disable"}, {"B", "onEnable=C onDisable=D"}, {"C", ""}, {"D", ""}}, ON_DEFAULT,
       -1, "act(D) notify(D) notify(B) ", ""},
      {"toggle", {{"A", "target=B:toggle"}, {"B", "onEnable=C onDisable=D", false}, {"C", ""}, {"D", ""}},
       ON_DEFAULT, -1, "act(C) notify(C) notify(B) ", ""},
      {"propagate", {{"A", "target=B:propagate"}, {"B", "target=C"}, {"C", ""}}, ON_DEFAULT, -1,
       "act(C) notify(C) notify(B) ", ""},
      {"a call taken by the target", {{"A", "target=B:free"}, {"B", "", true, true, true}}, ON_DEFAULT, -1,
       "handled(B) notify(B) ", ""},
      {"the caller freed by its own call", {{"A", "target=$self:free target=B"}, {"B", ""}}, ON_DEFAULT, -1, "",
       "^3Warning: ^7entity was removed while using targets\n"},
      {"traced above 1", {{"A", "onUse=B:nop"}, {"B", ""}}, ON_USE, -1, "notify(B) ",
       "Debug: [<NULL>] A ^7(^5node^7|^5#64^7) calling onUse B ^7(^5node^7|^5#65^7):nop\n", 2},
  };
  for (const Case &c : cases) {
    // Empties the array, so A is 64 and B is 65 in each row, as the expected prints say.
    memset(&level, 0, sizeof(level));
    level.maxclients = MAX_CLIENTS;
    G_InitEntityArrays();
    SetCvar("g_debugEntities", std::to_string(c.debugEntities).c_str());
    Build(c.nodes);
    gentity_t *activator = nullptr;
    if (c.activator >= 0) activator = c.activator < MAX_CLIENTS ? Player(c.activator) : &g_entities[c.activator];
    // "$activator" resolves through this field, so it is set besides being passed to the firing.
    Find("A")->activator = activator;
    wiringLog.clear();
    // Cleared last, so that nothing printed during the setup counts against the row.
    engine.printed.clear();
    G_FireEntityEvent(Find("A"), activator, c.event);
    EXPECT_EQ(wiringLog, c.log) << c.what;
    if (*c.printed)
      EXPECT_NE(engine.printed.find(c.printed), std::string::npos) << c.what << ": " << engine.printed;
    else
      EXPECT_EQ(engine.printed, "") << c.what;
  }
}

TEST_F(WiringTest, TheFreeActionEmptiesTheSlotAndCallInIsClearedAfterEachCall) {
  Build({{"A", "target=B:free target=C"}, {"B", ""}, {"C", ""}});
  // Looked up before the firing, because B loses its name when it is freed.
  gentity_t *b = Find("B"), *c = Find("C");
  G_FireEntity(Find("A"), nullptr);
  EXPECT_FALSE(b->inuse);
  EXPECT_STREQ(b->classname, "freent");
  // callIn describes the call being handled. Once it is over, the definition is null and both
  // entities point to the slot that stands for none.
  EXPECT_EQ(c->callIn.definition, nullptr);
  EXPECT_EQ(c->callIn.caller, &g_entities[ENTITYNUM_NONE]);
  EXPECT_EQ(c->callIn.activator, &g_entities[ENTITYNUM_NONE]);
}

TEST_F(WiringTest, RelaysCallingEachOtherStopAtTheDepthLimit) {
  // A calls B and B calls A without end; calls 1, 3, 5 and so on go to B, so the 65th, the one
  // refused, is a call of B.
  Build({{"A", "target=B:propagate"}, {"B", "target=A:propagate"}});
  G_FireEntity(Find("A"), nullptr);
  size_t notified = 0;
  // Moving on by one keeps the search from finding the same entry again.
  for (size_t at = 0; (at = wiringLog.find("notify(", at)) != std::string::npos; at++) notified++;
  // The 64 calls that went through each notify their target on the way back; the dropped one does
  // not.
  EXPECT_EQ(notified, (size_t)MAX_ENTITY_CALL_DEPTH);
  EXPECT_EQ(engine.printed,
            "^3Warning: ^7calls nested more than 64 deep; dropping the call of B ^7(^5node^7|^5#65^7)\n");
  // The depth must come back to 0, or later firings would reach the limit early.
  EXPECT_EQ(level.entityCallDepth, 0);
}

// Globals, because the act callback is a plain function with nowhere else to leave what it saw.
gentity_t *actedBy[2];
bool actedWhileActing;

void RecordAct(gentity_t *self, gentity_t *caller, gentity_t *activator) {
  actedBy[0] = caller;
  actedBy[1] = activator;
  // Read inside the callback, since the flag is down again once the act returns.
  actedWhileActing = self->acting;
}

TEST_F(WiringTest, ActRunsNowOrFallsDueAfterTheDelay) {
  Build({{"A", "target=B:act"}, {"B", ""}, {"P", ""}});
  gentity_t *a = Find("A"), *b = Find("B"), *p = Find("P");
  b->act = RecordAct;

  // No delay: at once, with the caller's activator, and acting while it runs.
  a->activator = p;
  // The firing itself is given no activator, yet the act receives P, taken from A.
  G_FireEntity(a, nullptr);
  EXPECT_EQ(actedBy[0], a);
  EXPECT_EQ(actedBy[1], p);
  EXPECT_TRUE(actedWhileActing);
  EXPECT_FALSE(b->acting);
  // 0 means that no act is pending.
  EXPECT_EQ(b->nextAct, 0);

  struct Case {
    // Both are a time and its variance in seconds. The node's own delay counts first; at zero the
    // class's is used.
    variatingTime_t own, eclass;
    // The lowest draw takes the whole variance off and the highest adds it: 2 s with 1 s of
    // variance falls due after 1000 or 3000 ms.
    int drawn;  // the random value
    int due;    // ms after the call
  } cases[] = {
      {{2.0f, 0.0f}, {0.0f, 0.0f}, 0, 2000},
      {{0.0f, 0.0f}, {1.5f, 0.0f}, 0, 1500},   // the class default
      {{2.0f, 1.0f}, {0.0f, 0.0f}, BG_RAND_MAX, 3000},
      {{2.0f, 1.0f}, {0.0f, 0.0f}, 0, 1000},
  };
  for (const Case &c : cases) {
    entityClassState_t eclass = {};
    eclass.delay = c.eclass;
    b->eclass = &eclass;
    b->delay = c.own;
    // Cleared so that a record from the undelayed act or the row before cannot pass for this one.
    actedBy[0] = actedBy[1] = nullptr;
    level.levelTime = 10000;
    // Seeded right before the firing, which makes the draw and fixes the due time.
    SeedNextRand(c.drawn);
    G_FireEntity(a, nullptr);
    EXPECT_EQ(b->nextAct, 10000 + c.due);
    EXPECT_EQ(actedBy[0], nullptr);  // not yet

    // One millisecond early nothing may run; at the due time itself it must.
    level.levelTime = 10000 + c.due - 1;
    G_CheckDelayedAct(b);
    EXPECT_EQ(actedBy[0], nullptr);
    level.levelTime = 10000 + c.due;
    G_CheckDelayedAct(b);
    // The call is over by now: the act gets the stand-in for no entity as caller,
    // whose activator is none, so the target's own.
    EXPECT_EQ(actedBy[0], &g_entities[ENTITYNUM_NONE]);
    EXPECT_EQ(actedBy[1], b->activator);
    // Cleared by the act, so the next check does not run it again.
    EXPECT_EQ(b->nextAct, 0);
  }
}

// Each name goes through both tables, so a name of one kind shows what the other makes of it:
// ON_CUSTOM for an unknown event, ECA_UNKNOWN for an unknown action. Null gives the default of
// both.
TEST_F(EntityTest, CallNamesAndActionNamesAreLookedUpWithoutCase) {
  struct Case {
    const char *name;
    int event, action;
  } cases[] = {
      {"onAct", ON_ACT, ECA_UNKNOWN},  {"ONUSE", ON_USE, ECA_UNKNOWN},  {"target", ON_DEFAULT, ECA_UNKNOWN},
      {"onSpawn", ON_SPAWN, ECA_UNKNOWN}, {"onFly", ON_CUSTOM, ECA_UNKNOWN}, {"Toggle", ON_CUSTOM, ECA_TOGGLE},
      {"nop", ON_CUSTOM, ECA_NOP},     {"propagate", ON_CUSTOM, ECA_PROPAGATE}, {nullptr, ON_DEFAULT, ECA_DEFAULT},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(G_CallEventTypeForName(c.name), c.event) << (c.name ? c.name : "null");
    EXPECT_EQ(G_CallActionTypeForName(c.name), c.action) << (c.name ? c.name : "null");
  }
}

TEST_F(EntityTest, ARandomCallGoesToOneResolvedTarget) {
  gentity_t *relay = Spawn("ctrl_relay", "relay");
  gentity_t *a = Spawn("node", "a"), *b = Spawn("node", "b");
  relay->calltargets[0] = {"target", ON_DEFAULT, "a", nullptr, ECA_DEFAULT};
  relay->calltargets[1] = {"target", ON_DEFAULT, "b", "free", ECA_FREE};
  // The highest draw picks the last of the two resolved targets.
  SeedNextRand(BG_RAND_MAX);
  G_CallRandomTarget(relay, nullptr);
  EXPECT_TRUE(a->inuse);
  // The call is chosen together with its target: b is freed by its own action, while a, whose call
  // has none, is left alone.
  EXPECT_FALSE(b->inuse);  // the second of two, with its own call

  relay->calltargets[0].name = "nobody";
  // A null name ends the list, so the unmatched "nobody" is all that is left to try.
  relay->calltargets[1].name = nullptr;
  G_CallRandomTarget(relay, nullptr);  // nothing resolves: nothing happens
  EXPECT_EQ(engine.printed, "");
}

}  // namespace
