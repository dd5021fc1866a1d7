// Win32 runner: CreateProcessW with CREATE_NO_WINDOW, the command line from
// linea_comandos_windows, both pipes drained at once.
#error "The Win32 runner comes with the Windows build."
