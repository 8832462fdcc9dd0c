// The client's contracts with the components outside the engine: the renderer
// library (its import and export tables, its configuration record) and the cgame
// and ui modules (their command numbers, their system-call numbers and the records
// the client copies into their memory). Every layout here is shared with code the
// engine does not build, so sizes and offsets are asserted next to each record.
#ifndef CLIENT_CL_API_H
#define CLIENT_CL_API_H

#include <cstddef>
#include <cstdint>

#include "zu_shared.h"
#include "zu_records.h"

// ---------------------------------------------------------------------------
// Connection state and key catchers, as the modules see them

// Compared by order: "at least connected", "below primed".
typedef enum {
  CONN_UNINITIALIZED = 0,  // no client runs
  CONN_DISCONNECTED = 1,   // no server; the ui shows its main menu
  CONN_CONNECTING = 2,     // asking for a challenge
  CONN_CHALLENGING = 3,    // sending the connection request
  CONN_CONNECTED = 4,      // channel up; gamestate awaited, downloads run here
  CONN_LOADING = 5,        // the cgame loads the level
  CONN_PRIMED = 6,         // cgame loaded, waiting for the first snapshot
  CONN_ACTIVE = 7,         // in game
  CONN_CINEMATIC = 8       // a full-screen cinematic plays
} connState_t;
static_assert(sizeof(connState_t) == 4, "connState_t travels as an int32");

// Who takes keyboard input; with none set, keys run their bindings.
#define KEYCATCH_CONSOLE 0x0001
#define KEYCATCH_UI 0x0002
#define KEYCATCH_CGAME 0x0008

// ---------------------------------------------------------------------------
// Renderer records

typedef int32_t qhandle_t;

#define REF_API_VERSION 10
#define REF_IMPORT_SLOTS 46
#define REF_EXPORT_SLOTS 73

// The renderer's configuration, filled at registration and copied whole to the
// modules. The engine reads the name, the video size and the stereo flag.
#define GLCONFIG_STRING_CHARS 1024
#define GLCONFIG_EXTENSIONS_CHARS 4096
typedef struct {
  char renderer_string[GLCONFIG_STRING_CHARS];  // sent with the message-of-the-day request
  char vendor_string[GLCONFIG_STRING_CHARS];
  char version_string[GLCONFIG_STRING_CHARS];
  char extensions_string[GLCONFIG_EXTENSIONS_CHARS];
  int32_t maxTextureSize;
  int32_t numTextureUnits;
  int32_t colorBits;
  int32_t depthBits;
  int32_t stencilBits;
  int32_t driverType;
  int32_t hardwareType;
  qbool32_t deviceSupportsGamma;
  int32_t textureCompression;
  qbool32_t textureEnvAddAvailable;
  qbool32_t anisotropicAvailable;
  float maxAnisotropy;
  int32_t rendererOwn[5];  // the renderer's own, never read by the engine
  int32_t vidWidth;
  int32_t vidHeight;
  float windowAspect;
  int32_t displayFrequency;
  qbool32_t isFullscreen;
  qbool32_t stereoEnabled;
  qbool32_t smpActive;
} glconfig_t;
static_assert(sizeof(glconfig_t) == 7264, "glconfig_t is shared with the renderer and modules");
static_assert(offsetof(glconfig_t, renderer_string) == 0 && offsetof(glconfig_t, vidWidth) == 7236 &&
                  offsetof(glconfig_t, vidHeight) == 7240 && offsetof(glconfig_t, stereoEnabled) == 7256,
              "glconfig_t layout");

// The second record the renderer fills at registration; the engine passes it on
// untouched.
typedef struct {
  byte rendererOwn[1024];
} glconfig2_t;

// One glyph of a font, as the renderer fills it (80 bytes).
#define GLYPH_SHADER_NAME_CHARS 32
typedef struct {
  int32_t height;
  int32_t top;
  int32_t bottom;
  int32_t pitch;
  int32_t xSkip;
  int32_t imageWidth;
  int32_t imageHeight;
  float s;
  float t;
  float s2;
  float t2;
  qhandle_t glyph;  // the shader to draw it with
  char shaderName[GLYPH_SHADER_NAME_CHARS];
} glyphInfo_t;
static_assert(sizeof(glyphInfo_t) == 80, "glyphInfo_t is shared with the renderer");
static_assert(offsetof(glyphInfo_t, top) == 4 && offsetof(glyphInfo_t, xSkip) == 16 &&
                  offsetof(glyphInfo_t, imageWidth) == 20 && offsetof(glyphInfo_t, imageHeight) == 24 &&
                  offsetof(glyphInfo_t, s) == 28 && offsetof(glyphInfo_t, t2) == 40 &&
                  offsetof(glyphInfo_t, glyph) == 44,
              "glyphInfo_t layout");

// The engine's font record, filled by RE_RegisterFont. The fifth field points to
// the renderer's metrics: the line height as an int32 at byte 5864, the descender
// (1/64 pixel) at byte 8248.
#define FONT_METRIC_LINE_OFFSET 5864
#define FONT_METRIC_DESCENDER_OFFSET 8248
typedef struct {
  void *face;
  void *faceData;
  void *fallback;
  void *fallbackData;
  const byte *metrics;
  int32_t pointSize;
  int32_t height;
  float glyphScale;
  char name[MAX_QPATH];
} fontInfo_t;
static_assert(offsetof(fontInfo_t, metrics) == 4 * sizeof(void *), "the metrics are the fifth field");

// Records the renderer and the modules share and the engine only passes through.
struct refEntity_t;
struct refdef_t;
struct polyVert_t;
struct polyVert2D_t;
struct orientation_t;
struct refSkeleton_t;
struct markFragment_t;
struct fontMetrics_t;

