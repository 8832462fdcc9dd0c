// Bans: lengths and their texts, the check every connecting client passes, making
// a ban (which drops the players it hits at once), and the commands ban, unban,
// adjustban and showbans.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "admin/g_admin.h"

// Works on one linked list, g_admin_bans, whose entries hold a number, a guid, an address with its
// mask and an end time, where 0 means no end. IsBanned walks the list for a connecting client and
// stops at the first running ban that hits. admin_addban clears out old bans, appends the new one
// and drops the players it hits, but leaves saving to its callers. The commands check rights and
// rank before they touch the list, and return 0 when they refuse. A null ent stands for the server
// console.
static int ClientNumber(const gentity_t *ent) { return ent ? (int)(ent - g_entities) : SERVER_CONSOLE_CLIENT; }

// ---- Lengths ----

int admin_parseduration(const char *text) {
  // Text that does not begin with a digit, empty text included, gives -1. This also keeps p[-1]
  // below from reading in front of the text.
  if (!isdigit((unsigned char)text[0])) return -1;
  int64_t total = 0, number = 0;
  // number gathers digits until a unit moves it into total: "2d12h" gives 2 * 86400 + 12 * 3600 =
  // 216000. Units may come in any order and may repeat, and upper case ones are refused.
  for (const char *p = text; *p; p++) {
    if (isdigit((unsigned char)*p)) {
      // Past the int range every length is as good as permanent: stop counting there.
      if (number < INT_MAX) number = number * 10 + (*p - '0');
      continue;
    }
    if (!isdigit((unsigned char)p[-1])) return -1;  // a unit without digits
    static const char units[] = "wdhms";
    static const int seconds[] = {604800, 86400, 3600, 60, 1};
    const char *u = strchr(units, *p);
    if (!u) return -1;
    int unit = seconds[u - units];
    total += number * unit;
    number = 0;
    // Capped after each unit, so that a long row of units cannot overflow the 64-bit sum.
    if (total > INT_MAX) total = INT_MAX;
  }
  // Digits left at the end without a unit count as seconds: "90" gives 90 and "1h30" gives 3630.
  // After a closing unit this adds 0.
  total += number;
  return total > INT_MAX ? INT_MAX : (int)total;
}

void admin_duration(int seconds, char *number, int numberSize, char *unit, int unitSize) {
  // Made unsigned so that a negative length becomes huge and falls into the first case: -1 turns
  // into 4294967295 and reads PERMANENT. Lengths above 50 of the years used below read the same,
  // although they do end.
  unsigned int s = (unsigned int)seconds;
  if (s > 1576800000u) {
    Zu_strncpyz(number, "", numberSize);
    Zu_strncpyz(unit, "PERMANENT", unitSize);
  } else if (s >= 31536000u) {
    // The number carries its own trailing blank, so callers print number and unit back to back,
    // and PERMANENT with its empty number gets no stray blank.
    Com_sprintf(number, numberSize, "%1.1f ", s / 31536000.0);
    Zu_strncpyz(unit, "years", unitSize);
  } else if (s >= 7776000u) {
    // Weeks take over at 90 days: 89 days still read "89.0 days", while 90 days read "12.9 weeks".
    Com_sprintf(number, numberSize, "%1.1f ", s / 604800.0);
    Zu_strncpyz(unit, "weeks", unitSize);
  } else if (s >= 86400u) {
    Com_sprintf(number, numberSize, "%1.1f ", s / 86400.0);
    Zu_strncpyz(unit, "days", unitSize);
  } else if (s >= 3600u) {
    Com_sprintf(number, numberSize, "%1.1f ", s / 3600.0);
    Zu_strncpyz(unit, "hours", unitSize);
  } else if (s >= 60u) {
    // Rounded to one decimal, so 90 seconds read "1.5 minutes" and 3599 read "60.0 minutes", not
    // yet an hour.
    Com_sprintf(number, numberSize, "%1.1f ", s / 60.0);
    Zu_strncpyz(unit, "minutes", unitSize);
  } else {
    Com_sprintf(number, numberSize, "%i ", (int)s);
    Zu_strncpyz(unit, "seconds ", unitSize);
  }
}

