/*
 * Starts and stops the client for tests, in the test process or as a process of its own, and
 * checks its key files with python3. In process, ClientStart fills a started sandbox with a least
 * cgame, a least ui and a link to the renderer, then runs CL_Init; the fixtures call CL_Shutdown
 * before they stop the sandbox. Two static strings, one for each way of starting, carry the first
 * key pair over to later clients. Parse feeds the client a hand-built server message, and
 * NewRendererLines reads the renderer's log from where the last call stopped.
 */
#include "cl_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/cmd.h"
#include "common/memory.h"
#include "common/msg.h"
#include "common/net_chan.h"
#include "common/cvar.h"
#include "platform/sys.h"
#include "support/media.h"
#include "support/print_capture.h"
#include "support/standin_bytecode.h"

// Reads nettle's canonical S-expression of the pair and prints the modulus's bit
// count, whether n = p·q, e, whether d·e ≡ 1 mod lcm(p − 1, q − 1), and n in hex.
static const char kCheckScript[] = R"(
import math, sys
data = open(sys.argv[1], 'rb').read()
pos = 0
def parse():
    global pos
    if data[pos:pos + 1] == b'(':
        pos += 1
        items = []
        while data[pos:pos + 1] != b')':
            items.append(parse())
        pos += 1
        return items
    colon = data.index(b':', pos)
    length = int(data[pos:colon])
    pos = colon + 1 + length
    return data[colon + 1:pos]
tree = parse()
assert tree[0] == b'private-key' and tree[1][0].startswith(b'rsa')
v = {key.decode(): int.from_bytes(value, 'big') for key, value in tree[1][1:]}
n, e, d, p, q = v['n'], v['e'], v['d'], v['p'], v['q']
lcm = (p - 1) * (q - 1) // math.gcd(p - 1, q - 1)
print(n.bit_length(), int(n == p * q), e, int(d * e % lcm == 1), format(n, 'x'))
)";

