// Command line, profiles, configuration files and the command pipe.
#include "common/config.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/events.h"
#include "common/files.h"
#include "common/translate.h"
#include "zu_string.h"

// Start-up lines point into a copy of the command line that lives as long as the
// process.
static char com_commandLine[MAX_CMDLINE_CHARS];
static char *com_consoleLines[MAX_STARTUP_LINES];
static int com_numConsoleLines;

static char com_trackedGame[PROFILE_TRACK_CHARS];
static char com_trackedPid[PROFILE_TRACK_CHARS];

static fileHandle_t com_pipe;
static char com_pipeBuffer[PIPE_BUFFER_CHARS];
static int com_pipeFill;

// ---------------------------------------------------------------------------
// Command line

// Keeps the address of a "cdm://" argument to what can stay inside one quoted
// argument: the start-up splitter cuts at '+' and line ends whatever the quotes,
// and the address comes from outside (a link handed over by the desktop).
static void Com_CleanConnectAddress(const char *in, char *out, int size) {
  int n = 0;
  for (; *in && n < size - 1; in++) {
    unsigned char c = (unsigned char)*in;
    if (c < ' ' || c == 0x7f || c == '+' || c == ';' || c == '"') {
      continue;
    }
    out[n++] = (char)c;
  }
  out[n] = '\0';
}

void Com_JoinCommandLine(int argc, char **argv, char *out, int size) {
  if (!out || size <= 0) {
    return;
  }
  out[0] = '\0';
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i] ? argv[i] : "";
    if (!Zu_strnicmp(arg, CDM_URL_SCHEME, (int)strlen(CDM_URL_SCHEME))) {
      const char *before = argv[i - 1] ? argv[i - 1] : "";
      if (Zu_strnicmp(before, "+connect", 8)) {
        Zu_strcat(out, size, "+connect ");
      }
      char address[MAX_CMDLINE_CHARS];
      Com_CleanConnectAddress(arg, address, sizeof(address));
      Zu_strcat(out, size, Cmd_QuoteString(address));
    } else {
      Zu_strcat(out, size, Cmd_QuoteString(arg));
    }
    Zu_strcat(out, size, " ");
  }
}

void Com_ParseCommandLine(char *commandLine) {
  Zu_strncpyz(com_commandLine, commandLine ? commandLine : "", sizeof(com_commandLine));
  com_consoleLines[0] = com_commandLine;
  com_numConsoleLines = 1;
  for (char *p = com_commandLine; *p; p++) {
    if (*p != '+' && *p != '\n' && *p != '\r') {
      continue;
    }
    if (com_numConsoleLines == MAX_STARTUP_LINES) {
      break;  // the rest, separators and all, stays in the last line
    }
    *p = '\0';
    com_consoleLines[com_numConsoleLines++] = p + 1;
  }
}

// A cvar whose value is a secret: its name ends in "password", in any case.
static bool Com_IsSecretCvarName(const char *name) {
  static const char suffix[] = "password";
  size_t length = strlen(name), suffixLength = sizeof(suffix) - 1;
  return length >= suffixLength && !Zu_stricmp(name + length - suffixLength, suffix);
}

// The argument of the tokenised start-up line that holds a secret value, or 0: the
// value of a "set" command (any of its kinds) or of a cvar named as a command.
static int Com_SecretArgument(void) {
  const char *command = Cmd_Argv(0);
  bool setter = !Zu_stricmp(command, "set") || !Zu_stricmp(command, "seta") || !Zu_stricmp(command, "sets") ||
                !Zu_stricmp(command, "setu");
  if (setter) return Cmd_Argc() > 2 && Com_IsSecretCvarName(Cmd_Argv(1)) ? 2 : 0;
  return Cmd_Argc() > 1 && Com_IsSecretCvarName(command) ? 1 : 0;
}

