/*
 * Exercises the configstring lookups, the shader remap list and the server menu commands, then
 * reads back what reached the fixture's recording engine. A lookup turns a name into an index, and
 * the name is then expected at the range's base plus that index. Remaps gather in the level state
 * and become text when G_BuildShaderRemapString is called, so the tests add first and build
 * afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/game_setup.h"

namespace {

class ConfigstringTest : public GameTest {};

TEST_F(ConfigstringTest, EachRangeGivesOneIndexPerNameInOrderOfFirstUse) {
  struct Case {
    const char *what;
    int (*index)(const char *);
    // Written as numbers, so a range that moves fails here even though its constant moves along.
    int base;
  } cases[] = {
      {"models", G_ModelIndex, 30},
      {"sounds", G_SoundIndex, 286},
      {"shaders", G_ShaderIndex, 542},
      {"grading textures", G_GradingTextureIndex, 606},
      {"particle systems", G_ParticleSystemIndex, 670},
      {"locations", G_LocationIndex, 862},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(c.index("first"), 1) << c.what;
    EXPECT_EQ(c.index("second"), 2) << c.what;
    EXPECT_EQ(c.index("first"), 1) << c.what;
    EXPECT_EQ(c.index("First"), 3) << c.what;  // names compare exactly
    // Index 0 means no name, so the slot at the base stays empty; for models the three names land
    // in 31, 32 and 33.
    EXPECT_EQ(engine.configstrings[c.base], "") << c.what;
    EXPECT_EQ(engine.configstrings[c.base + 1], "first") << c.what;
    EXPECT_EQ(engine.configstrings[c.base + 3], "First") << c.what;

    // Cleared so that the check below sees just the empty and null lookups, which must return 0
    // without an engine call.
    engine.calls.clear();
    EXPECT_EQ(c.index(""), 0) << c.what;
    EXPECT_EQ(c.index(nullptr), 0) << c.what;
    EXPECT_TRUE(engine.calls.empty()) << c.what;
  }
  // With false as the last argument a lookup does not add: a missing name gives 0, a known one its
  // index.
  EXPECT_EQ(G_FindConfigstringIndex("missing", CONFIGSTRING_MODELS, MAX_MODELS, false), 0);
  EXPECT_EQ(G_FindConfigstringIndex("second", CONFIGSTRING_MODELS, MAX_MODELS, false), 2);
  EXPECT_EQ(engine.CallsTo(G_SET_CONFIGSTRING).size(), 0u);
}

TEST_F(ConfigstringTest, AFullRangeEndsTheLevel) {
  struct Case {
    int (*index)(const char *);
    int base, slots;
  } cases[] = {
      {G_ModelIndex, CONFIGSTRING_MODELS, MAX_MODELS},
      {G_GradingTextureIndex, CONFIGSTRING_GRADING_TEXTURES, MAX_GRADING_TEXTURES},
  };
  for (const Case &c : cases) {
    // Index 0 is reserved, so slots - 1 names fill the range.
    for (int i = 1; i < c.slots; i++) ASSERT_EQ(c.index(("name" + std::to_string(i)).c_str()), i);
    EXPECT_EQ(engine.configstrings[c.base + c.slots - 1], "name" + std::to_string(c.slots - 1));
    EXPECT_EQ(c.index("name7"), 7);  // names already there still resolve
    GameError e = CatchGameError([&] { c.index("one too many"); });
    EXPECT_TRUE(e.raised);
    EXPECT_EQ(e.text, "G_FindConfigstringIndex: overflow");
    EXPECT_EQ(engine.configstrings[c.base], "");  // the base is never written
  }
  // These are the next higher bases in the first test's table; the name that found no room must
  // not spill into them.
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_SOUNDS], "");
  EXPECT_EQ(engine.configstrings[CONFIGSTRING_PARTICLE_SYSTEMS], "");
}

TEST_F(ConfigstringTest, RemapsReplaceByNameInAnyCaseAndStopAt128) {
  G_AddShaderRemap("textures/base/wall", "textures/base/wall_red", 1.5f);
  G_AddShaderRemap("gfx/sky", "gfx/night", 0.0f);
  G_AddShaderRemap("TEXTURES/Base/Wall", "textures/base/wall_blue", 12.25f);
  // The third call matched the first entry, so it changed the new name and offset but kept the
  // place and the old spelling.
  EXPECT_EQ(level.numShaderRemaps, 2);
  EXPECT_STREQ(G_BuildShaderRemapString(),
               "textures/base/wall=textures/base/wall_blue:12.25@gfx/sky=gfx/night: 0.00@");

  std::string longName(100, 'x');
  G_AddShaderRemap(longName.c_str(), longName.c_str(), 1.0f);
  EXPECT_EQ(std::string(level.shaderRemaps[2].oldShader), longName.substr(0, 63));
  EXPECT_EQ(std::string(level.shaderRemaps[2].newShader), longName.substr(0, 63));
  G_AddShaderRemap(longName.c_str(), "short", 2.0f);  // the same name, as cut
  EXPECT_EQ(level.numShaderRemaps, 3);
  EXPECT_STREQ(level.shaderRemaps[2].newShader, "short");

  // Three entries exist, so s0 takes slot 3 and s124 slot 127; s125 to s199 are dropped.
  for (int i = 0; i < 200; i++) G_AddShaderRemap(("s" + std::to_string(i)).c_str(), "n", 0.0f);
  EXPECT_EQ(level.numShaderRemaps, MAX_SHADER_REMAPS);
  EXPECT_STREQ(level.shaderRemaps[MAX_SHADER_REMAPS - 1].oldShader, "s124");
  G_AddShaderRemap("S124", "m", 3.0f);  // replacing still works when full
  EXPECT_STREQ(level.shaderRemaps[MAX_SHADER_REMAPS - 1].newShader, "m");
}

TEST_F(ConfigstringTest, TheRemapTextHoldsOnlyWholeEntries) {
  // Entries of two 63-character names take 134 characters each: 30 fit in 4095.
  for (int i = 0; i < MAX_SHADER_REMAPS; i++) {
    std::string name = std::to_string(1000 + i) + std::string(59, 'a');
    G_AddShaderRemap(name.c_str(), std::string(63, 'b').c_str(), 1.0f);
  }
  std::string text = G_BuildShaderRemapString();
  // 63 + 1 + 63 + 1 + 5 + 1 = 134, with the offset padded to five characters; a 31st entry would
  // need 4154.
  EXPECT_EQ(text.size(), 30u * 134u);
  size_t entries = 0, at = 0;
  for (size_t next; (next = text.find('@', at)) != std::string::npos; at = next + 1) {
    std::string entry = text.substr(at, next - at);
    EXPECT_EQ(entry, std::to_string(1000 + entries) + std::string(59, 'a') + "=" + std::string(63, 'b') + ": 1.00");
    entries++;
  }
  EXPECT_EQ(entries, 30u);
  // The scan stops just behind the last '@', so equality here proves that no cut entry trails it.
  EXPECT_EQ(at, text.size());

  // A huge offset makes a longer entry, still whole.
  memset(&level, 0, sizeof(level));
  // The float nearest 1e30 prints with 31 digits before the point, so the names alone do not bound
  // an entry's length.
  G_AddShaderRemap("a", "b", 1e30f);
  G_AddShaderRemap("c", "d", 2.0f);
  EXPECT_STREQ(G_BuildShaderRemapString(), "a=b:1000000015047466219876688855040.00@c=d: 2.00@");
}

TEST_F(ConfigstringTest, ServerMenusGoToOneClientOnly) {
  G_SendServerMenu(3, 12);
  G_SendServerMenuItem(63, 20, 5);
  G_SendServerMenu(-1, 12);  // never to everyone
  G_SendServerMenuItem(MAX_CLIENTS, 20, 5);
  // The total shows that -1 and MAX_CLIENTS, one past the last slot, sent nothing at all.
  ASSERT_EQ(engine.serverCommands.size(), 2u);
  EXPECT_EQ(engine.CommandsTo(3), (std::vector<std::string>{"servermenu 12"}));
  EXPECT_EQ(engine.CommandsTo(63), (std::vector<std::string>{"servermenu 20 5"}));
}

}  // namespace
