// Captures and small client services: the WAV capture of what the software mixer
// plays, the commands in front of the AVI writer, the cache lists of media used
// while playing, the pak listings, "setRecommended", and the clipboard text the
// modules ask for.
#include <climits>
#include <cmath>
#include <cstring>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/common.h"
#include "common/config.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/translate.h"

// ---------------------------------------------------------------------------
// WAV capture

#define WAV_MAX_AUTO_NAMES 10000
// Two channels of 16 bits make 4 bytes a frame, so WAV_MAX_FRAMES is 536870902 and the data size
// plus 36 comes to 2147483644, just below INT_MAX.
#define WAV_FRAME_BYTES (WAV_CHANNELS * WAV_BITS / 8)
// Sizes in the header are read as signed by many programs: the data stops short of
// 2 GB rather than wrap.
#define WAV_MAX_FRAMES ((INT_MAX - 36) / WAV_FRAME_BYTES)

// The bare name, without the "wav/" directory or the extension. The same text builds the path and
// goes into cl_wavefilename.
static char wavName[MAX_WAV_NAME];

// Stores the value byte by byte, lowest first, so the result does not depend on the host's byte
// order: 44100 (0xAC44) becomes 44 AC 00 00.
static void CL_PutLittle32(byte *p, uint32_t v) {
  p[0] = (byte)v;
  p[1] = (byte)(v >> 8);
  p[2] = (byte)(v >> 16);
  p[3] = (byte)(v >> 24);
}

static void CL_PutLittle16(byte *p, int v) {
  p[0] = (byte)v;
  p[1] = (byte)(v >> 8);
}

// Fills all 44 bytes at their fixed offsets. CL_StopWavRecording later seeks to 4 and 40 to
// overwrite the two zero sizes, so the layout here and the offsets there must change together.
static void CL_WriteWaveHeader(void) {
  byte h[WAV_HEADER_SIZE];
  const int rate = s_output.speed;
  memcpy(h, "RIFF", 4);
  CL_PutLittle32(h + 4, 0);  // both sizes are written when the capture stops
  memcpy(h + 8, "WAVEfmt ", 8);
  CL_PutLittle32(h + 16, 16);
  CL_PutLittle16(h + 20, 1);  // PCM
  CL_PutLittle16(h + 22, WAV_CHANNELS);
  CL_PutLittle32(h + 24, (uint32_t)rate);
  // Bytes per second: a rate of 44100 gives 176400.
  CL_PutLittle32(h + 28, (uint32_t)rate * WAV_FRAME_BYTES);
  CL_PutLittle16(h + 32, WAV_FRAME_BYTES);
  CL_PutLittle16(h + 34, WAV_BITS);
  memcpy(h + 36, "data", 4);
  CL_PutLittle32(h + 40, 0);
  FS_Write(h, sizeof(h), clc.wav.file);
}

// The software mixer's final frames: 16-bit stereo at the output rate, already
// little-endian in memory as the file wants them.
static void CL_WavAppendFrames(const int16_t *frames, int count) {
  if (!clc.wav.recording || !clc.wav.file) return;
  // Cuts the block to the room left under the limit. Once the limit is reached, count becomes 0
  // and later blocks are ignored, while the capture stays open until it is stopped.
  if (count > WAV_MAX_FRAMES - clc.wav.sampleFrames) count = WAV_MAX_FRAMES - clc.wav.sampleFrames;
  if (count <= 0) return;
  FS_Write(frames, count * WAV_FRAME_BYTES, clc.wav.file);
  clc.wav.sampleFrames += count;
}

void CL_StartWavRecording(void) {
  if (Cmd_Argc() > 2) {
    Cmd_PrintUsage(Trans_Translate("<name>"), nullptr);
    return;
  }
  if (clc.wav.recording) {
    Com_TPrintf("Already recording a wav file\n");
    return;
  }
  if (Cmd_Argc() == 2) {
    Zu_strncpyz(wavName, Cmd_Argv(1), MAX_WAV_NAME_CHARS + 1);
  } else {
    int n = 0;
    for (; n < WAV_MAX_AUTO_NAMES - 1; n++) {
      Com_sprintf(wavName, sizeof(wavName), "wav%04i", n);
      if (!FS_FileExists(va("wav/%s.wav", wavName))) break;
    }
    // After a break this repeats the free name just found. It matters when the loop runs out: n is
    // then 9999 while the buffer still holds wav9998.
    Com_sprintf(wavName, sizeof(wavName), "wav%04i", n);
  }
  const char *path = va("wav/%s.wav", wavName);
  Com_TPrintf("recording to %s.\n", path);
  clc.wav.file = FS_FOpenFileWrite(path);
  if (!clc.wav.file) {
    Com_Logf(LOG_ERROR, Com_TranslateFormat("couldn't open %s for writing."), path);
    return;
  }
  // The count is cleared and the header written before the hook is set, because frames are simply
  // appended and must land behind the header.
  clc.wav.sampleFrames = 0;
  CL_WriteWaveHeader();
  clc.wav.recording = true;
  S_SetFinalFramesHook(CL_WavAppendFrames);
  Cvar_Set("cl_waverecording", "1");
  Cvar_Set("cl_wavefilename", wavName);
  Cvar_Set("cl_waveoffset", "0");
}

