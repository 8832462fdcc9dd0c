// The tests' renderer, "Mem" (rendererMem.so in the library root): an SDL window
// whose surface is the frame buffer, filled rectangles for every picture, and a log
// of every slot the engine calls with its arguments. It reaches the engine only
// through the import table it is handed.
//
// Cvars, read when the engine asks for the table:
//   sr_fail "getrefapi"   GetRefAPI returns no table
//   sr_fail "register"    slot 1 (BeginRegistration) fails
//                         (once: the failure clears sr_fail, so the next library
//                         the engine tries starts)
//   sr_width, sr_height   the window (640 x 480)
//   sr_log FILE           every slot call is appended to FILE (an OS path)
// Commands while registered:
//   sr_dump FILE          the frame buffer as a PNG file (an OS path)
//   sr_selftest [ARGS]    calls a set of imports and prints each result, so a
//                         table in the wrong slot order shows
//   sr_event ...          pushes an SDL event, as the window system would send it,
//                         so input runs under the dummy driver too:
//                           key down|up SYM [UNICODE [MOD]]   (SDL 1.2 numbers)
//                           button down|up N
//                           motion X Y XREL YREL
//                           active GAIN STATE                 (SDL_APP* bits)
//                           resize W H
//                           quit
// The window is an X11 one when DISPLAY is set, else under the dummy driver
// (unless SDL_VIDEODRIVER names one).
// Cinematic frames are logged with the CRC-32 of their cols x rows RGBA pixels, so
// a test can match them against a decode of its own. A video frame (slot 58) is
// the frame buffer as JPEG or as raw bottom-up BGR rows padded to 4 bytes, handed
// back through CL_WriteAVIVideoFrame.
// Built a second time without the entry point as rendererMemBare.so.
#include <SDL/SDL.h>
#include <jpeglib.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "client/cl_api.h"
#include "common/cvar.h"

// Default visibility keeps the marked function in the library's dynamic symbol table even when the
// build hides symbols, and C linkage leaves its name unmangled, so a lookup by the plain name
// finds it.
#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum { PRINT_ALL = 0, PRINT_DEVELOPER = 1, PRINT_WARNING = 2 };

// The engine's values the stand-in passes back through its imports.
const int kExecNow = 0;
const int kSeekSet = 2;

// A copy of the engine's import table, filled in by GetRefAPI. The functions below reach the
// engine through it, so none of them may call an import before GetRefAPI has run.
refimport_t ri;
// GetRefAPI returns the address of this table, so it needs static storage that outlives the call.
// The bare build has no GetRefAPI and leaves it unreferenced, hence the attribute.
[[maybe_unused]] refexport_t exports;

// The state the slots and commands share. A null screen means no window is open, which drawing,
// dumping and event code test before they touch pixels. The width and height are set by OpenWindow
// once the surface exists.
struct renderer_t {
  SDL_Surface *screen = nullptr;
  int width = 640, height = 480;
  // Stored as SetColor receives it, out-of-range values included; FillRect limits each component
  // to 0..1 when it draws.
  float color[4] = {1, 1, 1, 1};
  bool clipped = false;
  // These are edges, not a size: 10, 10, 50, 50 lets through a square of 40 by 40 pixels.
  float clip[4] = {0, 0, 0, 0};  // left, top, right, bottom
  int frames = 0;
  // True while the console commands are registered, so that AddCommands and RemoveCommands each
  // act once per registration.
  bool commands = false;
  FILE *log = nullptr;
  std::map<std::string, int> handles;  // one per name, whatever registered it
} sr;

// Returns a copy, so the text stays valid when the cvar is changed afterwards, as Fails does. A
// null cvar or null string reads as empty.
std::string CvarString(const char *name) {
  cvar_t *var = ri.Cvar_Get(name, "", 0);
  return var && var->string ? var->string : "";
}

// Tests and consumes the requested failure in one step. A value meant for another stage is left
// alone: with sr_fail set to "register", the "getrefapi" check in GetRefAPI passes and leaves the
// value for BeginRegistration to find.
bool Fails(const char *what) {
  if (CvarString("sr_fail") != what) return false;
  ri.Cvar_Set("sr_fail", "");
  return true;
}

// ---------------------------------------------------------------------------
// The call log

