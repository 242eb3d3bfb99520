// A stand-in for the export and import utilities, built under their names
// (exp/imp, EXP.exe/IMP.exe). It does what the environment tells it to:
//
//   FGAC_STANDIN_SLOW_END_MS=n      (POSIX) on SIGHUP, SIGTERM, SIGUSR1, SIGUSR2,
//                                   SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU or SIGPOLL,
//                                   each unless ignored at start: append the
//                                   signal's number and a line feed at once to
//                                   the file FGAC_STANDIN_SIGNALS_GOT names (when
//                                   set), then take n milliseconds (and, when
//                                   FGAC_STANDIN_SLOW_END_HOLD names a file,
//                                   until that file exists), append
//                                   "standin: ended by signal <number>" and a line
//                                   feed to the first LOG= file (when given), and
//                                   end by that signal
//   FGAC_STANDIN_RECORD=file        append one line "<key> <hex of the bytes>"
//                                   per item received: "name" (argv[0]), "arg"
//                                   (each of argv[1..]) and on Windows "cmdline"
//                                   (the raw command line)
//   FGAC_STANDIN_READ_STDIN=1       read standard input to its end and record it
//                                   as "stdin <hex>"
//   FGAC_STANDIN_PROBE_HANDLE=n     (Windows) record whether handle value n is
//                                   open in this process: "probe <hex of open|closed>"
//   FGAC_STANDIN_RECORD_PARFILE=1   for each PARFILE= argument (name compared
//                                   ignoring case), read the file through the
//                                   path given, as the utility would (fopen),
//                                   and record "parfile <hex of the bytes>"
//                                   (or "parfile_error <hex of the reason>"),
//                                   the bytes of a second open "parfile_reread",
//                                   whether opening it for writing and writing
//                                   one byte worked: "parfile_write <hex of
//                                   written|refused>"; on Linux also what the
//                                   path leads to, "parfile_link <hex of
//                                   readlink>", and the seals of the file,
//                                   "parfile_seals <hex of the decimal>"
//   FGAC_STANDIN_RECORD_SIGNALS=1   also record what this process started with:
//                                   on Linux the signals ignored and blocked, as
//                                   /proc/self/status shows them ("sigign <hex
//                                   of the text>", "sigblk <hex of the text>");
//                                   on Windows whether Ctrl+C is ignored
//                                   ("ctrlc <hex of ignored|processed>")
//   FGAC_STANDIN_SLEEP_MS=n         wait n milliseconds (a signal that is
//                                   ignored does not cut it short)
//   FGAC_STANDIN_LOG_TEMPLATE=file  copy the file's bytes to the path of the first
//                                   LOG= argument (name compared ignoring case)
//   FGAC_STANDIN_LOG_OUTPUT=file    where the template goes when no LOG= argument
//                                   names it (a LOG given in a parameter file)
//   FGAC_STANDIN_TOUCH_LOG=1        when the file the first LOG= argument names
//                                   exists, change its modification time as
//                                   writing it would (its bytes stay as they are)
//   FGAC_STANDIN_WAIT_FOR=file      wait until the file exists (a test holds
//                                   the utility here while it is running)
//   FGAC_STANDIN_STDOUT=text        write the text to standard output
//   FGAC_STANDIN_STDERR=text        write the text to standard error
//   FGAC_STANDIN_CRASH=1            end abnormally: by a signal (SIGABRT) on
//                                   POSIX, by an unhandled access violation
//                                   (exit code 0xC0000005) on Windows
//   FGAC_STANDIN_EXIT=n             exit status (decimal, or hex with 0x)
//
// The steps run in the order listed. Any failure of its own is reported on
// standard error with exit status 99.

#ifdef _WIN32
#include <windows.h>
#include <winternl.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#endif

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>

#ifdef _WIN32
// The command line must reach main() exactly as the launcher sent it: no
// wildcard expansion by the runtime.
int _dowildcard = 0;
#endif

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "standin: %s\n", what.c_str());
  std::fflush(stderr);
  std::exit(99);
}

const char* Env(const char* name) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? value : nullptr;
}

std::string Hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string LoadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail(std::string("cannot open ") + path);
  std::ostringstream data;
  data << in.rdbuf();
  if (in.bad()) Fail(std::string("cannot read ") + path);
  return data.str();
}

void StoreFile(const std::string& path, const std::string& bytes, bool append) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) Fail("cannot write " + path);
}

