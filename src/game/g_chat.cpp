// Chat and voice chat: who reads each line, the game log's copy, the censor list,
// private and admin messages, voice commands and the players' ignore lists.
#include <cstring>

#include "g_local.h"
#include "admin/g_admin.h"
#include "shared/bg_parse.h"

// Typed text goes through argument reading that blanks control bytes, then to the game log, the
// censor and the readers as a quoted server command. G_Say logs a line once and offers it to each
// client slot through G_SayTo, which decides who may read it and is used for private messages too.
// Area chat and voice commands choose their own receivers. G_LoadCensors fills the one table that
// G_CensorString walks, so nothing is replaced until it has run. In the chat functions a null
// entity stands for the console.
static int ClientNumber(const gentity_t *ent) { return (int)(ent - g_entities); }

// The console speaks as -1.
static long SpeakerNumber(const gentity_t *ent) { return ent ? ClientNumber(ent) : -1; }

static const char *SpeakerName(const gentity_t *ent) { return ent ? ent->client->pers.netname : "console"; }

// Area searches can return entities that are no players, so the client pointer is tested before it
// is followed.
static bool FullyConnected(const gentity_t *ent) {
  return ent->client && ent->client->pers.connected == CON_CONNECTED;
}

// The right counts only while the player is on no team; the same admin who has joined a team gets
// no other team's area chat through it.
static bool SpectatorReadingAll(gentity_t *ent) {
  return FullyConnected(ent) && ent->client->pers.team == TEAM_NONE && admin_allowed(ent, "SPECALLCHAT");
}

// What players type reaches other players' screens and the game log: a control
// byte there would start lines of its own (forged log lines, extra chat lines).
static void BlankControlChars(char *text) {
  // The cast matters: where char is signed, the bytes of a multi-byte UTF-8 character are negative
  // and would all be blanked as control bytes.
  for (char *p = text; *p; p++)
    if ((unsigned char)*p < ' ') *p = ' ';
}

// The argument, or the arguments from it joined, with control bytes blanked.
static void ChatArg(int n, char *out, int size) {
  trap_Argv(n, out, size);
  BlankControlChars(out);
}

static void ChatArgsFrom(int start, char *out, int size) {
  // The joined text is copied first, so that the blanking changes the caller's buffer and not the
  // one G_ConcatArgs returned.
  Zu_strncpyz(out, G_ConcatArgs(start), size);
  BlankControlChars(out);
}

// ---- Delivery ----

// The head, a space and the text quoted, in at most room bytes: a text too long is
// cut a whole character at a time, so that a long message still arrives.
static const char *WithQuotedText(const char *head, const char *text, int room) {
  // The head is often a va result and the loop calls va on each pass, so both inputs are copied
  // before their buffers can be used again.
  char start[MAX_STRING_CHARS], kept[MAX_STRING_CHARS];
  Zu_strncpyz(start, head, sizeof(start));
  Zu_strncpyz(kept, text, sizeof(kept));
  for (;;) {
    const char *line = va("%s %s", start, G_QuoteString(kept));
    // The finished line is measured, since quoting can change the text's length. With room for
    // 1000 bytes and a line of 1010, a text of 300 bytes is cut to 290 or a little less, then
    // quoted and measured again.
    int excess = (int)strlen(line) - room;
    // With the text used up the line is returned even if the head alone is longer than the room;
    // this also ends the loop.
    if (excess <= 0 || !kept[0]) return line;
    int length = (int)strlen(kept);
    // An excess larger than the text gives a limit of 0 rather than a negative index.
    kept[G_UTF8CutLength(kept, length > excess ? length - excess : 0)] = '\0';
  }
}