void Log(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void Log(const char *fmt, ...) {
  // Without a log file nothing is written, but the caller's arguments have been evaluated by then,
  // so Text and PictureCrc still read the memory they are given.
  if (!sr.log) return;
  va_list ap;
  va_start(ap, fmt);
  vfprintf(sr.log, fmt, ap);
  va_end(ap);
  fputc('\n', sr.log);
  // Flushed line by line, so a test can read the log while the engine runs, and a crash still
  // leaves the calls that led up to it.
  fflush(sr.log);
}

// An address argument as the text it points at (quoted, at most 32 characters,
// other than printable ASCII shown as '.'), or null.
std::string Text(const void *address) {
  // A null address prints without quotes, which keeps it apart from a pointer to the text null.
  if (!address) return "null";
  const char *p = (const char *)address;
  std::string out = "\"";
  // Stops at the first zero byte, so binary data may print short: a vector starting with the float
  // 1.0 begins with a zero byte on a little-endian machine and logs as an empty pair of quotes.
  // Bytes of 127 and above become dots whether char is signed or not.
  for (int i = 0; i < 32 && p[i]; i++) out += p[i] >= 32 && p[i] < 127 ? p[i] : '.';
  return out + "\"";
}

// Joins the values with commas: 1, 0.5, 0, 1 becomes "1,0.5,0,1". The caller must pass at least
// count floats or null.
std::string Floats(const float *v, int count) {
  if (!v) return "null";
  std::string out;
  // Room enough for a comma and a float in %g form, which has six significant digits:
  // ",-1.17549e-38" takes 13 characters.
  char number[32];
  for (int i = 0; i < count; i++) {
    snprintf(number, sizeof(number), "%s%g", i ? "," : "", v[i]);
    out += number;
  }
  return out;
}

// Numbers names in order of first use, from 1, and gives a known name its old number again. Null
// gets 0, which no name can have. An empty string is a name like the others and gets a number.
int Handle(const char *name) {
  if (!name) return 0;
  auto found = sr.handles.find(name);
  if (found != sr.handles.end()) return found->second;
  // The map only grows until Shutdown empties it as a whole, so its size plus one is a number not
  // yet handed out.
  int handle = (int)sr.handles.size() + 1;
  sr.handles[name] = handle;
  return handle;
}

// The result of a forwarded slot that only answers a value: its number, plus 1000.
int Answer(int slot) { return 1000 + slot; }

// ---------------------------------------------------------------------------
// The frame buffer

uint32_t *Pixel(int x, int y) {
  // The pitch counts bytes and may exceed the visible row, so the row offset is added to a byte
  // pointer before the cast to 32-bit pixels. Nothing is range-checked here: callers keep x and y
  // inside the surface and lock it first.
  return (uint32_t *)((byte *)sr.screen->pixels + (size_t)y * sr.screen->pitch) + x;
}

// The rectangle in the current colour, blended by its alpha, inside the screen and
// the clip region.
void FillRect(float x, float y, float w, float h) {
  if (!sr.screen) return;
  // Works with edges rather than a size, so that clipping one side leaves the opposite side where
  // it was.
  float left = x, top = y, right = x + w, bottom = y + h;
  if (sr.clipped) {
    if (left < sr.clip[0]) left = sr.clip[0];
    if (top < sr.clip[1]) top = sr.clip[1];
    if (right > sr.clip[2]) right = sr.clip[2];
    if (bottom > sr.clip[3]) bottom = sr.clip[3];
  }
  // Edges round to the nearest pixel: x 10.4 with width 5.2 covers columns 10 up to but not
  // including 16. Two rectangles that share an edge round it alike and so neither overlap nor
  // leave a gap.
  int x0 = left < 0 ? 0 : (int)(left + 0.5f), y0 = top < 0 ? 0 : (int)(top + 0.5f);
  int x1 = right > sr.width ? sr.width : (int)(right + 0.5f), y1 = bottom > sr.height ? sr.height : (int)(bottom + 0.5f);
  // Drops empty rectangles and those wholly off the screen or outside the clip region. One that
  // starts beyond the right border has x1 limited to the width, which is then not greater than x0.
  if (x0 >= x1 || y0 >= y1) return;
  const SDL_PixelFormat *format = sr.screen->format;
  float a = sr.color[3] < 0 ? 0 : sr.color[3] > 1 ? 1 : sr.color[3];
  Uint8 solid[3];
  for (int c = 0; c < 3; c++) {
    float v = sr.color[c] < 0 ? 0 : sr.color[c] > 1 ? 1 : sr.color[c];
    // The added half rounds to nearest: a component of 0.5 gives 127.5 and is stored as 128.
    solid[c] = (Uint8)(v * 255.0f + 0.5f);
  }
  // An opaque colour does not depend on what is already there, so SDL can fill the area in one
  // call. Blending has to read each pixel back and therefore needs the locked surface below.
  if (a >= 1.0f) {
    SDL_Rect rect = {(Sint16)x0, (Sint16)y0, (Uint16)(x1 - x0), (Uint16)(y1 - y0)};
    SDL_FillRect(sr.screen, &rect, SDL_MapRGB(format, solid[0], solid[1], solid[2]));
    return;
  }
  SDL_LockSurface(sr.screen);
  for (int py = y0; py < y1; py++) {
    for (int px = x0; px < x1; px++) {
      uint32_t *p = Pixel(px, py);
      Uint8 rgb[3];
      SDL_GetRGB(*p, format, &rgb[0], &rgb[1], &rgb[2]);
      Uint8 out[3];
      // Source times alpha plus old value times the rest, rounded: 255 at alpha 0.25 over 100
      // gives 63.75 + 75 + 0.5, stored as 139.
      for (int c = 0; c < 3; c++) out[c] = (Uint8)(solid[c] * a + rgb[c] * (1.0f - a) + 0.5f);
      *p = SDL_MapRGB(format, out[0], out[1], out[2]);
    }
  }
  SDL_UnlockSurface(sr.screen);
}

// Writes one PNG chunk: the data length as four big-endian bytes, the four letters of the type,
// the data, and a big-endian CRC.
void PngChunk(FILE *f, const char *type, const std::vector<byte> &data) {
  byte header[8] = {(byte)(data.size() >> 24), (byte)(data.size() >> 16), (byte)(data.size() >> 8), (byte)data.size(),
                    (byte)type[0], (byte)type[1], (byte)type[2], (byte)type[3]};
  fwrite(header, 1, 8, f);
  if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
  // The CRC covers the type and the data but not the length, so it starts four bytes into the
  // header.
  uLong crc = crc32(0, header + 4, 4);
  // An empty vector may have a null data pointer, for which zlib's crc32 returns its initial value
  // and would discard the CRC of the type. The IEND chunk takes this path.
  if (!data.empty()) crc = crc32(crc, data.data(), (uInt)data.size());
  byte tail[4] = {(byte)(crc >> 24), (byte)(crc >> 16), (byte)(crc >> 8), (byte)crc};
  fwrite(tail, 1, 4, f);
}

void Dump_f(void) {
  if (ri.Cmd_Argc() < 2 || !sr.screen) {
    ri.Printf(PRINT_ALL, "usage: sr_dump FILE (with a window)\n");
    return;
  }
  std::string path = ri.Cmd_Argv(1);
  std::vector<byte> raw;
  // Each row is one filter byte plus three bytes a pixel: a 640 x 480 window needs 480 x 1921 =
  // 922080 bytes.
  raw.reserve((size_t)sr.height * (sr.width * 3 + 1));
  SDL_LockSurface(sr.screen);
  for (int y = 0; y < sr.height; y++) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < sr.width; x++) {
      Uint8 r, g, b;
      SDL_GetRGB(*Pixel(x, y), sr.screen->format, &r, &g, &b);
      raw.push_back(r);
      raw.push_back(g);
      raw.push_back(b);
    }
  }
  SDL_UnlockSurface(sr.screen);
  // compressBound gives the worst-case size, so compress2 has room even for pixels that do not
  // compress. The variable goes in as the capacity and comes back as the length used, to which the
  // vector is then cut.
  uLongf packedSize = compressBound((uLong)raw.size());
  std::vector<byte> packed(packedSize);
  compress2(packed.data(), &packedSize, raw.data(), (uLong)raw.size(), 6);
  packed.resize(packedSize);

  FILE *f = fopen(path.c_str(), "wb");
  if (!f) {
    ri.Printf(PRINT_WARNING, "sr_dump: cannot write %s\n", path.c_str());
    return;
  }
  static const byte signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  fwrite(signature, 1, 8, f);
  // The header data is 13 bytes: width and height in big-endian order (640 is 0, 0, 2, 128), the
  // bit depth, the colour type, and zeros for the compression method, the filter method and no
  // interlacing.
  std::vector<byte> ihdr = {(byte)(sr.width >> 24), (byte)(sr.width >> 16), (byte)(sr.width >> 8), (byte)sr.width,
                            (byte)(sr.height >> 24), (byte)(sr.height >> 16), (byte)(sr.height >> 8), (byte)sr.height,
                            8, 2, 0, 0, 0};  // 8-bit RGB
  PngChunk(f, "IHDR", ihdr);
  PngChunk(f, "IDAT", packed);
  PngChunk(f, "IEND", {});
  fclose(f);
  // Printed after the file is closed, so whoever waits for this line can read the complete
  // picture.
  ri.Printf(PRINT_ALL, "sr_dump: %s %dx%d\n", path.c_str(), sr.width, sr.height);
}