void Com_MaskCommandLine(const char *commandLine, char *out, int size) {
  if (!out || size <= 0) return;
  out[0] = '\0';
  if (!commandLine) return;
  const char *p = commandLine;
  for (;;) {
    size_t length = strcspn(p, "+\n\r");
    char segment[MAX_CMDLINE_CHARS];
    Zu_strncpyz(segment, p, length + 1 < sizeof(segment) ? length + 1 : sizeof(segment));
    Cmd_TokenizeString(segment);
    int secret = Com_SecretArgument();
    if (secret) {
      // The words before the value as written, then the mask, then the spaces that
      // ended the line.
      size_t valueStart = (size_t)(Cmd_RawArgsFrom(secret) - Cmd_Line());
      size_t end = strlen(segment);
      while (end > valueStart && (segment[end - 1] == ' ' || segment[end - 1] == '\t')) end--;
      char masked[MAX_CMDLINE_CHARS];
      Com_sprintf(masked, sizeof(masked), "%.*s%s%s", (int)valueStart, segment, SECRET_MASK, segment + end);
      Zu_strcat(out, size, masked);
    } else {
      Zu_strcat(out, size, segment);
    }
    p += length;
    if (!*p) break;
    char separator[2] = {*p++, '\0'};
    Zu_strcat(out, size, separator);
  }
}

const char *Com_StartupLine(int n) { return n >= 0 && n < com_numConsoleLines ? com_consoleLines[n] : nullptr; }

bool Com_SafeMode(void) {
  for (int i = 0; i < com_numConsoleLines; i++) {
    Cmd_TokenizeString(com_consoleLines[i]);
    if (!Zu_stricmp(Cmd_Argv(0), "safe") || !Zu_stricmp(Cmd_Argv(0), "cvar_restart")) {
      com_consoleLines[i][0] = '\0';
      return true;
    }
  }
  return false;
}

void Com_StartupVariable(const char *name) {
  for (int i = 0; i < com_numConsoleLines; i++) {
    Cmd_TokenizeString(com_consoleLines[i]);
    if (strcmp(Cmd_Argv(0), "set") || !Cmd_Argv(1)[0]) {
      continue;
    }
    if (name && strcmp(Cmd_Argv(1), name)) {
      continue;
    }
    char var[MAX_STRING_CHARS];
    char value[MAX_STRING_CHARS];
    Cmd_ArgvBuffer(1, var, sizeof(var));
    Cmd_ArgvBuffer(2, value, sizeof(value));
    Cvar_Set(var, value);
    Cvar_Get(var, "", CVAR_USER_CREATED);
  }
}

void Com_AddStartupCommands(void) {
  for (int i = 0; i < com_numConsoleLines; i++) {
    if (!com_consoleLines[i][0]) {
      continue;
    }
    Cbuf_AddText(com_consoleLines[i]);
    Cbuf_AddText("\n");
  }
}

// ---------------------------------------------------------------------------
// Files written with the owner's permissions only

// The file is created with a private umask, so that no other user can open it
// between its creation and the chmod (a reader that got in would keep reading).
// Its folders are made first, with the ordinary modes.
static fileHandle_t Com_OpenPrivateFile(const char *path) {
  if (!FS_IsSafePath(path)) {
    return 0;
  }
  const char *osPath = FS_BuildOSPath(Cvar_GetString("fs_homepath"), "", path);
  char osCopy[MAX_OSPATH];
  Zu_strncpyz(osCopy, osPath, sizeof(osCopy));
  if (FS_CreatePath(osCopy)) {
    return 0;
  }
  mode_t old = umask(077);
  fileHandle_t f = FS_FOpenFileWrite(path);
  umask(old);
  if (f) {
    FS_RestrictPermissions(osCopy);  // a file that existed keeps its mode otherwise
  }
  return f;
}

// ---------------------------------------------------------------------------
// Profiles

