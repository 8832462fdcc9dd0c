// The admin database: five lists in the game pool, four of which live in the
// admin file named by g_admin, re-read at every level start.
//
// The file is plain sections of "key = value" lines. Its reader honours quotes
// across lines and comments, and several fields hold player text (names, ban
// reasons), so the writer cleans every text field before it writes it: a value
// read back is always the one line it was written as.
#include <cstdlib>
#include <cstring>

#include "admin/g_admin.h"

adminLevel_t *g_admin_levels;
adminRecord_t *g_admin_admins;
adminBan_t *g_admin_bans;
adminSpecLock_t *g_admin_speclocks;
adminCommand_t *g_admin_commands;
int admin_level_maxname;

// A read that ran out of pool leaves the file partly unread: writing then would
// lose what was not read, so the file stays as it is until a read succeeds.
static bool admin_readIncomplete;

void *admin_alloc(size_t size) {
  if ((size_t)BG_MemoryFree() < size + ADMIN_POOL_RESERVE) return nullptr;
  return BG_Alloc(size);
}

// ---- Lookups ----

adminLevel_t *admin_findlevel(int level) {
  for (adminLevel_t *l = g_admin_levels; l; l = l->next)
    if (l->level == level) return l;
  return nullptr;
}

static adminRecord_t *FindByGuid(const char *guid) {
  for (adminRecord_t *a = g_admin_admins; a; a = a->next)
    if (!Zu_stricmp(a->guid, guid)) return a;
  return nullptr;
}

// ---- Building and freeing ----

// Appends at the tail of a list whose records lead with their next pointer.
static void AppendRecord(void *head, void *record) {
  void **link = (void **)head;
  while (*link) link = (void **)*link;
  *link = record;
}

static const struct {
  int level;
  const char *name;
  const char *flags;
} defaultLevels[] = {
    {0, "^4Unknown Player", "listplayers admintest adminhelp time register"},
    {1, "^5Server Regular", "listplayers admintest adminhelp time register unregister"},
    {2, "^6Team Manager", "listplayers admintest adminhelp time putteam spec999 register unregister"},
    {3, "^2Junior Admin",
     "listplayers admintest adminhelp time putteam spec999 warn kick mute ADMINCHAT buildlog register unregister l0 "
     "l1"},
    {4, "^3Senior Admin",
     "listplayers admintest adminhelp time putteam spec999 warn kick mute showbans ban namelog buildlog ADMINCHAT "
     "register unregister l0 l1"},
    {5, "^1Server Operator", "ALLFLAGS -IMMUTABLE -INCOGNITO"},
};

void admin_defaultlevels(void) {
  for (const auto &d : defaultLevels) {
    // Six small records, made when the file gave none: they always fit.
    adminLevel_t *l = (adminLevel_t *)BG_Alloc(sizeof(adminLevel_t));
    l->level = d.level;
    Zu_strncpyz(l->name, d.name, sizeof(l->name));
    Zu_strncpyz(l->flags, d.flags, sizeof(l->flags));
    AppendRecord(&g_admin_levels, l);
  }
  admin_level_maxname = ADMIN_DEFAULT_MAXNAME;
}

static void FreeList(void *head) {
  void **link = (void **)head;
  while (*link) {
    void *record = *link;
    *link = *(void **)record;
    BG_Free(record);
  }
}

static void FreeAll(void) {
  FreeList(&g_admin_levels);
  FreeList(&g_admin_admins);
  FreeList(&g_admin_bans);
  FreeList(&g_admin_speclocks);
  FreeList(&g_admin_commands);
  BG_DefragmentMemory();
}

// ---- Sorting ----

// Higher levels first. The lists of levels and admins both lead with next and level.
typedef struct adminSortable_t {
  struct adminSortable_t *next;
  int level;
} adminSortable_t;

// Compared rather than subtracted: the file may hold any int, and the difference
// of two far apart would overflow.
static int admin_comparelevel(const adminSortable_t *a, const adminSortable_t *b) {
  return (a->level < b->level) - (a->level > b->level);
}

