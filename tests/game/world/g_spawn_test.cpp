/*
 * Feeds entity texts to the game as a level start does and checks what comes out: the entities
 * that stand, the fields they hold, and the exact message printed or error raised. A text is
 * handed to the test engine, SpawnEntities parses and spawns it, and the tests then read
 * g_entities, the level and the engine's recorded output. That state is global, so the tables that
 * spawn many texts clear the slots above the clients and reset the entity count before each one.
 * Other tests call the parsing and value helpers directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/game_setup.h"

namespace {

// A text has to begin with this block or the level start fails. As a macro it joins with the
// string literals next to it.
#define WORLD "{ \"classname\" \"worldspawn\" }\n"

class SpawnTest : public GameTest {
 protected:
  // Spawns the text as the level start does.
  void Spawn(const std::string &text) {
    // The text has to be in place before SpawnEntities reads it, and the flag has to be set too,
    // since the value getters give only their defaults while it is off.
    engine.SetEntityText(text);
    level.spawning = true;
    SpawnEntities();
  }
  // Gives back whether an error was raised and its text, so a failing level start can be compared
  // like any other result.
  GameError SpawnCatching(const std::string &text) {
    return CatchGameError([&] { Spawn(text); });
  }
  std::vector<gentity_t *> OfClass(const char *classname) {
    std::vector<gentity_t *> out;
    // Each call continues after the entity found before; null starts the search and also ends it.
    for (gentity_t *ent = nullptr; (ent = G_IterateEntities(ent, classname, false, 0, nullptr));) out.push_back(ent);
    return out;
  }
  std::vector<gentity_t *> Live() {
    std::vector<gentity_t *> out;
    // Client slots are skipped, and worldspawn does not show up here either. The result is in slot
    // order, so on a cleared level index 0 is the first entity that stayed after the world block.
    for (int i = MAX_CLIENTS; i < level.num_entities; i++)
      if (g_entities[i].inuse) out.push_back(&g_entities[i]);
    return out;
  }
};

// Writes one block in the form the parser reads. A list of pairs keeps the order of the keys and
// allows repeated ones, which a map would not. Quotes inside a value are not escaped.
std::string Block(const std::vector<std::pair<std::string, std::string>> &keys) {
  std::string text = "{";
  for (const auto &kv : keys) text += " \"" + kv.first + "\" \"" + kv.second + "\"";
  return text + " }\n";
}

TEST_F(SpawnTest, HostileEntityTextsEndTheLevelWithTheirOwnErrors) {
  std::string keys63 = "{ \"classname\" \"worldspawn\"";
  // With "classname" these 63 keys make 64 pairs, exactly what fits; the case that adds k64 is the
  // 65th and fails.
  for (int i = 1; i < 64; i++) keys63 += va(" \"k%d\" \"v\"", i);
  // "classname" and "worldspawn" take 21 characters of the pool; four values of 1000
  // and one of 60, with their one-letter keys, fill the other 4075.
  std::string pool = "{ \"classname\" \"worldspawn\"";
  // Every token is stored with its ending zero: a one-letter key takes 2 and a value of 1000 takes
  // 1001, so the four pairs take 4012. The value of 60 with its key adds 63, which fills the 4096
  // exactly; a value of 61 is one character too many.
  for (int i = 0; i < 4; i++) pool += " \"k\" \"" + std::string(1000, 'v') + "\"";
  std::string targets = "{ \"classname\" \"pos_target\" \"name\" \"p\"";
  // The four different keys fill all four target slots, so even a repeated "target" after them is
  // refused.
  for (const char *key : {"target", "target2", "target3", "target4"}) targets += va(" \"%s\" \"t\"", key);
  std::string calls = "{ \"classname\" \"pos_target\" \"name\" \"p\"";
  // Calls of all events share one list of 16, which is why a single "onAct" after sixteen "onUse"
  // is already too many.
  for (int i = 0; i < 16; i++) calls += " \"onUse\" \"t\"";
  // The file name needs room for its ending zero within 64 characters, so 63 letters pass and 64
  // do not.
  std::string sound = WORLD "{ \"classname\" \"pos_target\" \"name\" \"p\" \"noise\" \"";
  struct Case {
    std::string text;
    const char *error;  // null: the level starts
  } cases[] = {
      {"", "SpawnEntities: no entities"},
      {"worldspawn", "G_ParseSpawnVars: found worldspawn when expecting {"},
      {"{ \"classname\" \"worldspawn\"", "G_ParseSpawnVars: EOF without closing brace"},
      {"{ \"classname\" }", "G_ParseSpawnVars: closing brace without data"},
      {Block({{"classname", "pos_target"}, {"name", "p"}}) + WORLD,
       "SP_worldspawn: The first entry in the spawn string isn't of expected type 'worldspawn'"},
      {"{ }", "SP_worldspawn: The first entry in the spawn string isn't of expected type 'worldspawn'"},
      {keys63 + " }", nullptr},
      {keys63 + " \"k64\" \"v\" }", "G_ParseSpawnVars: MAX_SPAWN_VARS"},
      {pool + " \"k\" \"" + std::string(60, 'v') + "\" }", nullptr},
      {pool + " \"k\" \"" + std::string(61, 'v') + "\" }", "G_AddSpawnVarToken: MAX_SPAWN_VARS_CHARS"},
      {WORLD + targets + " }", nullptr},
      {WORLD + targets + " \"target\" \"t\" }", "Maximal number of 4 targets reached."},
      {WORLD + calls + " }", nullptr},
      {WORLD + calls + " \"onAct\" \"t\" }",
       "Maximal number of 16 calltargets reached. You can solve this by using a Relay."},
      {sound + std::string(63, 's') + "\" }", nullptr},
      {sound + std::string(64, 's') + "\" }",
       va("^1ERROR: ^7Sound filename %s in field noise of p ^7(^5pos_target^7|^5#64^7) exceeds MAX_QPATH\n",
          std::string(64, 's').c_str())},
  };
  for (const Case &c : cases) {
    // Cut short because some texts are over 4000 characters long.
    SCOPED_TRACE(c.text.substr(0, 80));
    // Clearing the slots and resetting the count gives the first entity number 64 in each case,
    // the number the expected messages contain. It also removes what a start that ended in an
    // error left behind.
    memset(g_entities + MAX_CLIENTS, 0, sizeof(gentity_t) * (MAX_GENTITIES - MAX_CLIENTS));
    level.num_entities = MAX_CLIENTS;
    GameError e = SpawnCatching(c.text);
    EXPECT_EQ(e.raised, c.error != nullptr) << e.text;
    if (c.error) EXPECT_EQ(e.text, c.error);
  }
}

TEST_F(SpawnTest, BlocksThatCannotSpawnAreReportedAndLeftOut) {
  struct Case {
    std::string blocks;
    // The value of g_debugEntities. In these rows -2 silences a warning that 0 prints, 1 adds the
    // warning about a milder deprecation, and 3 reports the successful spawn.
    int debug;
    // The whole output of the spawn, compared exactly; an empty text means that nothing at all may
    // be printed.
    const char *printed;
    const char *spawned;  // the classname that stands afterwards, or null
  } cases[] = {
      {Block({{"classname", "worldspawn"}, {"message", "again"}}), 0, "^1ERROR: ^7a ^5worldspawn^7 class was misplaced into position ^5#64^7 of the spawn string – "
                 "Ignoring\n",
       nullptr},
      {Block({{"classname", "pos_target"}}), 0,
       "^1ERROR: ^7encountered ghost-entity #64 with only one field: classname = pos_target\n", nullptr},
      {"{ }\n", 0, "^1ERROR: ^7encountered ghost-entity #64 with only one field:  = \n", nullptr},
      {Block({{"classname", "no_such_class"}, {"name", "x"}}), 0,
       "^1ERROR: ^7Unknown entity class \"^5no_such_class^7\".\n", nullptr},
      {Block({{"origin", "1 2 3"}, {"name", "x"}}), 0,
       "^1ERROR: ^7Entity ^5#64^7 is missing classname – we are unable to spawn it.\n", nullptr},
      {Block({{"classname", "sensor_timer"}, {"name", "x"}}), 0,
       "^3Warning: ^7Entity x ^7(^5sensor_timer^7|^5#64^7) needs to call or target to something — Removing it.\n",
       nullptr},
      {Block({{"classname", "game_end"}, {"target", "x"}}), 0,
       "^3Warning: ^7Entity ^7(^5game_end^7|^5#64^7) needs a name, so other entities can target it — Removing "
       "it.\n",
       nullptr},
      {Block({{"classname", "ctrl_relay"}, {"name", "r"}}), 0,
       "^3Warning: ^7Entity r ^7(^5ctrl_relay^7|^5#64^7) needs a name as well as a target to conditionally relay "
       "the firing — Removing it.\n",
       nullptr},
      {Block({{"classname", "pos_target"}, {"origin", "0 0 0"}}), 0,
       "^3Warning: ^7Entity ^7(^5pos_target^7|^5#64^7) needs a name, so other entities can target it — Removing "
       "it.\n",
       nullptr},
      {Block({{"classname", "ctrl_relay"}, {"name", "r"}}), -2, "", nullptr},
      {Block({{"classname", "misc_model"}, {"model", "m"}}), 0, "", nullptr},
      // Deprecated classes spawn as their replacement; state 1 warns at 0, 33 only above 0.
      {Block({{"classname", "info_notnull"}, {"name", "n"}}), 0,
       "^3Warning: ^7Entity n ^7(^5info_notnull^7|^5#64^7) uses a deprecated classtype — use the class "
       "^5pos_target^7 instead\n",
       "pos_target"},
      {Block({{"classname", "trigger_multiple"}, {"target", "t"}}), 0, "", "sensor_player"},
      {Block({{"classname", "trigger_multiple"}, {"target", "t"}}), 1,
       "^3Warning: ^7Entity ^7(^5trigger_multiple^7|^5#64^7) uses a deprecated classtype — use the class "
       "^5sensor_player^7 instead\n",
       "sensor_player"},
      {Block({{"classname", "pos_target"}, {"targetname2", "n"}}), 0,
       "^3Warning: ^7Entity ^5#64^7 contains deprecated field ^5targetname2^7 — use ^5name^7 instead\n",
       "pos_target"},
      {Block({{"classname", "pos_target"}, {"targetname", "n"}}), 0, "", "pos_target"},
      {Block({{"classname", "pos_target"}, {"name", "n"}}), 3,
       "Debug: Successfully spawned entity ^5#64^7 as ^31^7th instance of ^5pos_target\n", "pos_target"},
      // Entities of other games and those switched off.
      {Block({{"classname", "pos_target"}, {"name", "n"}, {"nop", "1"}}), 0, "", nullptr},
      {Block({{"classname", "pos_target"}, {"name", "n"}, {"nop", "true"}}), 0, "", nullptr},
      {Block({{"classname", "pos_target"}, {"name", "n"}, {"nop", "2"}}), 0, "", "pos_target"},
      {Block({{"classname", "pos_target"}, {"name", "n"}, {"nop", "false"}}), 0, "", "pos_target"},
      {Block({{"classname", "pos_target"}, {"name", "n"}, {"notcdm", "1"}}), 0, "", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.blocks);
    memset(g_entities + MAX_CLIENTS, 0, sizeof(gentity_t) * (MAX_GENTITIES - MAX_CLIENTS));
    level.num_entities = MAX_CLIENTS;
    SetCvar("g_debugEntities", va("%d", c.debug));
    // Emptied after the cvar is set and before the spawn, so that only the spawn's own output is
    // compared.
    engine.printed.clear();
    GameError e = SpawnCatching(WORLD + c.blocks);
    // Unlike the errors in the test above, a bad block here must not end the level: it is dropped
    // and the start goes on.
    ASSERT_FALSE(e.raised) << e.text;
    EXPECT_EQ(engine.printed, c.printed);
    std::vector<gentity_t *> live = Live();
    if (!c.spawned) {
      EXPECT_TRUE(live.empty());
      continue;
    }
    ASSERT_EQ(live.size(), 1u);
    EXPECT_STREQ(live[0]->classname, c.spawned);
    EXPECT_TRUE(live[0]->spawned);
    // An entity of a deprecated class must be found under its new name, as the rest of the game
    // searches by that.
    EXPECT_EQ(G_IterateEntitiesOfClass(nullptr, c.spawned), live[0]);
  }
}

TEST_F(SpawnTest, ValuesComeFromTheSpawnVariablesWhileSpawning) {
  engine.SetEntityText("{ \"b1\" \"1\" \"b0\" \"0\" \"b2\" \"2\" \"bt\" \"TRUE\" \"bf\" \"false\" \"by\" \"yes\""
                       " \"F\" \"1.5\" \"v\" \"1 2\" \"n\" \"nan\" \"i\" \"inf -inf 3\" \"dup\" \"first\""
                       " \"DUP\" \"second\" }");
  // Parses a single block without spawning an entity, so the getters can be tried on keys that
  // belong to no class.
  ASSERT_TRUE(G_ParseSpawnVars());
  level.spawning = true;
  struct Case {
    const char *key;
    int expected;
  } booleans[] = {{"b1", 1}, {"b0", 0}, {"b2", 5}, {"bt", 1}, {"bf", 0}, {"by", 5}, {"absent", 5}};
  // The default of 5 is neither true nor false, so it shows when a value was not understood: "2"
  // and "yes" give the default, just as an absent key does.
  for (const Case &c : booleans) EXPECT_EQ(G_SpawnBoolean(c.key, 5), c.expected) << c.key;

  float f;
  vec3_t v;
  const char *text;
  EXPECT_TRUE(G_SpawnFloat("f", "0", &f));  // keys match without regard to case
  EXPECT_EQ(f, 1.5f);
  EXPECT_TRUE(G_SpawnVector("v", "0 0 0", v));
  EXPECT_EQ(v[1], 2.0f);
  EXPECT_EQ(v[2], 0.0f);  // missing numbers read as 0
  G_SpawnFloat("n", "0", &f);
  EXPECT_EQ(f, 0.0f);  // numbers that are not finite too
  // Each number is judged by itself: the two infinities become 0 and the 3 after them is kept.
  G_SpawnVector("i", "0 0 0", v);
  EXPECT_EQ(v[0], 0.0f);
  EXPECT_EQ(v[1], 0.0f);
  EXPECT_EQ(v[2], 3.0f);
  // Of two keys that differ only in case, the first one in the text wins.
  G_SpawnString("dup", "", &text);
  EXPECT_STREQ(text, "first");
  // The return value tells whether the key was there; the text is set to the default even when it
  // was not.
  EXPECT_FALSE(G_SpawnString("absent", "fallback", &text));
  EXPECT_STREQ(text, "fallback");
  level.spawning = false;  // outside spawning every getter has its default
  EXPECT_FALSE(G_SpawnString("dup", "fallback", &text));
  EXPECT_STREQ(text, "fallback");
}

TEST_F(SpawnTest, StringsResolveTheirEscapesAndCallKeysTheirActions) {
  struct Escape {
    const char *text, *copy;
  } escapes[] = {{"a\\nb", "a\nb"}, {"a\\qb", "a\\b"}, {"a\\\\b", "a\\b"}, {"a\\", "a\\"}, {"", ""}};
  // A backslash with n becomes a line break. With another character the pair shrinks to one
  // backslash, so "a\qb" loses its q, and a lone backslash at the end stays.
  for (const Escape &e : escapes) EXPECT_STREQ(G_NewString(e.text), e.copy) << e.text;

  // The value is split at its first colon. ":act" has an empty name, which is not the same as
  // none, while an empty value has neither name nor action and counts as no call at all.
  struct Call {
    const char *value, *name, *action;
    int actionType;
  } calls[] = {
      {"a", "a", nullptr, ECA_DEFAULT},
      {"a:toggle", "a", "toggle", ECA_TOGGLE},
      {"a:b:c", "a", "b:c", ECA_UNKNOWN},  // later colons stay in the action
      {":act", "", "act", ECA_ACT},
      {"", nullptr, nullptr, 0},
  };
  for (const Call &c : calls) {
    SCOPED_TRACE(c.value);
    // Left uninitialised, so the nulls and zeros expected for an empty value have to be written by
    // the parser.
    gentityCallDefinition_t call;
    G_ParseCallTarget(&call, "onUse", c.value);
    if (c.name)
      EXPECT_STREQ(call.name, c.name);
    else
      EXPECT_EQ(call.name, nullptr);
    if (c.action)
      EXPECT_STREQ(call.actionName, c.action);
    else
      EXPECT_EQ(call.actionName, nullptr);
    EXPECT_EQ(call.actionType, c.actionType);
    EXPECT_EQ(call.eventType, c.name ? ON_USE : ON_DEFAULT);
    // EXPECT_STREQ takes two null pointers as equal, so one line covers the case without an event
    // key.
    EXPECT_STREQ(call.eventKey, c.name ? "onUse" : nullptr);
  }
}

TEST_F(SpawnTest, PlainTargetsAreCallsOnlyOfEntitiesWithoutCallKeys) {
  Spawn(WORLD
        "{ \"classname\" \"pos_target\" \"name\" \"plain\" \"target\" \"a\" \"target3\" \"b\" }\n"
        "{ \"classname\" \"pos_target\" \"name\" \"keyed\" \"target\" \"a\" \"onAct\" \"c:toggle\" }\n"
        "{ \"classname\" \"pos_target\" \"alias\" \"x\" \"name\" \"y\" \"onUse\" \"\" \"onAct\" \"d\" }\n");
  std::vector<gentity_t *> live = Live();
  ASSERT_EQ(live.size(), 3u);

  const gentity_t *plain = live[0];
  // The keys target and target3 leave a gap in the text but not in the list: "b" moves up to index
  // 1, and the null name at index 2 ends the calls.
  ASSERT_EQ(plain->callTargetCount, 2);
  for (int i = 0; i < 2; i++) {
    EXPECT_STREQ(plain->calltargets[i].eventKey, "target");
    EXPECT_EQ(plain->calltargets[i].eventType, ON_DEFAULT);
    EXPECT_EQ(plain->calltargets[i].actionType, ECA_DEFAULT);
  }
  EXPECT_STREQ(plain->calltargets[1].name, "b");
  EXPECT_EQ(plain->calltargets[2].name, nullptr);
  EXPECT_STREQ(plain->targets[1], "b");  // the targets stay for searches, compacted
  EXPECT_EQ(plain->targets[2], nullptr);

  const gentity_t *keyed = live[1];
  // The single call is the one from "onAct". The plain target "a" is not turned into a call beside
  // it, yet remains among the targets.
  ASSERT_EQ(keyed->callTargetCount, 1);
  EXPECT_STREQ(keyed->calltargets[0].name, "c");
  EXPECT_EQ(keyed->calltargets[0].eventType, ON_ACT);
  EXPECT_STREQ(keyed->targets[0], "a");

  // An empty call key takes its slot: firing stops there.
  const gentity_t *empty = live[2];
  // The count includes the empty slot, so a loop over the calls has to check for a null name as
  // well.
  EXPECT_EQ(empty->callTargetCount, 2);
  EXPECT_EQ(empty->calltargets[0].name, nullptr);
  EXPECT_STREQ(empty->calltargets[1].name, "d");
  EXPECT_STREQ(empty->names[0], "y");  // names compacted in slot order: name, then alias
  EXPECT_STREQ(empty->names[1], "x");
}

TEST_F(SpawnTest, ClassRecordsCountTheirLiveEntities) {
  Spawn(WORLD
        "{ \"classname\" \"pos_target\" \"name\" \"a\" }\n{ \"classname\" \"pos_target\" \"origin\" \"0 0 0\" }\n"
        "{ \"classname\" \"POS_TARGET\" \"name\" \"b\" }\n{ \"classname\" \"path_corner\" \"name\" \"c\" }\n"
        "{ \"classname\" \"target_position\" \"name\" \"d\" }\n");
  // Counts, for each live entity, how many share its class record and compares that with the
  // number the record keeps.
  auto check = [this] {
    for (gentity_t *ent : Live()) {
      int count = 0;
      for (gentity_t *other : Live()) count += other->eclass == ent->eclass;
      EXPECT_EQ(ent->eclass->instances, count) << ent->classname;
    }
  };
  ASSERT_EQ(Live().size(), 4u);  // the unnamed position is removed and uncounted
  check();
  // Freeing has to lower the number in the record, or the second check finds it too high for any
  // others of that class.
  G_FreeEntity(Live()[0]);
  check();
}

TEST_F(SpawnTest, TheSpawnAndFieldTablesAreSortedForBisection) {
  struct Table {
    const char *(*name)(int index);
    // The expected sizes have to be changed along with the tables when a row is added or removed.
    int rows;
  } tables[] = {{G_SpawnClassName, 93}, {G_SpawnFieldKey, 51}};
  for (const Table &t : tables) {
    int rows = 0;
    // The walk ends at the first null name. Each name must be strictly greater than the one
    // before, ignoring case, so duplicates fail too; a bisection could miss rows that are out of
    // order.
    for (; t.name(rows); rows++)
      if (rows) EXPECT_LT(Zu_stricmp(t.name(rows - 1), t.name(rows)), 0) << t.name(rows);
    EXPECT_EQ(rows, t.rows);
  }
}

TEST_F(SpawnTest, KeysFillTheirFields) {
  // The unknown key at the end neither stops the spawn nor removes the entity.
  Spawn(WORLD
        "{ \"classname\" \"pos_player_intermission\" \"origin\" \"1 2 3\" \"angle\" \"90\" \"wait\" \"2 0.5\""
        " \"random\" \"0.25\" \"speed\" \"nan\" \"dmg\" \"7\" \"health\" \"9\" \"message\" \"two\\nlines\" \"targetShaderName\" \"s\""
        " \"animation\" \"1 2 3 4\" \"spawnflags\" \"6\" \"unknown\" \"x\" }\n");
  std::vector<gentity_t *> live = Live();
  ASSERT_EQ(live.size(), 1u);
  const gentity_t *ent = live[0];
  // The origin goes to two places, the base of the movement and the current position, and both
  // have to agree from the start.
  EXPECT_EQ(ent->s.pos.trBase[2], 3.0f);
  EXPECT_EQ(ent->r.currentOrigin[1], 2.0f);
  // The single number of "angle" is the yaw.
  EXPECT_EQ(ent->s.angles[YAW], 90.0f);
  EXPECT_EQ(ent->wait.time, 2.0f);
  EXPECT_EQ(ent->wait.variance, 0.25f);  // the deprecated key wrote the same field
  // A speed of "nan" reads as 0, as with the getters above, so it cannot spread into later
  // calculations.
  EXPECT_EQ(ent->speed, 0.0f);
  EXPECT_EQ(ent->configDamage, 7);
  EXPECT_EQ(ent->configHealth, 9);
  EXPECT_STREQ(ent->message, "two\nlines");
  EXPECT_STREQ(ent->shader, "s");
  EXPECT_EQ(ent->animation[3], 4.0f);
  EXPECT_EQ(ent->spawnflags, 6);
}

TEST_F(SpawnTest, PositionsAreWhereTheGameLooksThemUp) {
  Spawn(WORLD
        "{ \"classname\" \"pos_player_spawn\" \"origin\" \"10 20 30\" \"nobots\" \"1\" }\n"
        "{ \"classname\" \"info_player_start\" \"origin\" \"0 0 0\" \"nohumans\" \"1\" }\n"
        "{ \"classname\" \"pos_target\" \"name\" \"aim\" \"origin\" \"5 6 7\" }\n"
        "{ \"classname\" \"pos_location\" \"origin\" \"0 0 64\" \"message\" \"Hall\" }\n"
        "{ \"classname\" \"pos_location\" \"origin\" \"500 0 64\" \"message\" \"Base\" \"count\" \"12\" }\n");
  std::vector<gentity_t *> spawns = OfClass("pos_player_spawn");
  // The deprecated info_player_start was spawned as pos_player_spawn, so one search finds both.
  ASSERT_EQ(spawns.size(), 2u);
  EXPECT_EQ(spawns[0]->flags, FL_NO_BOTS);
  EXPECT_EQ(spawns[1]->flags, FL_NO_HUMANS);
  const gentity_t *aim = G_IterateEntitiesOfClass(nullptr, "pos_target");
  ASSERT_NE(aim, nullptr);
  EXPECT_EQ(aim->s.pos.trType, TR_STATIC);
  EXPECT_EQ(aim->r.currentOrigin[2], 7.0f);

  // Locations chain from the last spawned, each with its configstring; a colour
  // beyond 7 is 7.
  const gentity_t *base = level.locationHead;
  ASSERT_NE(base, nullptr);
  ASSERT_NE(base->chainNext, nullptr);
  EXPECT_EQ(base->chainNext->chainNext, nullptr);
  // generic1 holds the location's index among the configstrings. The count of 12 is limited to 7
  // and wraps the name in that colour; "Hall" has no count and stays plain.
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_LOCATIONS + base->s.generic1], "^7Base^7");
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_LOCATIONS + base->chainNext->s.generic1], "Hall");
  EXPECT_EQ(base->s.eType, ENT_LOCATION);
  EXPECT_TRUE(base->r.linked);
}

TEST_F(SpawnTest, TimeVariancesComeFromTheEntityTheClassOrTheFallbackAndStayBelowTheTime) {
  struct Case {
    // The first of the three with a time above 0 is taken together with its own variance. In the
    // third row -1 and 0 are both passed over, so the fallback's 4 and 1 are used.
    variatingTime_t entity, eclass, fallback;
    // A negative variance is reported at 0 but not at -1; the rows that expect the message about
    // too large a variance set this to 1.
    int debugEntities;
    variatingTime_t expected;
    const char *printed;
  } cases[] = {
      {{2, 1}, {3, 0.5f}, {4, 0}, 0, {2, 1}, ""},
      {{0, 1}, {3, 0.5f}, {4, 0}, 0, {3, 0.5f}, ""},  // the entity's time decides, not its variance
      {{-1, 0}, {0, 2}, {4, 1}, 0, {4, 1}, ""},
      {{0, 0}, {0, 0}, {0, 0}, 0, {0, 0}, ""},
      {{2, -1}, {0, 0}, {0, 0}, 0, {2, 0}, "^3Warning: ^7negative variance (-1.000000); resetting to 0\n"},
      {{2, -1}, {0, 0}, {0, 0}, -1, {2, 0}, ""},
      {{1, 1}, {0, 0}, {0, 0}, 0, {1, 0.99f}, ""},
      {{1, 3}, {0, 0}, {0, 0}, 1, {1, 0.99f},
       "^3Warning: ^7limitting variance (3.000000) to be smaller than time (1.000000)\n"},
      {{0, 0}, {0, 0}, {0, 5}, 1, {0, 0},
       "^3Warning: ^7limitting variance (5.000000) to be smaller than time (0.000000)\n"},
  };
  for (const Case &c : cases) {
    SetCvar("g_debugEntities", std::to_string(c.debugEntities).c_str());
    engine.printed.clear();
    variatingTime_t result;
    G_SetTimeVariance(&result, c.entity, c.eclass, c.fallback);
    EXPECT_FLOAT_EQ(result.time, c.expected.time) << c.entity.time << " " << c.entity.variance;
    // A variance equal to the time is too large as well: 1 and 1 becomes 1 and 0.99. With a time
    // of 0 it ends at 0, not below.
    EXPECT_FLOAT_EQ(result.variance, c.expected.variance) << c.entity.time << " " << c.entity.variance;
    EXPECT_EQ(engine.printed, c.printed);
  }
}

TEST_F(SpawnTest, ValueResolutionTakesTheKeyTheClassOrTheFallback) {
  struct Case {
    // When set, a negative number counts as missing, just like 0: a key of -2 gives way to the
    // class's 5, and if the class has -1 the fallback 9 is used. When not set, only 0 is missing
    // and -2 is kept.
    bool positiveOnly;
    float key, eclass;
    float expected;
  } cases[] = {
      {false, 3, 5, 3}, {false, 0, 5, 5}, {false, -2, 5, -2}, {true, -2, 5, 5}, {true, -2, -1, 9}, {false, 0, 0, 9},
  };
  for (const Case &c : cases) {
    int i;
    float f;
    // The whole and the floating version run on the same rows and have to choose alike; the rows
    // hold whole numbers, so the casts lose nothing.
    G_ResetIntField(&i, c.positiveOnly, (int)c.key, (int)c.eclass, 9);
    G_ResetFloatField(&f, c.positiveOnly, c.key, c.eclass, 9.0f);
    EXPECT_EQ(i, (int)c.expected) << c.key << " " << c.eclass;
    EXPECT_EQ(f, c.expected) << c.key << " " << c.eclass;
  }
}

}  // namespace
