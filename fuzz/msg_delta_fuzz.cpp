// Hostile delta streams for the three delta readers: entity states (with the
// number as the caller reads it), player states and usercmds. Bad counts and
// numbers must end in the drop error, never in a read outside the buffer.
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

#include "common/common.h"
#include "common/cvar.h"
#include "common/msg.h"
#include "fuzz_support.h"

static char fuzz_printed[4096];

static int OneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 4096) return 0;
  // The first byte picks the reader and the debugging level, so that the print
  // paths see hostile values too.
  int reader = data[0] % 3;
  static cvar_t shownet;
  static const int levels[] = {0, 2, -1, -2, 4, 0, 0, 0};
  shownet.integer = levels[(data[0] >> 2) & 7];
  MSG_SetShownet(&shownet);
  Com_BeginRedirect(fuzz_printed, sizeof(fuzz_printed), Fuzz_DiscardPrints);

  std::vector<byte> buf(data + 1, data + size);
  msg_t m;
  MSG_Init(&m, buf.data(), (int)buf.size());
  m.curSize = (int)buf.size();

  static entityState_t entities[MAX_GENTITIES];
  static playerState_t player;
  static usercmd_t cmd;
  memset(entities, 0, sizeof(entities));
  memset(&player, 0, sizeof(player));
  memset(&cmd, 0, sizeof(cmd));

  jmp_buf point;
  jmp_buf *previous = Com_SetErrorReturn(&point);
  Com_ResetErrorHistory();
  if (setjmp(point) == 0) {
    for (int i = 0; i < 256 && m.readCount <= m.curSize; i++) {
      switch (reader) {
        case 0: {
          // Any 11-bit value, so numbers beyond the table reach the reader.
          int number = MSG_ReadBits(&m, GENTITYNUM_BITS + 1);
          entityState_t out;
          MSG_ReadDeltaEntity(&m, &entities[number & (MAX_GENTITIES - 1)], &out, number);
          entities[number & (MAX_GENTITIES - 1)] = out;
          break;
        }
        case 1:
          MSG_ReadDeltaPlayerState(&m, i ? &player : nullptr, &player);
          break;
        default: {
          usercmd_t next;
          MSG_ReadDeltaUsercmd(&m, 0x5A5A, &cmd, &next);
          cmd = next;
        }
      }
    }
  }
  Com_SetErrorReturn(previous);
  Com_EndRedirect();
  MSG_SetShownet(nullptr);
  return 0;
}

FUZZ_TARGET(OneInput)
