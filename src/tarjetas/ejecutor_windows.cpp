// Win32 runner: CreateProcessW with CREATE_NO_WINDOW, the command line from
// linea_comandos_windows, both pipes drained by their own threads. Compiled by the Windows
// build only.
#ifdef _WIN32
#error "The Win32 runner comes with the Windows build."
#endif
