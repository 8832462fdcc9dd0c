// The game module as the engine sees it: loading, restarting and unloading it, the
// location of its entity and client arrays, and its system calls.
#include <gmp.h>
#include <nettle/rsa.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/snd_public.h"
#include "collision/cm_public.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/events.h"
#include "common/files.h"
#include "common/md5.h"
#include "common/memory.h"
#include "common/script_pc.h"
#include "common/util.h"
#include "common/vm.h"
#include "platform/sys.h"
#include "platform/sys_dll.h"
#include "server/server.h"
#include "zu_script.h"
#include "zu_string.h"

// Runs the server's game module and answers the calls it makes back into the engine. Loading
// creates the module and calls its init entry; from inside such calls the module comes back
// through SV_DispatchGameCall, which checks and converts raw arguments and hands them to a helper
// here or to another engine system. The module has to report its entity and client arrays before
// the lookups by number work, since those index its own memory through the pointers and record
// sizes kept in sv. File handles it opens are marked as its own, and shutdown closes what is still
// marked and forgets the arrays.
vm_t *gvm;

// File handles the game module opened: it may use no others (the engine's own
// logs and archives share the table).
static bool sv_gameFiles[MAX_FILE_HANDLES];

// ---------------------------------------------------------------------------
// Game data

sharedEntity_t *SV_GentityNum(int num) {
  // The array pointer is null until the module makes its G_LOCATE_GAME_DATA call and again after
  // SV_ShutdownGameModule, so a lookup outside that span ends in an error.
  if (!sv.gentities) Com_Error(ERR_DROP, "SV_GentityNum: the game located no entities");
  if (num < 0 || num >= MAX_GENTITIES) Com_Error(ERR_DROP, "SV_GentityNum: bad num %d", num);
  // The step is the module's record size, not sizeof(sharedEntity_t), because its records may
  // carry private fields after the shared part. With a record size of 1000, entity 3 starts 3000
  // bytes in; plain array indexing would land inside another record.
  return (sharedEntity_t *)((byte *)sv.gentities + (size_t)sv.gentitySize * (size_t)num);
}

// Works as SV_GentityNum does, with the client array and its own record size; the limit is
// MAX_CLIENTS, not the number of client slots in use.
playerState_t *SV_GameClientNum(int num) {
  if (!sv.gameClients) Com_Error(ERR_DROP, "SV_GameClientNum: the game located no clients");
  if (num < 0 || num >= MAX_CLIENTS) Com_Error(ERR_DROP, "SV_GameClientNum: bad num %d", num);
  return (playerState_t *)((byte *)sv.gameClients + (size_t)sv.gameClientSize * (size_t)num);
}

// Finds the engine's private record through the number stored in the entity, not through its
// address, so s.number must already be set when an entity reaches a call that uses this.
svEntity_t *SV_SvEntityForGentity(const sharedEntity_t *gEnt) {
  if (!gEnt || gEnt->s.number < 0 || gEnt->s.number >= MAX_GENTITIES) {
    Com_Error(ERR_DROP, "SV_SvEntityForGentity: bad gEnt");
  }
  return &sv.svEntities[gEnt->s.number];
}

// The arrays must hold every entity and client number the engine may use, each
// record at least as large as the part the engine reads.
static void SV_LocateGameData(intptr_t entities, int count, int entitySize, intptr_t clients, int clientSize) {
  // The sizes are tested before the ranges: they are factors in the products below, and a zero or
  // negative size would make those meaningless.
  if (entitySize < (int)sizeof(sharedEntity_t)) {
    Com_Error(ERR_DROP, "SV_LocateGameData: bad entity size %i", entitySize);
  }
  if (clientSize < (int)sizeof(playerState_t)) {
    Com_Error(ERR_DROP, "SV_LocateGameData: bad client size %i", clientSize);
  }
  if (count < 0 || count > MAX_GENTITIES) Com_Error(ERR_DROP, "SV_LocateGameData: bad entity count %i", count);
  // The range covers MAX_GENTITIES records rather than count, because SV_GentityNum accepts any
  // number below that limit. The cast widens the product before multiplying, so a large record
  // size does not overflow an int.
  VM_CheckRange(entities, (intptr_t)entitySize * MAX_GENTITIES, "LOCATEGAMEDATA");
  VM_CheckRange(clients, (intptr_t)clientSize * MAX_CLIENTS, "LOCATEGAMEDATA");
  // Nothing is stored until all the checks have passed, so a rejected call leaves the earlier
  // location as it was.
  sv.gentities = (sharedEntity_t *)VM_PointerFromArg(entities);
  sv.gentitySize = entitySize;
  sv.num_entities = count;
  sv.gameClients = (playerState_t *)VM_PointerFromArg(clients);
  sv.gameClientSize = clientSize;
}

// ---------------------------------------------------------------------------
// Module lifecycle

