// Pak archives: opening pk3 files into name tables, their checksums, referenced
// marks, and the pure-server lists.
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "client/client.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/fs_local.h"
#include "common/md4.h"
#include "common/memory.h"

// Pure-list state: the server's loaded and referenced archives.
int fs_numServerPaks;
// Raised whenever the server's loaded list changes. A pack's cached onPureList answer counts only
// while its pureGeneration equals this number.
int fs_pureGeneration = 1;
// Set when FS_MovePurePaksFirst has moved at least one archive; an empty loaded list then makes
// FS_PureServerSetLoadedPaks restart the file system.
bool fs_reordered;
// Kept in the order the server sent, because FS_MovePurePaksFirst arranges the search path in that
// order.
static int fs_serverPaks[MAX_PURE_PAKS];
// Zone copies owned by this array; they must go through FS_FreeNames before the slots are filled
// again.
static char *fs_serverPakNames[MAX_PURE_PAKS];
static int fs_numServerPakNames;
static int fs_numServerReferencedPaks;
// Paired by index with fs_serverReferencedPakNames. The two counts are kept apart because the two
// texts may hold different numbers of words.
static int fs_serverReferencedPaks[MAX_PURE_PAKS];
static char *fs_serverReferencedPakNames[MAX_PURE_PAKS];
static int fs_numServerReferencedPakNames;

// ---------------------------------------------------------------------------
// Name hash

uint32_t FS_HashPath(const char *path) {
  // Case and slash direction do not matter, and hashing stops at the first dot, so "A.tga" and
  // "a.cfg" hash alike: 97 * 119 = 11543, then 11543 ^ 11 ^ 0 = 11548.
  uint32_t hash = 0;
  for (int i = 0; path[i] && path[i] != '.'; i++) {
    unsigned char c = (unsigned char)path[i];
    if (c >= 'A' && c <= 'Z') c = (unsigned char)(c + ('a' - 'A'));
    if (c == '\\') c = '/';
    hash += (uint32_t)c * (uint32_t)(i + 119);
  }
  return hash ^ (hash >> 10) ^ (hash >> 20);
}

// The mask works as a remainder only when size is a power of two; 1024 keeps the low ten bits.
int FS_PathHash(const char *path, int size) { return (int)(FS_HashPath(path) & (uint32_t)(size - 1)); }

// Names differing only after the first dot share a chain, so the full comparison decides. The
// first hit wins, which is the member inserted last.
fileInPack_t *FS_FindInPak(const pack_t *pack, const char *path) {
  for (fileInPack_t *e = pack->hashTable[FS_HashPath(path) & (uint32_t)(pack->hashSize - 1)]; e; e = e->next)
    if (!FS_FilenameCompare(e->name, path)) return e;
  return nullptr;
}

// ---------------------------------------------------------------------------
// Archive reader I/O
//
// The zip reader asks for its position and seeks before nearly every read; over a
// stdio stream each of those is a system call. This stream keeps the position
// itself and reads through a buffer with pread, so walking a directory of
// thousands of members costs a few reads.

#define FS_ZIP_BUFFER 16384     // read-ahead of a sequential walk
#define FS_ZIP_SMALL_READ 2048  // read-ahead after a jump (one member's headers)

// buf holds bufLen bytes of the file starting at bufStart. pos may lie outside that range, since a
// seek moves pos alone and leaves the buffer as it was.
typedef struct {
  int fd;
  bool error;
  long long size;
  long long pos;
  long long bufStart;  // file offset of buf[0]
  int bufLen;
  byte buf[FS_ZIP_BUFFER];
} zipStream_t;

