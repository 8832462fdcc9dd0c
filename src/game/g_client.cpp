// The client lifecycle: connect, begin, userinfo changes and disconnect as the
// engine drives them, spawning into the world, spawn points, corpses, names and
// credits.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "g_local.h"
#include "admin/g_admin.h"
#include "shared/bg_parse.h"

// Takes a client slot through its life. ClientConnect clears and fills the record, ClientBegin
// puts it into the world through ClientSpawn, and ClientDisconnect empties the slot;
// pers.connected guards all three, so a call in the wrong state returns early. ClientSpawn also
// serves respawns and evolutions: it wipes the record except what ClearForSpawn puts back, then
// builds the new body at a point that the selection functions may have found.
// ClientUserinfoChanged turns the player's settings into fields and a configstring, with the name
// passing through the cleaning, limit and numbering functions. A dead body is handed to
// G_CopyToBodyQue, which leaves a sinking corpse.
static int ClientNumber(const gclient_t *client) { return (int)(client - level.clients); }

// ---- Names ----

bool G_IsEmoticon(const char *text, bool *escaped) {
  // Text matches only where it begins with the bracket: "[name]" gives true with escaped false,
  // "[[name]" true with escaped true, provided the name is in level.emoticons. On a false return
  // escaped is left unwritten.
  if (text[0] != '[') return false;
  bool doubled = text[1] == '[';
  const char *name = text + (doubled ? 2 : 1);
  const char *close = strchr(name, ']');
  // An unclosed bracket, an empty "[]" and a name over the length limit are ordinary text.
  if (!close || close == name || close - name > MAX_EMOTICON_NAME_LEN) return false;
  int length = (int)(close - name);
  for (int i = 0; i < level.emoticonCount; i++) {
    // The lengths must agree first, because the comparison covers only the given length: "[sm]"
    // would otherwise match a longer emoticon that starts with "sm".
    if ((int)strlen(level.emoticons[i]) == length && !Zu_strnicmp(level.emoticons[i], name, length)) {
      if (escaped) *escaped = doubled;
      return true;
    }
  }
  return false;
}

// Colour codes go first, so that a code's own character cannot count as a letter. The walk
// advances by whole sequences, which keeps the decoder off continuation bytes.
static bool HasLetter(const char *text) {
  char plain[MAX_NETNAME];
  G_StripColorCodes(text, plain, sizeof(plain));
  for (const char *p = plain; *p; p += Zu_UTF8SequenceLength(p))
    if (Zu_UnicodeIsLetter(Zu_UTF8DecodeChar(p))) return true;
  return false;
}

// The length of the UTF-8 sequence at p when it is whole: its lead byte and as many
// continuation bytes as that announces; 0 for a broken one.
static int Utf8WholeSequence(const char *p) {
  // The bytes C3 A9 give 2, while C3 followed by "a" gives 0. The terminator is no continuation
  // byte, so a sequence cut off by the end of the string stops the check there and nothing past it
  // is read.
  unsigned char lead = (unsigned char)*p;
  // 0x80 to 0xBF are continuation bytes and cannot lead; from 0xF8 upwards no sequence starts.
  int want = lead < 0x80 ? 1 : lead < 0xC0 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 0;
  for (int i = 1; i < want; i++)
    if (((unsigned char)p[i] & 0xC0) != 0x80) return 0;
  return want;
}

// The text without control bytes and the lead bytes of broken sequences: dropped
// first, so that the bytes they part cannot join into an emoticon afterwards.
static std::string DropUnwritable(const char *in) {
  std::string kept;
  for (const char *p = in; *p;) {
    // The cast matters: where char is signed, bytes from 0x80 up would be negative and be dropped
    // as control bytes.
    int n = (unsigned char)*p < ' ' ? 0 : Utf8WholeSequence(p);
    kept.append(p, (size_t)n);
    // A broken lead is skipped alone. The continuation bytes behind it are then judged as leads
    // themselves, give 0 as well and disappear one by one.
    p += n ? n : 1;
  }
  return kept;
}

// Writes at most size bytes with the terminator. Leading spaces are dropped, long runs of spaces
// shortened and disallowed emoticons escaped; a result that still breaks a rule is replaced as a
// whole by the unnamed name.
void G_ClientCleanName(const char *in, char *out, int size, gclient_t *client) {
  int length = 0, spaces = 0;
  bool started = false;  // a character other than a space was written
  bool escapeEmoticons = !g_emoticonsAllowedInNames.integer;
  const std::string kept = DropUnwritable(in);
  for (const char *p = kept.c_str(); *p;) {
    if (*p == ' ' && !started) {
      p++;
      continue;
    }
    if (Zu_IsColorCode(p)) {
      // Three bytes are the code and the terminator. A code that does not fit is skipped whole, so
      // no lone half of it is left at the end.
      if (size - length >= 3) {
        out[length++] = p[0];
        out[length++] = p[1];
      }
      p += 2;
      continue;
    }
    bool escaped;
    if (escapeEmoticons && G_IsEmoticon(p, &escaped)) {
      // Both opening brackets, or none: the name and its bracket follow as text.
      if (size - length < 3) break;
      // "[smile]" becomes "[[smile]", and "[[smile]" stays as it is. Moving p past the brackets is
      // what keeps the same emoticon from being found and escaped again.
      out[length++] = '[';
      out[length++] = '[';
      p += escaped ? 2 : 1;
      spaces = 0;
      started = true;
      continue;
    }
    int n = Utf8WholeSequence(p);
    if (*p == ' ') {
      // Counts the spaces since the last visible character. Colour codes do not reset the count,
      // so spaces parted only by codes still form one run.
      if (++spaces > MAX_NAME_SPACES) {
        p++;
        continue;
      }
    } else {
      spaces = 0;
      started = true;
    }
    // Stops before a character that would not fit with the terminator, so a multi-byte character
    // is never cut in two.
    if (length + n >= size) break;
    memcpy(out + length, p, (size_t)n);
    length += n;
    p += n;
  }
  out[length] = '\0';

  // Tested on the finished text, since dropping bytes and spaces can bring characters together
  // that were apart in the input. The last tests refuse names with nothing printable or without a
  // letter, such as "123".
  if (Zu_CountPrintable(out) > MAX_NAME_VISIBLE_CHARS || strstr(out, "//") || strstr(out, "/*") ||
      !Zu_strnicmp(out, "[skipnotify]", 12) || !Zu_CountPrintable(out) || !HasLetter(out))
    Zu_strncpyz(out, G_UnnamedClientName(client), size);
}