// False means that nothing was sent; Cmd_PrivateMessage_f counts and lists its recipients by this
// result.
bool G_SayTo(gentity_t *to, gentity_t *from, int mode, const char *text) {
  if (!to || !to->inuse || !FullyConnected(to)) return false;
  // The console has no team and skips these tests. Players of an opposing team get none of the
  // three modes; someone on no team gets a private team message freely, but team and area chat
  // only with the SPECALLCHAT right.
  if (from && !OnSameTeam(from, to) && (mode == SAY_TEAM || mode == SAY_AREA || mode == SAY_TPRIVMSG)) {
    if (to->client->pers.team != TEAM_NONE) return false;
    if (mode != SAY_TPRIVMSG && !admin_allowed(to, "SPECALLCHAT")) return false;
  }
  // Admin chat names its speaker in the command itself, while the other modes send the slot
  // number, -1 for the console.
  const char *head = mode == SAY_ALL_ADMIN ? va("achat %s %d", admin_actorname(from), mode)
                                           : va("chat %ld %d", SpeakerNumber(from), mode);
  trap_SendServerCommand(ClientNumber(to), WithQuotedText(head, text, MAX_SERVER_COMMAND_CHARS));
  return true;
}

void G_Say(gentity_t *ent, int mode, const char *text) {
  // The mode is changed before the switch, so a spectator's "say" is both logged and delivered as
  // team chat when g_specChat is 0.
  if (ent && !g_specChat.integer && mode != SAY_TEAM && ent->client->pers.team == TEAM_NONE &&
      !admin_allowed(ent, "NOCENSORFLOOD")) {
    admin_tell(ent, QQ("say: Global chatting for spectators has been disabled. You may only use team chat.\n"));
    mode = SAY_TEAM;
  }

  // The log gets the text as typed; censoring comes after and touches only what the readers see.
  switch (mode) {
    case SAY_ALL:
      G_LogPrintf("Say: %d \"%s^7\": ^2%s\n", (int)SpeakerNumber(ent), SpeakerName(ent), text);
      break;
    case SAY_ALL_ADMIN:
      G_LogPrintf("Say: %d \"%s^7\": ^6%s\n", (int)SpeakerNumber(ent), SpeakerName(ent), text);
      break;
    case SAY_TEAM:
      // The log line below takes the entity's slot number, which the console does not have.
      if (!ent) G_Error("SAY_TEAM by non-client entity");
      G_LogPrintf("SayTeam: %d \"%s^7\": ^5%s\n", ClientNumber(ent), SpeakerName(ent), text);
      break;
    case SAY_RAW:
      if (ent) G_Error("SAY_RAW by client entity");
      G_LogPrintf("Chat: -1 \"console\": %s\n", text);
      break;
    default:
      break;
  }

  char censored[SAY_TEXT_CHARS];
  // Censored once for all readers, which also holds the text to SAY_TEXT_CHARS.
  G_CensorString(censored, text, sizeof(censored), ent);
  // Unused and half-connected slots need no test here, as G_SayTo refuses them.
  for (int i = 0; i < level.maxclients; i++) G_SayTo(&g_entities[i], ent, mode, censored);
}

// ---- Censoring ----

static char censors[CENSOR_CHARS];  // word, replacement, word, ... each with its NUL
// Pairs in censors, not strings; at 0 G_CensorString is a plain bounded copy.
static int numCensors;

// The lower case of a UTF-8 text, whole characters only.
static void LowerUTF8(const char *in, char *out, int size) {
  int n = 0;
  for (const char *p = in; *p; p += Zu_UTF8SequenceLength(p)) {
    // A letter's lower case can take a different number of bytes, so the length is taken from the
    // encoded result and the input advances by its own.
    const char *lower = Zu_UTF8EncodeChar(Zu_UnicodeToLower(Zu_UTF8DecodeChar(p)));
    int length = (int)strlen(lower);
    // One byte is kept for the NUL, and a character that does not fit whole ends the copy.
    if (n + length > size - 1) break;
    memcpy(out + n, lower, (size_t)length);
    n += length;
  }
  out[n] = '\0';
}