// A stable merge sort of a linked list: of two records that compare equal, the
// one from the earlier run stays first, so equal levels keep their file order.
static adminSortable_t *admin_sortlist(adminSortable_t *head,
                                       int (*compare)(const adminSortable_t *, const adminSortable_t *)) {
  if (!head || !head->next) return head;
  adminSortable_t *slow = head, *fast = head->next;
  while (fast && fast->next) {
    slow = slow->next;
    fast = fast->next->next;
  }
  adminSortable_t *second = slow->next;
  slow->next = nullptr;
  adminSortable_t *a = admin_sortlist(head, compare), *b = admin_sortlist(second, compare);
  adminSortable_t *merged = nullptr, **tail = &merged;
  while (a && b) {
    adminSortable_t **pick = compare(a, b) <= 0 ? &a : &b;
    *tail = *pick;
    tail = &(*pick)->next;
    *pick = (*pick)->next;
  }
  *tail = a ? a : b;
  return merged;
}

// ---- Reading ----

// A text value: "=" and the words up to the end of the line, joined by single
// spaces while they fit.
static void admin_readstring(char *out, const char **cursor, int size) {
  out[0] = '\0';
  const char *token = COM_ParseSimpleExt(cursor, false);
  if (strcmp(token, "=")) {
    COM_ParseWarning("expected '=' before \"%s\"", token);
    if (!token[0]) return;
    Zu_strncpyz(out, token, size);
  }
  // The rest of the line is read whole; an empty token is its end (the cursor has
  // already passed the line break then).
  bool full = false;
  for (;;) {
    token = COM_ParseSimpleExt(cursor, false);
    if (!token[0]) return;
    int length = (int)strlen(out);
    if (full) continue;
    if (!length) {
      Zu_strncpyz(out, token, size);
    } else if (length + 1 + (int)strlen(token) < size) {
      Zu_strcat(out, size, " ");
      Zu_strcat(out, size, token);
    } else {
      full = true;
    }
  }
}

static void admin_readint(const char **cursor, int *out) {
  const char *token = COM_ParseSimpleExt(cursor, false);
  if (strcmp(token, "=")) {
    COM_ParseWarning("expected '=' before \"%s\"", token);
  } else {
    token = COM_ParseSimpleExt(cursor, false);
  }
  *out = atoi(token);
}

typedef enum { SECTION_NONE, SECTION_LEVEL, SECTION_ADMIN, SECTION_BAN, SECTION_COMMAND } adminSection_t;
typedef enum { VALUE_TEXT, VALUE_INT, VALUE_IP, VALUE_LASTSEEN } adminValue_t;

#define RECORD_FIELD(type, field) (int)offsetof(type, field), (int)sizeof(((type *)nullptr)->field)

// The keys of each section: where the value goes and how wide it is.
static const struct {
  int section;
  const char *key;
  int kind;  // adminValue_t
  int offset, width;
} admin_keys[] = {
    {SECTION_LEVEL, "level", VALUE_INT, RECORD_FIELD(adminLevel_t, level)},
    {SECTION_LEVEL, "name", VALUE_TEXT, RECORD_FIELD(adminLevel_t, name)},
    {SECTION_LEVEL, "flags", VALUE_TEXT, RECORD_FIELD(adminLevel_t, flags)},
    {SECTION_ADMIN, "name", VALUE_TEXT, RECORD_FIELD(adminRecord_t, name)},
    {SECTION_ADMIN, "guid", VALUE_TEXT, RECORD_FIELD(adminRecord_t, guid)},
    {SECTION_ADMIN, "level", VALUE_INT, RECORD_FIELD(adminRecord_t, level)},
    {SECTION_ADMIN, "flags", VALUE_TEXT, RECORD_FIELD(adminRecord_t, flags)},
    {SECTION_ADMIN, "pubkey", VALUE_TEXT, RECORD_FIELD(adminRecord_t, pubkey)},
    {SECTION_ADMIN, "msg", VALUE_TEXT, RECORD_FIELD(adminRecord_t, msg)},
    {SECTION_ADMIN, "msg2", VALUE_TEXT, RECORD_FIELD(adminRecord_t, msg2)},
    {SECTION_ADMIN, "counter", VALUE_INT, RECORD_FIELD(adminRecord_t, counter)},
    {SECTION_ADMIN, "lastseen", VALUE_LASTSEEN, RECORD_FIELD(adminRecord_t, lastseen)},
    {SECTION_BAN, "name", VALUE_TEXT, RECORD_FIELD(adminBan_t, name)},
    {SECTION_BAN, "guid", VALUE_TEXT, RECORD_FIELD(adminBan_t, guid)},
    {SECTION_BAN, "ip", VALUE_IP, RECORD_FIELD(adminBan_t, ip)},
    {SECTION_BAN, "reason", VALUE_TEXT, RECORD_FIELD(adminBan_t, reason)},
    {SECTION_BAN, "made", VALUE_TEXT, RECORD_FIELD(adminBan_t, made)},
    {SECTION_BAN, "expires", VALUE_INT, RECORD_FIELD(adminBan_t, expires)},
    {SECTION_BAN, "banner", VALUE_TEXT, RECORD_FIELD(adminBan_t, banner)},
    {SECTION_COMMAND, "command", VALUE_TEXT, RECORD_FIELD(adminCommand_t, command)},
    {SECTION_COMMAND, "exec", VALUE_TEXT, RECORD_FIELD(adminCommand_t, exec)},
    {SECTION_COMMAND, "desc", VALUE_TEXT, RECORD_FIELD(adminCommand_t, desc)},
    {SECTION_COMMAND, "flag", VALUE_TEXT, RECORD_FIELD(adminCommand_t, flag)},
};