// True for the fixed unnamed name and, while numbering is on, for any name that starts with the
// prefix, whatever follows it. An empty prefix is excluded because a comparison over zero
// characters would match every name.
bool G_IsUnnamed(const char *name) {
  char plain[MAX_NETNAME];
  G_StripColorCodes(name, plain, sizeof(plain));
  if (!Zu_stricmp(plain, UNNAMED_PLAYER)) return true;
  const char *prefix = g_unnamedNamePrefix.string;
  return g_unnamedNumbering.integer && prefix[0] && !Zu_strnicmp(plain, prefix, (int)strlen(prefix));
}

// Looks only at slots in use with a name log entry, so a number kept in the entry of a player who
// has left does not block it.
static bool UnnamedNumberInUse(int number) {
  for (int i = 0; i < level.maxclients; i++) {
    const gclient_t *client = &level.clients[i];
    if (client->pers.connected != CON_DISCONNECTED && client->pers.namelog &&
        client->pers.namelog->unnamedNumber == number)
      return true;
  }
  return false;
}

// The first number from the counter that no connected client carries; the counter
// moves past it.
static int NextUnnamedNumber(void) {
  // A positive cvar is itself the counter; with a negative one the counter lives in level and
  // starts at 1. With the counter at 4 and numbers 4 and 5 taken, the result is 6 and the counter
  // becomes 7.
  bool fromCvar = g_unnamedNumbering.integer > 0;
  int number = fromCvar ? g_unnamedNumbering.integer : level.unnamedCounter > 0 ? level.unnamedCounter : 1;
  // Every step passes a number held by one of at most MAX_CLIENTS clients.
  while (UnnamedNumberInUse(number)) number = number == INT32_MAX ? 1 : number + 1;
  // Wraps to 1 at the top of the range, as adding one there would overflow.
  int next = number == INT32_MAX ? 1 : number + 1;
  if (fromCvar) {
    trap_SetCvar("g_unnamedNumbering", va("%d", next));
    // Refreshes the cached copy, so that the next call starts from the new number and not from the
    // one just given out.
    trap_UpdateCvar(&g_unnamedNumbering);
  } else {
    level.unnamedCounter = next;
  }
  return number;
}

// The result is either a constant or a static buffer that the next call overwrites, so callers
// copy it.
const char *G_UnnamedClientName(gclient_t *client) {
  static char name[MAX_NETNAME];
  if (!g_unnamedNumbering.integer) return UNNAMED_PLAYER;
  const char *prefix = g_unnamedNamePrefix.string[0] ? g_unnamedNamePrefix.string : UNNAMED_PLAYER;
  namelogEntry_t *entry = client ? client->pers.namelog : nullptr;
  int number = entry ? entry->unnamedNumber : 0;
  // 0 stands for no number yet. Once drawn, the number stays in the log entry, so later calls for
  // the same entry give the same name; without a client or an entry every call draws a new one.
  if (!number) {
    number = NextUnnamedNumber();
    if (entry) entry->unnamedNumber = number;
  }
  // The prefix is cut to a fixed length, so that a long one cannot push the number out of the
  // buffer.
  Com_sprintf(name, sizeof(name), "%.*s%d", MAX_UNNAMED_PREFIX_CHARS, prefix, number);
  return name;
}

// ---- Credits ----

void G_AddCredits(gclient_t *client, short credits, bool cap) {
  // Every team but the aliens is held to the human limit.
  int capAmount = client->pers.team == TEAM_ALIENS ? ALIEN_MAX_CREDITS : HUMAN_MAX_CREDITS;
  // The limit concerns gains only; a loss, such as the price of an evolution, is taken off even
  // when cap is set.
  if (!cap || credits <= 0) {
    client->pers.credit += credits;
  } else if (client->pers.credit < capAmount) {
    // With a limit of 2000, 1900 plus 200 ends at 2000. A balance already at or above the limit
    // gets nothing more but is not cut down to it either.
    client->pers.credit += credits;
    if (client->pers.credit > capAmount) client->pers.credit = capAmount;
  }
  // A loss larger than the balance leaves 0, not a debt.
  if (client->pers.credit < 0) client->pers.credit = 0;
  // The player state holds a copy of the balance; both must change together, which is why credits
  // go through here.
  client->ps.persistant[PERS_CREDIT] = client->pers.credit;
  client->pers.infoChangeTime = level.levelTime;
}

// ---- Userinfo ----

// Whether the model's animation file says it moves as one piece.
static bool NonSegmentedModel(const char *model) {
  fileHandle_t f;
  int length = trap_OpenFile(va("models/players/%s/animation.cfg", model), &f, FS_READ);
  if (length <= 0 || !f) {
    // A file can open and still be empty, so the handle is closed on this path too.
    if (f) trap_CloseFile(f);
    return false;
  }
  static char text[BG_CONFIG_FILE_CHARS];
  // Keeps a byte for the terminator; a longer file is read only up to the buffer's size.
  if (length >= (int)sizeof(text)) length = (int)sizeof(text) - 1;
  trap_ReadFile(text, length, f);
  trap_CloseFile(f);
  text[length] = '\0';
  const char *p = text;
  // The parser returns an empty token at the end of the text, which ends the loop.
  for (const char *token; *(token = COM_ParseExt(&p, true));)
    if (!Zu_stricmp(token, "nonsegmented")) return true;
  return false;
}

static bool NonZero(const char *value) { return atoi(value) != 0; }

// The spectator speed the player asked for; its class's when the value is no
// speed. It travels as 16 bits.
static float FlySpeed(const char *value) {
  // atof gives 0 for text without a number and accepts "inf" and "nan", hence the tests for a
  // finite and positive value.
  double speed = atof(value);
  if (!value[0] || !std::isfinite(speed) || speed <= 0.0) return BG_ClassAttrs(CLS_SPECTATOR)->speed;
  return speed > MAX_FLY_SPEED ? MAX_FLY_SPEED : (float)speed;
}

// A name change the player may not make now: the text it is told, or null.
static const char *NameChangeRefusal(gclient_t *client) {
  // The limits live in the name log entry. A client without an entry has none to check.
  const namelogEntry_t *entry = client->pers.namelog;
  if (!entry) return nullptr;
  // A time of 0 means no counted change yet. With a period of 5 seconds, a change at 10000 ms
  // blocks the next through 15000 and allows it from 15001. The 64-bit arithmetic keeps a large
  // period from overflowing.
  if (entry->nameChangeTime &&
      (int64_t)level.levelTime - entry->nameChangeTime <= (int64_t)g_minNameChangePeriod.integer * 1000)
    return va("print_tr %s %d", QQ("Name change spam protection (g_minNameChangePeriod = $1$)\n"),
              g_minNameChangePeriod.integer);
  // A limit of 0 or less turns this check off.
  if (g_maxNameChanges.integer > 0 && entry->nameChanges >= g_maxNameChanges.integer)
    return va("print_tr %s %d", QQ("Maximum name changes reached (g_maxNameChanges = $1$)\n"),
              g_maxNameChanges.integer);
  if (entry->muted) return "print_tr " QQ("You cannot change your name while you are muted\n");
  return nullptr;
}

