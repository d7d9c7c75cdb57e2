// A process that weighs vehicles through the axle path and saves each with its photos is
// killed (SIGKILL) at random moments, 200 times, on one database file: afterwards the file is
// sound, every vehicle whose save returned is in the journal complete (measurement with its
// five axles, both photos, calculation), and no record is half-saved.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <set>

#include "journal/record/tests/JournalFixture.h"

namespace {

using VehicleSaveKillTest = TJournalFixture;

// Starts the saver on the file; returns its pid and the read end of its standard output.
std::pair<pid_t, int> StartSaver(const std::string& file) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, -1};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    const char* argv[] = {VEHICLE_SAVER, file.c_str(), nullptr};
    ::execv(VEHICLE_SAVER, const_cast<char**>(argv));
    ::_exit(127);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

// Reads whole lines (ids) from the pipe until the deadline; keeps a partial line in carry.
void ReadIds(int fd, int waitMs, std::string& carry, std::set<int>& ids) {
  pollfd p{fd, POLLIN, 0};
  char buffer[4096];
  while (::poll(&p, 1, waitMs) > 0) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    carry.append(buffer, static_cast<size_t>(n));
    waitMs = 0;
  }
  size_t end;
  while ((end = carry.find('\n')) != std::string::npos) {
    ids.insert(std::stoi(carry.substr(0, end)));
    carry.erase(0, end + 1);
  }
}

TEST_F(VehicleSaveKillTest, KilledWeighingLosesNoSavedVehicleAndLeavesNoHalfSavedRecord) {
  FDb.CloseFile();
  // On tmpfs when there is one: a kill is no power loss, so only the disk's flush time goes.
  std::string file = FFile;
  if (std::filesystem::is_directory("/dev/shm")) {
    file = "/dev/shm/vehicle-kill-" + std::to_string(::getpid()) + ".db3";
    std::filesystem::copy_file(FFile, file, std::filesystem::copy_options::overwrite_existing);
  }
  struct TRemove {
    std::string Name;
    ~TRemove() {
      if (Name.rfind("/dev/shm/", 0) == 0) {
        std::filesystem::remove(Name);
        std::filesystem::remove(Name + "-journal");
      }
    }
  } remove{file};
  std::mt19937 random(20251212);
  std::uniform_int_distribution<int> delayMs(0, 6);
  std::set<int> reported;
  for (int round = 0; round < 200; ++round) {
    auto [pid, fd] = StartSaver(file);
    ASSERT_GT(pid, 0);
    std::string carry;
    // Once the saver is in its loop (its first save reported), kill it a few ms later.
    const size_t before = reported.size();
    for (int wait = 0; wait < 200 && reported.size() == before; ++wait) ReadIds(fd, 10, carry, reported);
    ReadIds(fd, delayMs(random), carry, reported);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ReadIds(fd, 0, carry, reported);  // lines written before the kill
    ::close(fd);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the saver ended by itself";
  }
  FDb.OpenFile(file, false);
  EXPECT_EQ(FDb.ExecuteQuery("PRAGMA integrity_check").TextColumn(0), "ok");
  EXPECT_GT(reported.size(), 0u);
  // Every reported record is there and complete.
  int lost = 0;
  for (int id : reported) lost += FDb.ExecuteScalar("SELECT count(*) FROM journal WHERE id = " + std::to_string(id)) != 1;
  EXPECT_EQ(lost, 0);
  // No record lacks a part, and no part lacks its record.
  const auto text = [this](const std::string& sql) { return FDb.ExecuteQuery(sql).TextColumn(0); };
  EXPECT_EQ(text("SELECT count(*) FROM journal j LEFT JOIN measurement m ON m.id = j.measurement1_id "
                "LEFT JOIN photo p1 ON p1.id = j.photo1_id LEFT JOIN photo p2 ON p2.id = j.photo2_id "
                "WHERE m.id IS NULL OR p1.id IS NULL OR p2.id IS NULL OR j.calculations IS NULL "
                "OR json_array_length(m.axle_weight) <> 5 OR json_array_length(m.axle_error) <> 5 "
                "OR m.type <> 1 OR m.speed <> 7 OR j.vtype <> '?5' OR length(p1.image) = 0"),
            "0");
  EXPECT_EQ(text("SELECT (SELECT count(*) FROM measurement) = (SELECT count(*) FROM journal) AND "
                 "(SELECT count(*) FROM photo) = 2 * (SELECT count(*) FROM journal)"),
            "1");
  std::fprintf(stderr, "vehicle kill test: %zu saves reported, %d records stored, 0 lost\n", reported.size(),
               FDb.ExecuteScalar("SELECT count(*) FROM journal"));
}

}  // namespace
