#pragma once

// What the tests of the real platform layer share: files in a scratch
// directory, and a second process holding a file (tests/tools/lock_holder).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/log_files.h"
#include "platform/pinned_log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace {

inline std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

inline void WriteAll(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A pending save that keeps the pin it was prepared through.
class PinnedPending : public PendingLog {
 public:
  PinnedPending(std::unique_ptr<PinnedLog> pin, std::unique_ptr<PendingLog> pending)
      : pin_(std::move(pin)), pending_(std::move(pending)) {}
  Result<SaveOutcome> Replace() override { return pending_->Replace(); }

 private:
  std::unique_ptr<PinnedLog> pin_;  // outlives the pending save
  std::unique_ptr<PendingLog> pending_;
};

// One load attempt on the log `path` the way the rewrite reaches it: the
// name pinned, then the pinned file prepared; none when there is nothing to
// save. A name that holds no regular file, and a load that finds the name
// changed or the log written meanwhile, fail as the attempt does.
inline Result<std::unique_ptr<PendingLog>> PreparePath(LogFiles& files,
                                                       const std::string& path,
                                                       const LogFiles::Rewrite& rewrite) {
  Result<PinOutcome> pinned = files.Pin(path);
  if (!pinned.ok()) return Fail(path + " is no log: " + pinned.reason());
  if (pinned->kind != PinOutcome::Kind::kPinned || !pinned->log->existed())
    return Fail(path + " is no log");
  Result<LoadOutcome> loaded = pinned->log->Prepare(rewrite);
  if (!loaded.ok()) return Fail(loaded.reason());
  switch (loaded->kind) {
    case LoadOutcome::Kind::kLoaded:
      break;
    case LoadOutcome::Kind::kNothingToSave:
      return std::unique_ptr<PendingLog>();
    case LoadOutcome::Kind::kWrittenMeanwhile:
      return Fail("written meanwhile");
    case LoadOutcome::Kind::kNameChanged:
      return Fail("the name changed");
  }
  return std::unique_ptr<PendingLog>(std::make_unique<PinnedPending>(
      std::move(pinned->log), std::move(loaded->pending)));
}

// Whether a save attempt replaced the log.
inline bool Replaced(const Result<SaveOutcome>& saved) {
  return saved.ok() && saved->kind == SaveOutcome::Kind::kReplaced;
}

class ScratchDir {
 public:
  ScratchDir() {
    std::random_device random;
    path_ = fs::temp_directory_path() / ("fgac-logfiles-" + std::to_string(random()));
    fs::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline std::string ToolPath(const std::string& name) {
  std::string path = std::string(FGAC_TOOLS_DIR) + "/" + name;
#ifdef _WIN32
  path += ".exe";
  if (!path.empty() && path[0] == '/') path = "Z:" + path;  // wine's view of the root
  for (char& c : path)
    if (c == '/') c = '\\';
#endif
  return path;
}

// A test tool started by StartTool: its process (Windows: the handle, none
// when it did not start, and the id; POSIX: the id, -1 when it did not start).
struct ToolProcess {
#ifdef _WIN32
  HANDLE handle = nullptr;
  DWORD pid = 0;
#else
  pid_t pid = -1;
#endif
};

// Starts the tool `args[0]` with the arguments `args`; a test failure when
// the system refuses. A fresh wine prefix now and then refuses the first
// starts with ERROR_INTERNAL_ERROR while it settles; a few more tries get
// past that.
inline ToolProcess StartTool(std::vector<std::string> args) {
  ToolProcess started;
#ifdef _WIN32
  std::string command;
  for (const std::string& a : args) command += "\"" + a + "\" ";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  DWORD error = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       nullptr, &si, &pi)) {
      error = 0;
      break;
    }
    error = GetLastError();
    if (error != ERROR_INTERNAL_ERROR) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << args[0] << ": " << error;
    return started;
  }
  CloseHandle(pi.hThread);
  started.handle = pi.hProcess;
  started.pid = pi.dwProcessId;
#else
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawn(&started.pid, args[0].c_str(), nullptr, nullptr, argv.data(),
                  environ) != 0) {
    ADD_FAILURE() << "cannot start " << args[0];
    started.pid = -1;
  }
#endif
  return started;
}

// A second process holding the log (tests/tools/lock_holder).
class Holder {
 public:
  Holder(const char* mode, const fs::path& log, const fs::path& dir)
      : ready_(dir / "holder.ready"), release_(dir / "holder.release") {
    fs::remove(ready_);
    fs::remove(release_);
    ToolProcess started = StartTool({ToolPath("lock_holder"), mode, log.string(),
                                     ready_.string(), release_.string()});
#ifdef _WIN32
    if (started.handle == nullptr) return;
    process_ = started.handle;
    pid_ = started.pid;
#else
    if (started.pid <= 0) return;
    pid_ = started.pid;
#endif
    for (int i = 0; i < 1000 && !fs::exists(ready_); ++i) {
      if (Finished()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    holding_ = fs::exists(ready_);
    if (!holding_) ADD_FAILURE() << "lock_holder did not take the file";
  }

  ~Holder() { Release(); }

  bool holding() const { return holding_; }

  // The holder's process id.
  unsigned long pid() const { return static_cast<unsigned long>(pid_); }

  // Ends the holder at once, as kill -9 or TerminateProcess does, and waits
  // for its end.
  void Kill() {
    if (released_) return;
    released_ = true;
#ifdef _WIN32
    if (process_) {
      TerminateProcess(process_, 9);
      WaitForSingleObject(process_, 30000);
      CloseHandle(process_);
    }
#else
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      int status;
      waitpid(pid_, &status, 0);
    }
#endif
  }

  // Lets go of the file and waits for the holder to end.
  void Release() {
    if (released_) return;
    released_ = true;
    WriteAll(release_, "");
#ifdef _WIN32
    if (process_) {
      WaitForSingleObject(process_, 30000);
      CloseHandle(process_);
    }
#else
    if (pid_ > 0) {
      int status;
      waitpid(pid_, &status, 0);
    }
#endif
  }

 private:
  bool Finished() {
#ifdef _WIN32
    return process_ && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0;
#else
    int status;
    return pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_ && (pid_ = -1, true);
#endif
  }

  fs::path ready_, release_;
  bool holding_ = false;
  bool released_ = false;
#ifdef _WIN32
  HANDLE process_ = nullptr;
  DWORD pid_ = 0;
#else
  pid_t pid_ = -1;
#endif
};

}  // namespace