// Settles the name in pers.netname: the new one if the limits and admin_validatename accept it,
// otherwise the old one. forceName skips the limits and the counting, but not admin_validatename.
static void ChangeName(int clientNum, bool forceName, char *userinfo) {
  gclient_t *client = &level.clients[clientNum];
  gentity_t *ent = &g_entities[clientNum];
  char oldName[MAX_NETNAME], newName[MAX_NETNAME];
  Zu_strncpyz(oldName, client->pers.netname, sizeof(oldName));
  G_ClientCleanName(Info_ValueForKey(userinfo, "name"), newName, sizeof(newName), client);
  // A userinfo change that leaves the name alone ends here, so changing other settings costs no
  // name change.
  if (!strcmp(newName, oldName)) return;

  char refusal[MAX_STRING_CHARS] = "";
  const char *early = forceName ? nullptr : NameChangeRefusal(client);
  if (early) {
    // Copied because the text may sit in the shared buffer of va, which later formatting reuses.
    Zu_strncpyz(refusal, early, sizeof(refusal));
  } else {
    char why[MAX_STRING_CHARS];
    if (!admin_validatename(ent, newName, why, sizeof(why)))
      Com_sprintf(refusal, sizeof(refusal), "print_tr %s %s %s", QQ("$1t$ $2$\n"), G_QuoteString(why),
                  G_QuoteString(newName));
  }

  if (refusal[0]) {
    trap_SendServerCommand(clientNum, refusal);
    // A client refused during its connection has no old name yet and gets the unnamed one.
    Zu_strncpyz(client->pers.netname, oldName[0] ? oldName : G_UnnamedClientName(client),
                sizeof(client->pers.netname));
    // Puts the old name back into the engine's userinfo as well; otherwise the refused name would
    // come up again at the next change of any setting.
    Info_SetValueForKey(userinfo, "name", oldName, false);
    trap_SetUserinfo(clientNum, userinfo);
  } else {
    // A name that looks unnamed is exchanged for the client's own numbered one, so a player cannot
    // pose under the number of another.
    if (G_IsUnnamed(newName)) Zu_strncpyz(newName, G_UnnamedClientName(client), sizeof(newName));
    G_CensorString(client->pers.netname, newName, sizeof(client->pers.netname), ent);
    // Only changes by a connected player count; the name set while connecting uses up nothing and
    // starts no waiting period.
    if (!forceName && client->pers.connected == CON_CONNECTED && client->pers.namelog) {
      client->pers.namelog->nameChangeTime = level.levelTime;
      client->pers.namelog->nameChanges++;
    }
    if (oldName[0])
      G_LogPrintf("ClientRename: %i [%s] (%s) \"%s^7\" -> \"%s^7\" \"%c%s%c^7\"\n", clientNum, client->pers.ip.text,
                  client->pers.guid, oldName, client->pers.netname, 14, client->pers.netname, 15);
  }
  G_NamelogAddName(client);
}

// Returns null when the settings were taken, else the reason, which ClientConnect passes on as its
// refusal. ClientSpawn does not call this, so code that changes the class, such as an evolution,
// calls it first to publish the new model.
const char *ClientUserinfoChanged(int clientNum, bool forceName) {
  gclient_t *client = &level.clients[clientNum];
  // One byte more than a userinfo may hold, so that an overlong one shows.
  char userinfo[MAX_INFO_STRING + 1];
  trap_GetUserinfo(clientNum, userinfo, sizeof(userinfo));
  if (!Info_Validate(userinfo)) {
    trap_SendServerCommand(clientNum, "disconnect \"illegal or malformed userinfo\n\"");
    trap_DropClient(clientNum, "dropped: illegal or malformed userinfo");
    return "Illegal or malformed userinfo";
  }
  if (!userinfo[0]) return "Empty (overflowed) userinfo";

  client->pers.stickySpec = NonZero(Info_ValueForKey(userinfo, "cg_stickySpec"));
  // Comes before the configstring below, which carries the resulting name.
  ChangeName(clientNum, forceName, userinfo);

  // The flags are rebuilt from zero each time, so a setting that was switched off does not linger.
  int32_t *state = &client->ps.persistant[PERS_STATE];
  *state = 0;
  char model[MAX_QPATH];
  if (client->pers.classSelection != CLS_SPECTATOR) {
    const classModel_t *cm = BG_ClassModel(client->pers.classSelection);
    Com_sprintf(model, sizeof(model), "%s/%s", cm->model, cm->skin);
    // G_CopyToBodyQue reads this flag later to choose the corpse's animations.
    if (NonSegmentedModel(cm->model)) *state |= PS_NONSEGMODEL;
  } else {
    // A client without a class has no model of its own, so the configstring gets this one as a
    // filler; its animation file is not looked at.
    const classModel_t *cm = BG_ClassModel(CLS_HUMAN_BSUIT);
    Com_sprintf(model, sizeof(model), "%s/%s", cm->model, cm->skin);
  }
  if (NonZero(Info_ValueForKey(userinfo, "cg_wwFollow"))) *state |= PS_WALLCLIMBINGFOLLOW;
  if (NonZero(Info_ValueForKey(userinfo, "cg_wwToggle"))) *state |= PS_WALLCLIMBINGTOGGLE;
  if (NonZero(Info_ValueForKey(userinfo, "cg_sprintToggle"))) *state |= PS_SPRINTTOGGLE;

  client->pers.flySpeed = FlySpeed(Info_ValueForKey(userinfo, "cg_flySpeed"));
  client->pers.disableBlueprintErrors = NonZero(Info_ValueForKey(userinfo, "cg_disableBlueprintErrors"));
  // 0 means the overlay is off, and a nonzero time is kept as it is. A fresh start uses startTime
  // - 1, or -1 where that would be 0: a start time of 1 would otherwise read as switched off.
  if (!NonZero(Info_ValueForKey(userinfo, "teamoverlay")))
    client->pers.teamInfo = 0;
  else if (!client->pers.teamInfo)
    client->pers.teamInfo = level.startTime - 1 ? level.startTime - 1 : -1;  // the next overlay sends everything
  const char *unlagged = Info_ValueForKey(userinfo, "cg_unlagged");
  // A client that does not send the setting at all counts as having it on.
  client->pers.useUnlagged = !unlagged[0] || NonZero(unlagged);
  Zu_strncpyz(client->pers.voice, Info_ValueForKey(userinfo, "voice"), sizeof(client->pers.voice));

  trap_SetConfigstring(CONFIGSTRING_PLAYERS + clientNum,
                       va("n\\%s\\t\\%i\\model\\%s\\ig\\%16s\\v\\%s", client->pers.netname, client->pers.team, model,
                          G_ClientListToText(&client->sess.ignoreList), client->pers.voice));
  return nullptr;
}