// Only read mode is accepted, and only regular files, because the size from fstat later bounds
// every read and serves as the base for seeks from the end.
static voidpf ZCALLBACK FS_ZipOpen(voidpf, const void *filename, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  int fd = open((const char *)filename, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // Only fd and size are set below: pos, bufStart, bufLen and error must start at zero, so this
  // depends on Z_Malloc handing out cleared memory.
  zipStream_t *z = (zipStream_t *)Z_Malloc(sizeof(zipStream_t));
  z->fd = fd;
  z->size = st.st_size;
  return z;
}

// Returns the bytes delivered, which is fewer than asked at the end of the file or on a failed
// read. Only a failed read sets the error flag that FS_ZipError reports.
static uLong ZCALLBACK FS_ZipRead(voidpf, voidpf stream, void *buf, uLong size) {
  zipStream_t *z = (zipStream_t *)stream;
  byte *out = (byte *)buf;
  // The reader takes its header fields one byte at a time.
  long long at = z->pos - z->bufStart;
  if (size == 1 && at >= 0 && at < z->bufLen) {
    *out = z->buf[at];
    z->pos++;
    return 1;
  }
  uLong done = 0;
  // The size seen at open bounds every read: nothing past it is asked of the system.
  if (z->pos >= z->size) return 0;
  // With size 100 and pos 90, a request for 22 bytes becomes one for 10.
  if ((long long)size > z->size - z->pos) size = (uLong)(z->size - z->pos);
  while (done < size) {
    long long inBuf = z->pos - z->bufStart;
    if (inBuf >= 0 && inBuf < z->bufLen) {
      uLong n = (uLong)(z->bufLen - inBuf);
      if (n > size - done) n = size - done;
      // A request may begin in the buffer and run past it: this part is copied, then the loop goes
      // round to fetch the rest.
      memcpy(out + done, z->buf + inBuf, n);
      done += n;
      z->pos += (long long)n;
      continue;
    }
    // Large reads (member data) go straight to the caller.
    if (size - done >= FS_ZIP_BUFFER) {
      // The buffer is bypassed but not altered, so it still holds valid bytes for its own file
      // range.
      ssize_t n = pread(z->fd, out + done, size - done, z->pos);
      if (n < 0 && errno == EINTR) continue;
      // Zero bytes here means the file ended before the size seen at open; that gives a short read
      // without the error flag.
      if (n <= 0) {
        if (n < 0) z->error = true;
        break;
      }
      done += (uLong)n;
      z->pos += n;
      continue;
    }
    // Read ahead fully only when the reading goes on where the buffer ended.
    size_t want = z->pos == z->bufStart + z->bufLen ? FS_ZIP_BUFFER : FS_ZIP_SMALL_READ;
    // A new stream has pos, bufStart and bufLen at 0 and so starts with a full read. With a buffer
    // ending at 16384, reading on from 16384 asks for 16384 bytes, while a jump to 50000 asks for
    // 2048.
    ssize_t n = pread(z->fd, z->buf, want, z->pos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n < 0) z->error = true;
      break;
    }
    z->bufStart = z->pos;
    z->bufLen = (int)n;
  }
  return done;
}

// The stream is read-only, so a write reports that nothing was written.
static uLong ZCALLBACK FS_ZipWrite(voidpf, voidpf, const void *, uLong) { return 0; }

static ZPOS64_T ZCALLBACK FS_ZipTell(voidpf, voidpf stream) { return (ZPOS64_T)((zipStream_t *)stream)->pos; }

// Makes no system call and keeps the buffer, so seeking back within it costs no new read. Returns
// 0 on success and -1 for an unknown origin or a target before the start; a target past the end is
// accepted, and FS_ZipRead then returns 0.
static long ZCALLBACK FS_ZipSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  zipStream_t *z = (zipStream_t *)stream;
  long long base;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: base = 0; break;
    case ZLIB_FILEFUNC_SEEK_CUR: base = z->pos; break;
    case ZLIB_FILEFUNC_SEEK_END: base = z->size; break;
    default: return -1;
  }
  long long target = base + (long long)offset;
  if (target < 0) return -1;
  z->pos = target;
  return 0;
}

static int ZCALLBACK FS_ZipClose(voidpf, voidpf stream) {
  zipStream_t *z = (zipStream_t *)stream;
  close(z->fd);
  Z_Free(z);
  return 0;
}

// Once set, the flag stays set until the stream is closed.
static int ZCALLBACK FS_ZipError(voidpf, voidpf stream) { return ((zipStream_t *)stream)->error ? 1 : 0; }

// The functions stand in the order minizip's table declares them. minizip copies the table, so a
// local one is enough. The caller must end a non-null result with unzClose, which reaches
// FS_ZipClose.
void *FS_OpenZip(const char *osPath) {
  zlib_filefunc64_def funcs = {FS_ZipOpen, FS_ZipRead,  FS_ZipWrite, FS_ZipTell,
                               FS_ZipSeek, FS_ZipClose, FS_ZipError, nullptr};
  return unzOpen2_64(osPath, &funcs);
}

// ---------------------------------------------------------------------------
// Opening an archive