// ---------------------------------------------------------------------------
// Cinematic and video frames

// The CRC-32 of a cols x rows RGBA picture, as eight hex digits, or "null".
std::string PictureCrc(const byte *data, int cols, int rows) {
  if (!data || cols <= 0 || rows <= 0) return "null";
  // The product is formed in size_t, since the byte count of a large picture could exceed an int.
  // A 512 x 512 picture covers 1048576 bytes.
  uLong crc = crc32(0, data, (uInt)((size_t)cols * rows * 4));
  char text[16];
  // Padding to eight digits keeps leading zeros, so the text can be compared as it stands.
  snprintf(text, sizeof(text), "%08lx", crc);
  return text;
}

// The frame buffer's pixel (x, y) as r, g, b; black outside it or without a window.
void ReadPixel(int x, int y, byte rgb[3]) {
  // Black is stored first, so a frame larger than the window gets black beyond its edges.
  // Coordinates must not be negative; the encoders count up from 0. They also hold the surface
  // lock around their loops.
  rgb[0] = rgb[1] = rgb[2] = 0;
  if (!sr.screen || x >= sr.width || y >= sr.height) return;
  SDL_GetRGB(*Pixel(x, y), sr.screen->format, &rgb[0], &rgb[1], &rgb[2]);
}

// The engine's encode buffer holds this many bytes: rows of 3 x width padded to 4.
size_t EncodeCapacity(int width, int height) { return (size_t)((3 * width + 3) & ~3) * height; }

// Raw rows as a device-independent bitmap stores them: bottom row first, each
// pixel b, g, r, each row padded with zeros to a multiple of 4 bytes.
int EncodeRaw(int width, int height, byte *encode) {
  // Rounds the row up to a multiple of 4: a width of 5 needs 15 bytes and takes 16.
  const size_t stride = (size_t)((3 * width + 3) & ~3);
  if (sr.screen) SDL_LockSurface(sr.screen);
  for (int row = 0; row < height; row++) {
    byte *out = encode + (size_t)row * stride;
    // Clears the whole row first, which leaves the padding bytes at zero once the pixels are
    // written.
    memset(out, 0, stride);
    for (int x = 0; x < width; x++) {
      byte rgb[3];
      ReadPixel(x, height - 1 - row, rgb);
      out[3 * x] = rgb[2];
      out[3 * x + 1] = rgb[1];
      out[3 * x + 2] = rgb[0];
    }
  }
  if (sr.screen) SDL_UnlockSurface(sr.screen);
  return (int)EncodeCapacity(width, height);
}

// Ties a jump target to libjpeg's error manager. The manager must stay the first member, because
// JpegFailed turns the manager's address back into a pointer to this struct.
struct jpegFailure_t {
  jpeg_error_mgr manager;
  jmp_buf jump;
};

// libjpeg requires that an error_exit handler does not return, and its default one ends the
// process. The jump goes back to the setjmp in EncodeJpeg instead, whose locals have no
// destructors that it would skip.
void JpegFailed(j_common_ptr info) { longjmp(((jpegFailure_t *)info->err)->jump, 1); }

// The frame as a JPEG of quality 90: the top-down RGB rows go into the capture
// buffer ((3 x width + 15) x height + 15 bytes), the JPEG into the encode buffer.
// Its size, or 0 when it fails or would not fit.
int EncodeJpeg(int width, int height, byte *capture, byte *encode) {
  if (sr.screen) SDL_LockSurface(sr.screen);
  // Pixels are packed at three bytes each with no row padding, the layout from which the scanline
  // loop below computes its row pointers.
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) ReadPixel(x, y, capture + ((size_t)y * width + x) * 3);
  if (sr.screen) SDL_UnlockSurface(sr.screen);

  jpeg_compress_struct info;
  jpegFailure_t failure;
  unsigned char *jpeg = nullptr;
  unsigned long size = 0;
  // The error manager has to be in place before jpeg_create_compress, which can itself report an
  // error. jpeg_std_error fills in the default handlers, so the replacement follows it.
  info.err = jpeg_std_error(&failure.manager);
  failure.manager.error_exit = JpegFailed;
  // Returns 0 when first called and 1 when JpegFailed jumps here, so this branch runs on a libjpeg
  // error at any later step. It releases the compressor and the output buffer.
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&info);
    free(jpeg);
    ri.Printf(PRINT_WARNING, "rendererMem: JPEG encoding failed\n");
    return 0;
  }
  jpeg_create_compress(&info);
  // libjpeg allocates this output buffer and enlarges it as needed, so the JPEG cannot overrun the
  // engine's buffer while it is being written. It belongs to this function, which frees it on both
  // ways out.
  jpeg_mem_dest(&info, &jpeg, &size);
  info.image_width = (JDIMENSION)width;
  info.image_height = (JDIMENSION)height;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  // The defaults depend on the input colour space, so that is set first. They also include a
  // quality, so the wanted one is set after them.
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = capture + (size_t)info.next_scanline * width * 3;
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  int written = 0;
  // The size is final once compression has finished. For 640 x 480 the limit is 1920 x 480 =
  // 921600 bytes; a larger JPEG is not copied and the result stays 0.
  if (size <= EncodeCapacity(width, height)) {
    memcpy(encode, jpeg, size);
    written = (int)size;
  } else {
    ri.Printf(PRINT_WARNING, "rendererMem: a JPEG of %lu bytes does not fit the frame\n", size);
  }
  free(jpeg);
  return written;
}

// ---------------------------------------------------------------------------
// The self test: one line per import, each result a value that another slot in
// its place would not give.

