/* A library that leaves a mark beside itself when it is loaded
   (NAME.dll.loaded). Planted under a name the program might look for, it
   shows whether the program ever took it. It needs nothing but the
   kernel, so a copy works wherever it lies. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE AInstance, DWORD AReason, LPVOID AReserved) {
  (void)AReserved;
  if (AReason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH + 16];
    const DWORD n = GetModuleFileNameW(AInstance, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      lstrcpyW(path + n, L".loaded");
      const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
      if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    }
  }
  return TRUE;
}