static uint32_t FS_ReadLE32(const byte *p) {
  // Built byte by byte, so host byte order does not matter: 50 4b 05 06 gives 0x06054b50.
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void FS_WriteLE32(byte *p, uint32_t v) {
  p[0] = (byte)v;
  p[1] = (byte)(v >> 8);
  p[2] = (byte)(v >> 16);
  p[3] = (byte)(v >> 24);
}

// A zip64 archive has its end-of-central-directory record preceded by a zip64
// locator. The reader would accept it; we do not.
static bool FS_IsZip64Archive(const char *osPath) {
  // The end record has 22 fixed bytes and a comment of at most 65535, so this much of the tail,
  // plus the locator in front, covers every place it can stand.
  enum { EOCD_SIZE = 22, LOCATOR_SIZE = 20, MAX_COMMENT = 0xffff };
  FILE *f = fopen(osPath, "rb");
  // A file that cannot be opened counts as zip64, which makes FS_OpenPak refuse it.
  if (!f) return true;
  static byte tail[EOCD_SIZE + LOCATOR_SIZE + MAX_COMMENT];
  bool zip64 = false;
  if (fseek(f, 0, SEEK_END) == 0) {
    long size = ftell(f);
    long want = size < (long)sizeof(tail) ? size : (long)sizeof(tail);
    if (want >= EOCD_SIZE && fseek(f, size - want, SEEK_SET) == 0 &&
        fread(tail, 1, (size_t)want, f) == (size_t)want) {
      // Searches backwards, so the last signature in the file decides. In a 1000-byte archive
      // without a comment, the record is found at 978 and the locator is looked for at 958.
      for (long p = want - EOCD_SIZE; p >= 0; p--) {
        if (FS_ReadLE32(tail + p) != 0x06054b50) continue;
        zip64 = p >= LOCATOR_SIZE && FS_ReadLE32(tail + p - LOCATOR_SIZE) == 0x07064b50;
        break;
      }
    }
  }
  fclose(f);
  return zip64;
}

// A member whose extra field carries a zip64 block (header id 1).
static bool FS_HasZip64Extra(const byte *extra, unsigned long size) {
  // Each block is a two-byte id, a two-byte length and its data; a block at 0 with length 5 puts
  // the next at 9. A length running past the end simply ends the loop.
  for (unsigned long p = 0; p + 4 <= size;) {
    unsigned id = extra[p] | extra[p + 1] << 8;
    unsigned len = extra[p + 2] | extra[p + 3] << 8;
    if (id == 1) return true;
    p += 4 + len;
  }
  return false;
}

typedef struct {
  unz_file_info64 info;
  char name[MAX_ZPATH];
  int nameLen;
} memberInfo_t;

// Reads the current member's information; false when it is unreadable, too large or
// zip64.
static bool FS_ReadMemberInfo(unzFile zip, memberInfo_t *m) {
  // An extra field's length is stored in 16 bits, so 64 KB holds the largest one.
  static byte extra[0x10000];
  if (unzGetCurrentFileInfo64(zip, &m->info, m->name, sizeof(m->name) - 1, extra, sizeof(extra),
                              nullptr, 0) != UNZ_OK)
    return false;
  // The reader leaves the name unterminated when it fills the buffer.
  unsigned long n = m->info.size_filename < sizeof(m->name) - 1 ? m->info.size_filename : sizeof(m->name) - 1;
  m->name[n] = '\0';
  // Taken from the terminated text, not from size_filename, so a cut name or one with a NUL inside
  // is counted as it will be stored.
  m->nameLen = (int)strlen(m->name);
  unsigned long extraLen = m->info.size_file_extra < sizeof(extra) ? m->info.size_file_extra : sizeof(extra);
  if ((long long)m->info.uncompressed_size >= MAX_MEMBER_SIZE ||
      (long long)m->info.compressed_size >= MAX_MEMBER_SIZE)
    return false;
  return !FS_HasZip64Extra(extra, extraLen);
}

// Walks the directory twice, first to size the tables and then to fill them. One unreadable member
// rejects the whole archive with null. On success the pack keeps the zip handle open, and the
// caller releases everything with FS_FreePak.
pack_t *FS_OpenPak(const char *baseName, const char *osPath) {
  unzFile zip = FS_OpenZip(osPath);
  if (!zip) return nullptr;
  if (FS_IsZip64Archive(osPath)) {
    unzClose(zip);
    return nullptr;
  }

  static memberInfo_t m;
  // First pass: count the members and size the name block, a NUL for each.
  int count = 0;
  long long nameBytes = 0;
  int err;
  for (err = unzGoToFirstFile(zip); err == UNZ_OK; err = unzGoToNextFile(zip)) {
    if (!FS_ReadMemberInfo(zip, &m)) break;
    count++;
    nameBytes += m.nameLen + 1;
  }
  // Only a walk that reached the end of the list passes: a member refused by FS_ReadMemberInfo
  // leaves err at UNZ_OK and fails here too. The size limit keeps nameBytes + 1 within an int.
  if (err != UNZ_END_OF_LIST_OF_FILE || nameBytes > INT32_MAX / 2) {
    unzClose(zip);
    return nullptr;
  }

  // Ends as the smallest power of two above count, unless the cap stops it first: 0 members give
  // 1, 5 give 8 and 8 give 16. The hash masks rely on the power of two.
  int hashSize = 1;
  while (hashSize <= count && hashSize < MAX_PAK_HASH_SIZE) hashSize <<= 1;

  pack_t *pack = (pack_t *)Z_Malloc(sizeof(pack_t));
  pack->hashSize = hashSize;
  pack->hashTable = (fileInPack_t **)Z_Malloc(hashSize * (int)sizeof(fileInPack_t *));
  pack->buildBuffer = (fileInPack_t *)Z_Malloc((count ? count : 1) * (int)sizeof(fileInPack_t));
  pack->names = (char *)Z_Malloc((int)nameBytes + 1);
  // Slot 0 is kept free for the checksum feed; the CRCs of the members start at byte 4.
  byte *crcs = (byte *)Z_Malloc((count + 1) * 4);
  int numCrcs = 0;

  // Second pass, in archive order; a later member of the same name is found first.
  char *namePtr = pack->names;
  char *nameEnd = pack->names + nameBytes;
  int i = 0;
  bool ok = true;
  for (err = unzGoToFirstFile(zip); err == UNZ_OK && i < count; err = unzGoToNextFile(zip), i++) {
    // The archive is read again here, so the name is checked against the space measured in the
    // first pass before it is copied.
    if (!FS_ReadMemberInfo(zip, &m) || namePtr + m.nameLen + 1 > nameEnd) {
      ok = false;
      break;
    }
    // Empty members, directory entries among them, add nothing to the checksums. The fixed byte
    // order gives the same sums on every host.
    if (m.info.uncompressed_size > 0) FS_WriteLE32(crcs + 4 + 4 * numCrcs++, (uint32_t)m.info.crc);
    // The bound includes the terminating NUL, so names lie end to end in the block, lower-cased.
    for (int c = 0; c <= m.nameLen; c++) {
      char ch = m.name[c];
      namePtr[c] = ch >= 'A' && ch <= 'Z' ? (char)(ch + ('a' - 'A')) : ch;
    }
    fileInPack_t *e = &pack->buildBuffer[i];
    e->name = namePtr;
    // This is the member's place in the central directory, from which minizip can select it again
    // without walking the list.
    e->pos = unzGetOffset(zip);
    e->len = (int)m.info.uncompressed_size;
    uint32_t h = FS_HashPath(namePtr) & (uint32_t)(hashSize - 1);
    e->next = pack->hashTable[h];
    pack->hashTable[h] = e;
    namePtr += m.nameLen + 1;
  }
  // The handle is given to the half-built pack so that FS_FreePak closes it along with freeing the
  // tables.
  if (!ok || i != count) {
    Z_Free(crcs);
    pack->handle = zip;
    FS_FreePak(pack);
    return nullptr;
  }

  // The plain checksum skips slot 0 and depends on the CRCs alone; the pure one also covers the
  // feed in force now. Three non-empty members give 12 bytes for the first and 16 for the second.
  pack->checksum = Com_MD4Checksum(crcs + 4, 4 * numCrcs);
  FS_WriteLE32(crcs, (uint32_t)fs_checksumFeed);
  pack->pure_checksum = Com_MD4Checksum(crcs, 4 * (numCrcs + 1));
  Z_Free(crcs);

  Zu_strncpyz(pack->pakFilename, osPath, sizeof(pack->pakFilename));
  Zu_strncpyz(pack->pakBasename, baseName, sizeof(pack->pakBasename));
  size_t bl = strlen(pack->pakBasename);
  // Assumes a four-character extension: "pak0.pk3" becomes "pak0". A name made of the extension
  // alone is left whole.
  if (bl > 4 && !Zu_stricmp(pack->pakBasename + bl - 4, FS_PAK_EXT)) pack->pakBasename[bl - 4] = '\0';
  pack->handle = zip;
  pack->numfiles = count;
  return pack;
}

// Accepts null and a pack without a handle. Entries and their names live in the pack's own blocks,
// so no fileInPack_t pointer may be used after this.
void FS_FreePak(pack_t *pack) {
  if (!pack) return;
  if (pack->handle) unzClose((unzFile)pack->handle);
  Z_Free(pack->hashTable);
  Z_Free(pack->buildBuffer);
  Z_Free(pack->names);
  Z_Free(pack);
}

// ---------------------------------------------------------------------------
// File kinds

static bool FS_EndsWith(const char *path, const char *suffix) {
  size_t len = strlen(path), n = strlen(suffix);
  return len >= n && !Zu_stricmp(path + len - n, suffix);
}

static bool FS_EndsWithAny(const char *path, const char *const *suffixes) {
  for (; *suffixes; suffixes++)
    if (FS_EndsWith(path, *suffixes)) return true;
  return false;
}

bool FS_IsUiImage(const char *path) {
  static const char *const images[] = {".tga", ".png", ".jpg", ".jpeg", ".webp", nullptr};
  return !Zu_strnicmp(path, "ui/assets/", 10) && FS_EndsWithAny(path, images);
}

// These are suffixes, not whole names, so "bots.txt" also admits "scripts/mybots.txt".
bool FS_AllowedFromFolder(const char *path) {
  static const char *const kinds[] = {".cfg", ".ttf", ".otf", ".menu", ".game", ".dat", "bots.txt",
                                      ".botents", ".po", nullptr};
  return FS_EndsWithAny(path, kinds) || FS_IsUiImage(path);
}

// Returns a set of bits, possibly none. "vm/ui.zvm" gets both the general and the UI mark, while
// "vm/game.zvm", texts, level shots and UI images get none.
int FS_ReferenceMarks(const char *path) {
  static const char *const unreferenced[] = {".shader", ".txt", ".ttf", ".otf", ".cfg", ".config",
                                             ".bot", ".arena", ".menu", ".po", nullptr};
  int marks = 0;
  if (!FS_EndsWithAny(path, unreferenced) && !Zu_stristr(path, "levelshots") &&
      Zu_stricmp(path, "vm/game.zvm") && !FS_IsUiImage(path))
    marks |= FS_GENERAL_REF;
  if (!Zu_stricmp(path, "vm/cgame.zvm")) marks |= FS_CGAME_REF;
  if (!Zu_stricmp(path, "vm/ui.zvm")) marks |= FS_UI_REF;
  return marks;
}

// ---------------------------------------------------------------------------
// Pure lists

int FS_PakIsOnPureList(pack_t *pack) {
  // Without a server list every archive is allowed.
  if (!fs_numServerPaks) return 1;
  // The sums are compared only once per generation; later calls reuse the stored answer. Archives
  // match by checksum, never by name.
  if (pack->pureGeneration != fs_pureGeneration) {
    pack->onPureList = false;
    for (int i = 0; i < fs_numServerPaks; i++) {
      if (pack->checksum == fs_serverPaks[i]) {
        pack->onPureList = true;
        break;
      }
    }
    pack->pureGeneration = fs_pureGeneration;
  }
  return pack->onPureList;
}

// Splits text at white space into at most max words; each copy comes from the zone
// when names is given, else each word's integer value goes to sums.
static int FS_SplitWords(const char *text, int max, int *sums, char **names) {
  // Null text counts as empty, and words beyond max are dropped. Old pointers in names are
  // overwritten, so the caller must free them first.
  int count = 0;
  const char *p = text ? text : "";
  while (count < max) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') p++;
    if (!*p) break;
    const char *start = p;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') p++;
    int len = (int)(p - start);
    if (names) {
      // The last byte is never written here, so the terminator comes from Z_Malloc's cleared
      // memory.
      names[count] = (char *)Z_Malloc(len + 1);
      memcpy(names[count], start, (size_t)len);
    } else {
      char word[32];
      Zu_strncpyz(word, start, len + 1 < (int)sizeof(word) ? len + 1 : (int)sizeof(word));
      // A word that is no number yields 0 but still takes its slot, which keeps later sums in step
      // with their names.
      sums[count] = atoi(word);
    }
    count++;
  }
  return count;
}