void Result(const char *slot, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Formats into a fixed buffer, so a longer value is cut at 255 characters. The finished text is
// passed on as an argument, so percent signs in it are not read as formats.
void Result(const char *slot, const char *fmt, ...) {
  char value[256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(value, sizeof(value), fmt, ap);
  va_end(ap);
  ri.Printf(PRINT_ALL, "sr_selftest: %s %s\n", slot, value);
}

void SelfTest_f(void) {
  // The arguments first: later calls run commands of their own.
  int argc = ri.Cmd_Argc();
  std::string first = ri.Cmd_Argv(1);
  ri.Printf(PRINT_ALL, "sr_selftest: begin\n");
  ri.Printf(PRINT_WARNING, "sr_selftest: Printf warning\n");
  Result("Cmd_Argc", "%d", argc);
  Result("Cmd_Argv", "%s", first.c_str());

  // Two readings in a row: the clock must not be negative or run backwards.
  int before = ri.Milliseconds(), after = ri.Milliseconds();
  Result("Milliseconds", "%d", before >= 0 && after >= before);
  qtime_t now;
  memset(&now, 0, sizeof(now));
  int seconds = ri.RealTime(&now);
  // Checks both the return value and the filled-in struct. Years in qtime_t are counted from 1900
  // here, so 120 stands for 2020.
  Result("RealTime", "%d", seconds > 1600000000 && now.tm_year >= 120);

  byte *temp = (byte *)ri.Hunk_AllocateTempMemory(64);
  // Writing to the whole block shows that the returned address is usable memory, not just some
  // non-null value.
  memset(temp, 7, 64);
  ri.Hunk_FreeTempMemory(temp);
  Result("Hunk_AllocateTempMemory", "%d", temp != nullptr);
  byte *zone = (byte *)ri.Z_Malloc(100);
  memset(zone, 9, 100);
  ri.Z_Free(zone);
  Result("Z_Malloc", "%d", zone != nullptr);

  cvar_t *var = ri.Cvar_Get("sr_selftest_value", "17", 0);
  Result("Cvar_Get", "%s", var->string);
  ri.Cvar_Set("sr_selftest_value", "23");
  // Reads through the pointer obtained before the change, so it also shows whether Cvar_Set
  // updates that same cvar.
  Result("Cvar_Set", "%s", var->string);
  ri.Cvar_SetRange(var, 0, 10, true);
  // Sets 23 again now that the range is 0 to 10, so the printed value shows what the range does to
  // it.
  ri.Cvar_Set("sr_selftest_value", "23");
  Result("Cvar_SetRange", "%s", var->string);
  // The next line reads the cvar straight away, so the command has to run inside this call and not
  // wait in the buffer.
  ri.Cbuf_ExecuteText(kExecNow, "set sr_selftest_exec 5\n");
  Result("Cbuf_ExecuteText", "%d", ri.Cvar_VariableIntegerValue("sr_selftest_exec"));
  Result("Cmd_QuoteString", "%s", ri.Cmd_QuoteString("a b"));

  Result("FS_FileIsInPak", "%d", ri.FS_FileIsInPak("sr_selftest_missing.txt", nullptr));
  // The file checks that follow, from existence to seeking, all use this five-byte file, so it
  // must be written first.
  ri.FS_WriteFile("sr_selftest.txt", "hello", 5);
  Result("FS_FileExists", "%d", (int)ri.FS_FileExists("sr_selftest.txt"));
  void *buffer = nullptr;
  int length = ri.FS_ReadFile("sr_selftest.txt", &buffer);
  Result("FS_ReadFile", "%d %s", length, buffer ? (const char *)buffer : "null");
  if (buffer) ri.FS_FreeFile(buffer);
  int count = 0;
  char **list = ri.FS_ListFiles("", "txt", &count);
  bool listed = false;
  for (int i = 0; i < count; i++) listed |= !strcmp(list[i], "sr_selftest.txt");
  ri.FS_FreeFileList(list);
  Result("FS_ListFiles", "%d", listed);
  fileHandle_t f = 0;
  length = ri.FS_FOpenFileRead("sr_selftest.txt", &f, false);
  // Moves one byte in from the start of "hello", so the position should read 1 and the four bytes
  // that follow are "ello". The buffer has eight zeroed bytes, so the text remains terminated.
  int seek = ri.FS_Seek(f, 1, kSeekSet);
  int tell = ri.FS_FTell(f);
  char part[8] = "";
  int read = ri.FS_Read(part, 4, f);
  ri.FS_FCloseFile(f);
  Result("FS_FOpenFileRead", "%d", length);
  Result("FS_Seek", "%d", seek);
  Result("FS_FTell", "%d", tell);
  Result("FS_Read", "%d %s", read, part);

  // Truncation gives -2 and rounding to nearest gives -3, so the result tells the two conversions
  // apart.
  Result("FloatToInt", "%d", ri.FloatToInt(-2.75f));
  Result("CL_VideoRecording", "%d", (int)ri.CL_VideoRecording());
  ri.Printf(PRINT_ALL, "sr_selftest: end\n");
}

// Text that does not start with a number counts as 0, as atoi has it.
int ArgInt(int n) { return atoi(ri.Cmd_Argv(n)); }

void Event_f(void) {
  const std::string kind = ri.Cmd_Argv(1);
  // Any word other than "down" means a release. The kinds without a direction ignore this and read
  // a number from the same argument.
  const bool down = std::string(ri.Cmd_Argv(2)) == "down";
  SDL_Event e;
  // Fields that the chosen kind does not set stay 0, such as the pointer position in a button
  // event.
  memset(&e, 0, sizeof(e));
  if (kind == "key") {
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = (SDLKey)ArgInt(3);
    e.key.keysym.unicode = (Uint16)ArgInt(4);
    e.key.keysym.mod = (SDLMod)ArgInt(5);
  } else if (kind == "button") {
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.button = (Uint8)ArgInt(3);
  } else if (kind == "motion") {
    e.type = SDL_MOUSEMOTION;
    // Motion takes no direction word, so its numbers start at argument 2, where those of keys and
    // buttons start at 3.
    e.motion.x = (Uint16)ArgInt(2);
    e.motion.y = (Uint16)ArgInt(3);
    e.motion.xrel = (Sint16)ArgInt(4);
    e.motion.yrel = (Sint16)ArgInt(5);
  } else if (kind == "active") {
    e.type = SDL_ACTIVEEVENT;
    e.active.gain = (Uint8)ArgInt(2);
    e.active.state = (Uint8)ArgInt(3);
  } else if (kind == "resize") {
    e.type = SDL_VIDEORESIZE;
    e.resize.w = ArgInt(2);
    e.resize.h = ArgInt(3);
  } else if (kind == "quit") {
    e.type = SDL_QUIT;
  } else {
    ri.Printf(PRINT_ALL, "usage: sr_event key|button|motion|active|resize|quit ...\n");
    return;
  }
  // SDL copies the event into its queue and returns 0 on success. The engine sees it when it next
  // reads the queue, not during this command.
  if (!sr.screen || SDL_PushEvent(&e) != 0) {
    ri.Printf(PRINT_WARNING, "sr_event: no window to send %s to\n", kind.c_str());
  }
}

void AddCommands(void) {
  // Keeps the commands from being registered twice when BeginRegistration runs again without a
  // Shutdown in between.
  if (sr.commands) return;
  ri.Cmd_AddCommand("sr_dump", Dump_f);
  ri.Cmd_AddCommand("sr_selftest", SelfTest_f);
  ri.Cmd_AddCommand("sr_event", Event_f);
  sr.commands = true;
}

// The engine may unload the library after any shutdown: no command may point
// into it then.
void RemoveCommands(void) {
  if (!sr.commands) return;
  ri.Cmd_RemoveCommand("sr_dump");
  ri.Cmd_RemoveCommand("sr_selftest");
  ri.Cmd_RemoveCommand("sr_event");
  sr.commands = false;
}

// ---------------------------------------------------------------------------
// The window

bool OpenWindow(void) {
  // A size that is unset, zero or negative falls back to the default, each side on its own.
  int width = ri.Cvar_VariableIntegerValue("sr_width"), height = ri.Cvar_VariableIntegerValue("sr_height");
  if (width <= 0) width = 640;
  if (height <= 0) height = 480;
  // After a shutdown that kept the window, the same size reuses it as it is, without starting
  // input a second time.
  if (sr.screen && width == sr.width && height == sr.height) return true;
  if (!sr.screen) {
    ri.Sys_SetVideoDriver();
    // A display gets a real window; without one there is no X to ask for it.
    const char *driver = getenv("SDL_VIDEODRIVER"), *display = getenv("DISPLAY");
    // SDL reads the variable while it initialises video, so it must be set before that call. The
    // last argument lets it replace a variable that exists but is empty.
    if ((!driver || !driver[0]) && (!display || !display[0])) setenv("SDL_VIDEODRIVER", "dummy", 1);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) < 0) {
      ri.Printf(PRINT_WARNING, "rendererMem: no video: %s\n", SDL_GetError());
      return false;
    }
  }
  // Pixel steps through the surface as 32-bit values, so the depth asked for here must stay 32.
  sr.screen = SDL_SetVideoMode(width, height, 32, SDL_SWSURFACE);
  if (!sr.screen) {
    ri.Printf(PRINT_WARNING, "rendererMem: no window of %dx%d: %s\n", width, height, SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  SDL_WM_SetCaption("rendererMem", "rendererMem");  // how tests find the window
  sr.width = width;
  sr.height = height;
  // Input starts once the window exists; CloseWindow undoes both in the opposite order.
  ri.IN_Init();
  return true;
}

void CloseWindow(void) {
  if (!sr.screen) return;
  // Input is shut down while SDL's video is still running, since it works on the window that the
  // next call destroys.
  ri.IN_Shutdown();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // The surface belongs to SDL and goes with the video subsystem. Clearing the pointer makes later
  // drawing calls return early instead of touching freed pixels.
  sr.screen = nullptr;
  ri.Sys_ClearVideoDriver();
}

// ---------------------------------------------------------------------------
// The slots the engine calls itself

void Shutdown(qbool32_t destroyWindow) {
  Log("0 RE_Shutdown %d", destroyWindow);
  RemoveCommands();
  // Numbering starts again at 1, so a handle from before this call may stand for another name
  // afterwards.
  sr.handles.clear();
  // With destroyWindow 0 the window and the log stay open for the next registration; the commands
  // and handles are gone either way.
  if (!destroyWindow) return;
  CloseWindow();
  if (sr.log) fclose(sr.log);  // the library is unloaded next
  sr.log = nullptr;
}

// Starts a registration: opens or reuses the window, describes it in config and adds the commands.
// It returns 0 on failure, before either struct has been written.
qbool32_t BeginRegistration(glconfig_t *config, glconfig2_t *config2) {
  Log("1 RE_BeginRegistration");
  // Tested ahead of OpenWindow, so a requested failure does not open a window.
  if (Fails("register")) return 0;
  if (!OpenWindow()) return 0;
  // Both structs are cleared first, so the fields not set below read as zero or as empty strings.
  memset(config, 0, sizeof(*config));
  memset(config2, 0, sizeof(*config2));
  snprintf(config->renderer_string, sizeof(config->renderer_string), "Mem");
  snprintf(config->vendor_string, sizeof(config->vendor_string), "Cindermarrow tests");
  snprintf(config->version_string, sizeof(config->version_string), "1");
  config->maxTextureSize = 2048;
  config->numTextureUnits = 1;
  config->colorBits = 32;
  // Taken from the window as opened, so the defaults for missing sizes are included. For 640 x 480
  // the aspect is about 1.333.
  config->vidWidth = sr.width;
  config->vidHeight = sr.height;
  config->windowAspect = (float)sr.width / (float)sr.height;
  config->displayFrequency = 60;
  AddCommands();
  return 1;
}

qhandle_t RegisterShader(const char *name, int flags) {
  int handle = Handle(name);
  Log("4 RE_RegisterShader %s %d -> %d", Text(name).c_str(), flags, handle);
  return handle;
}

// Fixed metrics: a line is the point size plus 2, the descender a quarter of it.
byte fontMetrics[FONT_METRIC_DESCENDER_OFFSET + 4];

void RegisterFont(const char *name, const char *fallback, int pointSize, fontInfo_t *font) {
  Log("5 RE_RegisterFont %s %s %d", Text(name).c_str(), Text(fallback).c_str(), pointSize);
  if (!font) return;
  memset(font, 0, sizeof(*font));
  // A point size of 12 gives a line of 14 and a descender value of -192.
  int line = pointSize + 2, descender = -pointSize * 16;
  // Copied as bytes, because a byte array promises no alignment for an int at these offsets.
  memcpy(fontMetrics + FONT_METRIC_LINE_OFFSET, &line, 4);
  memcpy(fontMetrics + FONT_METRIC_DESCENDER_OFFSET, &descender, 4);
  // Points into static storage, so the metrics outlive this call and UnregisterFont has nothing to
  // free.
  font->metrics = fontMetrics;
  font->pointSize = pointSize;
  font->height = line;
  font->glyphScale = 1.0f;
  snprintf(font->name, sizeof(font->name), "%s", name ? name : "");
}

void UnregisterFont(fontInfo_t *font) { Log("6 RE_UnregisterFont %s", font ? Text(font->name).c_str() : "null"); }

// Makes up a glyph from the point size alone: 16 points give a height of 16, a top of 12, a bottom
// of -4 and an advance of 8. Sizes of zero or less count as 16.
void FillGlyph(int pointSize, int ch, glyphInfo_t *glyph) {
  if (!glyph) return;
  memset(glyph, 0, sizeof(*glyph));
  if (pointSize <= 0) pointSize = 16;
  glyph->height = pointSize;
  glyph->top = pointSize * 3 / 4;
  glyph->bottom = -pointSize / 4;
  glyph->pitch = pointSize / 2;
  glyph->xSkip = pointSize / 2;
  glyph->imageWidth = pointSize / 2;
  glyph->imageHeight = pointSize;
  // The texture is treated as a grid of 16 by 16 characters, with the low four bits as column and
  // the next four as row. Character 65 is in column 1, row 4, so s is 0.0625 and t is 0.25. Higher
  // bits are ignored.
  glyph->s = (ch & 15) / 16.0f;
  glyph->t = ((ch >> 4) & 15) / 16.0f;
  glyph->s2 = glyph->s + 1 / 16.0f;
  glyph->t2 = glyph->t + 1 / 16.0f;
  // All glyphs share this one name and handle. The first glyph requested after the handles are
  // cleared takes the next free number.
  glyph->glyph = Handle("fontimage");
  snprintf(glyph->shaderName, sizeof(glyph->shaderName), "fontimage");
}

void GlyphFromChar(fontInfo_t *font, int ch, glyphInfo_t *glyph) {
  Log("10 RE_GlyphFromChar %d", ch);
  FillGlyph(font ? font->pointSize : 16, ch, glyph);
}

void LoadWorldMap(const char *name) {
  void *buffer = nullptr;
  // The map is read for its length and freed at once; no part of it is kept. The length in the log
  // shows what the engine's file system answered for this name.
  int length = ri.FS_ReadFile(name, &buffer);
  if (buffer) ri.FS_FreeFile(buffer);
  Log("13 RE_LoadWorldMap %s %d", Text(name).c_str(), length);
}

void SetWorldVisData(const byte *vis) { Log("16 RE_SetWorldVisData %s", vis ? "data" : "null"); }
void EndRegistration(void) { Log("17 RE_EndRegistration"); }

void SetColor(const float *rgba) {
  Log("30 RE_SetColor %s", Floats(rgba, 4).c_str());
  // Null restores opaque white. The colour applies to the rectangles drawn after this call, until
  // the next one.
  for (int i = 0; i < 4; i++) sr.color[i] = rgba ? rgba[i] : 1.0f;
}

void SetClipRegion(const float *region) {
  Log("31 RE_SetClipRegion %s", Floats(region, 4).c_str());
  // Null turns clipping off; the old edges stay in place but are not consulted while the flag is
  // false.
  sr.clipped = region != nullptr;
  if (region) memcpy(sr.clip, region, sizeof(sr.clip));
}

void DrawStretchPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t shader) {
  Log("32 RE_DrawStretchPic %g %g %g %g %g %g %g %g %d", x, y, w, h, s1, t1, s2, t2, shader);
  // The texture coordinates and the shader appear in the log alone; the rectangle takes its colour
  // from the last SetColor.
  FillRect(x, y, w, h);
}

void BeginFrame(int stereoFrame) {
  Log("38 RE_BeginFrame %d", stereoFrame);
  if (!sr.screen) return;
  // A null rectangle means the whole surface, so the clip region and the current colour have no
  // effect on clearing.
  SDL_FillRect(sr.screen, nullptr, SDL_MapRGB(sr.screen->format, 0, 0, 0));
}

void EndFrame(int *frontEndMsec, int *backEndMsec) {
  // Counts from the loading of the library, since Shutdown does not reset it; a later registration
  // carries on from the last number.
  sr.frames++;
  Log("39 RE_EndFrame %d", sr.frames);
  if (frontEndMsec) *frontEndMsec = 0;
  if (backEndMsec) *backEndMsec = 0;
  if (sr.screen) SDL_Flip(sr.screen);
}

// ---------------------------------------------------------------------------
// The slots the engine forwards from the modules: each logs its arguments (an
// address as the text there) and answers Answer(slot) where it returns a value.

qhandle_t RegisterModel(const char *name) {
  int handle = Handle(name);
  Log("2 RE_RegisterModel %s -> %d", Text(name).c_str(), handle);
  return handle;
}
qhandle_t RegisterSkin(const char *name) {
  int handle = Handle(name);
  Log("3 RE_RegisterSkin %s -> %d", Text(name).c_str(), handle);
  return handle;
}
void RegisterFontVM(const char *name, const char *fallback, int pointSize, struct fontMetrics_t *metrics) {
  Log("7 RE_RegisterFontVM %s %s %d %s", Text(name).c_str(), Text(fallback).c_str(), pointSize, Text(metrics).c_str());
}
void UnregisterFontVM(int font) { Log("8 RE_UnregisterFontVM %d", font); }
void Slot09(void) { Log("9 slot"); }
void GlyphFromTextVM(int font, const char *text, glyphInfo_t *glyph) {
  Log("11 RE_GlyphFromTextVM %d %s", font, Text(text).c_str());
  // Uses the first character alone. The cast keeps characters above 127 positive, so 0xE9 is 233
  // and not -23; null text counts as character 0.
  FillGlyph(16, text ? (byte)text[0] : 0, glyph);
}
void GlyphFromCharVM(int font, int ch, glyphInfo_t *glyph) {
  Log("12 RE_GlyphFromCharVM %d %d", font, ch);
  FillGlyph(16, ch, glyph);
}
int Slot14(int a1, void *a2, void *a3) {
  Log("14 slot %d %s %s", a1, Text(a2).c_str(), Text(a3).c_str());
  return Answer(14);
}
int Slot15(int a1, int a2, int a3) {
  Log("15 slot %d %d %d", a1, a2, a3);
  return Answer(15);
}
void ClearScene(void) { Log("18 RE_ClearScene"); }
void AddRefEntityToScene(const struct refEntity_t *ent) { Log("19 RE_AddRefEntityToScene %s", Text(ent).c_str()); }
int LightForPoint(vec3_t point, vec3_t ambient, vec3_t directed, vec3_t direction) {
  Log("20 RE_LightForPoint %s", Text(point).c_str());
  // Fills the three vectors with 1 to 3, 4 to 6 and 7 to 9. All nine numbers differ, so swapped
  // outputs or components show up in the caller.
  for (int i = 0; i < 3; i++) {
    if (ambient) ambient[i] = 1.0f + i;
    if (directed) directed[i] = 4.0f + i;
    if (direction) direction[i] = 7.0f + i;
  }
  return Answer(20);
}
void AddPolyToScene(qhandle_t shader, int count, const struct polyVert_t *verts) {
  Log("21 RE_AddPolyToScene %d %d %s", shader, count, Text(verts).c_str());
}
void AddPolysToScene(qhandle_t shader, int count, const struct polyVert_t *verts, int polys) {
  Log("22 RE_AddPolysToScene %d %d %s %d", shader, count, Text(verts).c_str(), polys);
}
void AddLightToScene(const vec3_t origin, float radius, float intensity, float r, float g, float b, int shader,
                     int flags) {
  Log("23 RE_AddLightToScene %s %g %g %g %g %g %d %d", Text(origin).c_str(), radius, intensity, r, g, b, shader, flags);
}
void Slot24(const vec3_t origin, float a2, float a3, float a4, float a5) {
  Log("24 slot %s %g %g %g %g", Text(origin).c_str(), a2, a3, a4, a5);
}
void Slot25(const vec3_t origin, float a2, float a3, float a4, float a5, int a6, int a7) {
  Log("25 slot %s %g %g %g %g %d %d", Text(origin).c_str(), a2, a3, a4, a5, a6, a7);
}
void Slot26(int a1, int a2, int a3, float a4, float a5, float a6, float a7) {
  Log("26 slot %d %d %d %g %g %g %g", a1, a2, a3, a4, a5, a6, a7);
}
void RenderScene(const struct refdef_t *fd) { Log("27 RE_RenderScene %s", Text(fd).c_str()); }
void Slot28(void) { Log("28 slot"); }
void Slot29(void) { Log("29 slot"); }
void DrawRotatedPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t shader,
                    float angle) {
  Log("33 RE_DrawRotatedPic %g %g %g %g %g %g %g %g %d %g", x, y, w, h, s1, t1, s2, t2, shader, angle);
}
void DrawGradientPic(float x, float y, float w, float h, float s1, float t1, float s2, float t2, qhandle_t shader,
                     const float *gradient, int type) {
  Log("34 RE_DrawGradientPic %g %g %g %g %g %g %g %g %d %s %d", x, y, w, h, s1, t1, s2, t2, shader,
      Floats(gradient, 4).c_str(), type);
}
void Add2DPolys(struct polyVert2D_t *polys, int count, qhandle_t shader) {
  Log("35 RE_Add2DPolys %s %d %d", Text(polys).c_str(), count, shader);
}
void DrawStretchRaw(int x, int y, int w, int h, int cols, int rows, const byte *data, int client, qbool32_t dirty) {
  Log("36 RE_DrawStretchRaw %d %d %d %d %d %d %d %d crc %s", x, y, w, h, cols, rows, client, dirty,
      PictureCrc(data, cols, rows).c_str());
}
void UploadCinematic(int w, int h, int cols, int rows, const byte *data, int client, qbool32_t dirty) {
  Log("37 RE_UploadCinematic %d %d %d %d %d %d crc %s", w, h, cols, rows, client, dirty,
      PictureCrc(data, cols, rows).c_str());
}
int MarkFragments(int count, const vec3_t *points, const vec3_t projection, int maxPoints, vec3_t pointBuffer,
                  int maxFragments, struct markFragment_t *fragments) {
  Log("40 RE_MarkFragments %d %s %s %d %s %d %s", count, Text(points).c_str(), Text(projection).c_str(), maxPoints,
      Text(pointBuffer).c_str(), maxFragments, Text(fragments).c_str());
  return Answer(40);
}
void Slot41(int a1, int a2, void *a3, void *a4, void *a5, int a6, int a7) {
  Log("41 slot %d %d %s %s %s %d %d", a1, a2, Text(a3).c_str(), Text(a4).c_str(), Text(a5).c_str(), a6, a7);
}
void Slot42(void) { Log("42 slot"); }
int LerpTag(struct orientation_t *tag, const struct refEntity_t *ent, const char *name, int start) {
  Log("43 RE_LerpTag %s %s %s %d", Text(tag).c_str(), Text(ent).c_str(), Text(name).c_str(), start);
  return Answer(43);
}
void ModelBounds(qhandle_t model, vec3_t mins, vec3_t maxs) {
  Log("44 RE_ModelBounds %d", model);
  // Gives -8, -9, -10 and 8, 9, 10, different on each axis so that mixed-up axes can be told
  // apart.
  for (int i = 0; i < 3; i++) {
    if (mins) mins[i] = -8.0f - i;
    if (maxs) maxs[i] = 8.0f + i;
  }
}
void RemapShader(const char *from, const char *to, const char *offset) {
  Log("45 RE_RemapShader %s %s %s", Text(from).c_str(), Text(to).c_str(), Text(offset).c_str());
}
void Slot46(void) { Log("46 slot"); }
void Slot47(void) { Log("47 slot"); }
qbool32_t GetEntityToken(char *buffer, int size) {
  Log("48 RE_GetEntityToken %d", size);
  // The text is cut to fit: a size of 4 leaves "tok" and the terminator. The answer of 1048 counts
  // as true.
  if (buffer && size > 0) snprintf(buffer, (size_t)size, "token");
  return Answer(48);
}
void Slot49(void *a1) { Log("49 slot %s", Text(a1).c_str()); }
void Slot50(int a1, int a2, float a3, float a4, float a5, float a6) {
  Log("50 slot %d %d %g %g %g %g", a1, a2, a3, a4, a5, a6);
}
int Slot51(void *a1, void *a2) {
  Log("51 slot %s %s", Text(a1).c_str(), Text(a2).c_str());
  return Answer(51);
}
int Slot52(void *a1, void *a2) {
  Log("52 slot %s %s", Text(a1).c_str(), Text(a2).c_str());
  return Answer(52);
}
void Slot53(void) { Log("53 slot"); }
int Slot54(void *a1, void *a2) {
  Log("54 slot %s %s", Text(a1).c_str(), Text(a2).c_str());
  return Answer(54);
}
void Slot55(int a1, int a2, int a3, int a4, int a5) { Log("55 slot %d %d %d %d %d", a1, a2, a3, a4, a5); }
int Slot56(void *a1) {
  Log("56 slot %s", Text(a1).c_str());
  return Answer(56);
}
void Slot57(void) { Log("57 slot"); }
void TakeVideoFrame(int width, int height, byte *capture, byte *encode, qbool32_t motionJpeg) {
  // Encodes before logging, because the log line carries the resulting size. A width or height of
  // zero or less skips the encoders and yields 0.
  int size = width > 0 && height > 0 ? (motionJpeg ? EncodeJpeg(width, height, capture, encode)
                                                   : EncodeRaw(width, height, encode))
                                     : 0;
  Log("58 RE_TakeVideoFrame %d %d %d -> %d", width, height, motionJpeg, size);
  // A size of 0 means there is no picture, so no frame is handed back.
  if (size > 0) ri.CL_WriteAVIVideoFrame(encode, size);
}
qhandle_t RegisterAnimation(const char *name) {
  int handle = Handle(name);
  Log("59 RE_RegisterAnimation %s -> %d", Text(name).c_str(), handle);
  return handle;
}
int Slot60(void *a1, int a2, int a3) {
  Log("60 slot %s %d %d", Text(a1).c_str(), a2, a3);
  return Answer(60);
}
int BuildSkeleton(struct refSkeleton_t *skel, qhandle_t anim, int start, int end, float frac, qbool32_t clearOrigin) {
  Log("61 RE_BuildSkeleton %s %d %d %d %g %d", Text(skel).c_str(), anim, start, end, frac, clearOrigin);
  return Answer(61);
}
int BlendSkeleton(struct refSkeleton_t *skel, const struct refSkeleton_t *blend, float frac) {
  Log("62 RE_BlendSkeleton %s %s %g", Text(skel).c_str(), Text(blend).c_str(), frac);
  return Answer(62);
}
int BoneIndex(qhandle_t model, const char *bone) {
  Log("63 RE_BoneIndex %d %s", model, Text(bone).c_str());
  return Answer(63);
}
int AnimNumFrames(qhandle_t anim) {
  Log("64 RE_AnimNumFrames %d", anim);
  return Answer(64);
}
int AnimFrameRate(qhandle_t anim) {
  Log("65 RE_AnimFrameRate %d", anim);
  return Answer(65);
}
int Slot66(void) {
  Log("66 slot");
  return Answer(66);
}
void Slot67(int a1, void *a2, float a3, float a4) { Log("67 slot %d %s %g %g", a1, Text(a2).c_str(), a3, a4); }
float Slot68(int a1) {
  Log("68 slot %d", a1);
  // The fraction reveals a caller that takes the result as an integer. Answer cannot serve here,
  // since it returns an int.
  return 68.5f;
}
void Slot69(int a1) { Log("69 slot %d", a1); }
void Slot70(int a1, int a2) { Log("70 slot %d %d", a1, a2); }
void Slot71(int a1) { Log("71 slot %d", a1); }
void Slot72(int a1, int a2, int a3, int a4) { Log("72 slot %d %d %d %d", a1, a2, a3, a4); }

