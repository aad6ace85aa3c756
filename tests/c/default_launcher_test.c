/* Where the Windows DLL looks for the launcher when given none, as a program
 * that loads it would meet it: never in the current directory, where
 * anyone who can write a file could plant one; beside the DLL itself, in
 * whatever folder the program lives; and $VARNEL_LAUNCH as the process's
 * environment holds it now, set after the DLL was loaded included.
 *   default_launcher_test DLL LAUNCHER   (Linux paths, seen through Z:)
 * Prints each failed check; the exit status is their number. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

typedef size_t(__cdecl* DefaultLauncher)(char*, size_t);

static int failures;

static void check(int ok, const char* what, const char* detail) {
  if (ok) return;
  ++failures;
  printf("FAILED: %s: %s\n", what, detail);
}

/* "Z:" and the Linux path with backslashes, as Wine shows it. */
static void windows_path(wchar_t* out, size_t room, const char* linux_path) {
  size_t i;
  swprintf(out, room, L"Z:%hs", linux_path);
  for (i = 0; out[i]; ++i) {
    if (out[i] == L'/') out[i] = L'\\';
  }
}

static void make_folder(wchar_t* out, size_t room, const wchar_t* base, const wchar_t* name) {
  swprintf(out, room, L"%ls%ls", base, name);
  CreateDirectoryW(out, NULL);
}

static void copy_into(const wchar_t* from, const wchar_t* folder, const wchar_t* name) {
  wchar_t to[MAX_PATH];
  swprintf(to, MAX_PATH, L"%ls\\%ls", folder, name);
  if (!CopyFileW(from, to, FALSE)) printf("cannot copy to %ls\n", to);
}

/* What varnel_default_launcher answers with the DLL loaded from `folder`. */
static void default_launcher(const wchar_t* folder, char* found, size_t room) {
  wchar_t dll[MAX_PATH];
  HMODULE module;
  DefaultLauncher call;
  swprintf(dll, MAX_PATH, L"%ls\\varnel-caller-c.dll", folder);
  module = LoadLibraryW(dll);
  found[0] = '\0';
  if (!module) {
    snprintf(found, room, "(cannot load the DLL: error %lu)", GetLastError());
    return;
  }
  call = (DefaultLauncher)(void (*)(void))GetProcAddress(module, "varnel_default_launcher");
  if (call) call(found, room);
  FreeLibrary(module);
}

static void remove_folder(const wchar_t* folder) {
  const wchar_t* names[] = {L"varnel-caller-c.dll", L"varnel-launch.exe"};
  wchar_t path[MAX_PATH];
  size_t i;
  for (i = 0; i < 2; ++i) {
    swprintf(path, MAX_PATH, L"%ls\\%ls", folder, names[i]);
    DeleteFileW(path);
  }
  RemoveDirectoryW(folder);
}

int main(int argc, char** argv) {
  wchar_t dll[MAX_PATH], launcher[MAX_PATH], temp[MAX_PATH], base[MAX_PATH];
  wchar_t alone[MAX_PATH], beside[MAX_PATH], planted[MAX_PATH];
  char found[MAX_PATH * 3], expected[MAX_PATH * 3];
  if (argc != 3) return 100;
  windows_path(dll, MAX_PATH, argv[1]);
  windows_path(launcher, MAX_PATH, argv[2]);
  GetTempPathW(MAX_PATH, temp);
  swprintf(base, MAX_PATH, L"%lsvarnel-default-launcher-%lu", temp, GetCurrentProcessId());
  CreateDirectoryW(base, NULL);
  make_folder(alone, MAX_PATH, base, L"\\alone");
  make_folder(beside, MAX_PATH, base, L"\\beside");
  make_folder(planted, MAX_PATH, base, L"\\planted");
  copy_into(dll, alone, L"varnel-caller-c.dll");
  copy_into(dll, beside, L"varnel-caller-c.dll");
  copy_into(launcher, beside, L"varnel-launch.exe");
  copy_into(launcher, planted, L"varnel-launch.exe");

  /* A launcher in the current directory, and PATH naming it relatively. */
  SetEnvironmentVariableW(L"VARNEL_LAUNCH", NULL);
  SetEnvironmentVariableW(L"PATH", L".;planted;C:\\windows\\system32");
  SetCurrentDirectoryW(planted);
  default_launcher(alone, found, sizeof found);
  check(found[0] == '\0', "a launcher in the current directory is not taken", found);
  SetCurrentDirectoryW(base);
  default_launcher(alone, found, sizeof found);
  check(found[0] == '\0', "a PATH entry relative to the current directory is passed over", found);

  /* Beside the DLL, wherever the program lives. */
  default_launcher(beside, found, sizeof found);
  snprintf(expected, sizeof expected, "%ls\\varnel-launch.exe", beside);
  check(strcmp(found, expected) == 0, "the launcher beside the DLL", found);

  /* A variable set while the program runs. */
  SetCurrentDirectoryW(planted);
  {
    HMODULE module;
    wchar_t path[MAX_PATH];
    DefaultLauncher call;
    swprintf(path, MAX_PATH, L"%ls\\varnel-caller-c.dll", alone);
    module = LoadLibraryW(path);
    call = module
               ? (DefaultLauncher)(void (*)(void))GetProcAddress(module, "varnel_default_launcher")
               : NULL;
    SetEnvironmentVariableW(L"VARNEL_LAUNCH", L"C:\\chosen\\varnel-launch.exe");
    found[0] = '\0';
    if (call) call(found, sizeof found);
    check(strcmp(found, "C:\\chosen\\varnel-launch.exe") == 0,
          "$VARNEL_LAUNCH set after the DLL was loaded", found);
    if (module) FreeLibrary(module);
  }

  SetCurrentDirectoryW(temp);
  remove_folder(alone);
  remove_folder(beside);
  remove_folder(planted);
  RemoveDirectoryW(base);
  printf("%d failed\n", failures);
  return failures;
}