std::string ReadStdin() {
  std::string data;
  char buffer[4096];
#ifdef _WIN32
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD n = 0;
  while (ReadFile(in, buffer, sizeof buffer, &n, nullptr) && n > 0)
    data.append(buffer, n);
#else
  for (;;) {
    ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
#endif
  return data;
}

// Raw write to standard output (1) or standard error (2): no newline
// translation, no buffering.
void WriteStream(int which, std::string_view bytes) {
#ifdef _WIN32
  HANDLE h = GetStdHandle(which == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr) ||
        written == 0) {
      Fail("cannot write to stream " + std::to_string(which));
    }
    bytes.remove_prefix(written);
  }
#else
  while (!bytes.empty()) {
    ssize_t n = write(which, bytes.data(), bytes.size());
    if (n <= 0) Fail("cannot write to stream " + std::to_string(which));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
#endif
}

bool IsLogArgument(std::string_view arg) {
  if (arg.size() < 4) return false;
  static constexpr std::string_view kName = "LOG=";
  for (size_t i = 0; i < kName.size(); ++i) {
    char c = arg[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kName[i]) return false;
  }
  return true;
}

// The value of the first LOG= argument, or nullptr.
const char* LogPath(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (IsLogArgument(argv[i])) return argv[i] + 4;
  }
  return nullptr;
}

// Gives an existing log a new modification time, later than the one it had
// even within one tick of the file system's clock.
void TouchLog(const char* path) {
#ifdef _WIN32
  HANDLE h = CreateFileA(path, FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  FILETIME old_time = {}, now;
  GetFileTime(h, nullptr, nullptr, &old_time);
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER a, b;
  a.LowPart = old_time.dwLowDateTime;
  a.HighPart = old_time.dwHighDateTime;
  b.LowPart = now.dwLowDateTime;
  b.HighPart = now.dwHighDateTime;
  if (b.QuadPart <= a.QuadPart) b.QuadPart = a.QuadPart + 10000000;  // +1 s (FAT: 2 s)
  now.dwLowDateTime = b.LowPart;
  now.dwHighDateTime = b.HighPart;
  if (!SetFileTime(h, nullptr, nullptr, &now)) Fail(std::string("cannot touch ") + path);
  CloseHandle(h);
#else
  struct stat before;
  if (stat(path, &before) != 0) return;
  if (utimensat(AT_FDCWD, path, nullptr, 0) != 0)
    Fail(std::string("cannot touch ") + path);
  struct stat after;
  if (stat(path, &after) == 0 && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
      after.st_mtim.tv_nsec == before.st_mtim.tv_nsec) {
    struct timespec times[2] = {after.st_atim, after.st_mtim};
    times[1].tv_sec += 1;
    if (utimensat(AT_FDCWD, path, times, 0) != 0)
      Fail(std::string("cannot touch ") + path);
  }
#endif
}

#ifdef _WIN32
// Whether Ctrl+C is ignored, as a record line. The setting that
// SetConsoleCtrlHandler(NULL, TRUE) makes and children inherit has no
// documented reader: it is bit 0 of ConsoleFlags in the process parameters,
// the ULONG after ConsoleHandle (offset 24 on x64).
// (mingw's NtCurrentTeb() reads the gs segment in a way -Warray-bounds
// misjudges.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
std::string SignalStatus() {
  auto* parameters = reinterpret_cast<const unsigned char*>(
      NtCurrentTeb()->ProcessEnvironmentBlock->ProcessParameters);
  ULONG flags = 0;
  std::memcpy(&flags, parameters + 24, sizeof flags);
  return "ctrlc " + Hex((flags & 1) ? "ignored" : "processed") + "\n";
}
#pragma GCC diagnostic pop
#else
// The SigIgn and SigBlk lines of /proc/self/status as record lines.
std::string SignalStatus() {
  std::ifstream status("/proc/self/status");
  if (!status) Fail("cannot open /proc/self/status");
  std::string record, line;
  while (std::getline(status, line)) {
    for (const char* key : {"SigIgn", "SigBlk"}) {
      std::string prefix = std::string(key) + ":";
      if (line.rfind(prefix, 0) != 0) continue;
      std::string value = line.substr(prefix.size());
      value.erase(0, value.find_first_not_of(" \t"));
      std::string name = key;
      for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      record += name + " " + Hex(value) + "\n";
    }
  }
  return record;
}
#endif

bool IsParfileArgument(std::string_view arg) {
  static constexpr std::string_view kName = "PARFILE=";
  if (arg.size() < kName.size()) return false;
  for (size_t i = 0; i < kName.size(); ++i) {
    if (std::toupper(static_cast<unsigned char>(arg[i])) != kName[i]) return false;
  }
  return true;
}

// The whole content of `path` read as the utility reads its parameter file;
// false with the reason in `bytes` when it cannot be opened.
bool ReadAsUtility(const char* path, std::string* bytes) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) {
    *bytes = std::strerror(errno);
    return false;
  }
  bytes->clear();
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes->append(buffer, n);
  std::fclose(f);
  return true;
}