int admin_maxban(void) {
  // An unreadable setting (-1) or a 0 becomes one second. The result must not be 0, because the
  // commands use it as a ban length and 0 would make the ban permanent.
  int max = admin_parseduration(g_adminMaxBan.string);
  return max > 1 ? max : 1;
}

// The seconds a ban has left: -1 for a permanent one, 0 or less once it expired.
static int TimeLeft(const adminBan_t *ban, int now) {
  if (!ban->expires) return -1;
  // A ban that ended one second ago also yields -1, so code that has to tell it from a permanent
  // one looks at expires first, as BeyondMaxBan and BanLine do.
  int64_t left = (int64_t)ban->expires - now;
  return left < INT_MIN ? INT_MIN : (int)left;
}

// The second named by expires already counts as over. admin_unban relies on this when it ends a
// ban by setting expires to the current time.
static bool Expired(const adminBan_t *ban, int now) { return ban->expires && ban->expires <= now; }

// now + seconds, kept inside the range of a stored time.
static int Later(int now, int64_t seconds) {
  // Added in 64 bits: a huge length then ends at INT_MAX instead of wrapping to a time in the
  // past, which would count as expired.
  int64_t t = now + seconds;
  return t > INT_MAX ? INT_MAX : t < INT_MIN ? INT_MIN : (int)t;
}

// Whether the ban outlives what an admin without CANPERMBAN may set or lift.
static bool BeyondMaxBan(const adminBan_t *ban, int now) {
  // Permanent is tested first, since its -1 from TimeLeft would pass as a short ban. What counts
  // is the time left, so a long ban comes within reach of such an admin near its end.
  return !ban->expires || TimeLeft(ban, now) > admin_maxban();
}

// The text is cut to size first, then control characters turn into blanks. The unsigned cast keeps
// bytes from 128 up, such as those of UTF-8 letters, from comparing as negative and being blanked.
void admin_cleantext(const char *in, char *out, int size) {
  Zu_strncpyz(out, in, size);
  for (char *p = out; *p; p++)
    if ((unsigned char)*p < ' ') *p = ' ';
}

// The result lies in the buffer of va, which later va calls reuse, so both callers copy it before
// going on.
static const char *BanMessage(const adminBan_t *ban, int now) {
  char number[13], unit[13];
  admin_duration(TimeLeft(ban, now), number, sizeof(number), unit, sizeof(unit));
  return va("You have been banned by %s^7 duration: %s%s reason: %s", ban->banner, number, unit, ban->reason);
}

// ---- The check at connect ----

static bool HitsClient(const adminBan_t *ban, gentity_t *ent, int *immune) {
  gclient_t *client = ent->client;
  // A matching guid hits whatever rights the client has. IMMUNITY protects against the address
  // part alone.
  if (!Zu_stricmp(ban->guid, client->pers.guid)) return true;
  // Asked once: an admin not yet authenticated is told so by every question.
  if (*immune < 0) *immune = admin_allowed(ent, "IMMUNITY");
  // The ban's address with its mask is the pattern and the client's address is what gets tested;
  // the order of the arguments matters.
  return !*immune && G_CompareAddressMask(&ban->ip, &client->pers.ip);
}

