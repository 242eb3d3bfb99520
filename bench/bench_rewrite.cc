// Rewrites one log through the real file layer, as the program does after
// the utility has ended (no database, no utility).
//
//   bench_rewrite LOG [EXP|IMP]

#include <cstdio>
#include <string>

#include "logfix/rewrite_log.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/log_files.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_rewrite LOG [EXP|IMP]\n");
    return 64;
  }
  std::unique_ptr<Console> console = NewStdConsole();
  std::unique_ptr<LogFiles> files = NewLogFiles();
  Result<> rewritten =
      RewriteLog(*files, *console, *NewClock(), argc > 2 ? argv[2] : "EXP", argv[1]);
  console->Flush();
  if (!rewritten.ok()) {
    std::fprintf(stderr, "%s\n", rewritten.reason().c_str());
    return 1;
  }
  return 0;
}