// Record lines about each parameter file the arguments name.
std::string ParfileRecord(int argc, char** argv) {
  std::string record;
  for (int i = 1; i < argc; ++i) {
    if (!IsParfileArgument(argv[i])) continue;
    const char* path = argv[i] + 8;
    std::string bytes;
    if (!ReadAsUtility(path, &bytes)) {
      record += "parfile_error " + Hex(bytes) + "\n";
      continue;
    }
    record += "parfile " + Hex(bytes) + "\n";
    ReadAsUtility(path, &bytes);
    record += "parfile_reread " + Hex(bytes) + "\n";
#ifndef _WIN32
    char link[4096];
    ssize_t length = readlink(path, link, sizeof link);
    record +=
        "parfile_link " +
        Hex(length < 0 ? std::string() : std::string(link, static_cast<size_t>(length))) +
        "\n";
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    int seals = fd < 0 ? -1 : fcntl(fd, F_GET_SEALS);
    if (fd >= 0) close(fd);
    record += "parfile_seals " + Hex(std::to_string(seals)) + "\n";
#endif
    bool written = false;
    if (std::FILE* f = std::fopen(path, "r+b")) {
      written = std::fwrite("X", 1, 1, f) == 1;
      written = std::fflush(f) == 0 && written;
      std::fclose(f);
    }
    record += "parfile_write " + Hex(written ? "written" : "refused") + "\n";
  }
  return record;
}

