// The Mumble link of a real client on the dedicated server. The client looks for
// the object of its own uid, so each client runs in a mount namespace of its own
// with a private /dev/shm: there it is root, its object "/MumbleLink.0", and test
// runs side by side never share one. The test plays the application, making the
// object through the client's view of the file system (/proc/PID/root).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "cl_fixture.h"
#include "client/cl_mumble.h"
#include "support/server_process.h"

namespace {

const int kWait = 10000;

// A private /dev/shm for the program that follows.
const std::vector<std::string> kPrivateShm = {
    "/usr/bin/unshare", "-rm", "/bin/sh", "-c",
    "mount -t tmpfs -o size=1m,mode=1777 cdm_shm /dev/shm && exec \"$0\" \"$@\""};

bool PrivateShmWorks() {
  return system("/usr/bin/unshare -rm /bin/sh -c 'mount -t tmpfs cdm_shm /dev/shm' >/dev/null 2>&1") == 0;
}

// The application's side: the object of the given size in the client's /dev/shm,
// filled with 0xAA so that what the client writes and clears shows.
class MumbleApplication {
 public:
  MumbleApplication(pid_t client, size_t size) : size_(size) {
    path_ = "/proc/" + std::to_string(client) + "/root/dev/shm" MUMBLE_OBJECT_PREFIX "0";
    int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    if (ftruncate(fd, (off_t)size) == 0) {
      void *view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (view != MAP_FAILED) bytes_ = static_cast<volatile unsigned char *>(view);
    }
    close(fd);
    if (bytes_) memset((void *)bytes_, 0xAA, size);
  }
  ~MumbleApplication() {
    if (bytes_) munmap((void *)bytes_, size_);
  }
  bool Ready() const { return bytes_ != nullptr; }
  uint32_t U32(size_t at) const {
    uint32_t v;
    memcpy(&v, (const void *)(bytes_ + at), 4);
    return v;
  }
  float F32(size_t at) const {
    float v;
    memcpy(&v, (const void *)(bytes_ + at), 4);
    return v;
  }
  unsigned char Byte(size_t at) const { return bytes_[at]; }
  // The tick after it has changed from `tick`, or `tick` when it did not within
  // the time.
  uint32_t NextTick(uint32_t tick, int timeoutMsec) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMsec);
    while (U32(offsetof(mumbleLink_t, tick)) == tick && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return U32(offsetof(mumbleLink_t, tick));
  }

 private:
  std::string path_;
  size_t size_;
  volatile unsigned char *bytes_ = nullptr;
};

class MumblePlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PrivateShmWorks()) GTEST_SKIP() << "no private /dev/shm: unprivileged mount namespaces are not allowed here";
    ASSERT_TRUE(server.Running()) << server.Log();
    ProcessOptions options;
    options.launcher = kPrivateShm;
    client = StartClient({"+set", "cl_useMumble", "1"}, nullptr, options);
    ASSERT_TRUE(client->Running()) << client->Log();
  }
  void Connect() {
    client->Console("connect 127.0.0.1:" + std::to_string(server.Port()));
    ASSERT_TRUE(client->WaitForState(7, kWait)) << client->Log();
  }

  ServerProcess server;
  std::unique_ptr<ClientProcess> client;
};

TEST_F(MumblePlayTest, TheRecordFollowsThePlayerUntilTheDisconnect) {
  MumbleApplication mumble(client->Pid(), sizeof(mumbleLink_t));
  ASSERT_TRUE(mumble.Ready());
  Connect();
  ASSERT_NE(client->WaitFor("Mumble: Linking to Mumble application okay", kWait), std::string::npos) << client->Log();

  // The name at 44 in UTF-32LE, ended by a zero.
  const std::string name = "Cindermarrow";
  for (size_t i = 0; i <= name.size(); i++) {
    EXPECT_EQ(mumble.U32(offsetof(mumbleLink_t, name) + 4 * i), (uint32_t)(i < name.size() ? name[i] : 0)) << i;
  }
  uint32_t tick = mumble.NextTick(0xAAAAAAAAu, kWait);
  EXPECT_EQ(mumble.U32(offsetof(mumbleLink_t, version)), 2u);
  uint32_t later = mumble.NextTick(tick, kWait);
  EXPECT_NE(later, tick) << "the tick stands still";

  // Placed elsewhere and looking along +y: the record holds the origin as (x, z, y)
  // in metres and the view in Mumble's axes, the camera with the avatar.
  server.Console("testgame_place 0 100 -200 128 90");
  const float position[3] = {100 * 0.0254f, 128 * 0.0254f, -200 * 0.0254f}, front[3] = {0, 0, 1},
              top[3] = {0, 1, 0};
  auto near = [&](size_t at, const float want[3]) {
    for (int i = 0; i < 3; i++)
      if (std::fabs(mumble.F32(at + 4 * i) - want[i]) > 1e-5f) return false;
    return true;
  };
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWait);
  while (!near(offsetof(mumbleLink_t, avatarPosition), position) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(near(offsetof(mumbleLink_t, avatarPosition), position))
      << mumble.F32(offsetof(mumbleLink_t, avatarPosition)) << " "
      << mumble.F32(offsetof(mumbleLink_t, avatarPosition) + 4) << " "
      << mumble.F32(offsetof(mumbleLink_t, avatarPosition) + 8);
  EXPECT_TRUE(near(offsetof(mumbleLink_t, avatarFront), front));
  EXPECT_TRUE(near(offsetof(mumbleLink_t, avatarTop), top));
  EXPECT_TRUE(near(offsetof(mumbleLink_t, cameraPosition), position));
  EXPECT_TRUE(near(offsetof(mumbleLink_t, cameraFront), front));
  EXPECT_TRUE(near(offsetof(mumbleLink_t, cameraTop), top));

  // A disconnect unlinks: the record is left as it was.
  size_t from = client->Log().size();
  client->Console("disconnect");
  ASSERT_NE(client->WaitFor("Mumble: Unlinking from Mumble application", kWait, from), std::string::npos)
      << client->Log();
  tick = mumble.U32(offsetof(mumbleLink_t, tick));
  ASSERT_TRUE(client->WaitForState(1, kWait));
  EXPECT_EQ(client->State(), 1);  // frames ran meanwhile
  EXPECT_EQ(mumble.U32(offsetof(mumbleLink_t, tick)), tick);
}

// Without a usable object the link fails at the first snapshot and the client
// plays on: a missing object is not made, a small one is not written.
TEST_F(MumblePlayTest, NoObjectOrASmallOneFailsTheLink) {
  for (size_t size : {(size_t)0, (size_t)100}) {
    SCOPED_TRACE(size);
    std::unique_ptr<MumbleApplication> mumble;
    if (size) mumble = std::make_unique<MumbleApplication>(client->Pid(), size);
    size_t from = client->Log().size();
    Connect();
    EXPECT_NE(client->WaitFor("Mumble: Linking to Mumble application failed", kWait, from), std::string::npos)
        << client->Log();
    const std::string shm = "/proc/" + std::to_string(client->Pid()) + "/root/dev/shm" MUMBLE_OBJECT_PREFIX "0";
    if (!size) {
      EXPECT_NE(access(shm.c_str(), F_OK), 0) << "the client made the object";
    } else {
      for (size_t i = 0; i < size; i++) ASSERT_EQ(mumble->Byte(i), 0xAA) << i;
      unlink(shm.c_str());
    }
    EXPECT_EQ(client->State(), 7);
    client->Console("disconnect");
    ASSERT_TRUE(client->WaitForState(1, kWait));
  }
}

}  // namespace