static void FS_FreeNames(char **names, int *count) {
  for (int i = 0; i < *count; i++) {
    Z_Free(names[i]);
    names[i] = nullptr;
  }
  *count = 0;
}

// Affects the loaded list only; the referenced list and the order of the search path stay as they
// are.
void FS_ClearPureList(void) {
  fs_numServerPaks = 0;
  fs_pureGeneration++;
  FS_FreeNames(fs_serverPakNames, &fs_numServerPakNames);
}

void FS_PureServerSetLoadedPaks(const char *pakSums, const char *pakNames) {
  fs_numServerPaks = FS_SplitWords(pakSums, MAX_PURE_PAKS, fs_serverPaks, nullptr);
  fs_pureGeneration++;

  if (fs_numServerPaks) {
    Com_DPrintf("Connected to a pure server.\n");
  } else if (fs_reordered && fs_searchpaths) {
    // The pure archives were moved first for the previous server: undo that.
    Com_DPrintf("FS search reorder is required\n");
    // The pure list is already empty at this point, so the restart runs without one. The names
    // passed in are not stored on this path.
    FS_Restart(fs_checksumFeed);
    return;
  }

  FS_FreeNames(fs_serverPakNames, &fs_numServerPakNames);
  fs_numServerPakNames = FS_SplitWords(pakNames, MAX_PURE_PAKS, nullptr, fs_serverPakNames);
}