void SleepFor(const char* milliseconds_text) {
  char* end = nullptr;
  unsigned long milliseconds = std::strtoul(milliseconds_text, &end, 10);
  if (end == milliseconds_text || *end != '\0')
    Fail(std::string("bad sleep time ") + milliseconds_text);
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void WaitFor(const char* path) {
  for (;;) {
#ifdef _WIN32
    if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return;
    Sleep(10);
#else
    struct stat st;
    if (stat(path, &st) == 0) return;
    usleep(10000);
#endif
  }
}

#ifndef _WIN32
// For the slow end: set up before any signal can come, read by the handler.
int g_signals_got_fd = -1;
const char* g_slow_end_log = nullptr;
const char* g_slow_end_hold = nullptr;
struct timespec g_slow_end_time = {0, 0};

// Appends `text` and the decimal `number` and a line feed to `fd`, with
// async-signal-safe calls only.
void AppendNumberLine(int fd, const char* text, int number) {
  char line[64];
  size_t length = 0;
  while (*text != '\0' && length < 40) line[length++] = *text++;
  char digits[12];
  size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  while (count > 0) line[length++] = digits[--count];
  line[length++] = '\n';
  ssize_t ignored = write(fd, line, length);
  (void)ignored;
}

void OnSlowEnd(int signal_number) {
  if (g_signals_got_fd >= 0) AppendNumberLine(g_signals_got_fd, "", signal_number);
  struct timespec rest = g_slow_end_time;
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
  for (struct stat st; g_slow_end_hold != nullptr && stat(g_slow_end_hold, &st) != 0;) {
    struct timespec pause = {0, 10000000};
    nanosleep(&pause, nullptr);
  }
  if (g_slow_end_log != nullptr) {
    int fd = open(g_slow_end_log, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0) {
      AppendNumberLine(fd, "standin: ended by signal ", signal_number);
      close(fd);
    }
  }
  signal(signal_number, SIG_DFL);
  sigset_t just_this;
  sigemptyset(&just_this);
  sigaddset(&just_this, signal_number);
  sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
  raise(signal_number);
  _exit(98);  // not reached
}

// Sets up the slow end (FGAC_STANDIN_SLOW_END_MS).
void TakeTimeToEnd(const char* milliseconds_text, const char* log) {
  char* end = nullptr;
  unsigned long milliseconds = std::strtoul(milliseconds_text, &end, 10);
  if (end == milliseconds_text || *end != '\0')
    Fail(std::string("bad slow end time ") + milliseconds_text);
  g_slow_end_time.tv_sec = static_cast<time_t>(milliseconds / 1000);
  g_slow_end_time.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  g_slow_end_log = log;
  g_slow_end_hold = Env("FGAC_STANDIN_SLOW_END_HOLD");
  if (const char* got = Env("FGAC_STANDIN_SIGNALS_GOT")) {
    g_signals_got_fd = open(got, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (g_signals_got_fd < 0) Fail(std::string("cannot open ") + got);
  }
  const int kStops[] = {SIGHUP,    SIGTERM, SIGUSR1, SIGUSR2, SIGALRM,
                        SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL};
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnSlowEnd;
  sigemptyset(&action.sa_mask);
  for (int stop : kStops) sigaddset(&action.sa_mask, stop);
  for (int stop : kStops) {
    struct sigaction old;
    if (sigaction(stop, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(stop, &action, nullptr);
  }
}
#endif

[[noreturn]] void Crash() {
#ifdef _WIN32
  // No error-reporting dialog: the process just ends with the exception code.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(
      [](EXCEPTION_POINTERS*) -> LONG { return EXCEPTION_EXECUTE_HANDLER; });
  RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
#else
  // No core file left behind.
  struct rlimit no_core = {0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  signal(SIGABRT, SIG_DFL);
  abort();
#endif
  std::_Exit(98);  // not reached
}

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  if (const char* slow_end = Env("FGAC_STANDIN_SLOW_END_MS"))
    TakeTimeToEnd(slow_end, LogPath(argc, argv));
#endif
  if (const char* record_path = Env("FGAC_STANDIN_RECORD")) {
    std::string record;
    record += "name " + Hex(argc > 0 ? argv[0] : "") + "\n";
    for (int i = 1; i < argc; ++i) record += "arg " + Hex(argv[i]) + "\n";
#ifdef _WIN32
    record += "cmdline " + Hex(GetCommandLineA()) + "\n";
#endif
#ifdef _WIN32
    if (const char* probe = Env("FGAC_STANDIN_PROBE_HANDLE")) {
      HANDLE h = reinterpret_cast<HANDLE>(
          static_cast<ULONG_PTR>(std::strtoull(probe, nullptr, 0)));
      DWORD flags = 0;
      record += std::string("probe ") +
                Hex(GetHandleInformation(h, &flags) ? "open" : "closed") + "\n";
    }
#endif
    if (Env("FGAC_STANDIN_READ_STDIN")) record += "stdin " + Hex(ReadStdin()) + "\n";
    if (Env("FGAC_STANDIN_RECORD_PARFILE")) record += ParfileRecord(argc, argv);
    if (Env("FGAC_STANDIN_RECORD_SIGNALS")) record += SignalStatus();
    StoreFile(record_path, record, /*append=*/true);
  }

  if (const char* sleep_ms = Env("FGAC_STANDIN_SLEEP_MS")) SleepFor(sleep_ms);

  if (const char* template_path = Env("FGAC_STANDIN_LOG_TEMPLATE")) {
    const char* log = LogPath(argc, argv);
    if (log == nullptr) log = Env("FGAC_STANDIN_LOG_OUTPUT");
    if (log != nullptr) StoreFile(log, LoadFile(template_path), /*append=*/false);
  }

  if (Env("FGAC_STANDIN_TOUCH_LOG")) {
    if (const char* log = LogPath(argc, argv)) TouchLog(log);
  }

  if (const char* path = Env("FGAC_STANDIN_WAIT_FOR")) WaitFor(path);
  if (const char* text = Env("FGAC_STANDIN_STDOUT")) WriteStream(1, text);
  if (const char* text = Env("FGAC_STANDIN_STDERR")) WriteStream(2, text);
  if (const char* crash = Env("FGAC_STANDIN_CRASH"); crash && std::string(crash) == "1") {
    Crash();
  }

  unsigned long status = 0;
  if (const char* exit_text = Env("FGAC_STANDIN_EXIT")) {
    char* end = nullptr;
    status = std::strtoul(exit_text, &end, 0);
    if (end == exit_text || *end != '\0')
      Fail(std::string("bad exit status ") + exit_text);
  }
#ifdef _WIN32
  ExitProcess(static_cast<UINT>(status));
#else
  return static_cast<int>(status & 0xff);
#endif
}
