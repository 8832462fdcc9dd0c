// The player's RSA identity: one key pair per profile, created once and kept in the
// profile's "pubkey" file. The public modulus goes out with every connection
// request; the private key answers the server's identification challenge.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <nettle/buffer.h>
#include <nettle/rsa.h>

#include "client/cl_local.h"
#include "common/common.h"
#include "common/cvar.h"
#include "common/files.h"
#include "common/memory.h"
#include "common/translate.h"

struct rsa_public_key cl_public_key;
struct rsa_private_key cl_private_key;
static bool cl_keysInitialised;

#define MAX_KEY_FILE_BYTES 65536  // a 2048-bit pair takes under 2 KB
#define MAX_MODULUS_DIGITS 1024   // hexadecimal digits of the largest modulus taken

static void CL_KeyPath(char *path, int size) {
  if (cl_profile && cl_profile->string[0]) {
    Com_sprintf(path, size, "profiles/%s/%s", cl_profile->string, RSA_KEY_FILE);
  } else {
    Zu_strncpyz(path, RSA_KEY_FILE, size);
  }
}

void CL_ClearRSAKeys(void) {
  if (!cl_keysInitialised) return;
  rsa_public_key_clear(&cl_public_key);
  rsa_private_key_clear(&cl_private_key);
  cl_keysInitialised = false;
}

// The key file as it lies in the home game folder, in crypto memory; null when it
// is missing, empty or not a plain file. Never through the search path: a pubkey
// in an archive would give the player a key pair its author knows.
static byte *CL_ReadKeyFile(const char *path, size_t *length) {
  const char *osPath = FS_BuildOSPath(Cvar_GetString("fs_homepath"), "", path);
  FILE *f = fopen(osPath, "rb");
  if (!f) return nullptr;
  byte *buffer = (byte *)Z_TagMalloc(MAX_KEY_FILE_BYTES + 1, TAG_CRYPTO);
  size_t n = fread(buffer, 1, MAX_KEY_FILE_BYTES + 1, f);
  fclose(f);
  if (n == 0 || n > MAX_KEY_FILE_BYTES) {
    Z_Free(buffer);
    return nullptr;
  }
  *length = n;
  return buffer;
}

static bool CL_ParseKeyFile(const byte *data, size_t length) {
  if (!rsa_keypair_from_sexp(&cl_public_key, &cl_private_key, 0, length, data)) return false;
  return mpz_sizeinbase(cl_public_key.n, 16) <= MAX_MODULUS_DIGITS;
}

void CL_LoadRSAKeys(void) {
  CL_ClearRSAKeys();
  rsa_public_key_init(&cl_public_key);
  rsa_private_key_init(&cl_private_key);
  cl_keysInitialised = true;

  char path[MAX_KEY_PATH];
  CL_KeyPath(path, sizeof(path));
  Com_TPrintf("^5Loading RSA keys from %s\n", path);

  size_t length = 0;
  byte *data = CL_ReadKeyFile(path, &length);
  if (!data) {
    Com_Printf("^2%s", Trans_Translate("Ferrox RSA public-key file not found, regenerating\n"));
    CL_GenerateRSAKeys(path);
    return;
  }
  bool parsed = CL_ParseKeyFile(data, length);
  Z_Free(data);
  if (parsed) {
    Com_Printf("%s", Trans_Translate("Ferrox RSA public-key found.\n"));
    return;
  }
  Com_Printf("^1%s", Trans_Translate("Invalid RSA keypair in file, regenerating\n"));
  // A failed parse may have left part of a key behind.
  CL_ClearRSAKeys();
  rsa_public_key_init(&cl_public_key);
  rsa_private_key_init(&cl_private_key);
  cl_keysInitialised = true;
  CL_GenerateRSAKeys(path);
}

// Writes the file through a temporary one that is created readable by its owner
// alone and renamed over the old file once complete, so the key is never open to
// others and a crash mid-write keeps the previous pair.
static bool CL_WriteKeyFile(const char *path, const byte *data, size_t length) {
  char osPath[MAX_OSPATH], tempPath[MAX_OSPATH];
  Zu_strncpyz(osPath, FS_BuildOSPath(Cvar_GetString("fs_homepath"), "", path), sizeof(osPath));
  Com_sprintf(tempPath, sizeof(tempPath), "%s.tmp", osPath);
  if (FS_CreatePath(osPath)) return false;
  unlink(tempPath);
  int fd = open(tempPath, O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) return false;
  bool written = true;
  for (size_t done = 0; done < length && written;) {
    ssize_t n = write(fd, data + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) written = false;
    else done += (size_t)n;
  }
  if (close(fd) != 0) written = false;
  if (!written || rename(tempPath, osPath) != 0) {
    unlink(tempPath);
    return false;
  }
  return true;
}

void CL_GenerateRSAKeys(const char *path) {
  mpz_set_ui(cl_public_key.e, RSA_PUBLIC_EXPONENT);
  if (!rsa_generate_keypair(&cl_public_key, &cl_private_key, nullptr, Com_CryptoRandom, nullptr, nullptr,
                            RSA_KEY_LENGTH, 0)) {
    Com_Error(ERR_FATAL, "Error generating RSA keypair");
  }

  struct nettle_buffer buffer;
  size_t size;
  Com_CryptoBufferInit(&buffer, &size);
  if (!rsa_keypair_to_sexp(&buffer, nullptr, &cl_public_key, &cl_private_key)) {
    Com_Error(ERR_FATAL, "Error converting RSA keypair to sexp");
  }

  Com_TPrintf("^5Regenerating RSA keypair; writing to %s\n", path);
  if (!CL_WriteKeyFile(path, buffer.contents, buffer.size)) {
    nettle_buffer_clear(&buffer);
    Com_Error(ERR_FATAL, "Ferrox could not open %s for writing the RSA keypair", RSA_KEY_FILE);
  }
  nettle_buffer_clear(&buffer);
  Com_Printf("%s", Trans_Translate("Ferrox RSA keys generated\n"));
}

const char *CL_PublicKeyText(void) {
  static char text[MAX_MODULUS_DIGITS + 2];
  if (!cl_keysInitialised || mpz_sizeinbase(cl_public_key.n, 16) > MAX_MODULUS_DIGITS) return "";
  mpz_get_str(text, 16, cl_public_key.n);
  return text;
}
