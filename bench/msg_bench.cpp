// Throughput of bit-mode messages on typical traffic and of entity deltas.
//   bit-mode write and read MB/s, beside memcpy of the same bytes;
//   entity-state deltas per second (256 entities, 3-5 changed fields each).
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "common/huffman.h"
#include "common/msg.h"

namespace {

const int kPayload = 16384;  // bytes per message; room for the worst code lengths

// Bytes drawn from the static code's frequency table: every leaf of the model
// holds the count it was fed.
std::vector<byte> TypicalBytes(int n) {
  const huffman_t *model = MSG_HuffmanModel();
  std::vector<double> weights(256);
  for (int b = 0; b < 256; b++) weights[b] = model->leaves[b]->weight;
  std::discrete_distribution<int> pick(weights.begin(), weights.end());
  std::mt19937 rng(1);
  std::vector<byte> out(n);
  for (auto &b : out) b = (byte)pick(rng);
  return out;
}

void BM_BitModeWrite(benchmark::State &state) {
  std::vector<byte> in = TypicalBytes(kPayload);
  std::vector<byte> buf(MAX_MSGLEN);
  msg_t m;
  for (auto _ : state) {
    MSG_Init(&m, buf.data(), (int)buf.size());
    MSG_WriteData(&m, in.data(), (int)in.size());
    benchmark::DoNotOptimize(m.curSize);
  }
  if (m.overflowed) state.SkipWithError("message overflowed");
  state.SetBytesProcessed(state.iterations() * kPayload);
}
BENCHMARK(BM_BitModeWrite);

void BM_BitModeRead(benchmark::State &state) {
  std::vector<byte> in = TypicalBytes(kPayload);
  std::vector<byte> buf(MAX_MSGLEN), out(kPayload);
  msg_t m;
  MSG_Init(&m, buf.data(), (int)buf.size());
  MSG_WriteData(&m, in.data(), (int)in.size());
  for (auto _ : state) {
    MSG_BeginReading(&m);
    MSG_ReadData(&m, out.data(), (int)out.size());
    benchmark::DoNotOptimize(out.data());
  }
  if (out != in) state.SkipWithError("read back differs");
  state.SetBytesProcessed(state.iterations() * kPayload);
}
BENCHMARK(BM_BitModeRead);

void BM_Memcpy(benchmark::State &state) {
  std::vector<byte> in = TypicalBytes(kPayload);
  std::vector<byte> out(kPayload);
  for (auto _ : state) {
    memcpy(out.data(), in.data(), in.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kPayload);
}
BENCHMARK(BM_Memcpy);

// A snapshot's worth of entities, each moved on from its base by 3 to 5 fields.
struct Snapshot {
  std::vector<entityState_t> base, next;
  Snapshot() : base(256), next(256) {
    std::mt19937 rng(9);
    for (int i = 0; i < 256; i++) {
      entityState_t &b = base[i];
      memset(&b, 0, sizeof(b));
      b.number = i;
      b.eType = (int)(rng() % 10);
      b.pos.trType = TR_LINEAR;
      for (int k = 0; k < 3; k++) b.pos.trBase[k] = (float)(rng() % 4000) - 2000.0f;
      b.modelindex = (int)(rng() % 256);
      next[i] = b;
      int changes = 3 + (int)(rng() % 3);
      for (int c = 0; c < changes; c++) {
        const netField_t &f = entityStateFields[rng() % ENTITY_STATE_FIELDS];
        uint32_t v;
        if (f.bits == 0) {
          float x = rng() % 2 ? (float)(rng() % 2000) : (float)(rng() % 100000) / 7.0f;
          memcpy(&v, &x, 4);
        } else {
          v = rng() & (f.bits >= 32 ? ~0u : (1u << f.bits) - 1);
        }
        memcpy((byte *)&next[i] + f.offset, &v, 4);
      }
    }
  }
};

void BM_EntityDeltaWrite(benchmark::State &state) {
  Snapshot s;
  std::vector<byte> buf(MAX_MSGLEN);
  msg_t m;
  for (auto _ : state) {
    MSG_Init(&m, buf.data(), (int)buf.size());
    for (int i = 0; i < 256; i++) MSG_WriteDeltaEntity(&m, &s.base[i], &s.next[i], false);
    benchmark::DoNotOptimize(m.curSize);
  }
  if (m.overflowed) state.SkipWithError("message overflowed");
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_EntityDeltaWrite);

void BM_EntityDeltaRead(benchmark::State &state) {
  Snapshot s;
  std::vector<byte> buf(MAX_MSGLEN);
  msg_t m;
  MSG_Init(&m, buf.data(), (int)buf.size());
  // Forced, so that every entity is on the wire whatever its changes.
  for (int i = 0; i < 256; i++) MSG_WriteDeltaEntity(&m, &s.base[i], &s.next[i], true);
  entityState_t out;
  for (auto _ : state) {
    MSG_BeginReading(&m);
    for (int i = 0; i < 256; i++) {
      int number = MSG_ReadBits(&m, GENTITYNUM_BITS);
      MSG_ReadDeltaEntity(&m, &s.base[number], &out, number);
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 256);
}
BENCHMARK(BM_EntityDeltaRead);

}  // namespace

BENCHMARK_MAIN();
