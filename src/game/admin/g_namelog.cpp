// The name log: every player who connected during the level, by guid, with its
// last names and addresses, and what must survive a reconnect within the level.
// Entries stay until the level ends, so admins can act on players who left.
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "admin/g_admin.h"

// Keeps one list entry for each player seen in the level and links it to the client record while
// that player is connected. Attaching takes over a free entry with the same guid or appends a new
// one; team, score and credits are saved into it and can later be put back through a team change.
// Saving, restoring and adding a name do nothing without that link, so they belong between
// attaching and detaching. The second half searches the same list by number, name or address for
// admins.
namelogEntry_t *g_namelog;

static int ClientNumber(const gclient_t *client) { return (int)(client - g_clients); }

// Only an entry with slot -1 can be taken over, so a second client with a guid already in play
// gets an entry of its own. New entries go to the tail with the last id plus one, which keeps ids
// rising along the list: ADMIN_NUMBER_BASE, ADMIN_NUMBER_BASE + 1 and so on. False means that the
// allocation failed and nothing was linked.
static bool Attach(gclient_t *client) {
  namelogEntry_t *entry = nullptr, *last = nullptr;
  for (namelogEntry_t *n = g_namelog; n && !entry; n = n->next) {
    if (n->slot == -1 && !Zu_stricmp(n->guid, client->pers.guid)) entry = n;
    last = n;
  }
  if (!entry) {
    entry = (namelogEntry_t *)admin_alloc(sizeof(namelogEntry_t));
    if (!entry) return false;
    Zu_strncpyz(entry->guid, client->pers.guid, sizeof(entry->guid));
    entry->id = last ? last->id + 1 : ADMIN_NUMBER_BASE;
    if (last)
      last->next = entry;
    else
      g_namelog = entry;
  }
  client->pers.namelog = entry;
  // Set before the mute check below, which reaches the player's entity through it.
  entry->slot = ClientNumber(client);
  entry->banned = 0;

  // A muted player cannot come back under another name.
  const char *name = entry->name[entry->nameOffset];
  if (entry->muted && name[0] && admin_validatename(&g_entities[entry->slot], name, nullptr, 0))
    Zu_strncpyz(client->pers.netname, name, sizeof(client->pers.netname));

  int slot;
  for (slot = 0; slot < NAMELOG_ADDRESSES && entry->ip[slot].text[0]; slot++)
    if (!strcmp(entry->ip[slot].text, client->pers.ip.text)) return true;
  // A new address fills the first empty place. Once all are taken, each further one overwrites the
  // last place, so the earliest addresses are kept.
  entry->ip[slot < NAMELOG_ADDRESSES ? slot : NAMELOG_ADDRESSES - 1] = client->pers.ip;
  return true;
}

static void Detach(gclient_t *client) {
  // Slot -1 frees the entry for a later Attach while its data stays. Save has to run before this,
  // since it finds no entry once the link is null.
  if (client->pers.namelog) client->pers.namelog->slot = -1;
  client->pers.namelog = nullptr;
}

static void Save(gclient_t *client) {
  namelogEntry_t *entry = client->pers.namelog;
  if (!entry) return;
  entry->team = client->pers.team;
  entry->score = client->ps.persistant[PERS_SCORE];
  entry->credits = client->pers.credit;
  entry->creditTeam = client->pers.creditTeam;
}

static void AddName(gclient_t *client) {
  namelogEntry_t *entry = client->pers.namelog;
  if (!entry) return;
  char *current = entry->name[entry->nameOffset];
  if (current[0]) {
    char was[MAX_NETNAME], now[MAX_NETNAME];
    G_NormalizeName(current, was, sizeof(was));
    G_NormalizeName(client->pers.netname, now, sizeof(now));
    // A change that disappears in the normalised form only rewrites the current spelling. A real
    // change moves on one place and, after wrapping round, overwrites the oldest name.
    if (strcmp(was, now)) entry->nameOffset = (entry->nameOffset + 1) % NAMELOG_NAMES;
  }
  Zu_strncpyz(entry->name[entry->nameOffset], client->pers.netname, MAX_NETNAME);
}

static void Restore(gclient_t *client) {
  const namelogEntry_t *entry = client->pers.namelog;
  if (!entry) return;
  // The team change saves the client into its entry: take the saved values first.
  int score = entry->score, credits = entry->credits, creditTeam = entry->creditTeam;
  ChangeTeam(&g_entities[ClientNumber(client)], entry->team);
  client->ps.persistant[PERS_SCORE] = score;
  // Credit starts again from zero, so the saved amount is not added to whatever the team change
  // left.
  client->pers.credit = client->ps.persistant[PERS_CREDIT] = 0;
  G_AddCredits(client, (short)credits, false);
  client->pers.creditTeam = creditTeam;
}

static void FreeNamelog(void) {
  while (g_namelog) {
    // The next pointer is read before its entry is freed. Client links are not cleared here, so
    // they must not be followed afterwards.
    namelogEntry_t *next = g_namelog->next;
    BG_Free(g_namelog);
    g_namelog = next;
  }
}

// ---- Finding players who may have left ----