// Writes reason only when it returns true. The ban's hit counter is raised on the way, so calling
// this has an effect beyond the answer.
static bool IsBanned(gentity_t *ent, char *reason, int size) {
  gclient_t *client = ent->client;
  // The player hosting the game is let in whatever the list says.
  if (client->pers.localClient) return false;
  int now = trap_RealTime(nullptr);
  // -1 means the right has not been asked for yet. One variable serves the whole walk, so the
  // answer is fetched at most once for this client.
  int immune = -1;
  adminBan_t *ban;
  for (ban = g_admin_bans; ban; ban = ban->next)
    if (!Expired(ban, now) && HitsClient(ban, ent, &immune)) break;
  if (!ban) return false;

  Zu_strncpyz(reason, BanMessage(ban, now), size);
  // The name is not taken from the userinfo until the connection is accepted.
  char name[MAX_NETNAME];
  if (client->pers.netname[0]) {
    Zu_strncpyz(name, client->pers.netname, sizeof(name));
  } else {
    char userinfo[MAX_INFO_STRING];
    trap_GetUserinfo(ClientNumber(ent), userinfo, sizeof(userinfo));
    // This name comes straight from the client's userinfo, so control characters are blanked
    // before it reaches the notice.
    admin_cleantext(Info_ValueForKey(userinfo, "name"), name, sizeof(name));
  }
  const char *notice =
      va("^3Banned player %s^3 tried to connect from %s (ban #%d)", name, client->pers.ip.text, ban->id);
  // Refusals one to five (hits 0 to 4) go to G_AdminMessage, six to nine (hits 5 to 8) just to
  // G_Printf, the ninth with the remark that it is the last. Later ones are counted without a
  // notice.
  if (ban->hits < 5)
    G_AdminMessage(nullptr, notice);
  else if (ban->hits <= 8)
    G_Printf("%s%s\n", notice, ban->hits == 8 ? "^7 — future messages for this ban will be suppressed" : "");
  ban->hits++;
  return true;
}

// ---- Making a ban ----

adminBan_t *admin_addban(const char *name, const char *guid, gentity_t *actor, const addrMask_t *ip, int duration,
                         const char *reason) {
  qtime_t t;
  int now = trap_RealTime(&t);
  // With the setting on, an expired ban stays listed for 86400 more seconds. With it off the
  // window is 0, so no expired ban passes the retained test and all of them go.
  int window = g_adminRetainExpiredBans.integer ? 86400 : 0;
  int retained = 0, lastId = 0;
  for (const adminBan_t *b = g_admin_bans; b; b = b->next) {
    // Counts the expired bans still inside the window, so that the second walk knows how many are
    // too many.
    if (Expired(b, now) && (int64_t)b->expires + window > now) retained++;
    // New bans go to the tail with the next number, so the last entry supplies the number to
    // continue from. It is read before the purge, as the purge may remove that very entry.
    lastId = b->id;
  }
  // link points at the pointer that leads to b, so the head of the list needs no special case.
  // After a removal it stays where it is, because it already leads to the next entry.
  for (adminBan_t **link = &g_admin_bans; *link;) {
    adminBan_t *b = *link;
    bool retainedBan = Expired(b, now) && (int64_t)b->expires + window > now;
    // Goes if it is past the window, or if too many are retained. With two over
    // ADMIN_RETAINED_BANS, the first two retained ones in the list go, which are those made
    // earliest, not those that expired first.
    if (Expired(b, now) && (!retainedBan || retained > ADMIN_RETAINED_BANS)) {
      if (retainedBan) retained--;
      *link = b->next;
      BG_Free(b);
      continue;
    }
    link = &b->next;
  }

  adminBan_t *ban = (adminBan_t *)admin_alloc(sizeof(adminBan_t));
  // The purge above has taken place even when this fails, so pointers to expired bans must not be
  // kept across a call.
  if (!ban) return nullptr;
  ban->id = lastId + 1;
  Zu_strncpyz(ban->name, name, sizeof(ban->name));
  Zu_strncpyz(ban->guid, guid, sizeof(ban->guid));
  ban->ip = *ip;
  // tm_year counts from 1900 and tm_mon from 0. BanLine relies on the date filling the first ten
  // characters with a blank after it.
  Com_sprintf(ban->made, sizeof(ban->made), "%04i-%02i-%02i %02i:%02i:%02i", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
              t.tm_hour, t.tm_min, t.tm_sec);
  Zu_strncpyz(ban->banner, admin_name(actor), sizeof(ban->banner));
  // A duration of 0 is stored as an end time of 0, which the rest of the code reads as permanent.
  ban->expires = duration ? Later(now, duration) : 0;
  Zu_strncpyz(ban->reason, reason[0] ? reason : "banned by admin", sizeof(ban->reason));
  adminBan_t **tail = &g_admin_bans;
  while (*tail) tail = &(*tail)->next;
  *tail = ban;

  char message[MAX_STRING_CHARS];
  // Copied because each round of the loop below calls va again.
  Zu_strncpyz(message, BanMessage(ban, now), sizeof(message));
  for (int i = 0; i < level.maxclients; i++) {
    if (g_clients[i].pers.connected == CON_DISCONNECTED) continue;
    // Reset for each client, or the answer for one player would be applied to the next.
    int immune = -1;
    if (!HitsClient(ban, &g_entities[i], &immune)) continue;
    // The reason is sent before the drop, while the client still has its connection.
    trap_SendServerCommand(i, va("disconnect %s", G_QuoteString(message)));
    trap_DropClient(i, va("has been kicked by %s^7. reason: %s", ban->banner, ban->reason));
  }
  return ban;
}