// ---- Connect, begin, disconnect ----

// The entity's part of leaving: out of the world and of the slot.
static void ReleaseEntity(gentity_t *ent) {
  trap_UnlinkEntity(ent);
  ent->inuse = false;
  ent->classname = "disconnected";
}

// What a refused connection leaves: nothing that a later connection to the slot
// could take for an accepted one.
static const char *Refuse(gclient_t *client, const char *why) {
  // Needed from the moment the slot is marked as connecting. The earlier refusals in ClientConnect
  // return directly, as no log entry is attached by then.
  if (client->pers.namelog) G_NamelogDetach(client);
  client->pers.connected = CON_DISCONNECTED;
  return why;
}

// Returns null to accept the client, else the reason for refusing it. The cheap identity, ban and
// password checks come before anything is attached or announced.
const char *ClientConnect(int clientNum, bool firstTime) {
  if (clientNum < 0 || clientNum >= level.maxclients) return "Server is full";
  gclient_t *client = &level.clients[clientNum];
  gentity_t *ent = &g_entities[clientNum];
  // A slot already in use is left untouched, since the clearing below would wipe a live player.
  if (client->pers.connected != CON_DISCONNECTED) return nullptr;

  ent->client = client;
  memset(client, 0, sizeof(*client));

  char userinfo[MAX_INFO_STRING];
  trap_GetUserinfo(clientNum, userinfo, sizeof(userinfo));
  const char *ip = Info_ValueForKey(userinfo, "ip");
  client->pers.localClient = !strcmp(ip, "localhost");
  // An address that cannot be parsed is still kept as text for the log lines.
  if (!G_ParseAddressMask(ip, &client->pers.ip)) Zu_strncpyz(client->pers.ip.text, ip, sizeof(client->pers.ip.text));

  char pubkey[MAX_PUBKEY_CHARS + 1];  // a byte more than a key holds, so that a longer one shows
  trap_GetPlayerPubkey(clientNum, pubkey, sizeof(pubkey));
  if (strlen(pubkey) != PUBKEY_LENGTH) return "Invalid pubkey key";
  // The fingerprint has to be in the record before the admin lookup, the ban check and the
  // duplicate search, which compares it.
  trap_GenerateFingerprint(pubkey, PUBKEY_LENGTH, client->pers.guid, sizeof(client->pers.guid));
  admin_bindclient(client);

  // Static because the text is returned to the caller.
  static char refusal[MAX_STRING_CHARS];
  if (admin_isbanned(ent, refusal, sizeof(refusal))) return refusal;

  // An empty password or "none" in any case leaves the server open. The comparison with the
  // player's own password is case-sensitive.
  const char *password = g_password.string;
  if (password[0] && Zu_stricmp(password, "none") && strcmp(password, Info_ValueForKey(userinfo, "password")))
    return "Invalid password";

  if (ent->inuse) {
    G_LogPrintf("Forcing disconnect on active client: %i\n", clientNum);
    ClientDisconnect(clientNum);
    ReleaseEntity(ent);  // its record is cleared already: the disconnect above finds nothing to do
  }

  for (int i = 0; i < level.maxclients; i++) {
    gclient_t *other = &level.clients[i];
    if (i == clientNum || other->pers.connected == CON_DISCONNECTED || Zu_stricmp(other->pers.guid, client->pers.guid))
      continue;
    // A holder of the same GUID with a normal ping is taken to be present, so the newcomer is
    // refused and the holder told. One with a higher ping is dropped, which lets a player return
    // whose old connection has died.
    if (other->ps.ping <= MAX_SECURE_PING) {
      trap_SendServerCommand(i, "cp \"Your GUID is not secure\"");
      return "Duplicate GUID";
    }
    trap_DropClient(i, "Ghost");
  }

  // From here on the slot counts as used, for example in the search for a free unnamed number, so
  // every later failure goes through Refuse.
  client->pers.connected = CON_CONNECTING;
  // A first connection has no stored session, so one is made before the read that follows.
  if (firstTime) G_InitSessionData(client, userinfo);
  G_ReadSessionData(client);
  // Must precede the userinfo: the name limits and the unnamed number are kept in the entry. A
  // player who reconnects to an existing entry therefore meets the limits recorded there.
  if (!G_NamelogAttach(client)) return Refuse(client, "Server is busy, try again later");

  const char *denied = ClientUserinfoChanged(clientNum, false);
  if (denied) return Refuse(client, denied);

  G_LogPrintf("ClientConnect: %i [%s] (%s) \"%s^7\" \"%c%s%c^7\"\n", clientNum, client->pers.ip.text,
              client->pers.guid, client->pers.netname, 14, client->pers.netname, 15);
  if (firstTime)
    trap_SendServerCommand(-1, va("print_tr %s %s", QQ("$1$^7 connected\n"), G_QuoteString(client->pers.netname)));

  G_CalculateRanks();
  // Used once and then cleared, so the team is not forced on the client again.
  if (client->sess.restartTeam) {
    ChangeTeam(ent, client->sess.restartTeam);
    client->sess.restartTeam = TEAM_NONE;
  }
  return nullptr;
}