// Assigns by field name, so the order of the slots comes from refexport_t alone, and the compiler
// checks each function against the type of its slot. A new slot must be added here too.
[[maybe_unused]] void FillExports(refexport_t *e) {
  e->Shutdown = Shutdown;
  e->BeginRegistration = BeginRegistration;
  e->Slot02 = RegisterModel;
  e->Slot03 = RegisterSkin;
  e->RegisterShader = RegisterShader;
  e->RegisterFont = RegisterFont;
  e->UnregisterFont = UnregisterFont;
  e->RegisterFontVM = RegisterFontVM;
  e->UnregisterFontVM = UnregisterFontVM;
  e->Slot09 = Slot09;
  e->GlyphFromChar = GlyphFromChar;
  e->GlyphFromTextVM = GlyphFromTextVM;
  e->GlyphFromCharVM = GlyphFromCharVM;
  e->LoadWorldMap = LoadWorldMap;
  e->Slot14 = Slot14;
  e->Slot15 = Slot15;
  e->SetWorldVisData = SetWorldVisData;
  e->EndRegistration = EndRegistration;
  e->ClearScene = ClearScene;
  e->AddRefEntityToScene = AddRefEntityToScene;
  e->LightForPoint = LightForPoint;
  e->AddPolyToScene = AddPolyToScene;
  e->AddPolysToScene = AddPolysToScene;
  e->AddLightToScene = AddLightToScene;
  e->Slot24 = Slot24;
  e->Slot25 = Slot25;
  e->Slot26 = Slot26;
  e->RenderScene = RenderScene;
  e->Slot28 = Slot28;
  e->Slot29 = Slot29;
  e->SetColor = SetColor;
  e->SetClipRegion = SetClipRegion;
  e->DrawStretchPic = DrawStretchPic;
  e->DrawRotatedPic = DrawRotatedPic;
  e->DrawGradientPic = DrawGradientPic;
  e->Add2DPolys = Add2DPolys;
  e->DrawStretchRaw = DrawStretchRaw;
  e->UploadCinematic = UploadCinematic;
  e->BeginFrame = BeginFrame;
  e->EndFrame = EndFrame;
  e->MarkFragments = MarkFragments;
  e->Slot41 = Slot41;
  e->Slot42 = Slot42;
  e->LerpTag = LerpTag;
  e->ModelBounds = ModelBounds;
  e->RemapShader = RemapShader;
  e->Slot46 = Slot46;
  e->Slot47 = Slot47;
  e->GetEntityToken = GetEntityToken;
  e->Slot49 = Slot49;
  e->Slot50 = Slot50;
  e->Slot51 = Slot51;
  e->Slot52 = Slot52;
  e->Slot53 = Slot53;
  e->Slot54 = Slot54;
  e->Slot55 = Slot55;
  e->Slot56 = Slot56;
  e->Slot57 = Slot57;
  e->TakeVideoFrame = TakeVideoFrame;
  e->RegisterAnimation = RegisterAnimation;
  e->Slot60 = Slot60;
  e->BuildSkeleton = BuildSkeleton;
  e->BlendSkeleton = BlendSkeleton;
  e->BoneIndex = BoneIndex;
  e->AnimNumFrames = AnimNumFrames;
  e->AnimFrameRate = AnimFrameRate;
  e->Slot66 = Slot66;
  e->Slot67 = Slot67;
  e->Slot68 = Slot68;
  e->Slot69 = Slot69;
  e->Slot70 = Slot70;
  e->Slot71 = Slot71;
  e->Slot72 = Slot72;
}

}  // namespace

