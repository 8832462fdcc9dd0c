// The client in process: started with CL_Init on a file-system sandbox and shut
// down after each test. The key pair made by the first start is written into every
// later sandbox, so only one test pays for generating it.
#ifndef TESTS_ENGINE_CLIENT_CL_FIXTURE_H
#define TESTS_ENGINE_CLIENT_CL_FIXTURE_H

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/cl_local.h"
#include "support/client_process.h"
#include "support/error_trap.h"
#include "support/fs_sandbox.h"

// A key file checked from outside with python3: the modulus's bit count, 1 when
// n = p·q, e, 1 when d·e ≡ 1 mod lcm(p − 1, q − 1), and n in hexadecimal.
std::string CheckKeyFile(const std::string &file);

// The build folder, the library root of the stand-ins (CDM_BINARY_DIR, else ".").
std::string BinaryDir();

// Starts the client on a started sandbox (game folder "main"), reusing the key pair.
void ClientStart(FsSandbox *sandbox);

// The engine's client as a process. Every one of these tests shares one key pair,
// made by the first: the guid test needs two clients with one key, and the others
// need not make their own. prepare, when given, fills the home further.
std::unique_ptr<ClientProcess> StartClient(const std::vector<std::string> &args,
                                           const std::function<void(const std::string &home)> &prepare = nullptr,
                                           const ProcessOptions &options = {});

class ClientTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A connection as a connectResponse leaves it: the channel to the loopback
  // address, the state, the last packet now.
  static void Connect(connState_t state = CONN_CONNECTED, int challenge = 0);
  // One server message as the server's writer builds it: the reliable
  // acknowledge, what `write` adds, the end marker; parsed as message `sequence`.
  // What it raised, if anything.
  static CaughtError Parse(const std::function<void(msg_t *msg)> &write, int sequence = 1);

  FsSandbox sandbox;
};

// The client in process with the stand-in renderer's library root: SDL's dummy
// video (kept by the platform layer once started), a sandbox whose library path is
// the build folder, the renderer's call log in `rendererLog`; CL_Shutdown after
// each test. StartRenderer loads and starts the stand-in renderer "Mem".
class StandinClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  static void StartRenderer();
  // The renderer's log since the last look.
  std::string NewRendererLines();

  FsSandbox sandbox;
  std::string rendererLog;
  size_t seen = 0;
};

#endif