// The profile name as it may enter a path: one plain folder name, short enough
// that every profile script name fits exec's name buffer.
static void Com_CleanProfileName(char *name) {
  Zu_StripColorCodes(name);
  Com_CleanFileName(name);
  // '$' would be substituted in the exec lines, ':' reads as a separator; dots
  // that came to the front once slashes went are dropped too.
  const char *in = name;
  char *out = name;
  for (; *in; in++) {
    if (*in == '$' || *in == ':' || *in == '%' || (*in == '.' && out == name)) {
      continue;
    }
    *out++ = *in;
  }
  *out = '\0';
  if (strlen(name) >= PROFILE_NAME_CHARS) {
    name[PROFILE_NAME_CHARS - 1] = '\0';
  }
}

void Com_ProfileName(char *out, int size) {
  char name[MAX_STRING_CHARS];
  Cvar_GetStringBuffer("cl_profile", name, sizeof(name));
  Com_CleanProfileName(name);
  Zu_strncpyz(out, name, size < PROFILE_NAME_CHARS ? size : PROFILE_NAME_CHARS);
}

static void Com_ProfilePath(char *out, int size, const char *profile, const char *file) {
  Com_sprintf(out, size, "profiles/%s/%s", profile, file);
}

bool Com_CheckProfile(const char *pidPath) {
  if (Cvar_GetInteger("com_ignorecrash")) {
    return true;
  }
  fileHandle_t f = 0;
  FS_FOpenFileRead(pidPath, &f, false);
  if (!f) {
    return true;
  }
  char text[PROFILE_PID_READ_CHARS + 1];
  int n = FS_Read(text, PROFILE_PID_READ_CHARS, f);
  FS_FCloseFile(f);
  if (n <= 0) {
    FS_HomeRemove(pidPath);
    return false;
  }
  text[n] = '\0';
  return atoi(text) == Cvar_GetInteger("com_pid");
}

bool Com_WriteProfile(const char *pidPath) {
  if (FS_FileExists(pidPath)) {
    FS_HomeRemove(pidPath);
  }
  fileHandle_t f = Com_OpenPrivateFile(pidPath);
  if (!f) {
    Com_TPrintf("%s couldn't write %s\n", "[Com_WriteProfile]^3Warning: ^7", pidPath);
    return false;
  }
  FS_Printf(f, "%d", Cvar_GetInteger("com_pid"));
  FS_FCloseFile(f);
  Com_TrackProfile(pidPath);
  return true;
}

void Com_TrackProfile(const char *pidPath) {
  const char *game = FS_GetCurrentGameDir();
  if (!strcmp(game, com_trackedGame)) {
    return;
  }
  if (com_trackedGame[0] && com_trackedPid[0]) {
    // The pid file recorded under the previous game folder.
    const char *osPath = FS_BuildOSPath(Cvar_GetString("fs_homepath"), com_trackedGame, com_trackedPid);
    struct stat st;
    if (FS_IsSafePath(com_trackedPid) && stat(osPath, &st) == 0 && S_ISREG(st.st_mode)) {
      Com_Printf("Com_TrackProfile: Deleting old pid file [%s] [%s]\n", com_trackedGame, com_trackedPid);
      remove(osPath);
    }
  }
  Zu_strncpyz(com_trackedGame, game, sizeof(com_trackedGame));
  Zu_strncpyz(com_trackedPid, pidPath ? pidPath : "", sizeof(com_trackedPid));
}

