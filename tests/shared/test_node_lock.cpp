// The temporary directory's lock and the node directories of doors that
// share one LEAFBIND.CFG.
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "shared/node_lock.h"
#include "scratch_dir.h"

namespace leaf {
namespace {

namespace stdfs = std::filesystem;
using test::ScratchDir;

// A fresh temporary directory ("temp/") in a scratch directory.
class NodeLockTest : public ::testing::Test {
 protected:
  void SetUp() override { stdfs::create_directory("temp"); }
  const std::string temp_ = "temp/";
  ScratchDir scratch_;
};

TEST_F(NodeLockTest, SecondLockOnTheSameDirectoryIsRefusedUntilReleased) {
  DirectoryLock first, second;
  ASSERT_TRUE(first.TryLock(temp_));
  EXPECT_TRUE(first.Held());
  // Each TryLock opens the directory anew: flock conflicts between open file
  // descriptions, even within one process.
  EXPECT_FALSE(second.TryLock(temp_));
  EXPECT_FALSE(second.Held());
  first.Release();
  EXPECT_FALSE(first.Held());
  EXPECT_TRUE(second.TryLock(temp_));
}

TEST_F(NodeLockTest, MovedLockStaysHeldAndDestructionFreesIt) {
  DirectoryLock other;
  {
    DirectoryLock a;
    ASSERT_TRUE(a.TryLock(temp_));
    DirectoryLock b(std::move(a));
    EXPECT_FALSE(a.Held());
    EXPECT_TRUE(b.Held());
    DirectoryLock c;
    c = std::move(b);
    EXPECT_TRUE(c.Held());
    EXPECT_FALSE(other.TryLock(temp_));
  }
  EXPECT_TRUE(other.TryLock(temp_));
}

TEST_F(NodeLockTest, NoLockOnWhatIsNotADirectory) {
  ScratchDir::WriteFile("plain", "x");
  DirectoryLock lock;
  EXPECT_FALSE(lock.TryLock("missing/"));
  EXPECT_FALSE(lock.TryLock("plain"));
  EXPECT_FALSE(lock.Held());
}

TEST_F(NodeLockTest, LockOfAKilledProcessIsFreeAgain) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    DirectoryLock held;
    char ok = held.TryLock(temp_) ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 'y');
  DirectoryLock lock;
  EXPECT_FALSE(lock.TryLock(temp_));
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(lock.TryLock(temp_));
}

TEST_F(NodeLockTest, FreeTemporaryDirectoryIsUsedAsItIs) {
  DirectoryLock lock;
  NodeDirectories dirs;
  ASSERT_TRUE(ClaimNodeDirectories(temp_, 4, lock, dirs));
  EXPECT_EQ(dirs.Work, temp_);
  // Its own files go into a directory of its own, made when first needed.
  EXPECT_EQ(dirs.Copies, "temp/NODE0.TMP/");
  EXPECT_EQ(dirs.Node, 0);
  EXPECT_TRUE(lock.Held());
  // A single door creates nothing in the directory.
  EXPECT_TRUE(stdfs::is_empty("temp"));
  DirectoryLock compiler;
  EXPECT_FALSE(compiler.TryLock(temp_));
}

TEST_F(NodeLockTest, TakenDirectoryGivesThePreferredNode) {
  DirectoryLock first, second;
  NodeDirectories a, b;
  ASSERT_TRUE(ClaimNodeDirectories(temp_, 7, first, a));
  ASSERT_TRUE(ClaimNodeDirectories(temp_, 7, second, b));
  EXPECT_EQ(b.Node, 7);
  EXPECT_EQ(b.Work, "temp/NODE7/");
  EXPECT_EQ(b.Copies, "temp/NODE7.TMP/");
  EXPECT_TRUE(stdfs::is_directory("temp/NODE7"));
  EXPECT_TRUE(stdfs::is_directory("temp/NODE7.TMP"));
  // The node's lock is on its work directory.
  DirectoryLock probe;
  EXPECT_FALSE(probe.TryLock(b.Work));
}

TEST_F(NodeLockTest, NoUsablePreferenceGivesTheLowestFreeNode) {
  DirectoryLock holder;
  ASSERT_TRUE(holder.TryLock(temp_));
  for (int preferred : {0, -3, 1000, 1}) {
    SCOPED_TRACE(preferred);
    DirectoryLock lock;
    NodeDirectories dirs;
    ASSERT_TRUE(ClaimNodeDirectories(temp_, preferred, lock, dirs));
    EXPECT_EQ(dirs.Node, 1);
    EXPECT_EQ(dirs.Work, "temp/NODE1/");
  }
}

TEST_F(NodeLockTest, TakenNodesAreSkipped) {
  DirectoryLock holder;
  ASSERT_TRUE(holder.TryLock(temp_));
  DirectoryLock one, two, three, four;
  NodeDirectories d1, d2, d3, d4;
  ASSERT_TRUE(ClaimNodeDirectories(temp_, 0, one, d1));
  ASSERT_TRUE(ClaimNodeDirectories(temp_, 5, two, d2));
  // Node 5 is taken: the lowest free one instead.
  ASSERT_TRUE(ClaimNodeDirectories(temp_, 5, three, d3));
  EXPECT_EQ(d1.Node, 1);
  EXPECT_EQ(d2.Node, 5);
  EXPECT_EQ(d3.Node, 2);
  // A freed node is found again.
  one.Release();
  ASSERT_TRUE(ClaimNodeDirectories(temp_, 0, four, d4));
  EXPECT_EQ(d4.Node, 1);
}

