#include "import_table.h"

#include <windows.h>

#include <cstring>

namespace {

// Points the slot at `wrapper`; the slot's page made writable for that.
bool Repoint(ULONG_PTR* slot, void* wrapper) {
  DWORD old = 0;
  if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
  *slot = reinterpret_cast<ULONG_PTR>(wrapper);
  DWORD ignored = 0;
  VirtualProtect(slot, sizeof *slot, old, &ignored);
  return true;
}

// Patches the entries of one imported DLL.
bool PatchDll(BYTE* base, const IMAGE_IMPORT_DESCRIPTOR& import,
              const ImportPatch* patches, int count) {
  const char* dll = reinterpret_cast<const char*>(base + import.Name);
  const DWORD names_rva =
      import.OriginalFirstThunk ? import.OriginalFirstThunk : import.FirstThunk;
  auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + names_rva);
  auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + import.FirstThunk);
  for (; names->u1.AddressOfData != 0; ++names, ++slots) {
    if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
    auto* by_name =
        reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
    const char* function = reinterpret_cast<const char*>(by_name->Name);
    for (int i = 0; i < count; ++i) {
      const ImportPatch& patch = patches[i];
      if (_stricmp(dll, patch.dll) != 0 || std::strcmp(function, patch.function) != 0)
        continue;
      *patch.original = reinterpret_cast<void*>(slots->u1.Function);
      if (!Repoint(&slots->u1.Function, patch.wrapper)) return false;
    }
  }
  return true;
}

}  // namespace

bool PatchImports(const ImportPatch* patches, int count) {
  auto* base = reinterpret_cast<BYTE*>(GetModuleHandleW(nullptr));
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (directory.VirtualAddress == 0) return false;
  auto* import =
      reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
  for (; import->Name != 0; ++import)
    if (!PatchDll(base, *import, patches, count)) return false;
  return true;
}