void G_LoadCensors(void) {
  // Reset before anything can fail: with no file named, or one that cannot be read, the table is
  // empty rather than left from the last load.
  numCensors = 0;
  if (!g_censorship.string[0]) return;
  static char text[BG_CONFIG_FILE_CHARS];
  if (!BG_ReadWholeFile(g_censorship.string, text, sizeof(text), "Censors file")) return;

  int used = 0;
  const char *cursor = text;
  // The parser sets the cursor to null at the end of the text.
  while (cursor) {
    char word[MAX_TOKEN_CHARS], replacement[MAX_TOKEN_CHARS];
    // The word may be on any later line, but its replacement must follow on the same one. A word
    // alone on its line gets an empty replacement, so it is simply removed from the text. It is
    // stored in lower case because MatchCensor compares it with lowered letters.
    LowerUTF8(COM_ParseSimpleExt(&cursor, true), word, sizeof(word));
    Zu_strncpyz(replacement, COM_ParseSimpleExt(&cursor, false), sizeof(replacement));
    // A quoted replacement can span lines; what it replaces in names and chat
    // must not bring back the control bytes those had taken out.
    BlankControlChars(replacement);
    // An empty word matches without taking any input: censoring would never end.
    if (!word[0]) continue;
    int wordSize = (int)strlen(word) + 1, replacementSize = (int)strlen(replacement) + 1;
    // A pair is stored whole or not at all, since the walk in G_CensorString relies on words and
    // replacements alternating. The first pair that does not fit ends the loading, even if a
    // shorter one follows.
    if (used + wordSize + replacementSize > CENSOR_CHARS) break;
    memcpy(censors + used, word, (size_t)wordSize);
    memcpy(censors + used + wordSize, replacement, (size_t)replacementSize);
    used += wordSize + replacementSize;
    numCensors++;
  }
  G_Printf("Parsed %d string replacements\n", numCensors);
}

// Where the input continues after the word, matched letter by letter in lower case
// over colour codes and everything that is neither a letter nor a digit; null when
// the word is not there.
static const char *MatchCensor(const char *in, const char *word) {
  while (*word) {
    int c;
    in = G_NextNameLetter(in, &c);
    // The input ran out before the word did.
    if (!c) return nullptr;
    const char *lower = Zu_UTF8EncodeChar(c);
    size_t length = strlen(lower);
    // Both sides are lower case, so bytes can be compared. For the word "bad" the input "B.^1a-d"
    // matches; a listed word that itself holds a dot or dash cannot match, as the input side skips
    // those.
    if (strncmp(word, lower, length)) return nullptr;
    word += length;
  }
  return in;
}

void G_CensorString(char *out, const char *in, int size, gentity_t *from) {
  if (size <= 0) return;
  // A speaker with the NOCENSORFLOOD right is not censored, but the text is still cut to the
  // buffer.
  if (!numCensors || admin_allowed(from, "NOCENSORFLOOD")) {
    Zu_strncpyz(out, in, size);
    return;
  }
  int n = 0;
  const char *p = in;
  while (*p && n < size - 1) {
    // A colour code is copied as a pair: taken byte by byte, the digit of "^1" could begin a
    // match.
    if (Zu_IsColorCode(p)) {
      // Without room for both bytes the output stops here, rather than ending in a lone caret.
      if (size - 1 - n < 2) break;
      out[n++] = *p++;
      out[n++] = *p++;
      continue;
    }
    const char *after = nullptr, *replacement = nullptr;
    // A match may begin only at a letter or digit. MatchCensor skips everything else, so starting
    // it at a space would swallow the space along with the word.
    if (Zu_UnicodeIsAlnum(Zu_UTF8DecodeChar(p))) {
      const char *word = censors;
      // The first match in file order wins, and it need not be a whole word: with "ab" listed
      // before "abc", the input "abc" becomes the replacement of "ab" followed by "c".
      for (int i = 0; i < numCensors && !after; i++) {
        replacement = word + strlen(word) + 1;
        after = MatchCensor(p, word);
        // Steps over the replacement and its NUL to the next pair's word.
        word = replacement + strlen(replacement) + 1;
      }
    }
    if (after) {
      for (const char *r = replacement; *r && n < size - 1;) out[n++] = *r++;
      // Reading goes on behind the matched input and the replacement is not searched again, so one
      // that contains its own word does no harm.
      p = after;
      continue;
    }
    int length = Zu_UTF8SequenceLength(p);
    // The last character is dropped rather than split.
    if (n + length > size - 1) break;
    memcpy(out + n, p, (size_t)length);
    n += length;
    p += length;
  }
  out[n] = '\0';
}