// ---- The commands ----

static adminBan_t *FindBan(int id) {
  // Also finds expired bans that are still retained in the list.
  for (adminBan_t *b = g_admin_bans; b; b = b->next)
    if (b->id == id) return b;
  return nullptr;
}

// The mask lengths an address ban may have: a player may not cover more than
// half of the address.
static void MaskBounds(const addrMask_t *ip, gentity_t *ent, int *min, int *max) {
  *max = ip->family == ADDRESS_IPV4 ? 32 : 64;
  *min = ent ? *max / 2 : 1;
}

static bool MaskInBounds(const char *command, gentity_t *ent, const addrMask_t *ip, int mask) {
  int min, max;
  // For IPv4 a player may use 16 to 32 and the console 1 to 32; for the other family 32 to 64 and
  // 1 to 64. A mask of 0, which would cover all addresses, is refused to both.
  MaskBounds(ip, ent, &min, &max);
  if (mask >= min && mask <= max) return true;
  admin_tell(ent, va("\"^3%s: ^7invalid netmask ($1$ is not one of $2$–$3$)\n\" %d %d %d", command, mask, min, max));
  return false;
}

static void TellRank(gentity_t *ent, const char *command) {
  admin_tell(ent, va("\"^3$1$: ^7sorry, but your intended victim has a higher admin level than you\n\" %s", command));
}

// For players alone: callers test ent first, since the console has no client to read.
static const char *ActorGuid(gentity_t *ent) { return ent->client->pers.guid; }

// The first entry not yet banned with an address inside the mask. A player may not
// cover the address of an admin it cannot act on, whichever entry holds it.
static namelogEntry_t *FindByAddress(gentity_t *ent, const addrMask_t *ip, bool *outranked) {
  namelogEntry_t *found = nullptr;
  *outranked = false;
  // Goes on after the first find, because a later entry may still belong to an admin who outranks
  // the caller. Entries already banned are tested for rank too.
  for (namelogEntry_t *n = g_namelog; n; n = n->next) {
    // The addresses of an entry fill its array from the front, so the first empty text ends them.
    for (int k = 0; k < NAMELOG_ADDRESSES && n->ip[k].text[0]; k++) {
      if (!G_CompareAddressMask(ip, &n->ip[k])) continue;
      if (ent && !admin_higher_guid(n->guid, ActorGuid(ent))) *outranked = true;
      if (!found && !n->banned) found = n;
      break;
    }
  }
  return found;
}

