#pragma once

// This program's own import address table: the slots through which its
// code (the platform layer linked in statically) calls the system's DLLs.

// One entry to point elsewhere: `function` of `dll` (letter case ignored)
// goes to `wrapper`; the address it had goes to `*original`, which stays as
// it was when the program imports no such function.
struct ImportPatch {
  const char* dll;
  const char* function;
  void* wrapper;
  void** original;
};

// Patches every entry of `patches` (`count` of them) in the main module's
// import table. False when the table cannot be written.
bool PatchImports(const ImportPatch* patches, int count);
