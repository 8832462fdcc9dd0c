// The game's own readers over the shipped default game folder (objects, voices,
// body regions and armour), its voice file read by the engine's precompiler as the
// server serves it: not one report, and the values arrive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/engine_scripts.h"
#include "support/game_setup.h"

namespace fs = std::filesystem;

namespace {

class ShippedDataTest : public GameTest {
 protected:
  ShippedDataTest() {
    const char *source = getenv("CDM_SOURCE_DIR");
    if (!source) return;
    // Copies: the fake's root is a scratch folder it removes.
    for (const char *folder : {"configs", "voice", "sound", "models", "armour"})
      fs::copy(fs::path(source) / "main" / folder, fs::path(engine.root) / folder, fs::copy_options::recursive);
    copied = true;
  }

  bool copied = false;
};

TEST_F(ShippedDataTest, EveryFileReadsWithoutAReport) {
  ASSERT_TRUE(copied) << "CDM_SOURCE_DIR names the source tree";
  EngineScripts scripts(engine);
  int freeBefore = BG_MemoryFree();
  GameError error = CatchGameError([] {
    BG_LoadAllConfigs();
    BG_FreeAllConfigs();
  });
  EXPECT_FALSE(error.raised) << error.text;
  EXPECT_EQ(BG_MemoryFree(), freeBefore) << "every text goes back to the pool";

  voice_t *voices = nullptr;
  error = CatchGameError([&] {
    BG_LoadAllConfigs();
    voices = BG_LoadVoices();
    G_InitDamageLocations();
  });
  EXPECT_FALSE(error.raised) << error.text;
  EXPECT_EQ(engine.printed, "");
  EXPECT_EQ(scripts.OpenSources(), 0);

  const buildableAttr_t *overmind = BG_BuildableAttrs(BLD_OVERMIND);
  EXPECT_TRUE(overmind->unique);
  EXPECT_EQ(overmind->stages, 7);
  EXPECT_EQ(BG_BuildableAttrs(BLD_REACTOR)->buildPoints, 0);
  EXPECT_EQ(BG_ClassAttrs(CLS_SPECTATOR)->speed, 700.0f);
  const classModel_t *human = BG_ClassModel(CLS_HUMAN_BASE);
  EXPECT_EQ(human->mins[0], -14.0f);
  EXPECT_EQ(human->mins[1], -14.0f);
  EXPECT_EQ(human->mins[2], -26.0f);
  EXPECT_EQ(BG_WeaponAttrs(WPN_BLASTER)->usedSlots, SLOT_SIDEARM);
  EXPECT_TRUE(BG_WeaponAttrs(WPN_BLASTER)->infiniteAmmo);
  EXPECT_EQ(BG_UpgradeAttrs(UPG_AMMO)->icon, nullptr);
  EXPECT_EQ(BG_UpgradeAttrs(UPG_BSUIT)->usedSlots, SLOT_HEAD | SLOT_TORSO | SLOT_ARMS | SLOT_LEGS);

  // Every class has its body regions; the three armours theirs, the rest none.
  for (int c = CLS_BUILDER; c < CLS_NUM_CLASSES; c++) EXPECT_GT(g_classRegions[c].count, 0) << c;
  for (int u = UPG_NONE + 1; u < UPG_NUM_UPGRADES; u++)
    EXPECT_EQ(g_armourRegions[u].count > 0, u == UPG_LARMOUR || u == UPG_HELMET || u == UPG_BSUIT) << u;

  ASSERT_NE(voices, nullptr);
  EXPECT_STREQ(voices->name, "default");
  int commands = 0;
  for (voiceCommand_t *command = voices->commands; command; command = command->next) {
    commands++;
    SCOPED_TRACE(command->command);
    struct Speaker {
      int team, firstClass, lastClass;
    } speakers[] = {{TEAM_NONE, CLS_SPECTATOR, CLS_SPECTATOR},
                    {TEAM_ALIENS, CLS_BUILDER, CLS_LEVEL4},
                    {TEAM_HUMANS, CLS_HUMAN_BASE, CLS_HUMAN_BSUIT}};
    for (const Speaker &s : speakers)
      for (int c = s.firstClass; c <= s.lastClass; c++)
        EXPECT_NE(BG_PickVoiceTrack(command->tracks, 0, s.team, c, nullptr), nullptr) << s.team << " " << c;
  }
  EXPECT_EQ(commands, 6);
}

}  // namespace