void FS_PureServerSetReferencedPaks(const char *pakSums, const char *pakNames) {
  // No generation change is needed: FS_PakIsOnPureList looks only at the loaded list.
  fs_numServerReferencedPaks = FS_SplitWords(pakSums, MAX_PURE_PAKS, fs_serverReferencedPaks, nullptr);
  FS_FreeNames(fs_serverReferencedPakNames, &fs_numServerReferencedPakNames);
  fs_numServerReferencedPakNames =
      FS_SplitWords(pakNames, MAX_PURE_PAKS, nullptr, fs_serverReferencedPakNames);
}

// Relinks the search path so that archives on the loaded list lead, in the server's order. With A
// B C loaded and the list C, A, the first step gives C A B; A then already stands behind C and
// stays.
void FS_MovePurePaksFirst(void) {
  fs_reordered = false;
  searchpath_t *last = nullptr;  // the node placed for the previous checksum
  for (int i = 0; i < fs_numServerPaks; i++) {
    searchpath_t **insertAt = last ? &last->next : &fs_searchpaths;
    bool placed = false;
    // Looks only through the nodes placed so far, which are those before the insertion point.
    for (searchpath_t *s = fs_searchpaths; s != *insertAt; s = s->next)
      if (s->pack && s->pack->checksum == fs_serverPaks[i]) placed = true;
    if (placed) continue;  // named twice: its place is taken already

    searchpath_t **link = insertAt;
    while (*link && !((*link)->pack && (*link)->pack->checksum == fs_serverPaks[i])) link = &(*link)->next;
    searchpath_t *s = *link;
    if (!s) continue;  // not loaded here
    // A node already in its place is not counted as a move, so an order that was right from the
    // start leaves fs_reordered false.
    if (link != insertAt) {
      *link = s->next;
      s->next = *insertAt;
      *insertAt = s;
      fs_reordered = true;
    }
    last = s;
  }
  // Called even when nothing moved, and only after all relinking, so the index is built from the
  // final order.
  FS_BuildIndex();
}