static const struct {
  const char *header;
  size_t size;
  void *head;
} admin_sections[] = {
    {nullptr, 0, nullptr},
    {"[level]", sizeof(adminLevel_t), &g_admin_levels},
    {"[admin]", sizeof(adminRecord_t), &g_admin_admins},
    {"[ban]", sizeof(adminBan_t), &g_admin_bans},
    {"[command]", sizeof(adminCommand_t), &g_admin_commands},
};

static void ReadValue(char *record, int kind, int offset, int width, const char **cursor) {
  switch (kind) {
    case VALUE_TEXT:
      admin_readstring(record + offset, cursor, width);
      break;
    case VALUE_INT:
      admin_readint(cursor, (int *)(record + offset));
      break;
    case VALUE_IP: {
      char text[ADMIN_BAN_IP_CHARS];
      admin_readstring(text, cursor, sizeof(text));
      G_ParseAddressMask(text, (addrMask_t *)(record + offset));
      break;
    }
    case VALUE_LASTSEEN: {
      int v;
      admin_readint(cursor, &v);
      qtime_t *date = (qtime_t *)(record + offset);
      memset(date, 0, sizeof(*date));
      date->tm_year = v / 10000;
      date->tm_mon = v / 100 % 100;
      date->tm_mday = v % 100;
      break;
    }
  }
}

// Parses the whole text; false when a record did not fit in the pool.
static bool ParseConfig(const char *text, int counts[5]) {
  const char *cursor = text;
  int section = SECTION_NONE;
  char *record = nullptr;
  int lastBanId = 0;
  for (;;) {
    const char *token = COM_ParseSimple(&cursor);
    if (!cursor) return true;

    int header = SECTION_NONE;
    for (int s = SECTION_LEVEL; s <= SECTION_COMMAND; s++)
      if (!Zu_stricmp(token, admin_sections[s].header)) header = s;
    if (header != SECTION_NONE) {
      record = (char *)admin_alloc(admin_sections[header].size);
      if (!record) return false;
      AppendRecord(admin_sections[header].head, record);
      if (header == SECTION_BAN) ((adminBan_t *)record)->id = ++lastBanId;
      section = header;
      counts[header]++;
      continue;
    }
    if (section == SECTION_NONE) {
      COM_ParseError("unexpected token \"%s\"", token);
      continue;
    }
    bool known = false;
    for (const auto &k : admin_keys) {
      if (k.section != section || Zu_stricmp(token, k.key)) continue;
      ReadValue(record, k.kind, k.offset, k.width, &cursor);
      if (section == SECTION_LEVEL && k.offset == (int)offsetof(adminLevel_t, name)) {
        int width = Zu_PrintableLength(((adminLevel_t *)record)->name);
        if (width > admin_level_maxname) admin_level_maxname = width;
      }
      known = true;
      break;
    }
    if (!known) COM_ParseError("%s unrecognized token \"%s\"", admin_sections[section].header, token);
  }
}