void CL_StopWavRecording(void) {
  if (!clc.wav.recording) return;
  // The mixer is detached first, so that no frames arrive while the file position is moved back
  // into the header.
  S_SetFinalFramesHook(nullptr);
  Com_TPrintf("Stopped recording\n");
  byte size[4];
  const uint32_t dataSize = (uint32_t)clc.wav.sampleFrames * WAV_FRAME_BYTES;
  // The first size counts everything after its own field: the 44 header bytes less 8, plus the
  // data. 1000 frames give 4000 for the data and 4036 here.
  CL_PutLittle32(size, dataSize + 36);
  FS_Seek(clc.wav.file, 4, FS_SEEK_SET);
  FS_Write(size, 4, clc.wav.file);
  CL_PutLittle32(size, dataSize);
  FS_Seek(clc.wav.file, 40, FS_SEEK_SET);
  FS_Write(size, 4, clc.wav.file);
  FS_FCloseFile(clc.wav.file);
  clc.wav.file = 0;
  clc.wav.recording = false;
}

void CL_WavRecord_f(void) {
  if (clc.wav.file) {
    Com_TPrintf("Already recording a wav file\n");
    return;
  }
  CL_StartWavRecording();
}

// Resets the cvars itself, since CL_StopWavRecording leaves them alone for its other callers.
void CL_WavStopRecord_f(void) {
  if (!clc.wav.file) {
    Com_TPrintf("Not recording a wav file\n");
    return;
  }
  CL_StopWavRecording();
  Cvar_Set("cl_waverecording", "0");
  Cvar_Set("cl_wavefilename", "");
  Cvar_Set("cl_waveoffset", "0");
}

// ---------------------------------------------------------------------------
// AVI capture commands

#define VIDEO_MAX_AUTO_NAMES 10000

void CL_Video_f(void) {
  if (!clc.demo.playing) {
    Com_TPrintf("The video command can only be used when playing back demos\n");
    return;
  }
  char path[MAX_OSPATH];
  if (Cmd_Argc() == 2) {
    Com_sprintf(path, sizeof(path), "videos/%s.avi", Cmd_Argv(1));
  } else {
    int n = 0;
    for (; n < VIDEO_MAX_AUTO_NAMES; n++) {
      // Splits n into four digits, so 42 gives video0042.
      Com_sprintf(path, sizeof(path), "videos/video%d%d%d%d.avi", n / 1000, n / 100 % 10, n / 10 % 10, n % 10);
      if (!FS_FileExists(path)) break;
    }
    // Only a loop that found no gap ends with this value; path then still names an existing file.
    if (n == VIDEO_MAX_AUTO_NAMES) {
      Com_Logf(LOG_ERROR, "%s", Trans_Translate("no free file names to create video"));
      return;
    }
  }
  CL_OpenAVIForWriting(path);
}

void CL_StopVideo_f(void) { CL_CloseAVI(); }

// ---------------------------------------------------------------------------
// Cache lists

typedef struct {
  // An empty name marks a free slot. Slots fill from the front and are never removed singly, so a
  // search may stop at the first empty one.
  char name[CACHE_NAME_CHARS];
  int hits;
  int lastSetIndex;  // the cache index that last counted a hit
} cacheItem_t;

static const char *const cacheGroupNames[CACHE_GROUPS] = {"sound", "model", "image"};
static cacheItem_t cacheItems[CACHE_GROUPS][CACHE_ITEMS];
// Goes up by one with each map change, or is set by command. It is both the mark that limits an
// item to one hit per index and the base of the threshold at the end.
static int cacheIndex;

void CL_Cache_StartGather_f(void) {
  cacheIndex = 0;
  memset(cacheItems, 0, sizeof(cacheItems));
  Cvar_Set("cl_cacheGathering", "1");
}