// Settles length and reason first, then the target, and announces and logs before it makes the
// bans. The order matters because admin_addban drops the player at once.
int admin_ban(gentity_t *ent) {
  if (trap_Argc() < 2) {
    admin_tell(ent, "\"^3ban: ^7usage: ban [name|slot|address(/mask)] [duration] [reason]\n\"");
    return 0;
  }
  char search[MAX_NETNAME], length[MAX_TOKEN_CHARS];
  trap_Argv(1, search, sizeof(search));
  trap_Argv(2, length, sizeof(length));
  int duration = admin_parseduration(length);
  char reason[ADMIN_BAN_REASON_CHARS];
  // The second argument may be a length or the start of the reason. "ban x 2h spam" gives 7200
  // seconds and "spam"; "ban x spam" gives a permanent ban with "spam"; "ban x 0 spam" is
  // permanent too, with the reason "0 spam".
  if (duration <= 0) {
    duration = 0;
    admin_cleantext(G_ConcatArgs(2), reason, sizeof(reason));
  } else {
    admin_cleantext(G_ConcatArgs(3), reason, sizeof(reason));
  }
  if (!reason[0] && !admin_allowed(ent, "UNACCOUNTABLE")) {
    admin_tell(ent, "\"^3ban: ^7you must specify a reason\n\"");
    return 0;
  }
  // Too long a ban is shortened to the limit and the command carries on, after telling the caller.
  if (!admin_allowed(ent, "CANPERMBAN") && (!duration || duration > admin_maxban())) {
    admin_tell(ent, "\"^3ban: ^7you may not issue permanent bans\n\"");
    duration = admin_maxban();
  }

  addrMask_t ip;
  bool byAddress = G_ParseAddressMask(search, &ip);
  namelogEntry_t *entry;
  if (byAddress) {
    if (!MaskInBounds("ban", ent, &ip, ip.mask)) return 0;
    bool outranked;
    entry = FindByAddress(ent, &ip, &outranked);
    // Tested before the missing entry: an entry already banned can outrank the caller while
    // nothing is left to be found.
    if (outranked) {
      TellRank(ent, "ban");
      return 0;
    }
    if (!entry) {
      admin_tell(ent, "\"^3ban: ^7no player found by that IP address\n\"");
      return 0;
    }
  } else {
    entry = admin_findnamelog(ent, search);
    if (!entry || entry->banned) {
      admin_tell(ent, "\"^3ban: ^7no match\n\"");
      return 0;
    }
    // Compared by guid rather than through a client, since the entry may belong to a player who
    // has left.
    if (ent && !admin_higher_guid(entry->guid, ActorGuid(ent))) {
      TellRank(ent, "ban");
      return 0;
    }
  }
  // A slot of -1 marks a player who has left; the ban is then made from the log entry alone.
  gclient_t *victim = entry->slot > -1 ? &g_clients[entry->slot] : nullptr;
  if (victim && victim->pers.localClient) {
    admin_tell(ent, "\"^3ban: ^7disconnecting the host would end the game\n\"");
    return 0;
  }

  char number[13], unit[13];
  // Permanent is 0 here but -1 for admin_duration, which would turn 0 into "0 seconds".
  admin_duration(duration ? duration : -1, number, sizeof(number), unit, sizeof(unit));
  const char *current = entry->name[entry->nameOffset];
  trap_SendServerCommand(
      -1, va("print_tr %s %s", QQ("^3ban:^7 $1$^7 has been banned by $2$^7; duration: $3$$4t$, reason: $5t$\n"),
             admin_quoteargs({current, admin_name(ent), number, unit, reason[0] ? reason : "banned by admin"})));
  admin_logappend(va("%d (%s) \"%s^7\": \"%s^7\"", duration, entry->guid, current, reason));

  // Dropping the player ends its name in the log: take it first.
  char name[MAX_NETNAME];
  Zu_strncpyz(name, victim ? victim->pers.netname : current, sizeof(name));
  char guid[ADMIN_GUID_CHARS];
  Zu_strncpyz(guid, entry->guid, sizeof(guid));
  addrMask_t addresses[NAMELOG_ADDRESSES];
  int count = 0;
  // An address gives one ban with the mask as typed. A name gives one ban for each address the
  // entry holds, all with the same guid, so three addresses take three ban numbers.
  if (byAddress)
    addresses[count++] = ip;
  else
    for (; count < NAMELOG_ADDRESSES && entry->ip[count].text[0]; count++) addresses[count] = entry->ip[count];
  // The mark makes both ways of finding a target above refuse this entry from now on.
  entry->banned = 1;
  for (int i = 0; i < count; i++) {
    const adminBan_t *ban = admin_addban(name, guid, ent, &addresses[i], duration, reason);
    // Bans made in earlier rounds stay in force and are still saved below.
    if (!ban) {
      admin_tell(ent, "\"^3ban: ^7there is no room for another ban\n\"");
      break;
    }
    admin_logappend(va("[%s]", ban->ip.text));
  }
  if (g_admin.string[0])
    admin_writeconfig();
  else
    admin_tell(ent, "\"^3ban: ^7WARNING g_admin not set, not saving ban to a file\n\"");
  return 1;
}