// Without a pattern every entry matches, named or not.
static bool MatchName(const void *record, const void *pattern) {
  const namelogEntry_t *entry = (const namelogEntry_t *)record;
  if (!((const char *)pattern)[0]) return true;
  for (const char *name : entry->name) {
    if (!name[0]) continue;
    char normal[MAX_NETNAME];
    // Only the stored name is normalised here; the caller must pass a pattern that already is. The
    // pattern may occur anywhere in the name.
    G_NormalizeName(name, normal, sizeof(normal));
    if (strstr(normal, (const char *)pattern)) return true;
  }
  return false;
}

static bool MatchAddress(const void *record, const void *pattern) {
  const namelogEntry_t *entry = (const namelogEntry_t *)record;
  const addrMask_t *mask = (const addrMask_t *)pattern;
  for (const addrMask_t &ip : entry->ip) {
    if (!ip.text[0]) continue;
    // The comparison is tried both ways round, and either success counts as a match.
    if (G_CompareAddressMask(&ip, mask) || G_CompareAddressMask(mask, &ip)) return true;
  }
  return false;
}

static int NamelogLine(const void *record, char *out, int size) {
  const namelogEntry_t *entry = (const namelogEntry_t *)record;
  // Without a buffer only the id is wanted, so no text is built.
  if (!out) return entry->id;
  bool connected = entry->slot > -1;
  const char *colour = connected ? "^3" : "^7";
  char line[MAX_STRING_CHARS];
  if (connected)
    Com_sprintf(line, sizeof(line), "%s%-2d", colour, entry->slot);
  else
    Com_sprintf(line, sizeof(line), "- ");
  for (const addrMask_t &ip : entry->ip)
    if (ip.text[0]) Zu_strcat(line, sizeof(line), va(" %s", ip.text));
  // The asterisk marks the current name. A connected player now called Grunt is shown as
  // '^7Grunt^3'*, which returns to the line's own colour after the name.
  for (int i = 0; i < NAMELOG_NAMES; i++)
    if (entry->name[i][0])
      Zu_strcat(line, sizeof(line),
                va(" '^7%s%s'%s", entry->name[i], colour, i == entry->nameOffset ? "*" : ""));
  Zu_strncpyz(out, line, size);
  return entry->id;
}

// A number below the client limit is a slot, and one from ADMIN_NUMBER_BASE on is an entry id.
// Other text is a name: a connected player whose current name equals it wins at once, otherwise
// exactly one entry may contain it. Several matches are listed to ent and give null.
namelogEntry_t *admin_findnamelog(gentity_t *ent, const char *text) {
  if (!text[0]) return nullptr;
  if (admin_alldigits(text)) {
    // Past nine digits the text names no slot and no entry.
    int n = strlen(text) > 9 ? -1 : atoi(text);
    if (n >= 0 && n < g_maxclients.integer)
      return g_clients[n].pers.connected != CON_DISCONNECTED ? g_clients[n].pers.namelog : nullptr;
    if (n >= ADMIN_NUMBER_BASE)
      for (namelogEntry_t *entry = g_namelog; entry; entry = entry->next)
        if (entry->id == n) return entry;
    return nullptr;
  }

  char pattern[MAX_NETNAME];
  G_NormalizeName(text, pattern, sizeof(pattern));
  namelogEntry_t *found = nullptr;
  int matches = 0;
  for (namelogEntry_t *entry = g_namelog; entry; entry = entry->next) {
    char current[MAX_NETNAME];
    G_NormalizeName(entry->name[entry->nameOffset], current, sizeof(current));
    if (entry->slot > -1 && entry->name[entry->nameOffset][0] && !strcmp(current, pattern)) return entry;
    if (MatchName(entry, pattern)) {
      found = entry;
      matches++;
    }
  }
  if (matches == 1) return found;
  if (matches > 1)
    admin_listpage("namelog", "recent players", ent, MatchName, NamelogLine, g_namelog, pattern, "", 0,
                   ADMIN_NUMBER_BASE, 0);
  return nullptr;
}

int admin_namelog(gentity_t *ent) {
  char first[MAX_NETNAME];
  int start = admin_listargs(first, sizeof(first), ADMIN_NUMBER_BASE);

  addrMask_t mask;
  char pattern[MAX_NETNAME] = "";
  // Text that parses as an address or mask is looked up among the addresses; anything else,
  // including no text at all, goes to the name search.
  if (first[0] && G_ParseAddressMask(first, &mask))
    admin_listpage("namelog", "recent players", ent, MatchAddress, NamelogLine, g_namelog, &mask, first, start,
                   ADMIN_NUMBER_BASE, 20);
  else {
    G_NormalizeName(first, pattern, sizeof(pattern));
    admin_listpage("namelog", "recent players", ent, MatchName, NamelogLine, g_namelog, pattern, first, start,
                   ADMIN_NUMBER_BASE, 20);
  }
  return 1;
}

void G_NamelogServices(gameServices_t *s) {
  s->G_NamelogAttach = Attach;
  s->G_NamelogDetach = Detach;
  s->G_NamelogRestore = Restore;
  s->G_NamelogAddName = AddName;
  s->G_NamelogSave = Save;
  s->G_FreeNamelog = FreeNamelog;
}
