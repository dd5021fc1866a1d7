; The Windows installer. Built on Linux by scripts/empaquetar.sh:
;   makensis -DVERSION=1.7.0 -DPROGRAMA=duvanta.exe -DICONO=duvanta.ico -DSALIDA=Duvanta-1.7.0-setup.exe duvanta.nsi
; Installs into Program Files with uninstall.exe beside the program (the self-update's sign of
; an installed copy), a Start-menu shortcut and the entry in Apps & features. /S installs and
; uninstalls silently. Neither runs while Duvanta does.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include "MUI2.nsh"
!include "LogicLib.nsh"

!define CLAVE "Software\Microsoft\Windows\CurrentVersion\Uninstall\Duvanta"
!define EXE "Duvanta.exe"

Name "Duvanta"
OutFile "${SALIDA}"
InstallDir "$PROGRAMFILES64\Duvanta"
BrandingText "Duvanta ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 "ProductName" "Duvanta"
VIAddVersionKey /LANG=0 "FileDescription" "Instalador de Duvanta"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "LegalCopyright" "Copyright 2026 the Duvanta developers"

!define MUI_ICON "${ICONO}"
!define MUI_UNICON "${ICONO}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EXE}"
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Spanish"

; Duvanta holds this mutex while it runs (its single-instance guard).
!macro NO_EN_MARCHA
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\Duvanta-instancia-unica") p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    MessageBox MB_OK|MB_ICONSTOP "Duvanta está abierto. Ciérralo con «Salir» en su icono de la bandeja y vuelve a intentarlo." /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
!macroend

Function .onInit
  SetRegView 64
  SetShellVarContext all
  !insertmacro NO_EN_MARCHA
FunctionEnd

Function un.onInit
  SetRegView 64
  SetShellVarContext all
  !insertmacro NO_EN_MARCHA
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  File "/oname=${EXE}" "${PROGRAMA}"
  ; What a finished update leaves behind.
  Delete "$INSTDIR\Duvanta.exe.old"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\Duvanta.lnk" "$INSTDIR\${EXE}"
  WriteRegStr HKLM "${CLAVE}" "DisplayName" "Duvanta"
  WriteRegStr HKLM "${CLAVE}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${CLAVE}" "Publisher" "Duvanta"
  WriteRegStr HKLM "${CLAVE}" "DisplayIcon" "$INSTDIR\${EXE}"
  WriteRegStr HKLM "${CLAVE}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${CLAVE}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${CLAVE}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${CLAVE}" "NoModify" 1
  WriteRegDWORD HKLM "${CLAVE}" "NoRepair" 1
  WriteRegDWORD HKLM "${CLAVE}" "EstimatedSize" ${TAMANO_KB}
SectionEnd

; The user's settings (%APPDATA%\Duvanta) stay.
Section "Uninstall"
  Delete "$INSTDIR\${EXE}"
  Delete "$INSTDIR\Duvanta.exe.old"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Duvanta.lnk"
  DeleteRegKey HKLM "${CLAVE}"
SectionEnd