// The bytes of those records the renderer reads or writes behind the address a
// module hands over: what a bytecode module's record must have room for inside
// its memory. The renderer owns their fields.
#define REF_ENTITY_BYTES 140        // refEntity_t
#define REF_REFDEF_BYTES 368        // refdef_t
#define REF_POLYVERT_BYTES 24       // polyVert_t: position, texture coordinates, colour
#define REF_POLYVERT2D_BYTES 20     // polyVert2D_t: position, texture coordinates, colour
#define REF_ORIENTATION_BYTES 48    // orientation_t: origin and three axes
#define REF_SKELETON_BYTES 4128     // refSkeleton_t: its header and 128 bones of 32 bytes
#define REF_MARKFRAGMENT_BYTES 8    // markFragment_t: first point, point count
#define REF_FONTMETRICS_BYTES 20548 // fontMetrics_t: 256 glyphs, the scale and the name

// Engine services the renderer imports, in slot order.
typedef struct {
  void (*Printf)(int printLevel, const char *fmt, ...) ZU_PRINTF(2, 3);                      // 0
  ZU_NORETURN void (*Error)(int errorLevel, const char *fmt, ...) ZU_PRINTF(2, 3);           // 1
  int (*Milliseconds)(void);                                                                  // 2
  int (*RealTime)(qtime_t *qtime);                                                            // 3
  void (*Hunk_ClearToMark)(void);                                                             // 4
  void *(*Hunk_Alloc)(int size, int preference);                                              // 5
  void *(*Hunk_AllocateTempMemory)(int size);                                                 // 6
  void (*Hunk_FreeTempMemory)(void *block);                                                   // 7
  void *(*Z_Malloc)(int bytes);                                                               // 8
  void (*Z_Free)(void *buf);                                                                  // 9
  void (*FreeAllRendererMemory)(void);                                                        // 10
  struct cvar_t *(*Cvar_Get)(const char *name, const char *value, int flags);                // 11
  struct cvar_t *(*Cvar_Set)(const char *name, const char *value);                           // 12
  void (*Cvar_SetRange)(struct cvar_t *var, float min, float max, bool integral);            // 13
  void (*Cmd_AddCommand)(const char *name, void (*cmd)(void));                               // 14
  void (*Cmd_RemoveCommand)(const char *name);                                                // 15
  int (*Cmd_Argc)(void);                                                                      // 16
  const char *(*Cmd_Argv)(int i);                                                             // 17
  void (*Cbuf_ExecuteText)(int when, const char *text);                                       // 18
  const char *(*Cmd_QuoteString)(const char *text);                                           // 19
  int (*Cvar_VariableIntegerValue)(const char *name);                                         // 20
  int (*CM_PointContents)(const vec3_t p, clipHandle_t model);                               // 21
  void (*CM_DrawDebugSurface)(void (*drawPoly)(int color, int numPoints, float *points));    // 22
  int (*FS_FileIsInPak)(const char *name, int *pChecksum);                                    // 23
  int (*FS_ReadFile)(const char *name, void **buf);                                           // 24
  void (*FS_FreeFile)(void *buf);                                                             // 25
  char **(*FS_ListFiles)(const char *name, const char *extension, int *numfilesfound);       // 26
  void (*FS_FreeFileList)(char **filelist);                                                   // 27
  void (*FS_WriteFile)(const char *qpath, const void *buffer, int size);                      // 28
  bool (*FS_FileExists)(const char *file);                                                    // 29
  int (*FS_Seek)(fileHandle_t f, long offset, int origin);                                    // 30
  int (*FS_FTell)(fileHandle_t f);                                                            // 31
  int (*FS_Read)(void *buffer, int len, fileHandle_t f);                                      // 32
  bool (*FS_FCloseFile)(fileHandle_t f);                                                      // 33
  int (*FS_FOpenFileRead)(const char *qpath, fileHandle_t *file, bool uniqueFILE);            // 34
  void (*CIN_UploadCinematic)(int handle);                                                    // 35
  int (*CIN_PlayCinematic)(const char *name, int x, int y, int w, int h, int bits);         // 36
  int (*CIN_RunCinematic)(int handle);                                                        // 37
  int (*FloatToInt)(float f);                                                                 // 38
  bool (*CL_VideoRecording)(void);                                                            // 39
  void (*CL_WriteAVIVideoFrame)(const byte *buffer, int size);                                // 40
  void (*Sys_ClearVideoDriver)(void);                                                         // 41
  void (*Sys_SetVideoDriver)(void);                                                           // 42
  void (*IN_Init)(void);                                                                      // 43
  void (*IN_Shutdown)(void);                                                                  // 44
  void (*IN_Restart)(void);                                                                   // 45
} refimport_t;
static_assert(sizeof(refimport_t) == REF_IMPORT_SLOTS * sizeof(void *), "46 import slots");