// ---- Chat commands ----

void Cmd_Say_f(gentity_t *ent) {
  if (trap_Argc() < 2) return;
  char command[MAX_TOKEN_CHARS];
  trap_Argv(0, command, sizeof(command));
  int mode = SAY_ALL;
  // Every command name but say_team and asay means public chat.
  if (!Zu_stricmp(command, "say_team")) {
    mode = SAY_TEAM;
  } else if (!Zu_stricmp(command, "asay")) {
    // The right is tested here because G_Say sends SAY_ALL_ADMIN without asking for it.
    if (!admin_allowed(ent, "ADMINCHAT")) {
      admin_tell(ent, QQ("^3$1$: ^7permission denied\n") " asay");
      return;
    }
    mode = SAY_ALL_ADMIN;
  }
  char text[CONCAT_ARGS_CHARS];
  ChatArgsFrom(1, text, sizeof(text));
  G_Say(ent, mode, text);
}

// Area chat: the players in the box around the speaker that the test lets read it,
// then every spectator reading all chat, wherever it is (inside the box: twice).
static void SayArea(gentity_t *ent, int mode, const char *usage, const char *tag,
                    bool (*reads)(gentity_t *ent, gentity_t *receiver)) {
  if (trap_Argc() < 2) {
    admin_tell(ent, usage);
    return;
  }
  char text[CONCAT_ARGS_CHARS];
  ChatArgsFrom(1, text, sizeof(text));
  G_LogPrintf("%s: %d \"%s^7\": ^4%s\n", tag, ClientNumber(ent), SpeakerName(ent), text);

  // The text is quoted into one command that serves every reader of both loops.
  const char *command = va("chat %ld %d %s", SpeakerNumber(ent), mode, G_QuoteString(text));
  int list[MAX_GENTITIES];
  int count = G_EntitiesInSayArea(ent, list);
  for (int i = 0; i < count; i++) {
    gentity_t *receiver = &g_entities[list[i]];
    // The connection test comes first, as the reads functions follow receiver->client without a
    // check.
    if (FullyConnected(receiver) && reads(ent, receiver)) trap_SendServerCommand(list[i], command);
  }
  for (int i = 0; i < level.maxclients; i++)
    if (SpectatorReadingAll(&g_entities[i])) trap_SendServerCommand(i, command);
}

static bool TeamMate(gentity_t *ent, gentity_t *receiver) {
  return receiver->client->pers.team == ent->client->pers.team;
}

// Used for SAY_AREA; SAY_AREA_TEAM takes the plain TeamMate test for the players in the box.
static bool TeamMateOrReadingAll(gentity_t *ent, gentity_t *receiver) {
  return TeamMate(ent, receiver) || SpectatorReadingAll(receiver);
}

void Cmd_SayArea_f(gentity_t *ent) {
  SayArea(ent, SAY_AREA, QQ("usage: say_area [message]\n"), "SayArea", TeamMateOrReadingAll);
}

void Cmd_SayAreaTeam_f(gentity_t *ent) {
  SayArea(ent, SAY_AREA_TEAM, QQ("usage: say_area_team [message]\n"), "SayAreaTeam", TeamMate);
}