std::string CheckKeyFile(const std::string &file) {
  // mkstemp writes the chosen name over the six X's, so the template has to be a writable array.
  char script[] = "/tmp/cdm_keycheck_XXXXXX";
  int fd = mkstemp(script);
  if (fd < 0) return "";
  close(fd);
  WriteText(script, kCheckScript);
  // With stderr joined in, a failed assert in the script comes back as text that a test can show.
  // The file name stands in single quotes, so it may hold spaces but no single quote.
  std::string out = CommandOutput(std::string("python3 ") + script + " '" + file + "' 2>&1");
  remove(script);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

static std::string cachedKeyFile;

void ClientStart(FsSandbox *sandbox) {
  Com_CryptoInit();
  // The hunk outlives a single test, so only the first start in the process sets its size and
  // allocates it.
  if (!Hunk_Initialized()) {
    Cvar_Get("com_hunkMegs", DEF_HUNK_MEGS, 0);
    Cvar_Set("com_hunkMegs", "64");
    Com_InitHunkMemory();
  }
  // A level loads with every gamestate: this cgame needs neither map nor renderer.
  static const std::string minimalCgame = StandinBytecode("cgame_minimal");
  WriteText(sandbox->Base("main/vm/cgame.zvm"), minimalCgame);
  // A drop error flushes the level and starts the renderer and the ui again: the
  // least ui, and the stand-in renderer in the install root with SDL's dummy drivers.
  static const std::string minimalUi = StandinBytecode("ui_minimal");
  WriteText(sandbox->Base("main/vm/ui.zvm"), minimalUi);
  const char *binaryDir = getenv("CDM_BINARY_DIR");
  std::string renderer = std::string(binaryDir && binaryDir[0] ? binaryDir : ".") + "/rendererMem.so";
  if (symlink(renderer.c_str(), sandbox->Base("rendererMem.so").c_str()) != 0) perror("rendererMem.so");
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  Sys_PlatformInit();  // keeps the driver chosen here
  // The key has to lie in the home before CL_Init, which makes a pair when there is none. On the
  // first start the cache is empty, and it is filled from that new pair at the end.
  if (!cachedKeyFile.empty()) WriteBytes(sandbox->Home("main/pubkey"), cachedKeyFile);
  CL_Init();
  Cvar_Set("cl_renderer", "Mem");
  if (cachedKeyFile.empty()) cachedKeyFile = ReadBytes(sandbox->Home("main/pubkey"));
}

static std::string sharedKey;

std::unique_ptr<ClientProcess> StartClient(const std::vector<std::string> &args,
                                           const std::function<void(const std::string &home)> &prepare,
                                           const ProcessOptions &options) {
  auto client = std::make_unique<ClientProcess>(
      args,
      [&prepare](const std::string &home) {
        // The shared key goes in first, so prepare can still replace it.
        if (!sharedKey.empty()) WriteText(home + "/testgame/pubkey", sharedKey);
        if (prepare) prepare(home);
      },
      "", options);
  // While the string is still empty, the next client also starts without a key and is read again.
  if (sharedKey.empty()) sharedKey = ReadBytes(client->Home() + "/testgame/pubkey");
  return client;
}

void ClientTest::SetUp() {
  sandbox.Start();
  ClientStart(&sandbox);
}

void ClientTest::TearDown() {
  CL_Shutdown();
  sandbox.Stop();
}

void ClientTest::Connect(connState_t state, int challenge) {
  netadr_t loopback;
  memset(&loopback, 0, sizeof(loopback));
  loopback.type = NETADR_LOOPBACK;
  Netchan_SetupChannel(NS_CLIENT, &clc.netchan, loopback, 0);
  clc.serverAddress = loopback;
  clc.challenge = challenge;
  clc.lastPacketTime = cls.realtime;
  cls.state = state;
}

CaughtError ClientTest::Parse(const std::function<void(msg_t *msg)> &write, int sequence) {
  static byte buffer[MAX_MSGLEN];
  // Static, so the lambda below can use it without a capture.
  static msg_t msg;
  MSG_Init(&msg, buffer, sizeof(buffer));
  // Sending back the client's own acknowledge leaves that value unchanged by the parse.
  MSG_WriteLong(&msg, clc.reliableAcknowledge);
  write(&msg);
  MSG_WriteByte(&msg, svc_EOF);
  // Writing moved the position to the end of the message; without this rewind, parsing would start
  // behind svc_EOF.
  msg.readCount = 0;
  msg.bit = 0;
  clc.serverMessageSequence = sequence;
  return CatchError([] { CL_ParseServerMessage(&msg); });
}

void StandinClientTest::SetUpTestSuite() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  PrintCapture quiet;
  Sys_PlatformInit();
}

void StandinClientTest::SetUp() {
  sandbox.Start({{"fs_libpath", BinaryDir()}});
  ClientStart(&sandbox);
  rendererLog = sandbox.Root() + "/renderer.log";
  Cvar_Set("sr_log", rendererLog.c_str());
}

void StandinClientTest::TearDown() {
  {
    PrintCapture quiet;
    CL_Shutdown();
  }
  sandbox.Stop();
}

static void StandinClient_NoHandler(void) {}

void StandinClientTest::StartRenderer() {
  // "quit" as the engine has it, with a handler: a module may not remove it.
  Cmd_AddCommand("quit", StandinClient_NoHandler);
  PrintCapture quiet;
  // A failed assertion leaves only this function: the test goes on unless it checks for it, and
  // rendererStarted is not set here.
  ASSERT_TRUE(CL_LoadRenderer("Mem"));
  ASSERT_TRUE(CL_InitRenderer());
  cls.rendererStarted = true;
}

std::string StandinClientTest::NewRendererLines() {
  std::string all = ReadBytes(rendererLog);
  // With 80 bytes seen and 120 in the log, this is the last 40. A log that got shorter gives an
  // empty string, and the count follows it down.
  std::string fresh = all.size() > seen ? all.substr(seen) : "";
  seen = all.size();
  return fresh;
}

std::string BinaryDir() {
  const char *dir = getenv("CDM_BINARY_DIR");
  return dir && dir[0] ? dir : ".";
}