static void SV_InitGameModule(bool restart) {
  // Rewinds the map's entity text, so the tokens the module asks for during init start from the
  // first one again, after a restart too.
  sv.entityParsePoint = CM_EntityString();
  // These pointers refer to entities of the previous run, so they are cleared before the module
  // sets its game up anew.
  for (int i = 0; i < svs.clientCount; i++) svs.clients[i].gentity = nullptr;
  // System calls arrive while this call is still running, so whatever they depend on has to be in
  // place before it. The last argument tells the module whether this is a restart.
  VM_Call(gvm, GAME_INIT, svs.time, Com_Milliseconds(), restart ? 1 : 0);
}

void SV_LoadGameModule(void) {
  // Tag handles from an earlier load end here: the next file registered gets handle 1 again. A
  // restart does not pass this way and keeps the loaded tags.
  sv.numTagFiles = sv.numTags = 0;
  gvm = VM_Create("game", SV_DispatchGameCall, Cvar_VariableIntegerValue("vm_game"));
  // A missing module ends this map, not the process: the server stops cleanly and
  // the operator can start another map once the module is in place.
  if (!gvm) Com_Error(ERR_DROP, "VM_Create on game failed");
  SV_InitGameModule(false);
}

void SV_RestartGameModule(void) {
  if (!gvm) return;
  // The argument is 1 for a restart and 0 for the final shutdown, which lets the module tell them
  // apart.
  VM_Call(gvm, GAME_SHUTDOWN, 1);
  // The result replaces gvm, because the old pointer need not be valid after the restart and null
  // reports a failure.
  gvm = VM_Restart(gvm);
  if (!gvm) Com_Error(ERR_FATAL, "VM_Restart on game failed");
  SV_InitGameModule(true);
}

void SV_ShutdownGameModule(void) {
  if (gvm) {
    vm_t *vm = gvm;
    VM_Call(vm, GAME_SHUTDOWN, 0);
    gvm = nullptr;  // an error inside the shutdown call must not find it again
    VM_Free(vm);
  }
  // What the module left open goes with it.
  for (int f = 0; f < MAX_FILE_HANDLES; f++) {
    // Runs after the module's shutdown call, so the module can still write to and close its own
    // files there.
    if (sv_gameFiles[f]) FS_FCloseFile(f);
    sv_gameFiles[f] = false;
  }
  // Both pointers lead into the module's memory, so they must not outlive it. Once null, they make
  // SV_GentityNum and SV_GameClientNum raise an error instead of reading memory that is gone.
  sv.gentities = nullptr;
  sv.gameClients = nullptr;
  // A waiting library takes the place of the game library at this point, after the old module was
  // freed and before another load. Clearing the cvar keeps the next shutdown from repeating the
  // rename.
  cvar_t *newLib = Cvar_FindVar("sv_newGameShlib");
  if (newLib && newLib->string[0]) {
    FS_Rename(newLib->string, "game" SYS_DLL_SUFFIX);
    Cvar_Set("sv_newGameShlib", "");
  }
}

// Offers the current console command to the module, which reads its words through G_ARGC and
// G_ARGV. False means that no game is running or that the module did not take the command, so the
// caller may treat it otherwise.
bool SV_GameCommand(void) {
  if (sv.state != SS_GAME || !gvm) return false;
  return VM_Call(gvm, GAME_CONSOLE_COMMAND) != 0;
}

// ---------------------------------------------------------------------------
// System calls

static void SV_GameSendServerCommand(int clientNum, const char *text) {
  // A client number of -1 passes no particular client, -2 prints on the server itself, and a
  // number in range picks one client. Other numbers are ignored without an error. The text travels
  // as an argument of "%s", so a percent sign in it is not read as a format.
  if (clientNum == -1) {
    SV_SendServerCommand(nullptr, "%s", text);
  } else if (clientNum == -2) {
    // Tokenizing overwrites the current command's words. Saving and restoring them lets a module
    // that prints while handling a command go on reading its own arguments afterwards.
    Cmd_SaveCmdContext();
    Cmd_TokenizeString(text);
    SV_PrintTranslatedText(false);
    Cmd_RestoreCmdContext();
  } else if (clientNum >= 0 && clientNum < svs.clientCount) {
    SV_SendServerCommand(&svs.clients[clientNum], "%s", text);
  }
}

static int SV_GetEntityToken(char *buffer, int size) {
  // The parse point lives in sv and moves forward with each call, so successive calls walk through
  // the entity text once.
  const char *token = COM_ParseSimpleExt(&sv.entityParsePoint, true);
  Zu_strncpyz(buffer, token, size);
  // Zero means the end: no text left and an empty token. An empty quoted value in the middle of
  // the text still returns 1, because text follows it.
  return (sv.entityParsePoint && *sv.entityParsePoint) || token[0] ? 1 : 0;
}