#ifndef RENDERER_MEM_BARE
EXPORT refexport_t *GetRefAPI(int apiVersion, refimport_t *imports) {
  // Copied by value, so the engine's table need not outlive this call. It must come first, because
  // reading cvars and printing go through the copy.
  ri = *imports;
  // Closes a log left open by an earlier call, so that asking for the table again does not leak
  // the file and picks up a changed sr_log.
  if (sr.log) fclose(sr.log);
  sr.log = nullptr;
  std::string logPath = CvarString("sr_log");
  // Opened for appending, so a library that is shut down and loaded again continues the same file.
  // If the file cannot be opened, the pointer is null and logging stays off.
  if (!logPath.empty()) sr.log = fopen(logPath.c_str(), "a");
  // Logged before the version check and the requested failure, so refused calls leave a line as
  // well.
  Log("GetRefAPI %d", apiVersion);
  // A different version may mean other table layouts, so no export table is handed out. The
  // request in sr_fail is not consumed in this case.
  if (apiVersion != REF_API_VERSION) {
    ri.Printf(PRINT_WARNING, "rendererMem: API version %d, expected %d\n", apiVersion, REF_API_VERSION);
    return nullptr;
  }
  if (Fails("getrefapi")) return nullptr;
  FillExports(&exports);
  return &exports;
}
#else
// Without the entry point the library is no renderer; this keeps it from being
// an empty object.
EXPORT int RendererMemBare(void) { return 0; }
#endif
