// The administration without admin records: the console may do everything and
// players nothing beyond what needs no right; nobody is banned and every name is
// allowed. Replies and the paged output buffer work in full.
#include <cstring>

#include "admin/g_admin.h"

static int ClientNumber(const gentity_t *ent) { return ent ? (int)(ent - g_entities) : SERVER_CONSOLE_CLIENT; }

static void ReadConfig(gentity_t *caller) {}
static void WriteConfig(void) {}
static void FreeAll(void) {}
static void RenewChallenge(void) {}
static adminRecord_t *FindByGuid(const char *guid) { return nullptr; }
static bool IsBanned(gentity_t *ent, char *reason, int size) { return false; }
static bool ValidateName(gentity_t *ent, const char *name, char *error, int size) { return true; }
static bool Allowed(gentity_t *ent, const char *flag) { return !ent; }
static int RunCommand(gentity_t *ent) { return 0; }
static void SendAllowedCommands(gentity_t *ent) {}
static void AuthLog(gentity_t *ent) {}
static adminSpecLock_t *FindSpecLock(gentity_t *ent) { return nullptr; }

static void Tell(gentity_t *ent, const char *message) {
  trap_SendServerCommand(ClientNumber(ent), va("print_tr %s", message));
}

static void TellPlural(gentity_t *ent, const char *message, int count) {
  trap_SendServerCommand(ClientNumber(ent), va("print_tr_p %d %s", count, message));
}

static const char *ActorName(gentity_t *ent) {
  if (!ent) return "console";
  return G_QuoteString(ent->client ? ent->client->pers.netname : "");
}

static char outputBuffer[ADMIN_BUFFER_CHARS];

static void BufClear(void) { outputBuffer[0] = '\0'; }

static void BufFlush(gentity_t *ent) {
  if (!outputBuffer[0]) return;
  trap_SendServerCommand(ClientNumber(ent), va("print %s", G_QuoteString(outputBuffer)));
  outputBuffer[0] = '\0';
}

static void BufAppend(gentity_t *ent, const char *text) {
  if (!text) {
    BufFlush(ent);
    return;
  }
  if (strlen(text) + strlen(outputBuffer) > ADMIN_BUFFER_FLUSH) BufFlush(ent);
  Zu_strcat(outputBuffer, sizeof(outputBuffer), text);
}

void G_AdminServices(gameServices_t *s) {
  s->admin_readconfig = ReadConfig;
  s->admin_writeconfig = WriteConfig;
  s->admin_freeall = FreeAll;
  s->admin_renewchallenge = RenewChallenge;
  s->admin_findbyguid = FindByGuid;
  s->admin_isbanned = IsBanned;
  s->admin_validatename = ValidateName;
  s->admin_allowed = Allowed;
  s->admin_runcommand = RunCommand;
  s->admin_sendallowedcmds = SendAllowedCommands;
  s->admin_authlog = AuthLog;
  s->admin_tell = Tell;
  s->admin_tellplural = TellPlural;
  s->admin_actorname = ActorName;
  s->admin_findspeclock = FindSpecLock;
  s->admin_bufclear = BufClear;
  s->admin_bufappend = BufAppend;
  s->admin_bufflush = BufFlush;
}
