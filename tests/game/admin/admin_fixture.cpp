/*
 * Plays the server's part for the administration's tests: it connects and disconnects players by
 * slot, feeds in an admin file and sends command lines to the dispatcher. Connect and Disconnect
 * belong together, since one attaches the name log entry that the other saves and detaches.
 */
#include "admin_fixture.h"

#include <sstream>

AdminTest::AdminTest() {
  engine.realTime = TEST_NOW;
  SetCvar("dedicated", "1");
  MapEntity("pos_player_intermission");  // where a team change puts a player without a body
  engine.printed.clear();
}

gentity_t *AdminTest::Connect(int slot, const char *name, const char *guid, const char *ip) {
  gclient_t *client = &g_clients[slot];
  // Clears what an earlier player left in the slot, localClient and pubkey_authenticated included,
  // so a test sets those after Connect.
  memset(&client->pers, 0, sizeof(client->pers));
  client->pers.connected = CON_CONNECTED;
  Zu_strncpyz(client->pers.netname, name, sizeof(client->pers.netname));
  Zu_strncpyz(client->pers.guid, guid, sizeof(client->pers.guid));
  G_ParseAddressMask(ip, &client->pers.ip);
  admin_bindclient(client);
  EXPECT_TRUE(G_NamelogAttach(client));
  G_NamelogAddName(client);
  g_entities[slot].inuse = true;
  return &g_entities[slot];
}

void AdminTest::Disconnect(gentity_t *ent) {
  // Saved while the client still holds its log entry; the detach ends that link.
  G_NamelogSave(ent->client);
  G_NamelogDetach(ent->client);
  ent->client->pers.connected = CON_DISCONNECTED;
  ent->inuse = false;
}

int AdminTest::ReadAdminFile(const std::string &text) {
  engine.WriteFile("admin.dat", text);
  return admin_readconfig(nullptr);
}

int AdminTest::Run(gentity_t *ent, const std::string &line) {
  engine.SetCommand(line);
  return admin_runcommand(ent);
}

std::vector<std::string> AdminTest::LogLines(const std::string &tag) const {
  std::vector<std::string> lines;
  std::istringstream in(engine.printed);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, tag.size(), tag) == 0) lines.push_back(line);
  return lines;
}