// Renderer operations, in slot order. Slots the engine neither names nor calls
// itself are forwarded from the modules' system calls with the arguments given
// there; slots 9, 46 and 47 are never called.
typedef struct {
  void (*Shutdown)(qbool32_t destroyWindow);                                                  // 0
  qbool32_t (*BeginRegistration)(glconfig_t *config, glconfig2_t *config2);                  // 1
  qhandle_t (*Slot02)(const char *name);                                                      // 2
  qhandle_t (*Slot03)(const char *name);                                                      // 3
  qhandle_t (*RegisterShader)(const char *name, int flags);                                   // 4
  void (*RegisterFont)(const char *fontName, const char *fallbackName, int pointSize,
                       fontInfo_t *font);                                                     // 5
  void (*UnregisterFont)(fontInfo_t *font);                                                   // 6
  void (*RegisterFontVM)(const char *fontName, const char *fallbackName, int pointSize,
                         struct fontMetrics_t *metrics);                                      // 7
  void (*UnregisterFontVM)(int fontHandle);                                                   // 8
  void (*Slot09)(void);                                                                       // 9
  void (*GlyphFromChar)(fontInfo_t *font, int ch, glyphInfo_t *glyph);                        // 10
  void (*GlyphFromTextVM)(int fontHandle, const char *text, glyphInfo_t *glyph);             // 11
  void (*GlyphFromCharVM)(int fontHandle, int ch, glyphInfo_t *glyph);                       // 12
  void (*LoadWorldMap)(const char *name);                                                     // 13
  int (*Slot14)(int a1, void *a2, void *a3);                                                  // 14
  int (*Slot15)(int a1, int a2, int a3);                                                      // 15
  void (*SetWorldVisData)(const byte *vis);                                                   // 16
  void (*EndRegistration)(void);                                                              // 17
  void (*ClearScene)(void);                                                                   // 18
  void (*AddRefEntityToScene)(const struct refEntity_t *ent);                                // 19
  int (*LightForPoint)(vec3_t point, vec3_t ambientLight, vec3_t directedLight,
                       vec3_t lightDir);                                                      // 20
  void (*AddPolyToScene)(qhandle_t shader, int numVerts, const struct polyVert_t *verts);    // 21
  void (*AddPolysToScene)(qhandle_t shader, int numVerts, const struct polyVert_t *verts,
                          int numPolys);                                                      // 22
  void (*AddLightToScene)(const vec3_t origin, float radius, float intensity, float r, float g,
                          float b, int shader, int flags);                                    // 23
  void (*Slot24)(const vec3_t origin, float a2, float a3, float a4, float a5);               // 24
  void (*Slot25)(const vec3_t origin, float a2, float a3, float a4, float a5, int a6,
                 int a7);                                                                     // 25
  void (*Slot26)(int a1, int a2, int a3, float a4, float a5, float a6, float a7);            // 26
  void (*RenderScene)(const struct refdef_t *fd);                                             // 27
  void (*Slot28)(void);                                                                       // 28
  void (*Slot29)(void);                                                                       // 29
  void (*SetColor)(const float *rgba);                                                        // 30
  void (*SetClipRegion)(const float *region);                                                 // 31
  void (*DrawStretchPic)(float x, float y, float w, float h, float s1, float t1, float s2,
                         float t2, qhandle_t hShader);                                        // 32
  void (*DrawRotatedPic)(float x, float y, float w, float h, float s1, float t1, float s2,
                         float t2, qhandle_t hShader, float angle);                           // 33
  void (*DrawGradientPic)(float x, float y, float w, float h, float s1, float t1, float s2,
                          float t2, qhandle_t hShader, const float *gradientColor,
                          int gradientType);                                                  // 34
  void (*Add2DPolys)(struct polyVert2D_t *polys, int numverts, qhandle_t hShader);           // 35
  void (*DrawStretchRaw)(int x, int y, int w, int h, int cols, int rows, const byte *data,
                         int client, qbool32_t dirty);                                        // 36
  void (*UploadCinematic)(int w, int h, int cols, int rows, const byte *data, int client,
                          qbool32_t dirty);                                                   // 37
  void (*BeginFrame)(int stereoFrame);                                                        // 38
  void (*EndFrame)(int *frontEndMsec, int *backEndMsec);                                      // 39
  int (*MarkFragments)(int numPoints, const vec3_t *points, const vec3_t projection,
                       int maxPoints, vec3_t pointBuffer, int maxFragments,
                       struct markFragment_t *fragmentBuffer);                                // 40
  void (*Slot41)(int a1, int a2, void *a3, void *a4, void *a5, int a6, int a7);              // 41
  void (*Slot42)(void);                                                                       // 42
  int (*LerpTag)(struct orientation_t *tag, const struct refEntity_t *refent,
                 const char *tagName, int startIndex);                                        // 43
  void (*ModelBounds)(qhandle_t model, vec3_t mins, vec3_t maxs);                             // 44
  void (*RemapShader)(const char *oldShader, const char *newShader, const char *offsetTime); // 45
  void (*Slot46)(void);                                                                       // 46
  void (*Slot47)(void);                                                                       // 47
  qbool32_t (*GetEntityToken)(char *buffer, int size);                                        // 48
  void (*Slot49)(void *a1);                                                                   // 49
  void (*Slot50)(int a1, int a2, float a3, float a4, float a5, float a6);                    // 50
  int (*Slot51)(void *a1, void *a2);                                                          // 51
  int (*Slot52)(void *a1, void *a2);                                                          // 52
  void (*Slot53)(void);  // the server's pure setting changed                               // 53
  int (*Slot54)(void *a1, void *a2);                                                          // 54
  void (*Slot55)(int a1, int a2, int a3, int a4, int a5);                                     // 55
  int (*Slot56)(void *a1);                                                                    // 56
  void (*Slot57)(void);                                                                       // 57
  void (*TakeVideoFrame)(int width, int height, byte *captureBuffer, byte *encodeBuffer,
                         qbool32_t motionJpeg);                                               // 58
  qhandle_t (*RegisterAnimation)(const char *name);                                           // 59
  int (*Slot60)(void *a1, int a2, int a3);                                                    // 60
  int (*BuildSkeleton)(struct refSkeleton_t *skel, qhandle_t anim, int startFrame,
                       int endFrame, float frac, qbool32_t clearOrigin);                      // 61
  int (*BlendSkeleton)(struct refSkeleton_t *skel, const struct refSkeleton_t *blend,
                       float frac);                                                           // 62
  int (*BoneIndex)(qhandle_t hModel, const char *boneName);                                   // 63
  int (*AnimNumFrames)(qhandle_t hAnim);                                                      // 64
  int (*AnimFrameRate)(qhandle_t hAnim);                                                      // 65
  int (*Slot66)(void);                                                                        // 66
  void (*Slot67)(int a1, void *a2, float a3, float a4);                                       // 67
  float (*Slot68)(int a1);                                                                    // 68
  void (*Slot69)(int a1);                                                                     // 69
  void (*Slot70)(int a1, int a2);                                                             // 70
  void (*Slot71)(int a1);                                                                     // 71
  void (*Slot72)(int a1, int a2, int a3, int a4);                                             // 72
} refexport_t;
static_assert(sizeof(refexport_t) == REF_EXPORT_SLOTS * sizeof(void *), "73 export slots");
static_assert(offsetof(refexport_t, EndRegistration) == 17 * sizeof(void *) &&
                  offsetof(refexport_t, BeginFrame) == 38 * sizeof(void *) &&
                  offsetof(refexport_t, TakeVideoFrame) == 58 * sizeof(void *) &&
                  offsetof(refexport_t, Slot72) == 72 * sizeof(void *),
              "refexport_t slot order");