void ClientBegin(int clientNum) {
  gclient_t *client = &level.clients[clientNum];
  gentity_t *ent = &g_entities[clientNum];
  // Only a client fresh from ClientConnect may begin; a repeated call does nothing.
  if (client->pers.connected != CON_CONNECTING) return;

  // Taken out of the world before the entity is reset, since the world must not go on holding a
  // link to a reinitialised entity.
  if (ent->r.linked) trap_UnlinkEntity(ent);
  G_InitGentity(ent);
  ent->touch = nullptr;
  ent->pain = nullptr;
  ent->client = client;

  client->pers.connected = CON_CONNECTED;
  client->pers.enterTime = level.levelTime;
  admin_challengeclient(ent);

  // The flags survive the wipe because ClientSpawn flips the teleport bit from its previous value;
  // starting from 0 could repeat the value the clients last saw.
  int flags = client->ps.eFlags;
  memset(&client->ps, 0, sizeof(client->ps));
  memset(&client->pmext, 0, sizeof(client->pmext));
  client->ps.eFlags = flags;

  // No spawn point is given, which ClientSpawn accepts only from a client without a chosen class.
  // The client therefore enters as a spectator.
  ClientSpawn(ent, nullptr, nullptr, nullptr);
  trap_SendServerCommand(-1, va("print_tr %s %s", QQ("$1$^7 entered the game\n"), G_QuoteString(client->pers.netname)));

  char message[MAX_CVAR_VALUE_STRING];
  trap_GetCvarString("g_mapStartupMessage", message, sizeof(message));
  if (message[0])
    trap_SendServerCommand(clientNum, va("cpd %d %s", g_mapStartupMessageDelay.integer, G_QuoteString(message)));

  G_NamelogRestore(client);
  G_LogPrintf("ClientBegin: %i\n", clientNum);
  G_CalculateRanks();
  if (!client->pers.admin) G_ListCommands(ent);
}

// The state test makes a second call for the same slot harmless. Leaving the team, the log and the
// vote comes first, while the record still describes the player.
void ClientDisconnect(int clientNum) {
  if (clientNum < 0 || clientNum >= level.maxclients) return;
  gclient_t *client = &level.clients[clientNum];
  gentity_t *ent = &g_entities[clientNum];
  if (client->pers.connected != CON_CONNECTING && client->pers.connected != CON_CONNECTED) return;

  G_LeaveTeam(ent);
  G_NamelogDetach(client);
  G_Vote(ent, TEAM_NONE, false);
  // The lists hold slot numbers, so an entry left behind would make others ignore the next player
  // in this slot.
  for (int i = 0; i < level.maxclients; i++) G_ClientListRemove(&level.clients[i].sess.ignoreList, clientNum);

  // Only a body in play leaves the effect; this reads the spectator state before it is reset
  // below.
  if (client->pers.connected == CON_CONNECTED && client->sess.spectatorState == SPECTATOR_NOT) {
    gentity_t *tent = G_SpawnTempEntity(client->ps.origin, EV_PLAYER_TELEPORT_OUT);
    tent->s.clientNum = clientNum;
  }
  G_LogPrintf("ClientDisconnect: %i [%s] (%s) \"%s^7\"\n", clientNum, client->pers.ip.text, client->pers.guid,
              client->pers.netname);

  ReleaseEntity(ent);
  client->pers.connected = CON_DISCONNECTED;
  client->ps.persistant[PERS_SPECSTATE] = SPECTATOR_NOT;
  client->sess.spectatorState = SPECTATOR_NOT;
  trap_SetConfigstring(CONFIGSTRING_PLAYERS + clientNum, "");
  // Comes last, so that the ranking is made with the slot already marked as free.
  G_CalculateRanks();
}

// ---- Spawn points ----

gentity_t *G_SelectSpawnBuildable(const vec3_t preferred, int buildable) {
  // Picks the usable spawn buildable nearest to the preferred point, or null when there is none.
  // On equal distances the first one found stays.
  const char *classname = BG_BuildableAttrs(buildable)->entityName;
  gentity_t *best = nullptr;
  float bestDistance = 0.0f;
  for (gentity_t *spot = nullptr; (spot = G_IterateEntities(spot, classname, false, 0, nullptr));) {
    // It must be finished, alive and standing on something. A positive clientSpawnTime means that
    // ClientSpawn used it a moment ago and its countdown is still running.
    if (!spot->spawned || spot->health <= 0 || spot->s.groundEntityNum == ENTITYNUM_NONE || spot->clientSpawnTime > 0)
      continue;
    if (G_SpawnPointBlocker(spot->s.number, spot->r.currentOrigin, spot->s.origin2, buildable, nullptr)) continue;
    float distance = PointDistance(spot->r.currentOrigin, preferred);
    if (!best || distance < bestDistance) {
      best = spot;
      bestDistance = distance;
    }
  }
  return best;
}

// Null means that no spawn is available now; origin and angles are then left unwritten.
gentity_t *G_SelectSpawnPoint(int team, const vec3_t preferred, vec3_t origin, vec3_t angles) {
  int buildable, spawns;
  if (team == TEAM_ALIENS) {
    buildable = BLD_EGGPOD;
    spawns = level.numAlienSpawns;
  } else if (team == TEAM_HUMANS) {
    buildable = BLD_TELENODE;
    spawns = level.numHumanSpawns;
  } else {
    return nullptr;
  }
  if (spawns <= 0) return nullptr;
  gentity_t *spot = G_SelectSpawnBuildable(preferred, buildable);
  if (!spot) return nullptr;
  // Called again for the spawn position it writes to origin. Its result needs no test, as the
  // selection above has just found the spot unblocked.
  G_SpawnPointBlocker(spot->s.number, spot->r.currentOrigin, spot->s.origin2, buildable, origin);
  VectorCopy(spot->s.angles, angles);
  // The player takes the direction of the buildable but never stands tilted.
  angles[ROLL] = 0.0f;
  return spot;
}

// A player stands on the point (or within reach of being hit by its arrival).
static bool SpotOccupied(const gentity_t *spot) {
  // The box a standing player would take up around the point; any entity with a client that
  // touches it makes the point occupied.
  static const vec3_t reachMins = {-15.0f, -15.0f, -24.0f}, reachMaxs = {15.0f, 15.0f, 32.0f};
  vec3_t mins, maxs;
  VectorAdd(spot->s.origin, reachMins, mins);
  VectorAdd(spot->s.origin, reachMaxs, maxs);
  int touched[MAX_GENTITIES];
  int count = trap_EntitiesInBox(mins, maxs, touched, MAX_GENTITIES);
  for (int i = 0; i < count; i++)
    if (g_entities[touched[i]].client) return true;
  return false;
}

