// Reads a Windows executable's version resource the way Explorer's file
// properties do (GetFileVersionInfo, VerQueryValue) and compares it with the
// expected values.
//
// Usage: check_version_info FILE NAME=VALUE...
//   NAME is a string of the resource's StringFileInfo table (ProductName,
//   FileVersion, ...) in its first translation, or "Fixed", the numeric file
//   and product version as a.b.c.d.
// Prints what it found; exits 0 when every value matches, 1 otherwise.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// "a.b.c.d" from the two halves of a fixed version number.
std::string FixedVersion(DWORD ms, DWORD ls) {
  return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." +
         std::to_string(HIWORD(ls)) + "." + std::to_string(LOWORD(ls));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: check_version_info FILE NAME=VALUE...\n");
    return 2;
  }
  const char* file = argv[1];
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  if (size == 0) {
    std::printf("%s: no version resource (error %lu)\n", file, GetLastError());
    return 1;
  }
  std::vector<char> block(size);
  if (!GetFileVersionInfoA(file, 0, size, block.data())) {
    std::printf("%s: GetFileVersionInfoA failed (error %lu)\n", file, GetLastError());
    return 1;
  }

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT fixed_size = 0;
  if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed),
                      &fixed_size) ||
      fixed_size < sizeof *fixed || fixed->dwSignature != 0xFEEF04BD) {
    std::printf("%s: no fixed version information\n", file);
    return 1;
  }
  const std::string file_version =
      FixedVersion(fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  const std::string product_version =
      FixedVersion(fixed->dwProductVersionMS, fixed->dwProductVersionLS);

  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT translations_size = 0;
  if (!VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &translations_size) ||
      translations_size < sizeof *translations) {
    std::printf("%s: no translation table\n", file);
    return 1;
  }
  char table[32];
  std::snprintf(table, sizeof table, "\\StringFileInfo\\%04x%04x\\",
                translations->language, translations->code_page);

  int faults = 0;
  for (int i = 2; i < argc; ++i) {
    const std::string expectation = argv[i];
    const size_t equals = expectation.find('=');
    if (equals == std::string::npos) {
      std::fprintf(stderr, "not NAME=VALUE: %s\n", argv[i]);
      return 2;
    }
    const std::string name = expectation.substr(0, equals);
    const std::string expected = expectation.substr(equals + 1);
    std::string found;
    bool present = true;
    if (name == "Fixed") {
      found = file_version;
      if (product_version != file_version) {
        std::printf("product version %s differs from file version %s\n",
                    product_version.c_str(), file_version.c_str());
        ++faults;
      }
    } else {
      char* value = nullptr;
      UINT length = 0;
      present = VerQueryValueA(block.data(), (table + name).c_str(),
                               reinterpret_cast<void**>(&value), &length) &&
                value != nullptr;
      // The length counts characters, with or without the terminator
      // depending on the system: the text ends at the first NUL.
      if (present) found.assign(value, strnlen(value, length));
    }
    const bool ok = present && found == expected;
    std::printf("%-5s %s: %s%s\n", ok ? "ok" : "WRONG", name.c_str(),
                present ? ("\"" + found + "\"").c_str() : "(missing)",
                ok ? "" : (" (expected \"" + expected + "\")").c_str());
    if (!ok) ++faults;
  }
  return faults == 0 ? 0 : 1;
}