// A ban number of at most four characters.
static int BanNumber(int argument) {
  char text[5];
  trap_Argv(argument, text, sizeof(text));
  return atoi(text);
}

static void LogBan(const adminBan_t *ban, int now) {
  // Permanent and expired bans are both logged with 0, as admin_ban logs a permanent one.
  int left = TimeLeft(ban, now);
  admin_logappend(
      va("%d (%s) \"%s^7\": \"%s^7\": [%s]", left > 0 ? left : 0, ban->guid, ban->name, ban->reason, ban->ip.text));
}

int admin_unban(gentity_t *ent) {
  if (trap_Argc() < 2) {
    admin_tell(ent, "\"^3unban: ^7usage: unban [ban#]\n\"");
    return 0;
  }
  // A negative number asks for outright removal: with retaining on, "unban 5" ends ban 5 but keeps
  // it listed, and "unban -5" deletes it. With retaining off both delete.
  int n = BanNumber(1);
  adminBan_t *ban = FindBan(abs(n));
  if (!ban) {
    admin_tell(ent, "\"^3unban: ^7invalid ban#\n\"");
    return 0;
  }
  int now = trap_RealTime(nullptr);
  bool expire = n > 0 && g_adminRetainExpiredBans.integer;
  if (!admin_allowed(ent, "CANPERMBAN") && BeyondMaxBan(ban, now)) {
    admin_tell(ent, "\"^3unban: ^7you cannot remove permanent bans\n\"");
    return 0;
  }
  // Concerns ending alone; an expired ban can still be deleted with the negative number.
  if (expire && Expired(ban, now)) {
    admin_tell(ent, va("\"^3unban: ^7ban #$1$ has already expired\n\" %d", ban->id));
    return 0;
  }
  // Logged while the record still exists and still shows the time that was left.
  LogBan(ban, now);
  const char *how = expire ? "expired" : "removed";
  trap_SendServerCommand(-1, va("print_tr \"^3unban: ^7ban #$1$ for $2$^7 has been %s by $3$\n\" %d %s", how, ban->id,
                                admin_quoteargs({ban->name, admin_name(ent)})));
  if (expire) {
    ban->expires = now;
  } else {
    // Needs no test for the end of the list, because FindBan took the ban from this same list.
    adminBan_t **link = &g_admin_bans;
    while (*link != ban) link = &(*link)->next;
    *link = ban->next;
    BG_Free(ban);
  }
  admin_writeconfig();
  return 1;
}

// The address text with "/mask", or without a suffix at the family's full length.
static void SetMaskText(addrMask_t *ip, int mask) {
  // The old suffix is cut off first, so "/24" changed to 16 ends in "/16" rather than "/24/16".
  // BanLine looks for the slash to colour masked addresses.
  char *slash = strchr(ip->text, '/');
  if (slash) *slash = '\0';
  int full = ip->family == ADDRESS_IPV4 ? IPV4_MASK_BITS : IPV6_MASK_BITS;
  if (mask != full) Zu_strcat(ip->text, sizeof(ip->text), va("/%d", mask));
}