void CL_Cache_UsedFile_f(void) {
  if (Cmd_Argc() < 3) Com_Error(ERR_DROP, "usedfile without enough parameters");
  char group[CACHE_NAME_CHARS], item[CACHE_NAME_CHARS];
  Zu_strncpyz(group, Cmd_Argv(1), sizeof(group));
  Zu_strncpyz(item, Cmd_Argv(2), sizeof(item));
  // A name with spaces arrives as several arguments and is joined again with single spaces.
  for (int i = 3; i < Cmd_Argc(); i++) {
    Zu_strcat(item, sizeof(item), " ");
    Zu_strcat(item, sizeof(item), Cmd_Argv(i));
  }
  // Names differing only in case share one entry. The group is not lowered and must match exactly.
  Zu_strlwr(item);

  int g = 0;
  while (g < CACHE_GROUPS && strcmp(group, cacheGroupNames[g])) g++;
  if (g == CACHE_GROUPS) Com_Error(ERR_DROP, "usedfile without a valid cache group");

  // When all slots of the group hold other names, the loop ends and the item is not recorded.
  for (cacheItem_t &it : cacheItems[g]) {
    if (!it.name[0]) {
      Zu_strncpyz(it.name, item, sizeof(it.name));
      // The slot was zeroed, so a new item normally starts at 1 hit; with an index of 10000 it
      // starts at 10000.
      it.hits = cacheIndex > CACHE_HITS_RESET ? cacheIndex : it.hits + 1;
      it.lastSetIndex = cacheIndex;
      return;
    }
    if (!strcmp(it.name, item)) {
      // Repeated use under the same index counts once, which keeps hits comparable with the number
      // of maps.
      if (it.lastSetIndex != cacheIndex) it.hits++;
      it.lastSetIndex = cacheIndex;
      return;
    }
  }
}

void CL_Cache_SetIndex_f(void) {
  if (Cmd_Argc() < 2) Com_Error(ERR_DROP, "setindex needs an index");
  cacheIndex = atoi(Cmd_Argv(1));
}

void CL_Cache_MapChange_f(void) { cacheIndex++; }

void CL_Cache_EndGather_f(void) {
  // An item must have been used in about three quarters of the maps: an index of 10 gives 7. With
  // an index of 0 the threshold is 0 and hits exclude nothing.
  const int threshold = (int)floor(cacheIndex * 0.75);
  for (int g = 0; g < CACHE_GROUPS; g++) {
    fileHandle_t f = FS_FOpenFileWrite(va("%s.cache", cacheGroupNames[g]));
    if (!f) continue;
    for (const cacheItem_t &it : cacheItems[g]) {
      // Names without a slash are left out of the list, however often they were used.
      if (it.name[0] && it.hits >= threshold && strchr(it.name, '/')) FS_Printf(f, "%s\n", it.name);
    }
    FS_FCloseFile(f);
  }
  Cvar_Set("cl_cacheGathering", "0");
}

// ---------------------------------------------------------------------------
// Listings and settings

void CL_OpenedPK3List_f(void) { Com_Printf("Opened PK3 Names: %s\n", FS_LoadedPakNames()); }

void CL_ReferencedPK3List_f(void) { Com_Printf("Referenced PK3 Names: %s\n", FS_ReferencedPakNames()); }

void CL_SetRecommended_f(void) { Com_SetRecommended(); }

// ---------------------------------------------------------------------------
// Clipboard

void CL_GetClipboardData(char *buffer, int size, int kind) {
  if (size <= 0) return;
  // Set before the other checks, so that each later early return leaves the caller an empty text.
  buffer[0] = '\0';
  if (!cl_allowPaste->integer) return;
  char *text = field_getClipboard();
  if (!text) return;
  const char *clean = Zu_CleanUTF8(text);
  Z_Free(text);

  int used = 0;
  for (const char *p = clean; *p;) {
    int length = Zu_UTF8SequenceLength(p);
    // The >= keeps one byte for the NUL: with size 4 and "ab" stored, a two-byte character gives 2
    // + 2 >= 4 and the copy ends at "ab".
    if (used + length >= size) break;  // a character goes whole or not at all
    if (length == 1) {
      // Compared as unsigned, since a byte above 127 could be negative as a plain char and pass
      // for a control character.
      unsigned char c = (unsigned char)*p;
      buffer[used] = c < ' ' || c == 127 ? ' ' : (char)c;
    } else {
      memcpy(buffer + used, p, (size_t)length);
    }
    used += length;
    p += length;
  }
  buffer[used] = '\0';
}
