// Writes an export log of about the given size, the way the export utility
// writes one: a header, one line per exported table, statistics warnings
// after many tables, now and then the import's object-exists pair, and the
// closing status line.
//
//   bench_gen_log OUT MIB [lf|crlf] [half|clean]
//
// "half" makes every other line a warning, so that the rewrite drops half of
// the lines; "clean" writes no warning at all, so that it drops none.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_gen_log OUT MIB [lf|crlf] [half|clean]\n");
    return 64;
  }
  const unsigned long long target = std::strtoull(argv[2], nullptr, 10) << 20;
  const char* eol = (argc > 3 && std::strcmp(argv[3], "lf") == 0) ? "\n" : "\r\n";
  const bool half = argc > 4 && std::strcmp(argv[4], "half") == 0;
  const bool clean = argc > 4 && std::strcmp(argv[4], "clean") == 0;
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  std::setvbuf(out, nullptr, _IOFBF, 1 << 20);
  std::mt19937 random(42);
  std::string text;
  unsigned long long written = 0;
  auto line = [&](const std::string& s) {
    text = s;
    text += eol;
    std::fwrite(text.data(), 1, text.size(), out);
    written += text.size();
  };
  line("");
  line("Export: Release 9.2.0.8.0 - Production on Tue Mar 4 02:00:01 2025");
  line("");
  line("Copyright (c) 1982, 2002, Oracle Corporation.  All rights reserved.");
  line("");
  line("Connected to: Oracle9i Enterprise Edition Release 9.2.0.8.0 - 64bit Production");
  line("Export done in WE8MSWIN1252 character set and AL16UTF16 NCHAR character set");
  line("About to export specified users ...");
  const char* owners[] = {"SCOTT", "HR", "SALES", "FINANCE", "WAREHOUSE"};
  unsigned long table = 0;
  const std::string tail = "Export terminated successfully with warnings.";
  while (written + tail.size() + 2 < target) {
    if (table % 5000 == 0) {
      line(std::string(". exporting object type definitions for user ") +
           owners[table / 5000 % 5]);
      line(". about to export " + std::string(owners[table / 5000 % 5]) +
           "'s tables via Conventional Path ...");
    }
    char buf[160];
    std::snprintf(buf, sizeof buf, ". . exporting table %30s_%06lu %10lu rows exported",
                  "CUSTOMER_ORDER_LINES", table,
                  static_cast<unsigned long>(random() % 5000000));
    line(buf);
    if (half) {
      line("EXP-00091: Exporting questionable statistics.");
    } else if (!clean) {
      unsigned r = random() % 100;
      if (r < 20) line("EXP-00091: Exporting questionable statistics.");
      if (r == 50) {
        line("IMP-00015: following statement failed because the object already exists:");
        line(" \"CREATE PUBLIC SYNONYM \"XMLTYPE\" FOR \"SYS\".\"XMLTYPE\"\"");
      }
    }
    ++table;
  }
  line(tail);
  return std::fclose(out) == 0 ? 0 : 1;
}