// The renderer library's one entry point.
typedef refexport_t *(*GetRefAPI_t)(int apiVersion, refimport_t *rimp);

// ---------------------------------------------------------------------------
// Records copied into module memory

#define MAX_ENTITIES_IN_SNAPSHOT 512

// The gamestate: configstring offsets into one text (offset 0 = unset).
typedef struct {
  int32_t stringOffsets[MAX_CONFIGSTRINGS];
  char stringData[MAX_GAMESTATE_CHARS];
  int32_t dataCount;
} gameState_t;
static_assert(sizeof(gameState_t) == 20100, "gameState_t is shared with the cgame");
static_assert(offsetof(gameState_t, stringData) == 4096 && offsetof(gameState_t, dataCount) == 20096,
              "gameState_t layout");

typedef struct {
  int32_t snapFlags;
  int32_t ping;
  int32_t serverTime;
  byte areamask[32];
  playerState_t ps;
  int32_t numEntities;
  entityState_t entities[MAX_ENTITIES_IN_SNAPSHOT];
  int32_t reserved;  // never written by the engine
  int32_t serverCommandSequence;
} snapshot_t;
static_assert(sizeof(snapshot_t) == 127468, "snapshot_t is shared with the cgame");
static_assert(offsetof(snapshot_t, areamask) == 12 && offsetof(snapshot_t, ps) == 44 &&
                  offsetof(snapshot_t, numEntities) == 480 && offsetof(snapshot_t, entities) == 484 &&
                  offsetof(snapshot_t, reserved) == 127460 &&
                  offsetof(snapshot_t, serverCommandSequence) == 127464,
              "snapshot_t layout");

typedef struct {
  int32_t connState;  // connState_t
  int32_t connectPacketCount;
  int32_t clientNum;
  char servername[MAX_STRING_CHARS];
  char updateInfoString[MAX_STRING_CHARS];
  char messageString[MAX_STRING_CHARS];
} uiClientState_t;
static_assert(sizeof(uiClientState_t) == 3084, "uiClientState_t is shared with the ui");
static_assert(offsetof(uiClientState_t, servername) == 12 && offsetof(uiClientState_t, updateInfoString) == 1036 &&
                  offsetof(uiClientState_t, messageString) == 2060,
              "uiClientState_t layout");

// ---------------------------------------------------------------------------
// Module commands

typedef enum {
  CG_INIT = 0,  // server message sequence, last executed server command, own client number, demo playing
  CG_SHUTDOWN = 1,
  CG_CONSOLE_COMMAND = 2,    // the command is in the tokenizer; nonzero when handled
  CG_DRAW_ACTIVE_FRAME = 3,  // server time, stereo frame, demo playing
  CG_CONSOLE_TEXT = 4,
  CG_CROSSHAIR_PLAYER = 5,
  CG_LAST_ATTACKER = 6,
  CG_KEY_EVENT = 7,    // key, down
  CG_MOUSE_EVENT = 8,  // dx, dy
  CG_VOIP_STRING = 9,  // a module address of comma-separated client numbers
  CG_COMPLETE_COMMAND = 10,  // argument number
  CG_STARTUP = 11
} cgameExport_t;

#define UI_API_VERSION 4

typedef enum {
  UI_GETAPIVERSION = 0,
  UI_INIT = 1,  // 1 when connecting up to primed
  UI_SHUTDOWN = 2,
  UI_KEY_EVENT = 3,    // key, down; a character is its UTF-8 bytes packed, with bit 1024
  UI_MOUSE_EVENT = 4,  // dx, dy in virtual-screen units
  UI_REFRESH = 5,      // real time
  UI_IS_FULLSCREEN = 6,
  UI_SET_ACTIVE_MENU = 7,  // uiMenuCommand_t
  UI_CONSOLE_COMMAND = 8,  // real time; nonzero when handled
  UI_DRAW_CONNECT_SCREEN = 9,  // overlay
  // 10 is never sent
  UI_MOUSE_POSITION = 11  // 0: returns x | y << 16; 1: once per drawn frame
} uiExport_t;

typedef enum {
  UIMENU_NONE = 0,
  UIMENU_MAIN = 1,
  UIMENU_INGAME = 2,
  UIMENU_HELP = 7
} uiMenuCommand_t;

// ---------------------------------------------------------------------------
// System calls of the cgame module (CL_DispatchCgameCall)

#define CG_SYSCALL_FIRST 256
#define CG_SYSCALL_LAST 427