// Rebinds every connected client after a read: only an authenticated client keeps
// its record.
static void RebindClients(void) {
  for (int i = 0; i < MAX_CLIENTS; i++) {
    gclient_t *client = &g_clients[i];
    if (client->pers.connected == CON_DISCONNECTED) continue;
    client->pers.admin = client->pers.pubkey_authenticated ? FindByGuid(client->pers.guid) : nullptr;
    if (client->pers.admin) admin_authlog(&g_entities[i]);
    admin_sendallowedcmds(&g_entities[i]);
  }
}

static int ReadConfig(gentity_t *ent) {
  int clientNum = ent ? (int)(ent - g_entities) : SERVER_CONSOLE_CLIENT;
  admin_freeall();
  admin_readIncomplete = false;
  if (!g_admin.string[0]) {
    trap_SendServerCommand(
        clientNum, "print_tr \"^3readconfig: g_admin is not set, not loading configuration from a file\n\"");
    return 0;
  }

  fileHandle_t f;
  int length = trap_OpenFile(g_admin.string, &f, FS_READ);
  if (length < 0) {
    G_Printf("^3readconfig: ^7could not open admin config file %s\n", g_admin.string);
    admin_defaultlevels();
    return 0;
  }
  char *text = (char *)admin_alloc((size_t)length + 1);
  if (!text) {
    trap_CloseFile(f);
    G_Printf("^1readconfig: ^7admin file %s does not fit in memory\n", g_admin.string);
    admin_readIncomplete = true;
    admin_defaultlevels();
    return 0;
  }
  trap_ReadFile(text, length, f);
  text[length] = '\0';
  trap_CloseFile(f);

  COM_BeginParseFile(g_admin.string);
  admin_level_maxname = 0;
  int counts[5] = {};
  bool whole = ParseConfig(text, counts);
  BG_Free(text);
  if (!whole) {
    G_Printf("^1readconfig: ^7admin file %s does not fit in memory\n", g_admin.string);
    admin_readIncomplete = true;
  }

  admin_tell(ent, va("\"^3readconfig: ^7loaded $1$ levels, $2$ admins, $3$ bans, $4$ commands\n\" %d %d %d %d",
                     counts[SECTION_LEVEL], counts[SECTION_ADMIN], counts[SECTION_BAN], counts[SECTION_COMMAND]));
  if (!counts[SECTION_LEVEL]) {
    admin_defaultlevels();
  } else {
    g_admin_levels = (adminLevel_t *)admin_sortlist((adminSortable_t *)g_admin_levels, admin_comparelevel);
    g_admin_admins = (adminRecord_t *)admin_sortlist((adminSortable_t *)g_admin_admins, admin_comparelevel);
  }
  RebindClients();
  return whole;
}

// ---- Writing ----

// A text field as the reader will read it back: control bytes become spaces, a
// double quote an apostrophe, and a word that would open a comment loses its
// first slash.
static void CleanField(const char *in, char *out, int size) {
  int n = 0;
  bool wordStart = true;
  for (const char *p = in; *p && n < size - 1; p++) {
    char c = *p;
    if ((unsigned char)c < ' ') c = ' ';
    if (c == '"') c = '\'';
    if (wordStart && c == '/' && (p[1] == '/' || p[1] == '*')) continue;
    wordStart = c == ' ';
    out[n++] = c;
  }
  out[n] = '\0';
}

typedef struct {
  fileHandle_t f;
  int written;
  bool failed;
} adminWriter_t;

static void WriteText(adminWriter_t *w, const char *text) {
  int length = (int)strlen(text);
  if (w->failed || !length) return;
  if (trap_WriteFile(text, length, w->f) != length) w->failed = true;
  w->written += length;
}

static void WriteString(adminWriter_t *w, const char *key, const char *value) {
  char clean[ADMIN_FLAGS_CHARS];
  CleanField(value, clean, sizeof(clean));
  WriteText(w, key);
  WriteText(w, clean);
  WriteText(w, "\n");
}

static void WriteInt(adminWriter_t *w, const char *key, int value) { WriteText(w, va("%s%d\n", key, value)); }