// Chooses at random among the half of the free points that lies farthest from avoid, so a spawn is
// distant without being predictable. At most MAX_SPAWN_POINTS free points are considered.
gentity_t *G_SelectPlayerSpawnPoint(const vec3_t avoid, vec3_t origin, vec3_t angles) {
  gentity_t *spots[MAX_SPAWN_POINTS];
  float distances[MAX_SPAWN_POINTS];
  int count = 0;
  for (gentity_t *spot = nullptr; count < MAX_SPAWN_POINTS &&
                                  (spot = G_IterateEntities(spot, "pos_player_spawn", false, 0, nullptr));) {
    if (SpotOccupied(spot)) continue;
    // Farthest first; an equal distance keeps the order found.
    float distance = PointDistance(spot->s.origin, avoid);
    int at = count;
    // An insertion sort: nearer points move one place down to make room. Distances found as 100,
    // 300, 200 end up as 300, 200, 100.
    while (at > 0 && distances[at - 1] < distance) {
      spots[at] = spots[at - 1];
      distances[at] = distances[at - 1];
      at--;
    }
    spots[at] = spot;
    distances[at] = distance;
    count++;
  }

  gentity_t *spot;
  if (count) {
    // Five free points give a half of 2, so index 0 or 1 is drawn; a single point gives 1, as 0
    // would leave nothing to draw from.
    int half = count / 2 ? count / 2 : 1;
    // Dividing by one more than the largest random value keeps the index below half.
    spot = spots[BG_Rand() * half / (BG_RAND_MAX + 1)];
  } else {
    // With every point occupied the first one is used all the same; a map without any stops the
    // game.
    spot = G_IterateEntities(nullptr, "pos_player_spawn", false, 0, nullptr);
    if (!spot) G_Error("Couldn't find a spawn point");
  }
  VectorCopy(spot->s.origin, origin);
  // Lifts the player off the point itself.
  origin[2] += PLAYER_SPAWN_RAISE;
  VectorCopy(spot->s.angles, angles);
  return spot;
}

void G_FindIntermissionPoint(void) {
  gentity_t *point = G_IterateEntities(nullptr, "pos_player_intermission", false, 0, nullptr);
  if (!point) {
    // Without an intermission point the view comes from a player spawn point, chosen away from the
    // centre of the map.
    G_SelectPlayerSpawnPoint(vec3_origin, level.intermissionOrigin, level.intermissionAngles);
    return;
  }
  VectorCopy(point->s.origin, level.intermissionOrigin);
  VectorCopy(point->s.angles, level.intermissionAngles);
  // A target overrides the angles of the point, so that the view looks straight at it.
  gentity_t *target = point->targets[0] ? G_PickRandomTarget(point) : nullptr;
  if (target) {
    vec3_t dir;
    VectorSubtract(target->s.origin, level.intermissionOrigin, dir);
    Zu_VectorToAngles(dir, level.intermissionAngles);
  }
}

// Writes a viewpoint in either case. Null only says that it is the general intermission point and
// not one of the given class.
static gentity_t *SelectLockPoint(const char *classname, vec3_t origin, vec3_t angles) {
  gentity_t *spot = G_PickRandomEntityOfClass(classname);
  if (!spot) {
    G_FindIntermissionPoint();
    VectorCopy(level.intermissionOrigin, origin);
    VectorCopy(level.intermissionAngles, angles);
    return nullptr;
  }
  VectorCopy(spot->s.origin, origin);
  VectorCopy(spot->s.angles, angles);
  return spot;
}

gentity_t *G_SelectAlienLockSpawnPoint(vec3_t origin, vec3_t angles) {
  return SelectLockPoint("pos_alien_intermission", origin, angles);
}

gentity_t *G_SelectHumanLockSpawnPoint(vec3_t origin, vec3_t angles) {
  return SelectLockPoint("pos_human_intermission", origin, angles);
}

// ---- Spawning ----

void G_SetClientViewAngle(gentity_t *ent, const vec3_t angles) {
  gclient_t *client = ent->client;
  // The view is the angle in the player's command plus this difference, in 16-bit units. For a yaw
  // of 90 degrees, which is 16384, and a command reading 4096, the difference is 12288. pers.cmd
  // must therefore be current when this is called.
  for (int i = 0; i < 3; i++) client->ps.delta_angles[i] = ANGLE2SHORT(angles[i]) - client->pers.cmd.angles[i];
  VectorCopy(angles, ent->s.angles);
  VectorCopy(angles, ent->r.currentAngles);
  VectorCopy(angles, client->ps.viewangles);
}

// The highest weapon number held, or 1 when none is.
static int HighestWeapon(const int32_t *stats) {
  for (int weapon = WPN_NUM_WEAPONS - 1; weapon > WPN_NONE; weapon--)
    if (BG_HasWeapon(weapon, stats)) return weapon;
  return 1;
}

// Where a spectator watches from: its team's viewpoint, or the intermission point.
static void SpectatorPoint(int team, vec3_t origin, vec3_t angles) {
  if (team == TEAM_ALIENS) {
    G_SelectAlienLockSpawnPoint(origin, angles);
  } else if (team == TEAM_HUMANS) {
    G_SelectHumanLockSpawnPoint(origin, angles);
  } else {
    G_FindIntermissionPoint();
    VectorCopy(level.intermissionOrigin, origin);
    VectorCopy(level.intermissionAngles, angles);
  }
}

// Clears the client record for a new body: what outlives a body is put back.
static void ClearForSpawn(gclient_t *client) {
  // Saved in full before the wipe. Whatever is not named here, such as velocity or a boost, is
  // lost, which is why Evolve stores those itself and sets them again after ClientSpawn.
  clientPersistent_t pers = client->pers;
  clientSession_t sess = client->sess;
  int32_t ping = client->ps.ping, eventSequence = client->ps.eventSequence;
  int32_t persistant[MAX_PERSISTANT];
  memcpy(persistant, client->ps.persistant, sizeof(persistant));
  bool noclip = client->noclip;
  int cliprcontents = client->cliprcontents;

  memset(client, 0, sizeof(*client));
  client->pers = pers;
  client->sess = sess;
  client->ps.ping = ping;
  client->ps.eventSequence = eventSequence;
  memcpy(client->ps.persistant, persistant, sizeof(persistant));
  client->noclip = noclip;
  client->cliprcontents = cliprcontents;
}