// Appends "NAME^7, " while the whole reply stays a server command that can be sent.
static void AppendRecipient(char *list, int size, const char *name, int budget) {
  const char *entry = va("%s^7, ", name);
  // The list is measured as it will be sent, quotes included. A name that does not fit is left out
  // though its owner got the message, and a shorter one after it may still go in.
  if ((int)strlen(G_QuoteString(va("%s%s", list, entry))) > budget) return;
  Zu_strcat(list, size, entry);
}

void Cmd_PrivateMessage_f(gentity_t *ent) {
  // The setting binds players only; the console can send private messages regardless.
  if (!g_privateMessages.integer && ent) {
    admin_tell(ent, QQ("Sorry, but private messages have been disabled\n"));
    return;
  }
  char command[MAX_TOKEN_CHARS];
  trap_Argv(0, command, sizeof(command));
  // The command, the target and at least one word of message.
  if (trap_Argc() < 3) {
    admin_tell(ent, va("%s %s", QQ("usage: $1$ [name|slot#] [message]\n"), G_QuoteString(command)));
    return;
  }
  bool team = !Zu_stricmp(command, "mt");
  int mode = team ? SAY_TPRIVMSG : SAY_PRIVMSG;
  char color = team ? '5' : '3';

  char name[MAX_STRING_CHARS], message[CONCAT_ARGS_CHARS], censored[PRIVATE_MESSAGE_CHARS];
  ChatArg(1, name, sizeof(name));
  ChatArgsFrom(2, message, sizeof(message));
  // The receivers and the sender's echo show this censored text; the log line at the end keeps the
  // message as typed.
  G_CensorString(censored, message, sizeof(censored), ent);

  // The plural form is also the longer one, so a budget worked out from it holds for the singular
  // too.
  const char *sentTemplate = QQ("^$1$sent to $2$ players: ^7$3$\n");
  // The room the list has in its reply: "print_tr", the template, the colour digit
  // and a count of two digits take the rest.
  int budget = MAX_SERVER_COMMAND_CHARS - (int)strlen(va("print_tr %s %c %d ", sentTemplate, color, MAX_CLIENTS));
  int targets[MAX_PRIVATE_TARGETS];
  int count = G_ClientNumbersFromString(name, targets, MAX_PRIVATE_TARGETS);
  int sent = 0;
  char recipients[MAX_STRING_CHARS] = "";
  for (int i = 0; i < count; i++) {
    gentity_t *target = &g_entities[targets[i]];
    // A target G_SayTo refuses, such as an opponent addressed with "mt", is neither counted nor
    // listed. If all are refused, the sender reads that no player matched.
    if (!G_SayTo(target, ent, mode, censored)) continue;
    sent++;
    AppendRecipient(recipients, sizeof(recipients), target->client->pers.netname, budget);
  }

  if (!sent) {
    admin_tell(ent, va("%s %s", QQ("^3No player matching ^7 '$1$^7' ^3to send message to.\n"), G_QuoteString(name)));
    return;
  }
  size_t length = strlen(recipients);
  if (length >= 2) recipients[length - 2] = '\0';  // the last ", "
  // The sender's copy: "print_tr" goes in front of it.
  const int echoRoom = MAX_SERVER_COMMAND_CHARS - (int)strlen("print_tr ");
  admin_tell(ent, WithQuotedText(va("%s %c", QQ("^$1$Private message: ^7$2$\n"), color), censored, echoRoom));
  admin_tell(ent, va("%s %c %d %s", sent == 1 ? QQ("^$1$sent to $2$ player: ^7$3$\n") : sentTemplate, color, sent,
                     G_QuoteString(recipients)));
  G_LogPrintf("%s: %d \"%s^7\" \"%s\": ^%c%s\n", team ? "TPrivMsg" : "PrivMsg", (int)SpeakerNumber(ent),
              SpeakerName(ent), name, color, message);
}