static void WriteAll(adminWriter_t *w, int now) {
  int retention = g_adminRetainExpiredBans.integer ? 86400 : 0;
  for (const adminLevel_t *l = g_admin_levels; l; l = l->next) {
    WriteText(w, "[level]\n");
    WriteInt(w, "level   = ", l->level);
    WriteString(w, "name    = ", l->name);
    WriteString(w, "flags   = ", l->flags);
    WriteText(w, "\n");
  }
  for (const adminRecord_t *a = g_admin_admins; a; a = a->next) {
    if (a->level == 0) continue;
    WriteText(w, "[admin]\n");
    WriteString(w, "name    = ", a->name);
    WriteString(w, "guid    = ", a->guid);
    WriteInt(w, "level   = ", a->level);
    WriteString(w, "flags   = ", a->flags);
    WriteString(w, "pubkey  = ", a->pubkey);
    WriteString(w, "msg     = ", a->msg);
    WriteString(w, "msg2    = ", a->msg2);
    WriteInt(w, "counter = ", a->counter);
    WriteInt(w, "lastseen = ", a->lastseen.tm_year * 10000 + a->lastseen.tm_mon * 100 + a->lastseen.tm_mday);
    WriteText(w, "\n");
  }
  for (const adminBan_t *b = g_admin_bans; b; b = b->next) {
    if (b->expires != 0 && (int64_t)b->expires + retention <= now) continue;
    WriteText(w, "[ban]\n");
    WriteString(w, "name    = ", b->name);
    WriteString(w, "guid    = ", b->guid);
    WriteString(w, "ip      = ", b->ip.text);
    WriteString(w, "reason  = ", b->reason);
    WriteString(w, "made    = ", b->made);
    WriteInt(w, "expires = ", b->expires);
    WriteString(w, "banner  = ", b->banner);
    WriteText(w, "\n");
  }
  for (const adminCommand_t *c = g_admin_commands; c; c = c->next) {
    WriteText(w, "[command]\n");
    WriteString(w, "command = ", c->command);
    WriteString(w, "exec    = ", c->exec);
    WriteString(w, "desc    = ", c->desc);
    WriteString(w, "flag    = ", c->flag);
    WriteText(w, "\n");
  }
}

static void WriteConfig(void) {
  if (!g_admin.string[0]) {
    G_Printf("^3Warning: ^7g_admin is not set.  configuration will not be saved to a file.\n");
    return;
  }
  if (admin_readIncomplete) {
    G_Printf("^3Warning: ^7admin file %s was not read whole; it is not saved this level\n", g_admin.string);
    return;
  }
  int now = trap_RealTime(nullptr);
  char tmpName[MAX_QPATH];
  Com_sprintf(tmpName, sizeof(tmpName), "%s.tmp", g_admin.string);
  adminWriter_t w = {};
  if (trap_OpenFile(tmpName, &w.f, FS_WRITE) < 0 || !w.f) {
    G_Printf("admin_writeconfig: could not open g_admin file \"%s\"\n", g_admin.string);
    return;
  }
  WriteAll(&w, now);
  trap_CloseFile(w.f);
  // The engine does not report a failed close (a full disk often shows only
  // there): what reached the file must read back whole.
  if (!w.failed) {
    fileHandle_t f;
    int length = trap_OpenFile(tmpName, &f, FS_READ);
    if (f) trap_CloseFile(f);
    w.failed = length != w.written;
  }
  if (w.failed) {
    // There is no call to remove a file: emptying it keeps no half copy around.
    fileHandle_t f;
    if (trap_OpenFile(tmpName, &f, FS_WRITE) >= 0 && f) trap_CloseFile(f);
    G_Printf("admin_writeconfig: could not write g_admin file \"%s\"\n", g_admin.string);
    return;
  }
  trap_RenameFile(tmpName, g_admin.string);
}

// The file's services; the rest of the administration fills its own rows.
void G_AdminFileServices(gameServices_t *s) {
  s->admin_readconfig = ReadConfig;
  s->admin_writeconfig = WriteConfig;
  s->admin_freeall = FreeAll;
  s->admin_findbyguid = FindByGuid;
}
