// The Mumble link against a shared-memory record the test makes as the Mumble
// application would, under a name of its own so runs side by side never meet.
#include "client/cl_mumble.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "client/cl_local.h"
#include "common/cmd.h"
#include "common/cvar.h"

namespace {

// One shared-memory object of a given size, mapped for reading back.
class MumbleObject {
 public:
  // Builds a name from the process id and a per-process count. O_EXCL makes creation fail rather
  // than share an object that already exists. If any step fails, bytes_ stays null, so a test must
  // assert Ready() before it reads anything.
  explicit MumbleObject(size_t size) : size_(size) {
    static int count;
    name_ = "/cdm_mumble_test." + std::to_string(getpid()) + "." + std::to_string(++count);
    int fd = shm_open(name_.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return;
    if (ftruncate(fd, (off_t)size) == 0) {
      void *view = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      // mmap reports failure as MAP_FAILED, which is not null, so it must not reach bytes_ or
      // Ready() would report true.
      if (view != MAP_FAILED) bytes_ = static_cast<unsigned char *>(view);
    }
    // The mapping outlives the descriptor, so closing here is fine on both paths.
    close(fd);
    // Marks what the client writes, and what it clears.
    if (bytes_) memset(bytes_, 0xAA, size);
  }
  ~MumbleObject() {
    if (bytes_) munmap(bytes_, size_);
    shm_unlink(name_.c_str());
  }
  const char *Name() const { return name_.c_str(); }
  bool Ready() const { return bytes_ != nullptr; }
  // A live view, not a copy: each read sees what the client last wrote. It needs an object of at
  // least sizeof(mumbleLink_t) bytes, so the 100-byte one is read through Bytes() instead.
  const mumbleLink_t &Record() const { return *reinterpret_cast<const mumbleLink_t *>(bytes_); }
  const unsigned char *Bytes() const { return bytes_; }

 private:
  std::string name_;
  size_t size_;
  unsigned char *bytes_ = nullptr;
};

class MumbleTest : public ::testing::Test {
 protected:
  // Starts each test from fresh cvars and a zeroed snapshot, since cl is global and would carry an
  // origin or angles from one test into the next.
  void SetUp() override {
    Cmd_Shutdown();
    Cvar_Shutdown();
    Cvar_Init();
    cl_useMumble = Cvar_Get("cl_useMumble", "1", 0);
    cl_mumbleScale = Cvar_Get("cl_mumbleScale", "0.0254", 0);
    memset(&cl.snap, 0, sizeof(cl.snap));
  }
  void TearDown() override {
    // The link is global, and a second link keeps the first, so one left open here would make the
    // next test write to the wrong object.
    Mumble_Unlink();
    Cmd_Shutdown();
    Cvar_Shutdown();
  }
};

// Three different position values, so that swapped axes would show.
const float kPosition[3] = {1, 2, 3}, kFront[3] = {0, 0, 1}, kTop[3] = {0, 1, 0};

TEST_F(MumbleTest, LinksWritesTheNameAndUpdates) {
  MumbleObject object(sizeof(mumbleLink_t));
  ASSERT_TRUE(object.Ready());
  ASSERT_EQ(Mumble_LinkObject(object.Name(), "Cindermarrow"), 0);
  EXPECT_TRUE(Mumble_IsLinked());
  const mumbleLink_t &r = object.Record();
  // The name at 44, 4 bytes a character, little-endian, then zeros to the end.
  const unsigned char *name = object.Bytes() + 44;
  const char *expected = "Cindermarrow";
  // Runs through i == 12 to include the terminator, which sits at bytes 92 to 95.
  for (size_t i = 0; i <= strlen(expected); i++) {
    EXPECT_EQ(name[4 * i], (unsigned char)expected[i]) << i;
    EXPECT_EQ(name[4 * i + 1] | name[4 * i + 2] | name[4 * i + 3], 0) << i;
  }
  // Linking must clear the whole record: outside the name's bytes 44 to 91, none of the 0xAA fill
  // may remain.
  for (size_t i = 0; i < sizeof(mumbleLink_t); i++) {
    if (i < 44 || i >= 44 + 4 * strlen(expected)) ASSERT_EQ(object.Bytes()[i], 0) << i;
  }

  Mumble_UpdateAvatarAndCamera(kPosition, kFront, kTop);
  EXPECT_EQ(r.version, 2u);
  // Copied out because r.tick itself changes with the next update.
  uint32_t firstTick = r.tick;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(r.avatarPosition[i], kPosition[i]);
    EXPECT_EQ(r.cameraPosition[i], kPosition[i]);
    EXPECT_EQ(r.avatarFront[i], kFront[i]);
    EXPECT_EQ(r.cameraFront[i], kFront[i]);
    EXPECT_EQ(r.avatarTop[i], kTop[i]);
    EXPECT_EQ(r.cameraTop[i], kTop[i]);
  }
  // The tick is a millisecond clock: a later update carries a later one.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  Mumble_UpdateAvatarAndCamera(kPosition, kFront, kTop);
  EXPECT_GT(r.tick, firstTick);
  EXPECT_EQ(r.identity[0], 0);
  EXPECT_EQ(r.contextLength, 0u);