TEST_F(NodeLockTest, NameTakenByAFileIsSkipped) {
  DirectoryLock holder;
  ASSERT_TRUE(holder.TryLock(temp_));
  ScratchDir::WriteFile("temp/NODE1", "not a directory");
  ScratchDir::WriteFile("temp/NODE2.TMP", "not a directory");
  DirectoryLock lock;
  NodeDirectories dirs;
  ASSERT_TRUE(ClaimNodeDirectories(temp_, 0, lock, dirs));
  EXPECT_EQ(dirs.Node, 3);
  EXPECT_EQ(ScratchDir::ReadFile("temp/NODE1"), "not a directory");
  // The node whose copies directory could not be made is not left locked.
  DirectoryLock probe;
  EXPECT_TRUE(probe.TryLock("temp/NODE2/"));
}

TEST_F(NodeLockTest, NothingToLockIsReported) {
  DirectoryLock holder;
  ASSERT_TRUE(holder.TryLock(temp_));
  for (int n = 1; n <= 999; ++n) ScratchDir::WriteFile("temp/NODE" + std::to_string(n), "");
  DirectoryLock lock;
  NodeDirectories dirs;
  EXPECT_FALSE(ClaimNodeDirectories(temp_, 3, lock, dirs));
  EXPECT_FALSE(lock.Held());
}

TEST_F(NodeLockTest, ClaimEmptiesTheCopiesOfAKilledDoorOnly) {
  DirectoryLock holder;
  ASSERT_TRUE(holder.TryLock(temp_));
  stdfs::create_directories("temp/NODE1.TMP/keep");
  stdfs::create_directories("temp/NODE2.TMP");
  ScratchDir::WriteFile("temp/NODE1.TMP/V001I002.tmp", "left by a killed door");
  ScratchDir::WriteFile("temp/NODE2.TMP/V001I001.tmp", "another caller's copy");
  stdfs::create_directories("temp/NODE2");
  ScratchDir::WriteFile("temp/NODE2/article.txt", "another caller's article");
  // Node 2 is in use by a live door.
  DirectoryLock live;
  ASSERT_TRUE(live.TryLock("temp/NODE2/"));

  DirectoryLock one, three;
  NodeDirectories d1, d3;
  ASSERT_TRUE(ClaimNodeDirectories(temp_, 1, one, d1));
  EXPECT_FALSE(ScratchDir::Exists("temp/NODE1.TMP/V001I002.tmp"));
  EXPECT_TRUE(stdfs::is_directory("temp/NODE1.TMP/keep"));
  ASSERT_TRUE(ClaimNodeDirectories(temp_, 2, three, d3));
  EXPECT_EQ(d3.Node, 3);
  EXPECT_EQ(ScratchDir::ReadFile("temp/NODE2.TMP/V001I001.tmp"), "another caller's copy");
  EXPECT_EQ(ScratchDir::ReadFile("temp/NODE2/article.txt"), "another caller's article");
}

// Links planted under the node directories' names before a door starts:
// removed and replaced by real directories, and the directory they pointed
// to keeps its files.
TEST_F(NodeLockTest, PlantedLinksAreRemovedNeverFollowed) {
  stdfs::create_directories("outside");
  ScratchDir::WriteFile("outside/keep.txt", "not the door's");
  stdfs::create_directory_symlink("../outside", "temp/NODE1");
  stdfs::create_directory_symlink("../outside", "temp/NODE1.TMP");
  stdfs::create_directory_symlink("../outside", "temp/NODE0.TMP");
  DirectoryLock holder;
  NodeDirectories first;
  ASSERT_TRUE(ClaimNodeDirectories(temp_, 0, holder, first));
  EXPECT_EQ(first.Node, 0);
  DirectoryLock lock;
  NodeDirectories dirs;
  ASSERT_TRUE(ClaimNodeDirectories(temp_, 1, lock, dirs));
  EXPECT_EQ(dirs.Node, 1);
  EXPECT_FALSE(stdfs::is_symlink("temp/NODE1"));
  EXPECT_FALSE(stdfs::is_symlink("temp/NODE1.TMP"));
  EXPECT_TRUE(stdfs::is_directory("temp/NODE1"));
  EXPECT_TRUE(stdfs::is_directory("temp/NODE1.TMP"));
  // The single door's own directory is made, in place of its link, when needed.
  ASSERT_TRUE(MakeOwnDirectory(first.Copies));
  EXPECT_FALSE(stdfs::is_symlink("temp/NODE0.TMP"));
  EXPECT_TRUE(stdfs::is_directory("temp/NODE0.TMP"));
  EXPECT_EQ(ScratchDir::ReadFile("outside/keep.txt"), "not the door's");
  EXPECT_EQ(std::distance(stdfs::directory_iterator("outside"), stdfs::directory_iterator()), 1);
  // A file under the name is nobody's to remove.
  ScratchDir::WriteFile("temp/NODE5.TMP", "a member");
  EXPECT_FALSE(MakeOwnDirectory("temp/NODE5.TMP/"));
  EXPECT_EQ(ScratchDir::ReadFile("temp/NODE5.TMP"), "a member");
}

}  // namespace
}  // namespace leaf
