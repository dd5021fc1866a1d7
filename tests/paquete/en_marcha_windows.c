/* Stands in for a running Duvanta: holds its single-instance mutex, says so on standard
   output, and lets it go when its standard input ends. */
#include <windows.h>
#include <stdio.h>

int main(void) {
  HANDLE mutex = CreateMutexW(NULL, FALSE, L"Local\\Duvanta-instancia-unica");
  if (!mutex) return 1;
  printf("en marcha\n");
  fflush(stdout);
  char b[64];
  DWORD n;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), b, sizeof b, &n, NULL) && n > 0) {
  }
  CloseHandle(mutex);
  return 0;
}