static void SV_SnapVector(float *v) {
  // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
  for (int i = 0; i < 3; i++) v[i] = rintf(v[i]);
}

// ---------------------------------------------------------------------------
// Files

static fileHandle_t SV_GameFileHandle(int f) {
  // The table is shared with the engine, so a number within range is not enough; the slot must
  // also be marked as opened by the game.
  if (f < 0 || f >= MAX_FILE_HANDLES || !sv_gameFiles[f]) {
    Com_Error(ERR_DROP, "SV_GameFileHandle: file handle %i is not the game's", f);
  }
  return f;
}

static int SV_GameOpenFile(const char *path, intptr_t handleOut, int mode) {
  // With no place for a handle, the module wants only the result of the call, and there is no
  // handle to mark.
  if (!handleOut) return FSH_FOpenFile(path, nullptr, mode);
  // Checked before opening, so a bad address cannot leave behind an open file that nobody has
  // marked.
  VM_CheckRange(handleOut, sizeof(int32_t), "FSFOPEN");
  fileHandle_t f = 0;
  int length = FSH_FOpenFile(path, &f, mode);
  // Marking the slot is what lets later reads, writes and closes pass SV_GameFileHandle, and what
  // lets shutdown close the file. Zero is no usable handle and stays unmarked.
  if (f > 0 && f < MAX_FILE_HANDLES) sv_gameFiles[f] = true;
  *(int32_t *)VM_PointerFromArg(handleOut) = f;
  return length;
}

static void SV_GameCloseFile(int f) {
  // The ownership check runs first, as the argument. The mark goes after the close, since the
  // number may next be given to a file of the engine.
  FS_FCloseFile(SV_GameFileHandle(f));
  sv_gameFiles[f] = false;
}

// ---------------------------------------------------------------------------
// Tags

static int SV_LoadTag(const char *filename) {
  // A file already loaded is reused, whatever the case of its name. The handle is the index plus
  // one, leaving 0 for failure: the file at index 2 has handle 3.
  for (int i = 0; i < sv.numTagFiles; i++) {
    if (!Zu_stricmp(sv.tagFiles[i].name, filename)) return i + 1;
  }
  byte *buffer;
  int length = FS_ReadFile(filename, (void **)&buffer);
  if (!buffer) return 0;
  // Both stay 0 when the file is too short for a header, which avoids reading past the buffer.
  int32_t version = 0, count = 0;
  if (length >= TAG_FILE_HEADER) {
    // The fields are copied rather than read through a cast pointer, so the buffer needs no
    // particular alignment. They are taken in the machine's own byte order.
    memcpy(&version, buffer + 4, sizeof(version));
    memcpy(&count, buffer + 8, sizeof(count));
  }
  if (version != TAG_FILE_VERSION) {
    FS_FreeFile(buffer);
    Com_Printf("^3Warning: ^7SV_LoadTag: %s has wrong version (%i should be %i)\n", filename, version,
               TAG_FILE_VERSION);
    return 0;
  }
  // The count is read from the file: it must describe records the file holds.
  if (count < 0 || (int64_t)count * TAG_RECORD_SIZE > length - TAG_FILE_HEADER) {
    FS_FreeFile(buffer);
    Com_Printf("^3Warning: ^7SV_LoadTag: %s has a bad tag count (%i)\n", filename, count);
    return 0;
  }
  // Com_Error does not return, so the file buffer has to be released before it here and in the
  // next check.
  if (sv.numTagFiles >= MAX_TAG_FILES) {
    FS_FreeFile(buffer);
    Com_Error(ERR_DROP, "MAX_TAG_FILES reached");
  }
  if (sv.numTags + count >= MAX_SERVER_TAGS) {
    FS_FreeFile(buffer);
    Com_Error(ERR_DROP, "MAX_SERVER_TAGS reached");
  }
  serverTagFile_t *file = &sv.tagFiles[sv.numTagFiles];
  Zu_strncpyz(file->name, filename, sizeof(file->name));
  // The tags of one file lie side by side in the shared array, so a start and a count describe
  // them. If 10 tags are loaded and this file brings 4, it owns entries 10 to 13.
  file->first = sv.numTags;
  file->count = count;
  for (int i = 0; i < count; i++) {
    const byte *record = buffer + TAG_FILE_HEADER + i * TAG_RECORD_SIZE;
    serverTag_t *tag = &sv.tags[sv.numTags + i];
    memcpy(tag->name, record, sizeof(tag->name));
    // The name comes straight from the file and may fill its field without a terminator, which the
    // comparison in SV_GetTag needs.
    tag->name[sizeof(tag->name) - 1] = '\0';
    memcpy(tag->orientation, record + MAX_TAG_NAME, sizeof(tag->orientation));
  }
  // The totals grow only after the records are copied, so a file that was refused above takes up
  // no room.
  sv.numTags += count;
  FS_FreeFile(buffer);
  // The raised count is also the new file's handle: the first file moves it from 0 to 1 and
  // returns 1.
  return ++sv.numTagFiles;
}