// The spawn argument selects the case: null for a spectator, the player's own entity for an
// evolution, otherwise the buildable or map point it appears at. Origin and angles may be null to
// use those of the spawn. Class and team must already be set in pers.
void ClientSpawn(gentity_t *ent, gentity_t *spawn, const vec3_t origin, const vec3_t angles) {
  gclient_t *client = ent->client;
  int clientNum = ClientNumber(client);
  int team = client->pers.team;
  // A chosen class plays; without one the client spectates.
  bool playing = client->pers.classSelection != CLS_SPECTATOR;

  if (client->sess.spectatorState == SPECTATOR_FOLLOW) G_StopFollowing(ent);
  // A client that watched another player lets go of it, or the old number would outlast the spawn.
  if (client->sess.spectatorClient != -1) {
    client->sess.spectatorClient = -1;
    client->sess.spectatorState = SPECTATOR_FREE;
  }
  // A client without a class is free to roam when it has no team and locked while it waits on a
  // team.
  if (playing)
    client->sess.spectatorState = SPECTATOR_NOT;
  else
    client->sess.spectatorState = team == TEAM_NONE ? SPECTATOR_FREE : SPECTATOR_LOCKED;

  vec3_t spawnOrigin, spawnAngles;
  bool evolving = playing && spawn == ent;
  if (playing) {
    if (!spawn) G_Error("ClientSpawn: spawn is NULL");
    if (!evolving) {
      // An evolving alien skips this block, since its spawn is the alien itself and no buildable
      // is used.
      G_PlayBuildableAnimation(spawn, BANIM_SPAWN1, true);
      if (spawn->buildableTeam == TEAM_ALIENS || spawn->buildableTeam == TEAM_HUMANS)
        spawn->clientSpawnTime = SPAWN_COUNTDOWN;
    }
    VectorCopy(origin ? origin : spawn->r.currentOrigin, spawnOrigin);
    VectorCopy(angles ? angles : spawn->s.angles, spawnAngles);
  } else {
    SpectatorPoint(team, spawnOrigin, spawnAngles);
  }

  // Keeps nothing but the teleport bit, inverted. The change tells clients to place the player at
  // once instead of sliding it over from the old position. It must be read before the record is
  // cleared.
  int eFlags = (client->ps.eFlags & EF_TELEPORT_BIT) ^ EF_TELEPORT_BIT;
  ClearForSpawn(client);
  client->ps.eFlags = eFlags;
  client->ps.persistant[PERS_SPAWN_COUNT]++;
  client->ps.persistant[PERS_SPECSTATE] = client->sess.spectatorState;
  client->airOutTime = level.levelTime + SPAWN_AIR_TIME;

  ent->s.groundEntityNum = ENTITYNUM_NONE;
  ent->takedamage = playing;
  ent->classname = "player";
  // A player in noclip stays without contents; the solid value waits in cliprcontents.
  if (client->noclip)
    client->cliprcontents = CONTENTS_BODY;
  else
    ent->r.contents = CONTENTS_BODY;
  // Only these two flags carry over to the new body.
  ent->flags &= FL_GODMODE | FL_NOTARGET;
  ent->waterlevel = 0;
  ent->watertype = 0;
  ent->clipmask = MASK_PLAYERSOLID;
  ent->die = player_die;

  playerState_t *ps = &client->ps;
  int pclass = client->pers.classSelection;
  ps->clientNum = clientNum;
  BG_ClassBounds(pclass, ent->r.mins, ent->r.maxs, nullptr, nullptr, nullptr);
  ps->stats[STAT_MAX_HEALTH] = playing ? BG_ClassAttrs(pclass)->health : SPECTATOR_MAX_HEALTH;

  int weapon = WPN_NONE;
  // A human starts with a medkit and the weapon it queued with, an alien with the weapon of its
  // class. A spectator keeps WPN_NONE.
  if (pclass == CLS_HUMAN_BASE) {
    BG_GiveUpgrade(UPG_MEDKIT, ps->stats);
    weapon = client->pers.humanItemSelection;
  } else if (playing) {
    weapon = BG_ClassAttrs(pclass)->startWeapon;
  }
  ps->ammo = BG_WeaponAttrs(weapon)->maxAmmo;
  ps->clips = BG_WeaponAttrs(weapon)->maxClips;
  ps->stats[STAT_WEAPON] = weapon;
  ps->persistant[PERS_NEWWEAPON] = 0;
  ps->stats[STAT_CLASS] = pclass;
  ps->stats[STAT_TEAM] = team;
  ps->stats[STAT_BUILDABLE] = 0;
  ps->stats[STAT_STATE] = 0;
  ps->stats[STAT_MISC] = 0;
  VectorSet(ps->grapplePoint, 0.0f, 0.0f, 1.0f);

  // Evolve has set the share beforehand: half health in a class with 75 gives 37, and a share of
  // 0.01 would give 0 and is raised to 1.
  ent->health = ps->stats[STAT_MAX_HEALTH];
  // A body that evolves keeps its share of health; a live one never comes out dead.
  if (evolving) ent->health = std::max(1, (int)((float)ent->health * client->pers.evolveHealthFraction));
  ps->stats[STAT_HEALTH] = ent->health;
  memset(ent->credits, 0, sizeof(ent->credits));
  ps->stats[STAT_STAMINA] = SPAWN_STAMINA;

  G_SetOrigin(ent, spawnOrigin);
  VectorCopy(spawnOrigin, ps->origin);
  if (playing && team == TEAM_HUMANS) {
    // A human comes out facing against the yaw of its spawn: 350 plus 180 is 530, which is
    // normalised to 170.
    spawnAngles[YAW] = Zu_AngleNormalize360(spawnAngles[YAW] + 180.0f);
  } else if (playing && team == TEAM_ALIENS) {
    if (evolving) {
      static const vec3_t up = {0.0f, 0.0f, 1.0f};
      G_AddEvent(ent, EV_ALIEN_EVOLVE, Zu_DirectionToByte(up));
    } else {
      spawnAngles[YAW] = Zu_AngleNormalize360(spawnAngles[YAW] + 180.0f);
      // Only an egg whose surface faces upwards throws the alien out, along the surface normal and
      // forwards. From a wall or a ceiling it starts without speed.
      if (spawn->s.origin2[2] > 0.0f) {
        vec3_t normal, forward;
        NormalizeVectorTo(spawn->s.origin2, normal);
        AnglesToVectors(spawnAngles, forward, nullptr, nullptr);
        VectorScale(normal, SPAWN_EGG_NORMAL_SPEED, ps->velocity);
        VectorMA(ps->velocity, SPAWN_EGG_FORWARD_SPEED, forward, ps->velocity);
      }
      G_AddEvent(ent, EV_PLAYER_RESPAWN, 0);
    }
  }

  ps->pm_flags |= PMF_RESPAWNED;
  // Fetches the latest command first, because the view angles are set relative to it.
  trap_GetUsercmd(clientNum, &client->pers.cmd);
  G_SetClientViewAngle(ent, spawnAngles);
  if (playing) {
    // A spectator is never linked here, so it takes up no room in the world.
    trap_LinkEntity(ent);
    if (team == TEAM_HUMANS) {
      G_ForceWeaponSwitch(ent, weapon);
      ps->weaponstate = WEAPON_READY;
    }
  }

  ps->pm_flags |= PMF_TIME_KNOCKBACK;
  ps->pm_time = SPAWN_KNOCKBACK_TIME;
  client->respawnTime = level.levelTime;
  ent->nextRegenTime = level.levelTime;
  // Computed in 64 bits and clamped, so that a huge inactivity setting does not wrap into the
  // past.
  client->inactivityTime = G_ClampToInt((int64_t)level.levelTime + (int64_t)g_inactivity.integer * 1000);
  client->latched_buttons = 0;
  ps->torsoAnim = SPAWN_TORSO_ANIM;
  ps->legsAnim = SPAWN_LEGS_ANIM;

  if (level.intermissionTime) {
    G_MoveClientToIntermission(ent);
  } else {
    // Map entities fire their spawn event; buildables and the evolving player itself do not.
    if (spawn && spawn != ent && spawn->s.eType != ENT_BUILDABLE) G_FireEntityEvent(spawn, ent, ON_SPAWN);
    ps->weapon = HighestWeapon(ps->stats);
  }

  // The command time is set back and the command's server time to now, so ClientThink simulates a
  // step of SPAWN_THINK_LAG milliseconds and the new body settles before anyone sees it.
  ps->commandTime = level.levelTime - SPAWN_THINK_LAG;
  client->pers.cmd.serverTime = level.levelTime;
  ClientThink(clientNum);

  if (playing) {
    ent->r.svFlags |= SVF_CLIENTSINRANGE;
    ent->r.clientRadius = SPAWN_CLIENT_RADIUS;
    BG_EntityStateFromPlayerState(ps, &ent->s, true);
    // The step above may have moved the body, so the entity takes the new position and is linked
    // again there.
    VectorCopy(ps->origin, ent->r.currentOrigin);
    trap_LinkEntity(ent);
  }
  G_CalculateRanks();
  ClientEndFrame(ent);
  // Repeated because ClientEndFrame may change the player state after the copy above.
  BG_EntityStateFromPlayerState(ps, &ent->s, true);
  client->pers.infoChangeTime = level.levelTime;
}

