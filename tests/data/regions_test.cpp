// The damage regions of the default game folder: a location-damage file for the
// model of every class that has a body, armour files for the armour upgrades,
// each within the reader's limits; the regions of a body cover it once, so no
// part of it goes unscaled or is scaled twice. And the animation files that tell
// one-piece models apart.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <strings.h>
#include <vector>

#include "support/game_data.h"
#include "zu_string.h"

namespace {

struct Region {
  std::string name;
  float minHeight = 0, maxHeight = 1, modifier = 1;
  int minAngle = 0, maxAngle = 360;
  bool crouch = false;
};

// A region file as the game reads it: brace blocks of keys whose values stand on
// the key's line. Problems are what the game would report, and values it would
// have to make up because their line ends early.
std::vector<Region> ParseRegions(const std::string &text, std::vector<std::string> *problems) {
  std::vector<Region> regions;
  if (text.size() >= 8192) {
    problems->push_back("file too large");
    return regions;
  }
  const char *p = text.c_str();
  for (std::string token = COM_ParseExt(&p, true); !token.empty(); token = COM_ParseExt(&p, true)) {
    if (token != "{") {
      problems->push_back("Missing {");
      break;
    }
    if (regions.size() == 16) {
      problems->push_back("Max damage regions exceeded");
      break;
    }
    Region r;
    bool closed = false;
    for (std::string key = COM_ParseExt(&p, true); !key.empty(); key = COM_ParseExt(&p, true)) {
      if (key == "}") {
        closed = true;
        break;
      }
      if (!strcasecmp(key.c_str(), "crouch")) {
        r.crouch = true;
        continue;
      }
      const char *known[] = {"name", "minHeight", "maxHeight", "modifier", "minAngle", "maxAngle"};
      int k = 0;
      while (k < 6 && strcasecmp(key.c_str(), known[k]))
        k++;
      if (k == 6) {
        problems->push_back("Unknown token \"" + key + "\"");
        continue;
      }
      std::string value = COM_ParseExt(&p, false);
      if (value.empty())
        problems->push_back(key + " has no value on its line");
      float f = (float)atof(value.c_str());
      switch (k) {
        case 0: r.name = value; break;
        case 1: r.minHeight = f; break;
        case 2: r.maxHeight = f; break;
        case 3: r.modifier = f; break;
        case 4: r.minAngle = atoi(value.c_str()); break;
        case 5: r.maxAngle = atoi(value.c_str()); break;
      }
    }
    if (!closed) {
      problems->push_back("Unexpected end of file");
      break;
    }
    regions.push_back(r);
  }
  return regions;
}

bool Matches(const Region &r, float height, int angle, bool crouch) {
  if (r.crouch != crouch || height < r.minHeight || height > r.maxHeight)
    return false;
  if (r.minAngle <= r.maxAngle)
    return angle >= r.minAngle && angle <= r.maxAngle;
  return angle >= r.minAngle || angle <= r.maxAngle;  // the span wraps through 0
}

// The largest and the smallest number of regions any point of the body falls in,
// for one crouch state; heights between the grid lines, angles whole as the game's.
void Coverage(const std::vector<Region> &regions, bool crouch, int *least, int *most) {
  *least = 1000;
  *most = 0;
  for (int h = 0; h < 40; h++) {
    for (int a = 0; a < 360; a++) {
      int n = 0;
      for (const Region &r : regions)
        n += Matches(r, (h + 0.5f) / 40, a, crouch);
      *least = std::min(*least, n);
      *most = std::max(*most, n);
    }
  }
}

std::string Problems(const std::string &rel, const std::vector<Region> &regions, std::vector<std::string> problems) {
  for (const Region &r : regions) {
    if (r.name.empty() || !(r.minHeight >= 0 && r.minHeight < r.maxHeight && r.maxHeight <= 1) ||
        r.minAngle < 0 || r.minAngle > 360 || r.maxAngle < 0 || r.maxAngle > 360 || !(r.modifier > 0))
      problems.push_back("region \"" + r.name + "\" has no name or values out of range");
  }
  std::string out;
  for (const std::string &p : problems)
    out += rel + ": " + p + "\n";
  return out;
}

TEST(GameRegions, EveryBodyIsCoveredOnce) {
  // The models of classes 1..12, and whether a class using it can crouch.
  std::vector<std::pair<std::string, bool>> models;
  for (int c = 1; c <= 12; c++) {
    GameObjectFile m = ReadGameObjectFile(GD_CLASS_MODEL, gdClasses[c]);
    bool crouches = m.Vector("crouchMaxs")[2] != m.Vector("maxs")[2];
    bool known = false;
    for (auto &seen : models) {
      if (seen.first == m.Word("model")) {
        seen.second = seen.second || crouches;
        known = true;
      }
    }
    if (!known)
      models.push_back({m.Word("model"), crouches});
  }
  EXPECT_EQ(models.size(), 8u);
  for (const auto &model : models) {
    std::string rel = "models/players/" + model.first + "/locdamage.cfg", text;
    ASSERT_TRUE(ReadGameDataFile(rel, &text)) << rel;
    std::vector<std::string> problems;
    std::vector<Region> regions = ParseRegions(text, &problems);
    EXPECT_EQ(Problems(rel, regions, problems), "");
    for (bool crouch : {false, true}) {
      if (crouch && !model.second)
        continue;
      int least, most;
      Coverage(regions, crouch, &least, &most);
      EXPECT_EQ(least, 1) << rel << (crouch ? " crouching" : " standing");
      EXPECT_EQ(most, 1) << rel << (crouch ? " crouching" : " standing");
    }
  }
}

TEST(GameRegions, ArmourCoversOnceAndProtects) {
  for (const char *upgrade : {"larmour", "helmet", "bsuit"}) {
    std::string rel = std::string("armour/") + upgrade + ".armour", text;
    ASSERT_TRUE(ReadGameDataFile(rel, &text)) << rel;
    std::vector<std::string> problems;
    std::vector<Region> regions = ParseRegions(text, &problems);
    EXPECT_EQ(Problems(rel, regions, problems), "");
    EXPECT_FALSE(regions.empty()) << rel;
    for (const Region &r : regions)
      EXPECT_LT(r.modifier, 1.0f) << rel << ": " << r.name;
    for (bool crouch : {false, true}) {
      int least, most;
      Coverage(regions, crouch, &least, &most);
      EXPECT_EQ(most, 1) << rel << (crouch ? " crouching" : " standing");
    }
  }
}

// The parser above on small faulty files, so a clean result means something.
TEST(GameRegions, ParserReportsWhatTheGameWould) {
  std::string seventeen;
  for (int i = 0; i < 17; i++)
    seventeen += "{ name \"R\" }\n";
  const struct {
    std::string text;
    const char *problem;  // the first one, or "" for none
  } cases[] = {
      {"{\nname \"Head\"\nminHeight 0.8\nmaxHeight 1\nminAngle 300\nmaxAngle 60\nmodifier 2\ncrouch\n}", ""},
      {"name \"Head\" }", "Missing {"},
      {"{ name \"Head\" size 3 }", "Unknown token \"size\""},
      {"{ name \"Head\"", "Unexpected end of file"},
      {"{\nminHeight\n0.5 }", "minHeight has no value on its line"},
      {seventeen, "Max damage regions exceeded"},
      {"{ }" + std::string(8192, ' '), "file too large"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    std::vector<std::string> problems;
    std::vector<Region> regions = ParseRegions(c.text, &problems);
    EXPECT_EQ(problems.empty() ? "" : problems[0], c.problem);
  }
  std::vector<std::string> problems;
  std::vector<Region> r = ParseRegions(cases[0].text, &problems);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_TRUE(Matches(r[0], 0.9f, 330, true));
  EXPECT_TRUE(Matches(r[0], 0.9f, 10, true));
  EXPECT_FALSE(Matches(r[0], 0.9f, 100, true));
  EXPECT_FALSE(Matches(r[0], 0.9f, 10, false));
}

TEST(GameRegions, AnimationFilesMarkOnePieceModels) {
  const struct {
    const char *model;
    bool onePiece;
  } models[] = {{"weaver", true}, {"skitter", true}, {"clinger", true}, {"leaper", true},
                {"rammer", true}, {"colossus", true}, {"trooper", false}, {"bulwark", true}};
  for (const auto &m : models) {
    std::string rel = std::string("models/players/") + m.model + "/animation.cfg", text;
    ASSERT_TRUE(ReadGameDataFile(rel, &text)) << rel;
    bool marked = false;
    const char *p = text.c_str();
    for (std::string t = COM_ParseExt(&p, true); !t.empty(); t = COM_ParseExt(&p, true))
      marked = marked || !strcasecmp(t.c_str(), "nonsegmented");
    EXPECT_EQ(marked, m.onePiece) << rel;
  }
}

}  // namespace