static int SV_GetTag(int fileNum, const char *name, float *orientation) {
  // Turns the handle from SV_LoadTag back into an index. A bad handle or an unknown tag name
  // returns 0 and leaves the caller's orientation untouched.
  if (fileNum < 1 || fileNum > sv.numTagFiles) return 0;
  const serverTagFile_t *file = &sv.tagFiles[fileNum - 1];
  for (int i = 0; i < file->count; i++) {
    const serverTag_t *tag = &sv.tags[file->first + i];
    // Names compare without regard to case, and the first match wins if a file holds duplicates.
    if (Zu_stricmp(tag->name, name)) continue;
    memcpy(orientation, tag->orientation, sizeof(tag->orientation));
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Messages and keys

static void SV_SendBinaryMessage(int clientNum, intptr_t buffer, int length) {
  if (clientNum < 0 || clientNum >= svs.clientCount) {
    Com_Error(ERR_DROP, "SV_SendBinaryMessage: bad client %i", clientNum);
  }
  // The upper limit protects the fixed buffer in the client record; the range check that follows
  // covers only the module's side of the copy.
  if (length < 0 || length > MAX_BINARY_MESSAGE) Com_Error(ERR_DROP, "SV_SendBinaryMessage: bad length %i", length);
  VM_CheckRange(buffer, length, "SENDM");
  client_t *cl = &svs.clients[clientNum];
  // Each client has one message slot, so a new message replaces the one before it. A length of 0
  // empties the slot, and SV_BinaryMessageStatus then reports 0.
  cl->binaryMessageLength = length;
  if (length) memcpy(cl->binaryMessage, VM_PointerFromArg(buffer), (size_t)length);
  cl->binaryMessageOverflowed = false;
}

// Returns 0 for no message or a bad client number, 1 for a message held in the slot, and 2 for one
// marked as overflowed. Unlike sending, asking about a bad client is no error.
static int SV_BinaryMessageStatus(int clientNum) {
  if (clientNum < 0 || clientNum >= svs.clientCount || !svs.clients[clientNum].binaryMessageLength) return 0;
  return svs.clients[clientNum].binaryMessageOverflowed ? 2 : 1;
}

static void SV_GetPlayerPubkey(int clientNum, char *buffer, int size) {
  // Even an empty key needs one byte for its terminator.
  if (size < 1) Com_Error(ERR_DROP, "SV_GetPlayerPubkey: size == %i", size);
  if (clientNum < 0 || clientNum >= svs.clientCount) {
    Com_Error(ERR_DROP, "SV_GetPlayerPubkey: bad clientNum %i", clientNum);
  }
  Zu_strncpyz(buffer, svs.clients[clientNum].pubkey, size);
}

// Room each output of the RSA challenge needs: the hexadecimal text of a number
// as long as the modulus, and at least that of the random cleartext.
static int SV_RSAChallengeChars(const char *key) {
  // An encrypted number is smaller than the modulus, so it needs no more digits than the key text.
  // The random cleartext takes two digits a byte, which sets the minimum for a short or empty key.
  // The last character is the terminator.
  int keyChars = (int)strlen(key);
  return (keyChars > 2 * RSA_CHALLENGE_BYTES ? keyChars : 2 * RSA_CHALLENGE_BYTES) + 1;
}

static void SV_WriteHex(const mpz_t number, char *out, int size) {
  // The digit count from GMP leaves out a sign and the terminator, and mpz_get_str needs room for
  // both. Leading zeros are not written: the bytes 00 0f come out as "f", so these texts compare
  // as numbers, not as fixed-width strings.
  size_t digits = mpz_sizeinbase(number, 16) + 2;
  char *text = (char *)Z_Malloc((int)digits);
  mpz_get_str(text, 16, number);
  Zu_strncpyz(out, text, size);
  Z_Free(text);
}

// Makes a random cleartext and encrypts it with the player's public key, handing both to the
// module as hexadecimal text. The result is nonzero only if the encryption succeeded.
static int SV_GenerateRSAChallenge(const char *key, char *cleartextOut, char *encryptedOut, int size) {
  byte cleartext[RSA_CHALLENGE_BYTES];
  Com_RandomBytes(cleartext, sizeof(cleartext));
  mpz_t clear, encrypted;
  mpz_init(clear);
  mpz_init(encrypted);
  // Reads the bytes with the most significant first: 01 02 becomes 0x0102, written as "102".
  mpz_import(clear, sizeof(cleartext), 1, 1, 0, 0, cleartext);
  SV_WriteHex(clear, cleartextOut, size);

  int result = 0;
  struct rsa_public_key pub;
  rsa_public_key_init(&pub);
  // An empty key or one that is not hexadecimal skips the encryption and leaves the result at 0.
  // So does a modulus that rsa_public_key_prepare rejects, or one too short for the cleartext and
  // its padding.
  if (key[0] && mpz_set_str(pub.n, key, 16) == 0) {
    mpz_set_ui(pub.e, RSA_PUBLIC_EXPONENT);
    if (rsa_public_key_prepare(&pub)) {
      result = rsa_encrypt(&pub, nullptr, Com_CryptoRandom, sizeof(cleartext), cleartext, encrypted);
    }
  }
  SV_WriteHex(result ? encrypted : clear, encryptedOut, size);
  // Reached on success and failure alike, as nothing above returns early, so the key and both
  // numbers are released once each.
  rsa_public_key_clear(&pub);
  mpz_clear(clear);
  mpz_clear(encrypted);
  return result;
}

static void SV_FormatTime(char *buffer, int size, const char *format, const qtime_t *time) {
  struct tm broken;
  // Fields of struct tm that have no counterpart in qtime_t stay zero instead of holding stack
  // contents.
  memset(&broken, 0, sizeof(broken));
  if (time) {
    // The values are copied unchanged, so they must follow strftime's conventions: months count
    // from 0 and years from 1900, which makes a tm_year of 124 print as 2024.
    broken.tm_sec = time->tm_sec;
    broken.tm_min = time->tm_min;
    broken.tm_hour = time->tm_hour;
    broken.tm_mday = time->tm_mday;
    broken.tm_mon = time->tm_mon;
    broken.tm_year = time->tm_year;
    broken.tm_wday = time->tm_wday;
    broken.tm_yday = time->tm_yday;
    broken.tm_isdst = time->tm_isdst;
  } else {
    // Without a time from the module, the current time is used, in UTC rather than the server's
    // local zone.
    time_t now = ::time(nullptr);
    gmtime_r(&now, &broken);
  }
  // No room even for a terminator. A negative size would also turn into a huge one in the cast to
  // size_t below.
  if (size < 1) return;
  // The module's format is the point of the call; strftime writes only text.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  if (!strftime(buffer, (size_t)size, format, &broken)) buffer[0] = '\0';
#pragma GCC diagnostic pop
}

static int SV_SourceFileAndLine(int handle, char *name, int32_t *line) {
  int lineNumber = 0;
  // MAX_QPATH is the room the dispatcher checked for the name, so the two must change together.
  int result = Source_HandleFileAndLine(handle, name, MAX_QPATH, &lineNumber);
  *line = lineNumber;
  return result;
}

// A null module address reads as the empty text.
static const char *SV_ArgString(intptr_t address) {
  const char *text = (const char *)VM_PointerFromArg(address);
  return text ? text : "";
}

// The world calls read vectors and entities the module hands over; each must lie
// in the module's memory. A vector is never null.
static const float *SV_ArgVector(intptr_t address, const char *tag) {
  VM_CheckRange(address, sizeof(vec3_t), tag);
  const float *v = (const float *)VM_PointerFromArg(address);
  // Tested apart from the range check, so that a null address is reported under the name of the
  // call instead of being read.
  if (!v) Com_Error(ERR_DROP, "%s: null vector", tag);
  return v;
}

// Trace bounds may be null: a point.
static const float *SV_ArgBounds(intptr_t address, const char *tag) {
  // Null is decided before the range check, because here it is a legal value and not a bad
  // address.
  if (!address) return nullptr;
  VM_CheckRange(address, sizeof(vec3_t), tag);
  return (const float *)VM_PointerFromArg(address);
}

// An entity must carry a number the engine can use (SV_SvEntityForGentity's check).
static sharedEntity_t *SV_ArgEntity(intptr_t address, const char *tag) {
  VM_CheckRange(address, sizeof(sharedEntity_t), tag);
  sharedEntity_t *ent = (sharedEntity_t *)VM_PointerFromArg(address);
  // Called only for its check of the entity number, which raises an error when out of range; the
  // record it finds is not needed.
  SV_SvEntityForGentity(ent);
  return ent;
}

// These macros read the dispatcher's parameter by its name, args, and work only where that name is
// in scope. ARG_INT keeps the low 32 bits of an argument, the part that carries an int.
#define ARG_PTR(n) VM_PointerFromArg(args[n])
#define ARG_STR(n) SV_ArgString(args[n])
#define ARG_INT(n) ((int)args[n])

// The entry point for the module's system calls: args[0] holds the call number and the arguments
// follow from args[1]. Calls without a result return 0. A new case that writes to module memory
// needs its range check before the write, with the size the callee will use.
intptr_t SV_DispatchGameCall(intptr_t *args) {
  switch (args[0]) {
    case G_PRINT:
      Com_Printf("%s", ARG_STR(1));
      return 0;
    case G_ERROR:
      // Com_Error does not return, so control does not run on into the next case.
      Com_Error(ERR_DROP, "%s", ARG_STR(1));
    case G_LOG:
      VM_LogRecord(args[1]);
      return 0;
    case G_MILLISECONDS:
      return Sys_Milliseconds();
    case G_CVAR_REGISTER:
      VM_CheckRange(args[1], sizeof(vmCvar_t), "CVARREG");
      Cvar_Register((vmCvar_t *)ARG_PTR(1), ARG_STR(2), ARG_STR(3), Cvar_ModuleFlags(ARG_STR(2), ARG_INT(4)));
      return 0;
    case G_CVAR_UPDATE:
      VM_CheckRange(args[1], sizeof(vmCvar_t), "CVARUPD");
      Cvar_Update((vmCvar_t *)ARG_PTR(1));
      return 0;
    case G_CVAR_SET:
      // A null value resets the cvar to its default.
      Cvar_Set(ARG_STR(1), (const char *)VM_PointerFromArg(args[2]));
      return 0;
    case G_CVAR_VARIABLE_INTEGER_VALUE:
      return Cvar_GetInteger(ARG_STR(1));
    case G_CVAR_VARIABLE_STRING_BUFFER:
      VM_CheckRange(args[2], args[3], "CVARVSB");
      Cvar_GetStringBuffer(ARG_STR(1), (char *)ARG_PTR(2), ARG_INT(3));
      return 0;
    case G_CVAR_LATCHED_VARIABLE_STRING_BUFFER:
      VM_CheckRange(args[2], args[3], "CVARLVSB");
      Cvar_GetLatchedStringBuffer(ARG_STR(1), (char *)ARG_PTR(2), ARG_INT(3));
      return 0;
    case G_ARGC:
      return Cmd_Argc();
    case G_ARGV:
      VM_CheckRange(args[2], args[3], "ARGV");
      Cmd_ArgvBuffer(ARG_INT(1), (char *)ARG_PTR(2), ARG_INT(3));
      return 0;
    case G_SEND_CONSOLE_COMMAND:
      Cbuf_ExecuteText(ARG_INT(1), ARG_STR(2));
      return 0;
    case G_FS_FOPEN_FILE:
      return SV_GameOpenFile(ARG_STR(1), args[2], ARG_INT(3));
    case G_FS_READ:
      VM_CheckRange(args[1], args[2], "FSREAD");
      return FSH_Read(ARG_PTR(1), ARG_INT(2), SV_GameFileHandle(ARG_INT(3)));
    case G_FS_WRITE:
      VM_CheckRange(args[1], args[2], "FSWRITE");
      return FS_Write(ARG_PTR(1), ARG_INT(2), SV_GameFileHandle(ARG_INT(3)));
    case G_FS_RENAME:
      FS_Rename(ARG_STR(1), ARG_STR(2));
      return 0;
    case G_FS_FCLOSE_FILE:
      SV_GameCloseFile(ARG_INT(1));
      return 0;
    case G_FS_GETFILELIST:
      VM_CheckRange(args[3], args[4], "FSGFL");
      return FS_GetFileList(ARG_STR(1), ARG_STR(2), (char *)ARG_PTR(3), ARG_INT(4));
    case G_LOCATE_GAME_DATA:
      SV_LocateGameData(args[1], ARG_INT(2), ARG_INT(3), args[4], ARG_INT(5));
      return 0;
    case G_DROP_CLIENT:
      // A number outside the client slots is ignored here, without ending the game.
      if (ARG_INT(1) >= 0 && ARG_INT(1) < svs.clientCount) SV_DropClient(&svs.clients[ARG_INT(1)], ARG_STR(2));
      return 0;
    case G_SEND_SERVER_COMMAND:
      SV_GameSendServerCommand(ARG_INT(1), ARG_STR(2));
      return 0;
    case G_LINKENTITY:
      SV_LinkEntity(SV_ArgEntity(args[1], "LINKENTITY"));
      return 0;
    case G_UNLINKENTITY:
      SV_UnlinkEntity(SV_ArgEntity(args[1], "UNLINKENTITY"));
      return 0;
    case G_ENTITIES_IN_BOX: {
      // A negative maximum becomes 0, so the byte count below cannot turn negative. A maximum of
      // 64 asks for 256 bytes.
      int maximum = ARG_INT(4) < 0 ? 0 : ARG_INT(4);
      VM_CheckRange(args[3], (intptr_t)maximum * (intptr_t)sizeof(int32_t), "ENTIB");
      return SV_AreaEntities(SV_ArgVector(args[1], "ENTIB"), SV_ArgVector(args[2], "ENTIB"), (int *)ARG_PTR(3),
                             maximum);
    }
    case G_ENTITY_CONTACT:
    case G_ENTITY_CONTACTCAPSULE:
      // Both calls share one implementation, and the call number selects a box or a capsule; the
      // trace calls below do the same.
      return SV_EntityContact(SV_ArgVector(args[1], "CONTACT"), SV_ArgVector(args[2], "CONTACT"),
                              SV_ArgEntity(args[3], "CONTACT"),
                              args[0] == G_ENTITY_CONTACT ? CM_TRACE_BOX : CM_TRACE_CAPSULE);
    case G_TRACE:
    case G_TRACECAPSULE:
      VM_CheckRange(args[1], sizeof(trace_t), "TRACE");
      SV_Trace((trace_t *)ARG_PTR(1), SV_ArgVector(args[2], "TRACE"), SV_ArgBounds(args[3], "TRACE"),
               SV_ArgBounds(args[4], "TRACE"), SV_ArgVector(args[5], "TRACE"), ARG_INT(6), ARG_INT(7),
               args[0] == G_TRACE ? CM_TRACE_BOX : CM_TRACE_CAPSULE);
      return 0;
    case G_POINT_CONTENTS:
      return SV_PointContents(SV_ArgVector(args[1], "POINTCONTENTS"), ARG_INT(2));
    case G_SET_BRUSH_MODEL:
      // A null name is passed on as null, where ARG_STR alone would have turned it into an empty
      // text.
      SV_SetBrushModel(SV_ArgEntity(args[1], "SETBRUSHMODEL"), args[2] ? ARG_STR(2) : nullptr);
      return 0;
    case G_IN_PVS:
      return SV_InPVS(SV_ArgVector(args[1], "INPVS"), SV_ArgVector(args[2], "INPVS"));
    case G_IN_PVS_IGNORE_PORTALS:
      return SV_InPVSIgnorePortals(SV_ArgVector(args[1], "INPVS"), SV_ArgVector(args[2], "INPVS"));
    case G_ADJUST_AREA_PORTAL_STATE:
      SV_AdjustAreaPortalState(SV_ArgEntity(args[1], "PORTALSTATE"), ARG_INT(2) != 0);
      return 0;
    case G_SET_CONFIGSTRING:
      SV_SetConfigstring(ARG_INT(1), ARG_STR(2));
      return 0;
    case G_GET_CONFIGSTRING:
      VM_CheckRange(args[2], args[3], "GETCS");
      SV_GetConfigstring(ARG_INT(1), (char *)ARG_PTR(2), ARG_INT(3));
      return 0;
    case G_SET_CONFIGSTRING_RESTRICTIONS:
      // Accepted and ignored, so a module that makes this call keeps running.
      return 0;
    case G_SET_USERINFO:
      SV_SetUserinfo(ARG_INT(1), ARG_STR(2));
      return 0;
    case G_GET_USERINFO:
      VM_CheckRange(args[2], args[3], "GETUI");
      SV_GetUserinfo(ARG_INT(1), (char *)ARG_PTR(2), ARG_INT(3));
      return 0;
    case G_GET_SERVERINFO:
      VM_CheckRange(args[1], args[2], "GETSI");
      if (ARG_INT(2) < 1) Com_Error(ERR_DROP, "SV_GetServerinfo: bufferSize == %i", ARG_INT(2));
      Zu_strncpyz((char *)ARG_PTR(1), Cvar_InfoString(CVAR_SERVERINFO | CVAR_SERVERINFO_NOUPDATE, false),
                  ARG_INT(2));
      return 0;
    case G_AREAS_CONNECTED:
      return CM_AreasConnected(ARG_INT(1), ARG_INT(2));
    case G_BOT_ALLOCATE_CLIENT:
      return SV_BotAllocateClient(ARG_INT(1));
    case G_BOT_FREE_CLIENT:
      SV_BotFreeClient(ARG_INT(1));
      return 0;
    case G_GET_USERCMD:
      VM_CheckRange(args[2], sizeof(usercmd_t), "GETUSERCMD");
      SV_GetUsercmd(ARG_INT(1), (usercmd_t *)ARG_PTR(2));
      return 0;
    case G_GET_ENTITY_TOKEN:
      VM_CheckRange(args[1], args[2], "GETET");
      return SV_GetEntityToken((char *)ARG_PTR(1), ARG_INT(2));
    case G_REAL_TIME:
      // The address is optional: the call also returns the time as its result, so the range
      // matters only when a structure was given.
      if (args[1]) VM_CheckRange(args[1], sizeof(qtime_t), "REALTIME");
      return Com_RealTime((qtime_t *)ARG_PTR(1));
    case G_SNAPVECTOR:
      VM_CheckRange(args[1], sizeof(vec3_t), "SNAPV");
      SV_SnapVector((float *)ARG_PTR(1));
      return 0;
    case G_SEND_GAMESTAT:
      SV_MasterGameStat(ARG_STR(1));
      return 0;
    case G_ADDCOMMAND:
      Cmd_AddCommand(ARG_STR(1), nullptr);
      return 0;
    case G_REMOVECOMMAND:
      Cmd_RemoveCommand(ARG_STR(1));
      return 0;
    case G_GETTAG:
      // An orientation is twelve floats, 48 bytes, which must cover what SV_GetTag copies. The
      // file handle is argument 2; argument 1 is not read.
      VM_CheckRange(args[4], sizeof(float) * 12, "GETTAG");
      return SV_GetTag(ARG_INT(2), ARG_STR(3), (float *)ARG_PTR(4));
    case G_REGISTERTAG:
      return SV_LoadTag(ARG_STR(1));
    // A listen server's game shares the client's sounds; a dedicated one has none (0).
    case G_REGISTERSOUND:
      return S_RegisterSound(ARG_STR(1), ARG_INT(2) != 0);
    case G_GET_SOUND_LENGTH:
      return S_SoundLength(ARG_INT(1));
    case G_PARSE_ADD_GLOBAL_DEFINE:
      return Source_AddGlobalDefine(ARG_STR(1));
    case G_PARSE_LOAD_SOURCE:
      return Source_OpenHandle(ARG_STR(1));
    case G_PARSE_FREE_SOURCE:
      return Source_CloseHandle(ARG_INT(1));
    case G_PARSE_READ_TOKEN:
      VM_CheckRange(args[2], sizeof(sourceToken_t), "READTOKEN");
      return Source_HandleReadToken(ARG_INT(1), (sourceToken_t *)ARG_PTR(2));
    case G_PARSE_SOURCE_FILE_AND_LINE:
      VM_CheckRange(args[2], MAX_QPATH, "SOURCELINE");
      VM_CheckRange(args[3], sizeof(int32_t), "SOURCELINE");
      return SV_SourceFileAndLine(ARG_INT(1), (char *)ARG_PTR(2), (int32_t *)ARG_PTR(3));
    case G_BOT_GET_CONSOLE_MESSAGE:
      VM_CheckRange(args[2], args[3], "BOTGCM");
      return SV_BotGetConsoleMessage(ARG_INT(1));
    case G_RESERVED_316:
    case G_RESERVED_317:
      return 0;
    case G_SEND_MESSAGE:
      SV_SendBinaryMessage(ARG_INT(1), args[2], ARG_INT(3));
      return 0;
    case G_MESSAGE_STATUS:
      return SV_BinaryMessageStatus(ARG_INT(1));
    case G_RSA_GENMSG: {
      const char *key = ARG_STR(1);
      // The module passes no buffer size, so the room is worked out from its key and required of
      // both outputs. The same size then limits what is written.
      int size = SV_RSAChallengeChars(key);
      VM_CheckRange(args[2], size, "RSAGENMSG");
      VM_CheckRange(args[3], size, "RSAGENMSG");
      return SV_GenerateRSAChallenge(key, (char *)ARG_PTR(2), (char *)ARG_PTR(3), size);
    }
    case G_QUOTESTRING:
      VM_CheckRange(args[2], args[3], "QUOTE");
      Cmd_QuoteStringBuffer(ARG_STR(1), (char *)ARG_PTR(2), ARG_INT(3));
      return 0;
    case G_GENFINGERPRINT:
      VM_CheckRange(args[1], args[2], "FINGERPRINT");
      VM_CheckRange(args[3], args[4], "FINGERPRINT");
      if (ARG_INT(4) > 0) *(char *)ARG_PTR(3) = '\0';  // a fresh digest, not appended
      Com_MD5HexDigest(ARG_PTR(1), ARG_INT(2), (char *)ARG_PTR(3), ARG_INT(4));
      return 0;
    case G_GETPLAYERPUBKEY:
      VM_CheckRange(args[2], args[3], "GETPUBKEY");
      SV_GetPlayerPubkey(ARG_INT(1), (char *)ARG_PTR(2), ARG_INT(3));
      return 0;
    case G_GETTIMESTRING:
      VM_CheckRange(args[1], args[2], "STRFTIME");
      if (args[4]) VM_CheckRange(args[4], sizeof(qtime_t), "STRFTIME");
      SV_FormatTime((char *)ARG_PTR(1), ARG_INT(2), ARG_STR(3), (const qtime_t *)ARG_PTR(4));
      return 0;
    default:
      break;
  }
  // A number within the known span gets its own message, which separates a call this engine does
  // not serve from one that is no system call at all. Neither error returns, so no result is
  // needed after them.
  if (args[0] >= G_FIRST_TRAP && args[0] <= G_LAST_TRAP) {
    Com_Error(ERR_DROP, "Game system call %ld is not served by this build", (long)args[0]);
  }
  Com_Error(ERR_DROP, "Bad game system trap: %ld", (long)args[0]);
}
