/*
 * Prepares players and runs their commands through the game's real entry point. Commands go in
 * through the fake engine and are dispatched by slot number; replies are collected there and split
 * into words for comparison. The constructor resets flags, clock and log, so a test starts without
 * leftovers.
 */
#include "support/command_setup.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

// Static because the admin_allowed hook captures nothing and must still reach the flags. It
// therefore outlasts each fixture and is emptied in the constructor.
std::set<std::string> CommandTest::flags_[MAX_CLIENTS];

CommandTest::CommandTest() {
  for (std::set<std::string> &f : flags_) f.clear();
  g_services.admin_allowed = [](gentity_t *ent, const char *flag) {
    if (!flag || !ent) return true;
    // The pointer difference is the client's slot, so ent must be one of the first MAX_CLIENTS
    // entities.
    return flags_[ent - g_entities].count(flag) > 0;
  };
  level.levelTime = level.startTime = 10000;
  engine.WriteFile("games.log", "");
  trap_OpenFile("games.log", &level.logFile, FS_APPEND);
}

gentity_t *CommandTest::Player(int n, int team, const char *name) {
  gentity_t *ent = &g_entities[n];
  G_InitGentity(ent);
  gclient_t *client = ent->client = &g_clients[n];
  // Clears what an earlier player left in the slot. The team is then stored in both pers and ps,
  // which game code reads separately.
  memset(client, 0, sizeof(*client));
  client->pers.connected = CON_CONNECTED;
  client->pers.team = team;
  client->ps.stats[STAT_TEAM] = team;
  client->ps.clientNum = n;
  client->sess.spectatorState = team == TEAM_NONE ? SPECTATOR_FREE : SPECTATOR_NOT;
  client->sess.spectatorClient = -1;
  ent->health = client->ps.stats[STAT_HEALTH] = client->ps.stats[STAT_MAX_HEALTH] = 100;
  Zu_strncpyz(client->pers.netname, name, MAX_NETNAME);
  return ent;
}

void CommandTest::LoadShippedConfigs() {
  const char *source = getenv("CDM_SOURCE_DIR");
  if (source)
    fs::copy(fs::path(source) / "main" / "configs", fs::path(engine.root) / "configs", fs::copy_options::recursive);
  BG_LoadAllConfigs();
}

void CommandTest::Place(gentity_t *ent, float x, float y, float z) {
  vec3_t origin = {x, y, z};
  G_SetOrigin(ent, origin);
  VectorCopy(origin, ent->client->ps.origin);
  VectorSet(ent->r.mins, -15.0f, -15.0f, -24.0f);
  VectorSet(ent->r.maxs, 15.0f, 15.0f, 32.0f);
  ent->r.contents = CONTENTS_BODY;
  ent->takedamage = true;
  // Linking comes last because it takes the bounds from the origin and box set above.
  trap_LinkEntity(ent);
}

void CommandTest::Run(gentity_t *ent, const std::string &line) {
  engine.SetCommand(line);
  ClientCommand((int)(ent - g_entities));
}

std::vector<Words> CommandTest::Replies(int client) const {
  std::vector<Words> out;
  for (const std::string &text : engine.CommandsTo(client)) out.push_back(Split(text));
  return out;
}

Words CommandTest::Split(const std::string &text) {
  Words words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (unsigned char)text[i] <= ' ') i++;
    if (i >= text.size()) break;
    std::string word;
    bool quoted = false;
    // Quotes toggle inside a word rather than delimit it: a"b c"d becomes the single word ab cd,
    // and "" gives an empty word. An unclosed quote runs to the end of the text.
    for (; i < text.size() && (quoted || (unsigned char)text[i] > ' '); i++) {
      if (text[i] == '"') {
        quoted = !quoted;
      } else if (text[i] == '\\' && i + 1 < text.size()) {
        word += text[++i];
      } else {
        word += text[i];
      }
    }
    words.push_back(word);
  }
  return words;
}