void FS_ClearPakReferences(int flags) {
  // Zero stands for every mark.
  if (!flags) flags = -1;
  for (searchpath_t *s = fs_searchpaths; s; s = s->next)
    if (s->pack) s->pack->referenced &= ~flags;
}

// ---------------------------------------------------------------------------
// List texts

bool FS_AppendText(char *buffer, int size, const char *text) {
  // All or nothing: text that does not fit with its NUL leaves the buffer unchanged. With size 8
  // and 5 used, 2 more characters fit and 3 do not. The buffer must already be terminated.
  size_t used = strlen(buffer), n = strlen(text);
  if ((long long)used + (long long)n >= size) return false;
  memcpy(buffer + used, text, n + 1);
  return true;
}

// An archive whose pakGamename does not begin with BASEGAME counts as referenced even without a
// mark.
static bool FS_IsReferenced(const pack_t *pack) {
  return pack->referenced || Zu_strnicmp(pack->pakGamename, BASEGAME, (int)strlen(BASEGAME));
}

// info must hold BIG_INFO_STRING bytes. The list ends before the first sum that does not fit, so
// it is never cut within a number.
static const char *FS_PakSums(char *info, bool pure, bool referencedOnly) {
  info[0] = '\0';
  char word[16];
  for (searchpath_t *s = fs_searchpaths; s; s = s->next) {
    if (!s->pack || (referencedOnly && !FS_IsReferenced(s->pack))) continue;
    snprintf(word, sizeof(word), "%i ", pure ? s->pack->pure_checksum : s->pack->checksum);
    if (!FS_AppendText(info, BIG_INFO_STRING, word)) break;
  }
  return info;
}