void Cmd_AdminMessage_f(gentity_t *ent) {
  // Either the admin right or the public setting is enough.
  if (!admin_allowed(ent, "ADMINCHAT") && !g_publicAdminMessages.integer) {
    admin_tell(ent, QQ("Sorry, but use of /a by non-admins has been disabled.\n"));
    return;
  }
  if (trap_Argc() < 2) {
    admin_tell(ent, QQ("usage: a [message]\n"));
    return;
  }
  // Those without the right are told where the message goes, as they cannot read admin chat
  // themselves.
  if (!admin_allowed(ent, "ADMINCHAT"))
    admin_tell(ent, QQ("Your message has been sent to any available admins and to the server logs.\n"));
  char text[CONCAT_ARGS_CHARS];
  ChatArgsFrom(1, text, sizeof(text));
  G_AdminMessage(ent, text);
}

// ---- Voice commands ----

typedef enum { VOICE_CHAN_ALL, VOICE_CHAN_TEAM, VOICE_CHAN_LOCAL } voiceChannel_t;

void Cmd_VSay_f(gentity_t *ent) {
  if (!ent->client) G_Error("Cmd_VSay_f() called by non-client entity");
  gclient_t *client = ent->client;
  char command[MAX_TOKEN_CHARS];
  trap_Argv(0, command, sizeof(command));
  const char *word = G_QuoteString(command);
  if (trap_Argc() < 2) {
    admin_tell(ent, va("%s %s", QQ("usage: $1$ command [text]\n"), word));
    return;
  }
  if (!level.voices) {
    admin_tell(ent, va("%s %s", QQ("$1$: voice system is not installed on this server\n"), word));
    return;
  }
  if (!g_voiceChats.integer) {
    admin_tell(ent, va("%s %s", QQ("$1$: voice system administratively disabled on this server\n"), word));
    return;
  }

  // The channel is sent to the clients as a number, so the order of voiceChannel_t is part of the
  // command's format. Any name but the two tested here speaks to all.
  int channel = VOICE_CHAN_ALL;
  if (!Zu_stricmp(command, "vsay_team"))
    channel = VOICE_CHAN_TEAM;
  else if (!Zu_stricmp(command, "vsay_local"))
    channel = VOICE_CHAN_LOCAL;

  const char *voiceName = client->pers.voice[0] ? client->pers.voice : "default";
  voice_t *voice = BG_FindVoice(level.voices, voiceName);
  if (!voice) {
    admin_tell(ent, va("%s %s %s", QQ("$1$: voice '$2$' not found\n"), word, G_QuoteString(voiceName)));
    return;
  }
  char name[MAX_VOICE_CMD_LEN];
  ChatArg(1, name, sizeof(name));
  // The command's number within its voice, sent to the clients in place of its name.
  int commandNum = 0;
  voiceCommand_t *voiceCommand = BG_FindVoiceCommand(voice, name, &commandNum);
  if (!voiceCommand) {
    admin_tell(ent, va("%s %s %s %s", QQ("$1$: command '$2$' not found in voice '$3$'\n"), word, G_QuoteString(name),
                       G_QuoteString(voiceName)));
    return;
  }

  int team = client->pers.team;
  int pclass = client->ps.stats[STAT_CLASS];
  // The weapon appears only in the message about a missing track; the choice itself goes by
  // enthusiasm, team and class.
  int weapon = client->sess.spectatorState != SPECTATOR_NOT ? WPN_NONE : BG_MainWeapon(client->ps.stats);
  // The fraction is cut off: 1.9 counts as 1.
  int enthusiasm = (int)client->voiceEnthusiasm;
  int trackNum = 0;
  if (!BG_PickVoiceTrack(voiceCommand->tracks, enthusiasm, team, pclass, &trackNum)) {
    admin_tell(ent, va("%s %s %s %d %d %d %d %s",
                       QQ("$1$: no available track for command '$2$', team $3$, class $4$, weapon $5$, and "
                          "enthusiasm $6$ in voice '$7$'\n"),
                       word, G_QuoteString(voiceCommand->command), team, pclass, weapon, enthusiasm,
                       G_QuoteString(voiceName)));
    return;
  }
  // Raised after the track is chosen, so a repeat counts from the next use on. Starting at 0, the
  // first and second use of a command choose with 0 and the third with 1, if nothing else changes
  // the value in between.
  if (!Zu_stricmp(client->lastVoiceCmd, voiceCommand->command)) client->voiceEnthusiasm += 1.0f;
  Zu_strncpyz(client->lastVoiceCmd, voiceCommand->command, sizeof(client->lastVoiceCmd));

  char text[MAX_STRING_CHARS], censored[MAX_STRING_CHARS];
  // Only the one argument after the command is taken, so a text of several words has to be quoted
  // by the player.
  ChatArg(2, text, sizeof(text));
  G_CensorString(censored, text, sizeof(censored), ent);
  const char *line = va("voice %ld %d %d %d %s\n", (long)ClientNumber(ent), channel, commandNum, trackNum,
                        G_QuoteString(censored));
  switch (channel) {
    case VOICE_CHAN_ALL:
      // Client number -1 addresses every client.
      trap_SendServerCommand(-1, line);
      break;
    case VOICE_CHAN_TEAM:
      G_SendTeamCommand(team, line);
      break;
    default:
      G_AreaTeamCommand(ent, line);
      break;
  }
}