void Com_ExecProfileScripts(void) {
  if (!Cvar_GetString("cl_profile")[0]) {
    void *data = nullptr;
    int len = FS_ReadFile("profiles/defaultprofile.dat", &data);
    if (len > 0 && data) {
      char name[MAX_STRING_CHARS];
      Zu_strncpyz(name, static_cast<const char *>(data), sizeof(name));
      FS_FreeFile(data);
      Com_CleanProfileName(name);
      Cvar_Set("cl_defaultProfile", name);
      Cvar_Set("cl_profile", Cvar_GetString("cl_defaultProfile"));
    } else if (data) {
      FS_FreeFile(data);
    }
  }

  char profile[PROFILE_NAME_CHARS];
  Com_ProfileName(profile, sizeof(profile));
  if (!profile[0]) {
    Cbuf_AddText("exec autogen.cfg\n");
    Cbuf_AddText("exec keybindings.cfg\n");
    Cbuf_AddText("exec autoexec.cfg\n");
    return;
  }

  char pidPath[MAX_QPATH];
  Com_ProfilePath(pidPath, sizeof(pidPath), profile, "profile.pid");
  if (!Com_CheckProfile(pidPath)) {
    Com_Printf("^3Warning: ^7profile.pid found for profile '%s' \xe2\x80\x94 the system settings will revert "
               "to their defaults\n",
               profile);
    Cbuf_AddText("set com_crashed 1\n");
  }
  Com_WriteProfile(pidPath);

  static const char *const scripts[] = {"autogen.cfg", "keybindings.cfg", "autoexec.cfg"};
  for (const char *script : scripts) {
    char line[MAX_QPATH + 16];
    Com_sprintf(line, sizeof(line), "exec profiles/%s/%s\n", profile, script);
    Cbuf_AddText(line);
  }
}

// ---------------------------------------------------------------------------
// Configuration files

void Com_WriteConfigToFile(const char *name, configWriter_t writer) {
  char tmp[CONFIG_TMP_NAME_CHARS];
  // A cut temporary name would be some other file, truncated and then renamed away.
  if (strlen(name) + strlen(".tmp") >= sizeof(tmp)) {
    Com_TPrintf("Couldn't write %s.\n", name);
    return;
  }
  Com_sprintf(tmp, sizeof(tmp), "%s.tmp", name);
  fileHandle_t f = Com_OpenPrivateFile(tmp);
  if (!f) {
    Com_TPrintf("Couldn't write %s.\n", name);
    return;
  }
  FS_Printf(f, "%s", CONFIG_FILE_HEADER);
  writer(f);
  FS_FCloseFile(f);
  FS_Rename(tmp, name);
}

static void Com_WriteFileInProfile(const char *file, configWriter_t writer) {
  char profile[PROFILE_NAME_CHARS];
  Com_ProfileName(profile, sizeof(profile));
  if (!profile[0]) {
    Com_WriteConfigToFile(file, writer);
    return;
  }
  char path[MAX_QPATH];
  Com_ProfilePath(path, sizeof(path), profile, file);
  Com_WriteConfigToFile(path, writer);
}

void Com_WriteConfiguration(void) {
  if (!com_fullyInitialized) {
    return;
  }
  if (cvar_modifiedFlags & CVAR_ARCHIVE) {
    cvar_modifiedFlags &= ~CVAR_ARCHIVE;
    Com_WriteFileInProfile("autogen.cfg", Cvar_WriteArchived);
  }
  if (cl_bindingsModified) {
    cl_bindingsModified = false;
    Com_WriteFileInProfile("keybindings.cfg", CL_WriteBindings);
  }
}

// Only configuration files are written: a name that does not end in ".cfg" gets it
// added, cutting the name when the whole would not fit.
static void Com_ForceConfigExtension(char *name, int size) {
  const int extLen = (int)strlen(CONFIG_EXTENSION);
  int len = (int)strlen(name);
  if (len >= extLen && !Zu_stricmp(name + len - extLen, CONFIG_EXTENSION)) {
    return;
  }
  if (len > size - 1 - extLen) {
    name[size - 1 - extLen] = '\0';
  }
  Zu_strcat(name, size, CONFIG_EXTENSION);
}

