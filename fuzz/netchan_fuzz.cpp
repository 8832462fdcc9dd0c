// Hostile datagram sequences against both ends of a channel: whatever the
// sequences, fragment offsets and lengths say, reassembly stays inside its
// buffers, a whole message always lies inside the receive buffer, and the
// incoming sequence never goes backwards.
//
// Input: a run of records {side byte, length byte pair, datagram bytes}.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/common.h"
#include "common/net_chan.h"
#include "fuzz_support.h"

static char fuzz_printed[4096];

static netchan_t channels[2];

static int OneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 20) return 0;
  Com_BeginRedirect(fuzz_printed, sizeof(fuzz_printed), Fuzz_DiscardPrints);

  netadr_t peer;
  memset(&peer, 0, sizeof(peer));
  peer.type = NETADR_LOOPBACK;
  Netchan_SetupChannel(NETSIDE_CLIENT, &channels[0], peer, 0);
  Netchan_SetupChannel(NETSIDE_SERVER, &channels[1], peer, 0);

  size_t pos = 0;
  while (pos + 3 <= size) {
    int side = data[pos] & 1;
    // Odd values of the selector byte shrink the receive buffer below a message.
    int bufferSize = (data[pos] & 2) ? MAX_MSGLEN : MAX_MSGLEN + 4;
    size_t length = (size_t)(data[pos + 1] | data[pos + 2] << 8);
    pos += 3;
    if (length > size - pos) length = size - pos;

    // Exactly as large as the message claims, so the sanitizer sees any overrun.
    std::vector<byte> buffer((size_t)bufferSize);
    size_t copied = length < buffer.size() ? length : buffer.size();
    memcpy(buffer.data(), data + pos, copied);
    pos += length;

    msg_t msg;
    MSG_InitRaw(&msg, buffer.data(), bufferSize);
    msg.curSize = (int)copied;
    netchan_t *chan = &channels[side];
    int before = chan->incomingSequence;
    if (Netchan_ProcessPacket(chan, &msg)) {
      if (msg.readCount < 0 || msg.readCount > msg.curSize || msg.curSize > msg.maxsize) abort();
      if (chan->incomingSequence <= before) abort();
    } else if (chan->incomingSequence != before) {
      abort();
    }
    if (chan->fragmentLength < 0 || chan->fragmentLength > MAX_MSGLEN) abort();
  }

  Com_EndRedirect();
  return 0;
}

FUZZ_TARGET(OneInput)