// ---- Ignore lists ----

#define IGNORE_PATTERN_CHARS 128

// The arguments must come already quoted, while the message is placed between quotes here and must
// hold none itself. The places $1$ and $2$ stand for the arguments in order.
static void TellSkipNotify(gentity_t *ent, const char *message, const char *arg1, const char *arg2 = nullptr) {
  if (arg2)
    trap_SendServerCommand(ClientNumber(ent), va("print_tr \"[skipnotify]%s\" %s %s", message, arg1, arg2));
  else
    trap_SendServerCommand(ClientNumber(ent), va("print_tr \"[skipnotify]%s\" %s", message, arg1));
}

void Cmd_Ignore_f(gentity_t *ent) {
  char command[MAX_TOKEN_CHARS];
  trap_Argv(0, command, sizeof(command));
  // Any other command name takes players off the list.
  bool ignore = !Zu_stricmp(command, "ignore");
  const char *word = G_QuoteString(command);
  if (trap_Argc() < 2) {
    TellSkipNotify(ent, "usage: $1$ [clientNum | partial name match]\n", word);
    return;
  }
  char pattern[IGNORE_PATTERN_CHARS];
  // All arguments are joined, so a name with spaces needs no quotes.
  Zu_strncpyz(pattern, G_ConcatArgs(1), sizeof(pattern));
  int targets[MAX_CLIENTS];
  int count = G_ClientNumbersFromString(pattern, targets, MAX_CLIENTS);
  if (!count) {
    TellSkipNotify(ent, "$1$: no clients match the name '$2$'\n", word, G_QuoteString(pattern));
    return;
  }
  clientList_t *list = &ent->client->sess.ignoreList;
  for (int i = 0; i < count; i++) {
    // Read before the list changes, as the message, the change and the update below all depend on
    // it. The list changes exactly when ignore and listed differ: adding someone not listed, or
    // removing someone who is.
    bool listed = G_ClientListHas(list, targets[i]);
    const char *message;
    if (ignore) {
      message = listed ? "ignore: $1$^7 is already on your ignore list\n" : "ignore: added $1$^7 to your ignore list\n";
      if (!listed) G_ClientListAdd(list, targets[i]);
    } else {
      message = listed ? "unignore: removed $1$^7 from your ignore list\n"
                       : "unignore: $1$^7 is not on your ignore list\n";
      if (listed) G_ClientListRemove(list, targets[i]);
    }
    // The configstring tells the clients; the name is quoted after it, as the
    // userinfo code uses the rotating quote buffers too.
    if (ignore != listed) ClientUserinfoChanged(ClientNumber(ent), false);
    TellSkipNotify(ent, message, G_QuoteString(level.clients[targets[i]].pers.netname));
  }
}