typedef enum {
  CG_TRAP_PRINT = 256,  // trap_Print
  CG_TRAP_ERROR = 257,  // trap_Error
  CG_TRAP_LOG = 258,  // trap_Log
  CG_TRAP_MILLISECONDS = 259,  // trap_Milliseconds
  CG_TRAP_REGISTER_CVAR = 260,  // trap_RegisterCvar
  CG_TRAP_UPDATE_CVAR = 261,  // trap_UpdateCvar
  CG_TRAP_SET_CVAR = 262,  // trap_SetCvar
  CG_TRAP_GET_CVAR_STRING = 263,  // trap_GetCvarString
  CG_TRAP_GET_LATCHED_CVAR_STRING = 264,  // trap_GetLatchedCvarString
  CG_TRAP_GET_CVAR_INTEGER = 265,  // trap_GetCvarInteger
  CG_TRAP_ARGC = 266,  // trap_Argc
  CG_TRAP_ARGV = 267,  // trap_Argv
  CG_TRAP_ARGS = 268,  // trap_Args
  CG_TRAP_LITERAL_ARGS = 269,  // trap_LiteralArgs
  CG_TRAP_GET_DEMO_STATE = 270,  // trap_GetDemoState
  CG_TRAP_GET_DEMO_POS = 271,  // trap_GetDemoPos
  CG_TRAP_OPEN_FILE = 272,  // trap_OpenFile
  CG_TRAP_READ_FILE = 273,  // trap_ReadFile
  CG_TRAP_WRITE_FILE = 274,  // trap_WriteFile
  CG_TRAP_CLOSE_FILE = 275,  // trap_CloseFile
  CG_TRAP_LIST_FILES = 276,  // trap_ListFiles
  CG_TRAP_DELETE_FILE = 277,  // trap_DeleteFile
  CG_TRAP_ADD_COMMAND_TEXT = 278,  // trap_AddCommandText
  CG_TRAP_ADD_COMMAND = 279,  // trap_AddCommand
  CG_TRAP_REMOVE_COMMAND = 280,  // trap_RemoveCommand
  CG_TRAP_SEND_CLIENT_COMMAND = 281,  // trap_SendClientCommand
  CG_TRAP_UPDATE_SCREEN = 282,  // trap_UpdateScreen
  CG_TRAP_LOAD_COLLISION_MAP = 283,  // trap_LoadCollisionMap
  CG_TRAP_NUM_INLINE_MODELS = 284,  // trap_NumInlineModels
  CG_TRAP_INLINE_MODEL = 285,  // trap_InlineModel
  CG_TRAP_TEMP_BOX_MODEL = 286,  // trap_TempBoxModel
  CG_TRAP_TEMP_CAPSULE_MODEL = 287,  // trap_TempCapsuleModel
  CG_TRAP_POINT_CONTENTS = 288,  // trap_PointContents
  CG_TRAP_TRANSFORMED_POINT_CONTENTS = 289,  // trap_TransformedPointContents
  CG_TRAP_BOX_TRACE = 290,  // trap_BoxTrace
  CG_TRAP_TRANSFORMED_BOX_TRACE = 291,  // trap_TransformedBoxTrace
  CG_TRAP_CAPSULE_TRACE = 292,  // trap_CapsuleTrace
  CG_TRAP_TRANSFORMED_CAPSULE_TRACE = 293,  // trap_TransformedCapsuleTrace
  CG_TRAP_BI_SPHERE_TRACE = 294,  // trap_BiSphereTrace
  CG_TRAP_TRANSFORMED_BI_SPHERE_TRACE = 295,  // trap_TransformedBiSphereTrace
  CG_TRAP_MARK_FRAGMENTS = 296,  // trap_MarkFragments
  CG_TRAP_RENDERER_SLOT41 = 297,  // trap_RendererSlot41
  CG_TRAP_RENDERER_SLOT42 = 298,  // trap_RendererSlot42
  CG_TRAP_START_SOUND = 299,  // trap_StartSound
  CG_TRAP_START_SOUND_IGNORING_MUTE = 300,  // trap_StartSoundIgnoringMute
  CG_TRAP_START_LOCAL_SOUND = 301,  // trap_StartLocalSound
  CG_TRAP_CLEAR_LOOPING_SOUNDS = 302,  // trap_ClearLoopingSounds
  CG_TRAP_RESERVED303 = 303,  // trap_Reserved303
  CG_TRAP_ADD_LOOPING_SOUND = 304,  // trap_AddLoopingSound
  CG_TRAP_ADD_PERSISTENT_LOOPING_SOUND = 305,  // trap_AddPersistentLoopingSound
  CG_TRAP_STOP_LOOPING_SOUND = 306,  // trap_StopLoopingSound
  CG_TRAP_RESERVED307 = 307,  // trap_Reserved307
  CG_TRAP_UPDATE_ENTITY_SOUND_POSITION = 308,  // trap_UpdateEntitySoundPosition
  CG_TRAP_UNUSED_SOUND_QUERY = 309,  // trap_UnusedSoundQuery
  CG_TRAP_GET_SOUND_LENGTH = 310,  // trap_GetSoundLength
  CG_TRAP_GET_SOUND_TIME = 311,  // trap_GetSoundTime
  CG_TRAP_RESPATIALIZE = 312,  // trap_Respatialize
  CG_TRAP_REGISTER_SOUND = 313,  // trap_RegisterSound
  CG_TRAP_START_BACKGROUND_TRACK = 314,  // trap_StartBackgroundTrack
  CG_TRAP_RESERVED315 = 315,  // trap_Reserved315
  CG_TRAP_RESERVED316 = 316,  // trap_Reserved316
  CG_TRAP_LOAD_WORLD_MAP = 317,  // trap_LoadWorldMap
  CG_TRAP_RENDERER_SLOT2 = 318,  // trap_RendererSlot2
  CG_TRAP_RENDERER_SLOT3 = 319,  // trap_RendererSlot3
  CG_TRAP_RENDERER_SLOT14 = 320,  // trap_RendererSlot14
  CG_TRAP_RENDERER_SLOT15 = 321,  // trap_RendererSlot15
  CG_TRAP_REGISTER_SHADER = 322,  // trap_RegisterShader
  CG_TRAP_REGISTER_FONT = 323,  // trap_RegisterFont
  // 324..325: no call
  CG_TRAP_CLEAR_SCENE = 326,  // trap_ClearScene
  CG_TRAP_ADD_REF_ENTITY_TO_SCENE = 327,  // trap_AddRefEntityToScene
  // 328: no call
  CG_TRAP_ADD_POLY_TO_SCENE = 329,  // trap_AddPolyToScene
  CG_TRAP_ADD_POLYS_TO_SCENE = 330,  // trap_AddPolysToScene
  CG_TRAP_RENDERER_SLOT49 = 331,  // trap_RendererSlot49
  CG_TRAP_ADD_LIGHT_TO_SCENE = 332,  // trap_AddLightToScene
  CG_TRAP_RENDERER_SLOT24 = 333,  // trap_RendererSlot24
  CG_TRAP_SEEK_FILE = 334,  // trap_SeekFile
  CG_TRAP_RENDERER_SLOT25 = 335,  // trap_RendererSlot25
  CG_TRAP_RENDERER_SLOT26 = 336,  // trap_RendererSlot26
  CG_TRAP_RENDERER_SLOT50 = 337,  // trap_RendererSlot50
  CG_TRAP_RENDER_SCENE = 338,  // trap_RenderScene
  CG_TRAP_RENDERER_SLOT28 = 339,  // trap_RendererSlot28
  CG_TRAP_RENDERER_SLOT29 = 340,  // trap_RendererSlot29
  CG_TRAP_SET_COLOR = 341,  // trap_SetColor
  CG_TRAP_SET_CLIP_REGION = 342,  // trap_SetClipRegion
  CG_TRAP_DRAW_STRETCH_PIC = 343,  // trap_DrawStretchPic
  CG_TRAP_DRAW_ROTATED_PIC = 344,  // trap_DrawRotatedPic
  CG_TRAP_DRAW_GRADIENT_PIC = 345,  // trap_DrawGradientPic
  CG_TRAP_ADD2_DPOLYS = 346,  // trap_Add2DPolys
  CG_TRAP_MODEL_BOUNDS = 347,  // trap_ModelBounds
  CG_TRAP_LERP_TAG = 348,  // trap_LerpTag
  CG_TRAP_GET_RENDERER_CONFIG = 349,  // trap_GetRendererConfig
  CG_TRAP_GET_GAME_STATE = 350,  // trap_GetGameState
  CG_TRAP_GET_CURRENT_SNAPSHOT_NUMBER = 351,  // trap_GetCurrentSnapshotNumber
  CG_TRAP_GET_SNAPSHOT = 352,  // trap_GetSnapshot
  CG_TRAP_GET_SERVER_COMMAND = 353,  // trap_GetServerCommand
  CG_TRAP_GET_CURRENT_CMD_NUMBER = 354,  // trap_GetCurrentCmdNumber
  CG_TRAP_GET_USERCMD = 355,  // trap_GetUsercmd
  CG_TRAP_SET_USER_CMD_VALUE = 356,  // trap_SetUserCmdValue
  CG_TRAP_RESERVED357 = 357,  // trap_Reserved357
  CG_TRAP_MEMORY_REMAINING = 358,  // trap_MemoryRemaining
  CG_TRAP_IS_KEY_DOWN = 359,  // trap_IsKeyDown
  CG_TRAP_GET_KEY_CATCHER = 360,  // trap_GetKeyCatcher
  CG_TRAP_SET_KEY_CATCHER = 361,  // trap_SetKeyCatcher
  CG_TRAP_GET_KEY_FOR_BINDING = 362,  // trap_GetKeyForBinding
  CG_TRAP_GET_OVERSTRIKE_MODE = 363,  // trap_GetOverstrikeMode
  CG_TRAP_SET_OVERSTRIKE_MODE = 364,  // trap_SetOverstrikeMode
  // 365..370: no call
  CG_TRAP_STOP_BACKGROUND_TRACK = 371,  // trap_StopBackgroundTrack
  CG_TRAP_REAL_TIME = 372,  // trap_RealTime
  CG_TRAP_SNAP_VECTOR = 373,  // trap_SnapVector
  CG_TRAP_PLAY_CINEMATIC = 374,  // trap_PlayCinematic
  CG_TRAP_STOP_CINEMATIC = 375,  // trap_StopCinematic
  CG_TRAP_RUN_CINEMATIC = 376,  // trap_RunCinematic
  CG_TRAP_DRAW_CINEMATIC = 377,  // trap_DrawCinematic
  CG_TRAP_SET_CINEMATIC_EXTENTS = 378,  // trap_SetCinematicExtents
  CG_TRAP_REMAP_SHADER = 379,  // trap_RemapShader
  CG_TRAP_GET_ENTITY_TOKEN = 380,  // trap_GetEntityToken
  CG_TRAP_OPEN_UIMENU = 381,  // trap_OpenUIMenu
  CG_TRAP_RESERVED382 = 382,  // trap_Reserved382
  CG_TRAP_GET_KEY_BINDING = 383,  // trap_GetKeyBinding
  CG_TRAP_SET_KEY_BINDING = 384,  // trap_SetKeyBinding
  CG_TRAP_ADD_GLOBAL_DEFINE = 385,  // trap_AddGlobalDefine
  CG_TRAP_LOAD_SCRIPT_SOURCE = 386,  // trap_LoadScriptSource
  CG_TRAP_FREE_SCRIPT_SOURCE = 387,  // trap_FreeScriptSource
  CG_TRAP_READ_SCRIPT_TOKEN = 388,  // trap_ReadScriptToken
  CG_TRAP_GET_SCRIPT_SOURCE_LINE = 389,  // trap_GetScriptSourceLine
  CG_TRAP_GET_KEY_NAME = 390,  // trap_GetKeyName
  CG_TRAP_RESERVED391 = 391,  // trap_Reserved391
  CG_TRAP_RENDERER_SLOT51 = 392,  // trap_RendererSlot51
  CG_TRAP_GET_HUNK_USAGE = 393,  // trap_GetHunkUsage
  CG_TRAP_RENDERER_SLOT54 = 394,  // trap_RendererSlot54
  CG_TRAP_RENDERER_SLOT55 = 395,  // trap_RendererSlot55
  CG_TRAP_RENDERER_SLOT56 = 396,  // trap_RendererSlot56
  CG_TRAP_RENDERER_SLOT57 = 397,  // trap_RendererSlot57
  CG_TRAP_GET_DEMO_NAME = 398,  // trap_GetDemoName
  CG_TRAP_LIGHT_FOR_POINT = 399,  // trap_LightForPoint
  CG_TRAP_GET_SOUND_DURATION = 400,  // trap_GetSoundDuration
  CG_TRAP_REGISTER_ANIMATION = 401,  // trap_RegisterAnimation
  CG_TRAP_RENDERER_SLOT60 = 402,  // trap_RendererSlot60
  CG_TRAP_BUILD_SKELETON = 403,  // trap_BuildSkeleton
  CG_TRAP_BLEND_SKELETON = 404,  // trap_BlendSkeleton
  CG_TRAP_BONE_INDEX = 405,  // trap_BoneIndex
  CG_TRAP_ANIM_NUM_FRAMES = 406,  // trap_AnimNumFrames
  CG_TRAP_ANIM_FRAME_RATE = 407,  // trap_AnimFrameRate
  CG_TRAP_COMPLETE_CALLBACK = 408,  // trap_CompleteCallback
  CG_TRAP_REGISTER_BUTTON_COMMANDS = 409,  // trap_RegisterButtonCommands
  CG_TRAP_GET_CLIPBOARD_DATA = 410,  // trap_GetClipboardData
  CG_TRAP_QUOTE_STRING = 411,  // trap_QuoteString
  CG_TRAP_GETTEXT = 412,  // trap_Gettext
  CG_TRAP_GLYPH_FROM_TEXT = 413,  // trap_GlyphFromText
  CG_TRAP_GLYPH_FROM_CHAR = 414,  // trap_GlyphFromChar
  CG_TRAP_UNREGISTER_FONT = 415,  // trap_UnregisterFont
  CG_TRAP_PGETTEXT = 416,  // trap_Pgettext
  CG_TRAP_RENDERER_SLOT52 = 417,  // trap_RendererSlot52
  CG_TRAP_SET_BINDING_TEAM = 418,  // trap_SetBindingTeam
  CG_TRAP_NGETTEXT = 419,  // trap_Ngettext
  CG_TRAP_RENDERER_SLOT66 = 420,  // trap_RendererSlot66
  CG_TRAP_RENDERER_SLOT67 = 421,  // trap_RendererSlot67
  CG_TRAP_RENDERER_SLOT68 = 422,  // trap_RendererSlot68
  CG_TRAP_RENDERER_SLOT69 = 423,  // trap_RendererSlot69
  CG_TRAP_RENDERER_SLOT70 = 424,  // trap_RendererSlot70
  CG_TRAP_DISTANCE_TO_MODEL = 425,  // trap_DistanceToModel
  CG_TRAP_RENDERER_SLOT71 = 426,  // trap_RendererSlot71
  CG_TRAP_RENDERER_SLOT72 = 427,  // trap_RendererSlot72
} cgameImport_t;

