// The name log without history: each client gets a fresh entry on connect (not
// muted, allowed to build) that is freed on disconnect, so nothing carries over a
// reconnect.
#include "admin/g_admin.h"

static void Attach(gclient_t *client) {
  client->pers.namelog = (namelogEntry_t *)BG_Alloc(sizeof(namelogEntry_t));
  client->pers.namelog->slot = (int)(client - g_clients);
}

static void Detach(gclient_t *client) {
  BG_Free(client->pers.namelog);
  client->pers.namelog = nullptr;
}

static void Restore(gclient_t *client) {}
static void AddName(gclient_t *client) {}
static void Save(gclient_t *client) {}
static void FreeNamelog(void) {}

void G_NamelogServices(gameServices_t *s) {
  s->G_NamelogAttach = Attach;
  s->G_NamelogDetach = Detach;
  s->G_NamelogRestore = Restore;
  s->G_NamelogAddName = AddName;
  s->G_NamelogSave = Save;
  s->G_FreeNamelog = FreeNamelog;
}