  // A second link keeps the first.
  MumbleObject other(sizeof(mumbleLink_t));
  EXPECT_EQ(Mumble_LinkObject(other.Name(), "Other"), 0);
  // The call returned 0, yet the fill is untouched: the second object was never written.
  EXPECT_EQ(other.Bytes()[44], 0xAA);
  EXPECT_EQ(r.name[0], L'C');

  // Unlinked, updates write nothing.
  Mumble_Unlink();
  EXPECT_FALSE(Mumble_IsLinked());
  const float moved[3] = {9, 9, 9};
  Mumble_UpdateAvatarAndCamera(moved, kFront, kTop);
  EXPECT_EQ(r.avatarPosition[0], kPosition[0]);
}

TEST_F(MumbleTest, LongNameStaysTerminated) {
  MumbleObject object(sizeof(mumbleLink_t));
  ASSERT_TRUE(object.Ready());
  ASSERT_EQ(Mumble_LinkObject(object.Name(), std::string(300, 'n').c_str()), 0);
  // 300 characters are cut so that the last slot still holds the zero.
  EXPECT_EQ(object.Record().name[MUMBLE_NAME_CHARS - 2], L'n');
  EXPECT_EQ(object.Record().name[MUMBLE_NAME_CHARS - 1], 0);
}

TEST_F(MumbleTest, NoUsableObjectFails) {
  // This object exists but is shorter than the record. Touching mapped pages past an object's end
  // raises SIGBUS, so the size has to be checked when linking.
  MumbleObject small(100);
  ASSERT_TRUE(small.Ready());
  struct Case {
    const char *object;
  } const cases[] = {{"/cdm_mumble_test.absent"}, {small.Name()}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.object);
    EXPECT_EQ(Mumble_LinkObject(c.object, "Cindermarrow"), -1);
    EXPECT_FALSE(Mumble_IsLinked());
    Mumble_UpdateAvatarAndCamera(kPosition, kFront, kTop);
  }
  // Neither the refused link nor the update after it wrote to the small object.
  for (int i = 0; i < 100; i++) ASSERT_EQ(small.Bytes()[i], 0xAA) << i;
}

TEST_F(MumbleTest, FrameUpdateFromTheSnapshot) {
  MumbleObject object(sizeof(mumbleLink_t));
  ASSERT_TRUE(object.Ready());
  ASSERT_EQ(Mumble_LinkObject(object.Name(), "Cindermarrow"), 0);
  const mumbleLink_t &r = object.Record();
  cl.snap.ps.origin[0] = 100;
  cl.snap.ps.origin[1] = 200;
  cl.snap.ps.origin[2] = 300;
  cl.snap.ps.viewangles[YAW] = 90;  // looking along +y, level

  Cvar_Set("cl_useMumble", "0");
  CL_UpdateMumble();
  // Still the zero left by linking, so the switched-off update wrote nothing.
  EXPECT_EQ(r.version, 0u);

  Cvar_Set("cl_useMumble", "1");
  CL_UpdateMumble();
  EXPECT_EQ(r.version, 2u);
  // (x, z, y), scaled.
  EXPECT_FLOAT_EQ(r.avatarPosition[0], 100 * 0.0254f);
  EXPECT_FLOAT_EQ(r.avatarPosition[1], 300 * 0.0254f);
  EXPECT_FLOAT_EQ(r.avatarPosition[2], 200 * 0.0254f);
  // Yaw 90 looks along (0, 1, 0) and up is (0, 0, 1); swapping y and z gives these two. The
  // comparison allows a small error because the cosine of 90 degrees does not come out as exactly
  // zero in floating point.
  const float front[3] = {0, 0, 1}, top[3] = {0, 1, 0};
  for (int i = 0; i < 3; i++) {
    EXPECT_NEAR(r.avatarFront[i], front[i], 1e-6) << i;
    EXPECT_NEAR(r.avatarTop[i], top[i], 1e-6) << i;
    EXPECT_EQ(r.cameraPosition[i], r.avatarPosition[i]);
  }
}

}  // namespace
