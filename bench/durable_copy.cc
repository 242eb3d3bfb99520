// The floor the Windows log rewrite is measured against: a durable copy in
// user space, the same read, write and flush that a durable save must do
// (what `dd bs=1M conv=fsync` is on Linux).
//
//   bench_durable_copy SOURCE TARGET
//
// Reads and writes 1 MiB pieces, then FlushFileBuffers on the target.

#ifdef _WIN32
#include <windows.h>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_durable_copy SOURCE TARGET\n");
    return 64;
  }
  HANDLE in = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot open %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  HANDLE out = CreateFileA(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "cannot create %s: error %lu\n", argv[2], GetLastError());
    return 1;
  }
  constexpr DWORD kPiece = 1 << 20;
  std::unique_ptr<char[]> buffer(new char[kPiece]);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, buffer.get(), kPiece, &got, nullptr)) {
      std::fprintf(stderr, "cannot read %s: error %lu\n", argv[1], GetLastError());
      return 1;
    }
    if (got == 0) break;
    DWORD written = 0;
    if (!WriteFile(out, buffer.get(), got, &written, nullptr) || written != got) {
      std::fprintf(stderr, "cannot write %s: error %lu\n", argv[2], GetLastError());
      return 1;
    }
  }
  if (!FlushFileBuffers(out)) {
    std::fprintf(stderr, "cannot flush %s: error %lu\n", argv[2], GetLastError());
    return 1;
  }
  CloseHandle(out);
  CloseHandle(in);
  return 0;
}
#else
#include <cstdio>

int main() {
  std::fputs("bench_durable_copy: Windows only; use dd bs=1M conv=fsync here\n", stderr);
  return 64;
}
#endif