// Walks the same order with the same filter as FS_PakSums, so the nth name belongs to the nth sum
// as far as both lists reach.
static const char *FS_PakNames(char *info, bool referencedOnly) {
  info[0] = '\0';
  char word[2 * MAX_ZPATH + 2];
  for (searchpath_t *s = fs_searchpaths; s; s = s->next) {
    if (!s->pack || (referencedOnly && !FS_IsReferenced(s->pack))) continue;
    snprintf(word, sizeof(word), "%s%s/%s", info[0] ? " " : "", s->pack->pakGamename, s->pack->pakBasename);
    if (!FS_AppendText(info, BIG_INFO_STRING, word)) break;
  }
  return info;
}

// Each of these list functions has its own static buffer: a result lasts until the same function
// is called again, and sums and names can be held together.
const char *FS_LoadedPakChecksums(void) {
  static char info[BIG_INFO_STRING];
  return FS_PakSums(info, false, false);
}

const char *FS_LoadedPakPureChecksums(void) {
  static char info[BIG_INFO_STRING];
  return FS_PakSums(info, true, false);
}

const char *FS_LoadedPakNames(void) {
  static char info[BIG_INFO_STRING];
  return FS_PakNames(info, false);
}

const char *FS_ReferencedPakChecksums(void) {
  static char info[BIG_INFO_STRING];
  return FS_PakSums(info, false, true);
}

const char *FS_ReferencedPakNames(void) {
  static char info[BIG_INFO_STRING];
  return FS_PakNames(info, true);
}

const char *FS_ReferencedPakPureChecksums(void) {
  static char info[BIG_INFO_STRING];
  char word[16];
  info[0] = '\0';

  // The module archives first (the first of each in search order), then the
  // general ones followed by a check value over them.
  static const int moduleRefs[] = {FS_CGAME_REF, FS_UI_REF};
  // If pack 11 holds both modules, packs 11 and 22 have general marks and the feed is 5, the text
  // is "11 11 @ 11 22 26 ", because 5 ^ 11 ^ 22 = 24 and 24 ^ 2 packs = 26.
  for (int ref : moduleRefs) {
    for (searchpath_t *s = fs_searchpaths; s; s = s->next) {
      if (s->pack && (s->pack->referenced & ref)) {
        snprintf(word, sizeof(word), "%i ", s->pack->pure_checksum);
        FS_AppendText(info, sizeof(info), word);
        break;
      }
    }
  }
  FS_AppendText(info, sizeof(info), "@ ");

  int check = fs_checksumFeed, count = 0;
  for (searchpath_t *s = fs_searchpaths; s; s = s->next) {
    if (!s->pack || !(s->pack->referenced & FS_GENERAL_REF)) continue;
    snprintf(word, sizeof(word), "%i ", s->pack->pure_checksum);
    // A report cut short would fail its own check value; keep the value true to
    // what is listed.
    if (!FS_AppendText(info, (int)sizeof(info) - 16, word)) break;
    check ^= s->pack->pure_checksum;
    count++;
  }
  // The 16 bytes held back in the loop leave room for this value, at most 11 characters and a
  // space.
  snprintf(word, sizeof(word), "%i ", check ^ count);
  FS_AppendText(info, sizeof(info), word);
  return info;
}

// Accepts exactly one directory and one file part, such as "base/pak0". A leading slash, a second
// slash, an empty part, a part starting with a dot, ".." and characters outside the set are
// refused.
bool FS_IsValidPakName(const char *name) {
  if (!name) return false;
  const char *slash = strchr(name, '/');
  if (!slash || strchr(slash + 1, '/') || slash == name || !slash[1]) return false;
  if (name[0] == '.' || slash[1] == '.' || strstr(name, "..")) return false;
  for (const char *p = name; *p; p++) {
    char c = *p;
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
              c == '.' || c == '-' || c == '/';
    if (!ok) return false;
  }
  return true;
}