// ---------------------------------------------------------------------------
// System calls of the ui module (CL_DispatchUICall). Error and print are the
// other way round from the cgame's.

#define UI_SYSCALL_FIRST 256
#define UI_SYSCALL_LAST 371

typedef enum {
  UI_TRAP_ERROR = 256,  // trap_Error
  UI_TRAP_PRINT = 257,  // trap_Print
  UI_TRAP_MILLISECONDS = 258,  // trap_Milliseconds
  UI_TRAP_REGISTER_CVAR = 259,  // trap_RegisterCvar
  UI_TRAP_UPDATE_CVAR = 260,  // trap_UpdateCvar
  UI_TRAP_SET_CVAR = 261,  // trap_SetCvar
  UI_TRAP_GET_CVAR_VALUE = 262,  // trap_GetCvarValue
  UI_TRAP_GET_CVAR_STRING = 263,  // trap_GetCvarString
  UI_TRAP_GET_LATCHED_CVAR_STRING = 264,  // trap_GetLatchedCvarString
  UI_TRAP_SET_CVAR_VALUE = 265,  // trap_SetCvarValue
  UI_TRAP_RESET_CVAR = 266,  // trap_ResetCvar
  UI_TRAP_CREATE_CVAR = 267,  // trap_CreateCvar
  UI_TRAP_GET_CVAR_INFO_STRING = 268,  // trap_GetCvarInfoString
  UI_TRAP_ARGC = 269,  // trap_Argc
  UI_TRAP_ARGV = 270,  // trap_Argv
  UI_TRAP_EXECUTE_COMMAND_TEXT = 271,  // trap_ExecuteCommandText
  UI_TRAP_ADD_COMMAND = 272,  // trap_AddCommand
  UI_TRAP_OPEN_FILE = 273,  // trap_OpenFile
  UI_TRAP_READ_FILE = 274,  // trap_ReadFile
  UI_TRAP_WRITE_FILE = 275,  // trap_WriteFile
  UI_TRAP_CLOSE_FILE = 276,  // trap_CloseFile
  UI_TRAP_DELETE_FILE = 277,  // trap_DeleteFile
  UI_TRAP_LIST_FILES = 278,  // trap_ListFiles
  UI_TRAP_SEEK_FILE = 279,  // trap_SeekFile
  UI_TRAP_RENDERER_SLOT2 = 280,  // trap_RendererSlot2
  UI_TRAP_RENDERER_SLOT3 = 281,  // trap_RendererSlot3
  UI_TRAP_REGISTER_SHADER = 282,  // trap_RegisterShader
  UI_TRAP_CLEAR_SCENE = 283,  // trap_ClearScene
  UI_TRAP_ADD_REF_ENTITY_TO_SCENE = 284,  // trap_AddRefEntityToScene
  UI_TRAP_ADD_POLY_TO_SCENE = 285,  // trap_AddPolyToScene
  UI_TRAP_ADD_POLYS_TO_SCENE = 286,  // trap_AddPolysToScene
  UI_TRAP_ADD_LIGHT_TO_SCENE = 287,  // trap_AddLightToScene
  UI_TRAP_RENDERER_SLOT25 = 288,  // trap_RendererSlot25
  UI_TRAP_RENDER_SCENE = 289,  // trap_RenderScene
  UI_TRAP_SET_COLOR = 290,  // trap_SetColor
  UI_TRAP_SET_CLIP_REGION = 291,  // trap_SetClipRegion
  UI_TRAP_ADD2_DPOLYS = 292,  // trap_Add2DPolys
  UI_TRAP_DRAW_STRETCH_PIC = 293,  // trap_DrawStretchPic
  UI_TRAP_DRAW_ROTATED_PIC = 294,  // trap_DrawRotatedPic
  UI_TRAP_MODEL_BOUNDS = 295,  // trap_ModelBounds
  UI_TRAP_UPDATE_SCREEN = 296,  // trap_UpdateScreen
  UI_TRAP_LERP_TAG = 297,  // trap_LerpTag
  UI_TRAP_REGISTER_SOUND = 298,  // trap_RegisterSound
  UI_TRAP_START_LOCAL_SOUND = 299,  // trap_StartLocalSound
  UI_TRAP_RESERVED300 = 300,  // trap_Reserved300
  UI_TRAP_RESERVED301 = 301,  // trap_Reserved301
  UI_TRAP_GET_KEY_NAME = 302,  // trap_GetKeyName
  UI_TRAP_GET_KEY_BINDING = 303,  // trap_GetKeyBinding
  UI_TRAP_SET_KEY_BINDING = 304,  // trap_SetKeyBinding
  UI_TRAP_IS_KEY_DOWN = 305,  // trap_IsKeyDown
  UI_TRAP_GET_OVERSTRIKE_MODE = 306,  // trap_GetOverstrikeMode
  UI_TRAP_SET_OVERSTRIKE_MODE = 307,  // trap_SetOverstrikeMode
  UI_TRAP_CLEAR_KEY_STATES = 308,  // trap_ClearKeyStates
  UI_TRAP_GET_KEY_CATCHER = 309,  // trap_GetKeyCatcher
  UI_TRAP_SET_KEY_CATCHER = 310,  // trap_SetKeyCatcher
  UI_TRAP_GET_CLIPBOARD_DATA = 311,  // trap_GetClipboardData
  UI_TRAP_GET_CLIENT_STATE = 312,  // trap_GetClientState
  UI_TRAP_GET_RENDERER_CONFIG = 313,  // trap_GetRendererConfig
  UI_TRAP_GET_CONFIGSTRING = 314,  // trap_GetConfigstring
  UI_TRAP_LOAD_SERVER_CACHE = 315,  // trap_LoadServerCache
  UI_TRAP_SAVE_SERVER_CACHE = 316,  // trap_SaveServerCache
  UI_TRAP_ADD_SERVER = 317,  // trap_AddServer
  UI_TRAP_REMOVE_SERVER = 318,  // trap_RemoveServer
  UI_TRAP_GET_PING_QUEUE_COUNT = 319,  // trap_GetPingQueueCount
  UI_TRAP_CLEAR_PING = 320,  // trap_ClearPing
  UI_TRAP_GET_PING = 321,  // trap_GetPing
  UI_TRAP_GET_PING_INFO = 322,  // trap_GetPingInfo
  UI_TRAP_GET_SERVER_COUNT = 323,  // trap_GetServerCount
  UI_TRAP_GET_SERVER_ADDRESS_STRING = 324,  // trap_GetServerAddressString
  UI_TRAP_GET_SERVER_INFO = 325,  // trap_GetServerInfo
  UI_TRAP_GET_SERVER_PING = 326,  // trap_GetServerPing
  UI_TRAP_MARK_SERVER_VISIBLE = 327,  // trap_MarkServerVisible
  UI_TRAP_IS_SERVER_VISIBLE = 328,  // trap_IsServerVisible
  UI_TRAP_UPDATE_VISIBLE_PINGS = 329,  // trap_UpdateVisiblePings
  UI_TRAP_RESET_SERVER_PINGS = 330,  // trap_ResetServerPings
  UI_TRAP_GET_SERVER_STATUS = 331,  // trap_GetServerStatus
  UI_TRAP_IS_SERVER_FAVORITE = 332,  // trap_IsServerFavorite
  UI_TRAP_GET_NEWS = 333,  // trap_GetNews
  UI_TRAP_COMPARE_SERVERS = 334,  // trap_CompareServers
  UI_TRAP_MEMORY_REMAINING = 335,  // trap_MemoryRemaining
  UI_TRAP_REGISTER_FONT = 336,  // trap_RegisterFont
  UI_TRAP_ADD_GLOBAL_DEFINE = 337,  // trap_AddGlobalDefine
  UI_TRAP_LOAD_SCRIPT_SOURCE = 338,  // trap_LoadScriptSource
  UI_TRAP_FREE_SCRIPT_SOURCE = 339,  // trap_FreeScriptSource
  UI_TRAP_READ_SCRIPT_TOKEN = 340,  // trap_ReadScriptToken
  UI_TRAP_GET_SCRIPT_SOURCE_LINE = 341,  // trap_GetScriptSourceLine
  // 342..348: no call
  UI_TRAP_STOP_BACKGROUND_TRACK = 349,  // trap_StopBackgroundTrack
  UI_TRAP_START_BACKGROUND_TRACK = 350,  // trap_StartBackgroundTrack
  UI_TRAP_REAL_TIME = 351,  // trap_RealTime
  UI_TRAP_PLAY_CINEMATIC = 352,  // trap_PlayCinematic
  UI_TRAP_STOP_CINEMATIC = 353,  // trap_StopCinematic
  UI_TRAP_RUN_CINEMATIC = 354,  // trap_RunCinematic
  UI_TRAP_DRAW_CINEMATIC = 355,  // trap_DrawCinematic
  UI_TRAP_SET_CINEMATIC_EXTENTS = 356,  // trap_SetCinematicExtents
  UI_TRAP_REMAP_SHADER = 357,  // trap_RemapShader
  UI_TRAP_GET_HUNK_USAGE = 358,  // trap_GetHunkUsage
  UI_TRAP_QUOTE_STRING = 359,  // trap_QuoteString
  UI_TRAP_REGISTER_ANIMATION = 360,  // trap_RegisterAnimation
  UI_TRAP_BUILD_SKELETON = 361,  // trap_BuildSkeleton
  UI_TRAP_BLEND_SKELETON = 362,  // trap_BlendSkeleton
  UI_TRAP_BONE_INDEX = 363,  // trap_BoneIndex
  UI_TRAP_ANIM_NUM_FRAMES = 364,  // trap_AnimNumFrames
  UI_TRAP_ANIM_FRAME_RATE = 365,  // trap_AnimFrameRate
  UI_TRAP_GETTEXT = 366,  // trap_Gettext
  UI_TRAP_GLYPH_FROM_TEXT = 367,  // trap_GlyphFromText
  UI_TRAP_GLYPH_FROM_CHAR = 368,  // trap_GlyphFromChar
  UI_TRAP_UNREGISTER_FONT = 369,  // trap_UnregisterFont
  UI_TRAP_PGETTEXT = 370,  // trap_Pgettext
  UI_TRAP_NGETTEXT = 371,  // trap_Ngettext
} uiImport_t;

#endif