static void Com_WriteNamedConfig(configWriter_t writer) {
  if (Cmd_Argc() != 2) {
    Cmd_PrintUsage(Trans_Translate("<filename>"), nullptr);
    return;
  }
  char name[CONFIG_NAME_CHARS];
  Cmd_ArgvBuffer(1, name, sizeof(name));
  Com_ForceConfigExtension(name, sizeof(name));
  Com_TPrintf("Writing %s.\n", name);
  Com_WriteConfigToFile(name, writer);
}

void Com_WriteConfig_f(void) { Com_WriteNamedConfig(Cvar_WriteArchived); }

void Com_WriteBindings_f(void) { Com_WriteNamedConfig(CL_WriteBindings); }

void Com_SetRecommended(void) {
  cvar_t *quality = Cvar_Get("r_highQualityVideo", "1", CVAR_ARCHIVE);
  if (quality->integer) {
    Com_Printf("%s", Trans_Translate("Found high quality video and slow CPU\n"));
    Cbuf_AddText("exec preset_fast.cfg\n");
    Cvar_Set("com_recommended", "2");
  } else {
    Com_Printf("%s", Trans_Translate("Found low quality video and slow CPU\n"));
    Cbuf_AddText("exec preset_fastest.cfg\n");
    Cvar_Set("com_recommended", "3");
  }
}

// ---------------------------------------------------------------------------
// Command pipe

void Com_InitPipe(void) {
  cvar_t *pipeFile = Cvar_Get("com_pipefile", "", CVAR_ARCHIVE | CVAR_LATCH);
  com_pipeFill = 0;
  if (pipeFile->string[0]) {
    com_pipe = FS_FCreateOpenPipeFile(pipeFile->string);
  }
}

void Com_ReadFromPipe(void) {
  if (!com_pipe) {
    return;
  }
  for (;;) {
    int n = FS_Read(com_pipeBuffer + com_pipeFill, PIPE_BUFFER_CHARS - 1 - com_pipeFill, com_pipe);
    if (n <= 0) {
      return;
    }
    int lineEnd = 0;  // just past the last line end
    for (int i = com_pipeFill; i < com_pipeFill + n; i++) {
      if (com_pipeBuffer[i] == '\0') {
        com_pipeBuffer[i] = '\n';
      }
      if (com_pipeBuffer[i] == '\n' || com_pipeBuffer[i] == '\r') {
        lineEnd = i + 1;
      }
    }
    com_pipeFill += n;

    if (lineEnd) {
      char rest = com_pipeBuffer[lineEnd];
      com_pipeBuffer[lineEnd] = '\0';
      Cbuf_ExecuteText(EXEC_APPEND, com_pipeBuffer);
      com_pipeBuffer[lineEnd] = rest;
      memmove(com_pipeBuffer, com_pipeBuffer + lineEnd, (size_t)(com_pipeFill - lineEnd));
      com_pipeFill -= lineEnd;
    } else if (com_pipeFill >= PIPE_BUFFER_CHARS - 1) {
      com_pipeBuffer[com_pipeFill] = '\0';
      Cbuf_ExecuteText(EXEC_APPEND, com_pipeBuffer);
      com_pipeFill = 0;
    }
  }
}

// ---------------------------------------------------------------------------
// Shut-down

void Com_Shutdown(bool keepPid) {
  // A fatal error may come before the file system exists.
  if (FS_Initialized()) {
    char profile[PROFILE_NAME_CHARS];
    Com_ProfileName(profile, sizeof(profile));
    if (profile[0] && !keepPid) {
      char pidPath[MAX_QPATH];
      Com_ProfilePath(pidPath, sizeof(pidPath), profile, "profile.pid");
      if (FS_FileExists(pidPath)) {
        FS_HomeRemove(pidPath);
      }
    }
  }

  Com_CloseLogFile();
  Com_ShutdownJournal();

  if (com_pipe) {
    FS_FCloseFile(com_pipe);
    com_pipe = 0;
    com_pipeFill = 0;
    if (FS_Initialized()) {
      FS_HomeRemove(Cvar_GetString("com_pipefile"));
    }
  }
}