// Everything is checked on local copies first; the ban itself is written after the last refusal,
// so a refused command leaves it as it was.
int admin_adjustban(gentity_t *ent) {
  int argc = trap_Argc();
  if (argc < 3) {
    admin_tell(ent, "\"^3adjustban: ^7usage: adjustban [ban#] [/mask] [duration] [reason]\n\"");
    return 0;
  }
  adminBan_t *ban = FindBan(BanNumber(1));
  if (!ban) {
    admin_tell(ent, "\"^3adjustban: ^7invalid ban#\n\"");
    return 0;
  }
  int now = trap_RealTime(nullptr);
  bool canPerm = admin_allowed(ent, "CANPERMBAN");
  if (!canPerm && BeyondMaxBan(ban, now)) {
    admin_tell(ent, "\"^3adjustban: ^7you cannot modify permanent bans\n\"");
    return 0;
  }

  // Index of the next unread argument. The mask and the length each move it on when present, and
  // what remains is the reason.
  int argument = 2;
  char text[MAX_TOKEN_CHARS];
  trap_Argv(argument, text, sizeof(text));
  int mask = -1;
  if (text[0] == '/') {
    mask = atoi(text + 1);
    if (!MaskInBounds("adjustban", ent, &ban->ip, mask)) return 0;
    trap_Argv(++argument, text, sizeof(text));
  }

  char sign = 0;
  const char *length = text;
  if (*length == '+' || *length == '-') sign = *length++;
  // A word that is no length leaves argument where it is and so becomes part of the reason, sign
  // included.
  int duration = argument < argc ? admin_parseduration(length) : -1;
  int expires = ban->expires;
  if (duration >= 0) {
    argument++;
    if (duration > 0) {
      // A permanent ban has no end time that a signed length could be added to.
      if (sign && !ban->expires) {
        admin_tell(ent, "\"^3adjustban: ^7new duration must be explicit\n\"");
        return 0;
      }
      // A signed length moves the present end, an unsigned one counts from now. With 3600 seconds
      // left, "-30m" leaves 1800, "+30m" leaves 5400 and "30m" leaves 1800.
      expires = Later(sign ? ban->expires : now, sign == '-' ? -(int64_t)duration : duration);
      // Also keeps a shortened end time from reaching 0, which would turn the ban into a permanent
      // one.
      if (expires <= now) {
        admin_tell(ent, "\"^3adjustban: ^7ban duration must be positive\n\"");
        return 0;
      }
    } else {
      // A typed 0 makes the ban permanent here, whereas admin_ban takes it as part of the reason.
      expires = 0;
    }
    if (!canPerm && (!expires || duration > admin_maxban())) {
      admin_tell(ent, "\"^3adjustban: ^7you may not issue permanent bans\n\"");
      expires = Later(now, admin_maxban());
    }
  }
  char reason[ADMIN_BAN_REASON_CHARS];
  admin_cleantext(argument < argc ? G_ConcatArgs(argument) : "", reason, sizeof(reason));

  ban->expires = expires;
  if (mask >= 0) {
    ban->ip.mask = mask;
    SetMaskText(&ban->ip, mask);
  }
  if (reason[0]) Zu_strncpyz(ban->reason, reason, sizeof(ban->reason));
  LogBan(ban, now);

  bool changed = duration >= 0;
  char number[13] = "", unit[13] = "";
  if (changed) admin_duration(TimeLeft(ban, now), number, sizeof(number), unit, sizeof(unit));
  char maskText[32] = "";
  // The comma is added only when a duration or reason follows; the arguments of the broadcast
  // below do the same between those two.
  if (mask >= 0) Com_sprintf(maskText, sizeof(maskText), "netmask: /%d%s", mask, changed || reason[0] ? ", " : "");
  // Every argument is quoted, so an empty one keeps the place of the next.
  trap_SendServerCommand(
      -1, va("print_tr %s %d %s",
             QQ("^3adjustban: ^7ban #$1$ for $2$^7 has been updated by $3$^7 $4t$$5$$6$$7t$$8$$9t$$10$\n"), ban->id,
             admin_quoteargs({ban->name, admin_name(ent), maskText, changed ? "duration: " : "", number, unit,
                              changed && reason[0] ? ", " : "", reason[0] ? "reason: " : "", reason})));
  // The last player to adjust the ban becomes its banner; the console leaves the earlier name.
  if (ent && ent->client) Zu_strncpyz(ban->banner, ent->client->pers.netname, sizeof(ban->banner));
  admin_writeconfig();
  return 1;
}