static bool FS_HavePakChecksum(int checksum) {
  for (searchpath_t *s = fs_searchpaths; s; s = s->next)
    if (s->pack && s->pack->checksum == checksum) return true;
  return false;
}

// Lists the referenced archives whose checksum no loaded archive has. Returns true only if at
// least one entry was written; the list stops at the first entry that does not fit.
bool FS_ComparePaks(char *neededpaks, int len, bool dlstring) {
  if (!fs_numServerReferencedPaks || !neededpaks || len <= 0) return false;
  neededpaks[0] = '\0';
  bool any = false;

  for (int i = 0; i < fs_numServerReferencedPaks; i++) {
    if (FS_HavePakChecksum(fs_serverReferencedPaks[i])) continue;
    // Sums may outnumber names; a sum without a name cannot be requested and is skipped.
    const char *name = i < fs_numServerReferencedPakNames ? fs_serverReferencedPakNames[i] : "";
    if (!name[0]) continue;
    if (!FS_IsValidPakName(name)) {
      Com_DPrintf("FS_ComparePaks: ignoring bad archive name \"%s\"\n", name);
      continue;
    }

    char pakFile[MAX_ZPATH + 8];
    snprintf(pakFile, sizeof(pakFile), "%s%s", name, FS_PAK_EXT);
    const char *localPath = FS_BuildRootPath(fs_homepath->string, pakFile);
    bool localExists = FS_IsRegularFile(localPath);

    char entry[3 * MAX_ZPATH + 64];
    // The download form is "@remote@local". If "base/x.pk3" already exists locally and the wanted
    // sum is 0x1a, the entry is "@base/x.pk3@base/x.0000001a.pk3", so the existing file is not the
    // target.
    if (dlstring) {
      if (localExists)
        snprintf(entry, sizeof(entry), "@%s@%s.%08x%s", pakFile, name, (unsigned)fs_serverReferencedPaks[i],
                 FS_PAK_EXT);
      else
        snprintf(entry, sizeof(entry), "@%s@%s", pakFile, pakFile);
    } else {
      snprintf(entry, sizeof(entry), "%s%s\n", pakFile,
               localExists ? " (local file exists with wrong checksum)" : "");
      // The local file is deleted only in the readable form, and only when the client call returns
      // true.
      if (localExists && CL_NoteBadRedirectChecksum(pakFile)) remove(localPath);
    }
    if (!FS_AppendText(neededpaks, len, entry)) break;
    any = true;
  }
  if (!any) return false;
  Com_DPrintf("Need paks: %s\n", neededpaks);
  return true;
}

// Returns 1 or -1, never 0, so the result cannot be used as a plain truth value. pureChecksum is
// written only on a hit, from the first allowed archive in search order.
int FS_FileIsInPak(const char *path, int *pureChecksum) {
  FS_CheckInit();
  if (!path) Com_Error(ERR_FATAL, "FS_FOpenFileRead: NULL 'filename' parameter passed");
  if (path[0] == '/' || path[0] == '\\') path++;
  if (strstr(path, "..") || strstr(path, "::")) return -1;

  for (searchpath_t *s = fs_searchpaths; s; s = s->next) {
    if (!s->pack || !FS_PakIsOnPureList(s->pack) || !FS_FindInPak(s->pack, path)) continue;
    if (pureChecksum) *pureChecksum = s->pack->pure_checksum;
    return 1;
  }
  return -1;
}

// The name must include directory and extension, as in "base/pak0.pk3"; case is ignored. The
// result still belongs to the search path and must not be freed by the caller.
const pack_t *FS_FindLoadedPak(const char *name) {
  if (!name) return nullptr;
  char full[2 * MAX_ZPATH + 8];
  for (searchpath_t *s = fs_searchpaths; s; s = s->next) {
    if (!s->pack) continue;
    snprintf(full, sizeof(full), "%s/%s%s", s->pack->pakGamename, s->pack->pakBasename, FS_PAK_EXT);
    if (!Zu_stricmp(full, name)) return s->pack;
  }
  return nullptr;
}

bool FS_IsPakLoaded(const char *name) { return FS_FindLoadedPak(name) != nullptr; }