// ---- Corpses ----

// The rest a death animation ends in; its toggle bit is kept.
static int RestingAnimation(int anim, bool onePiece) {
  // The segmented case rests on the order of the values: a death at or below BOTH_DEAD1 ends in
  // the first rest, one up to BOTH_DEAD2 in the second, a later one in the third. The toggle bit
  // has to come off before comparing.
  int death = anim & ~ANIM_TOGGLEBIT, rest;
  if (onePiece)
    rest = death == NSPA_DEATH1 || death == NSPA_DEAD1   ? NSPA_DEAD1
           : death == NSPA_DEATH2 || death == NSPA_DEAD2 ? NSPA_DEAD2
                                                         : NSPA_DEAD3;
  else
    rest = death <= BOTH_DEAD1 ? BOTH_DEAD1 : death <= BOTH_DEAD2 ? BOTH_DEAD2 : BOTH_DEAD3;
  return rest | (anim & ANIM_TOGGLEBIT);
}

static void BodySink(gentity_t *body) {
  // The first call marks the start, so the sinking time runs from here and not from the death.
  if (!body->active) {
    body->active = true;
    body->s.misc = MAX_CLIENTS;
    body->killedBy = MAX_CLIENTS;
    body->timestamp = level.levelTime;
  }
  if (level.levelTime - body->timestamp >= CORPSE_SINK_TIME) {
    G_FreeEntity(body);
    return;
  }
  // Moves down one unit for each CORPSE_SINK_PERIOD until the time is up and the entity is freed.
  body->s.pos.trBase[2] -= 1.0f;
  body->nextthink = level.levelTime + CORPSE_SINK_PERIOD;
}

// Copies what a corpse needs into an entity of its own, so the player's entity is free for the
// next spawn.
void G_CopyToBodyQue(gentity_t *ent) {
  gclient_t *client = ent->client;
  trap_UnlinkEntity(ent);
  // In such a place no corpse is made; the player is unlinked already, but its health stays as it
  // was.
  if (trap_PointContents(ent->r.currentOrigin, -1) & CONTENTS_NODROP) return;

  gentity_t *body = G_Spawn();
  bool onePiece = (client->ps.persistant[PERS_STATE] & PS_NONSEGMODEL) != 0;
  int pclass = client->ps.stats[STAT_CLASS];
  body->classname = client->pers.team == TEAM_HUMANS ? "humanCorpse" : "alienCorpse";
  body->s.eType = ENT_CORPSE;
  body->s.eFlags = EF_DEAD | (onePiece ? EF_NONSEGMENTED : 0);
  // A corpse stores its class in this field, not a client number.
  body->s.clientNum = pclass;
  body->s.misc = MAX_CLIENTS;
  body->s.legsAnim = RestingAnimation(ent->s.legsAnim, onePiece);
  body->s.torsoAnim = RestingAnimation(ent->s.torsoAnim, onePiece);
  VectorCopy(ent->s.angles, body->s.angles);
  VectorCopy(ent->s.angles, body->s.apos.trBase);
  VectorCopy(ent->s.angles, body->r.currentAngles);
  body->r.contents = CONTENTS_CORPSE;
  body->clipmask = MASK_DEADSOLID;
  body->takedamage = false;
  // The remaining health passes to the corpse and the player is left with 0.
  body->health = ent->health;
  ent->health = 0;

  // The dead box stands where the living one stood.
  vec3_t deadMins, deadMaxs;
  BG_ClassBounds(pclass, nullptr, nullptr, nullptr, deadMins, deadMaxs);
  // With a living box from -24 and a dead one from -4, lower is 20. Taking it off both heights
  // puts the bottom at -24 again and keeps the height of the dead box; otherwise the corpse would
  // be embedded or float.
  float lower = deadMins[2] - ent->r.mins[2];
  VectorCopy(deadMins, body->r.mins);
  VectorCopy(deadMaxs, body->r.maxs);
  body->r.mins[2] -= lower;
  body->r.maxs[2] -= lower;

  G_SetOrigin(body, ent->r.currentOrigin);
  // Set after G_SetOrigin, which leaves a trajectory at rest. The corpse then falls and keeps the
  // speed the player had.
  body->s.pos.trType = TR_GRAVITY;
  body->s.pos.trTime = level.levelTime;
  VectorCopy(client->ps.velocity, body->s.pos.trDelta);
  body->think = BodySink;
  body->nextthink = level.levelTime + CORPSE_SINK_DELAY;
  trap_LinkEntity(body);
}