// ---- showbans ----

static bool MatchBanAddress(const void *record, const void *pattern) {
  const adminBan_t *ban = (const adminBan_t *)record;
  const addrMask_t *mask = (const addrMask_t *)pattern;
  // Tested both ways: a wide pattern finds the narrower bans inside it, and a single address finds
  // the wider bans that cover it.
  return G_CompareAddressMask(&ban->ip, mask) || G_CompareAddressMask(mask, &ban->ip);
}

// The pattern must already be normalized, as admin_showbans does. An empty one is found in every
// name and so lists all bans.
static bool MatchBanName(const void *record, const void *pattern) {
  char name[MAX_NETNAME];
  G_NormalizeName(((const adminBan_t *)record)->name, name, sizeof(name));
  return strstr(name, (const char *)pattern) != nullptr;
}

static int BanLine(const void *record, char *out, int size) {
  const adminBan_t *ban = (const adminBan_t *)record;
  // A call without a buffer asks for the number alone.
  if (!out) return ban->id;
  int now = trap_RealTime(nullptr);
  // Room for the ten characters of the date, which cuts off the time of day.
  char date[11];
  Zu_strncpyz(date, ban->made, sizeof(date));
  char *space = strchr(date, ' ');
  if (space) *space = '\0';
  char number[13] = "", unit[13];
  // Expired comes first, since its negative time left would otherwise read as PERMANENT.
  if (Expired(ban, now))
    Zu_strncpyz(unit, "expired", sizeof(unit));
  else if (!ban->expires)
    Zu_strncpyz(unit, "PERMANENT", sizeof(unit));
  else
    admin_duration(TimeLeft(ban, now), number, sizeof(number), unit, sizeof(unit));
  // The field is padded by bytes, but colour codes take no room on screen. A name of 10 bytes with
  // 6 printable characters gets 127 + 10 - 6 = 131, so the next column stays aligned.
  int width = 127 + (int)strlen(ban->name) - Zu_PrintableLength(ban->name);
  Com_sprintf(out, size, "%-*s %s%-15s ^7%-8s %s\n          \\__ %s%s%-*s ^7%s", width, ban->name,
              strchr(ban->ip.text, '/') ? "^1" : "^7", ban->ip.text, date, ban->banner, Expired(ban, now) ? "^5" : "^7",
              number, 12, unit, ban->reason);
  return ban->id;
}

int admin_showbans(gentity_t *ent) {
  char first[MAX_NETNAME];
  int start = admin_listargs(first, sizeof(first), 1);

  addrMask_t mask;
  // Without a pattern the name search runs with empty text and lists everything.
  if (first[0] && G_ParseAddressMask(first, &mask)) {
    admin_listpage("showbans", "bans", ent, MatchBanAddress, BanLine, g_admin_bans, &mask, first, start, 1, 10);
  } else {
    char pattern[MAX_NETNAME];
    G_NormalizeName(first, pattern, sizeof(pattern));
    admin_listpage("showbans", "bans", ent, MatchBanName, BanLine, g_admin_bans, pattern, first, start, 1, 10);
  }
  return 1;
}

// Hands the connect check to the rest of the game through the service table, as the function is
// private to this code.
void G_AdminBanServices(gameServices_t *s) { s->admin_isbanned = IsBanned; }
