; The EMBERGLOW installer: per user, no elevation, into the user's local
; programs folder, with a Start-menu shortcut and an entry in the installed
; apps. Built by scripts/package-windows.sh (makensis) with these defines:
;   VERSION  the program's version (CMake's project version)
;   PROGRAM  the emberglow.exe to install
;   ICON     the application icon (.ico)
;   OUTFILE  where to write the installer
; /S installs and uninstalls silently.

; 64-bit like the program, which runs on 64-bit Windows only (and a 32-bit
; installer would need 32-bit Wine in the tests). Registry calls therefore see
; the 64-bit view unless told otherwise.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include "MUI2.nsh"
!include "FileFunc.nsh"
!include "LogicLib.nsh"

!define PRODUCT "EMBERGLOW"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
; The program's start-at-login value (autostart_entry.cpp names it so).
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
; The per-user folders the program keeps its settings and cache in.
!define APP_ID "app.emberglow.desktop"
; The web runtime's client key; its version value "pv" says it is installed.
!define WEB_RUNTIME_KEY "SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEB_RUNTIME_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PRODUCT}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\emberglow.exe"
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Ends a running copy through the program's own single-instance channel; it
; waits for the end and succeeds when none runs. Needs $INSTDIR.
!macro END_RUNNING_PROGRAM
  ${If} ${FileExists} "$INSTDIR\emberglow.exe"
    ExecWait '"$INSTDIR\emberglow.exe" --quit'
  ${EndIf}
!macroend

; Tells the user where to get the web runtime when neither the machine-wide
; (32-bit view) nor the per-user entry names a version. Silent installs go on.
Function CheckWebRuntime
  SetRegView 32
  ReadRegStr $0 HKLM "${WEB_RUNTIME_KEY}" "pv"
  SetRegView lastused
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "${WEB_RUNTIME_KEY}" "pv"
  ${EndIf}
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    MessageBox MB_OK|MB_ICONINFORMATION "${PRODUCT} shows its wallpaper with the Microsoft Edge \
      WebView2 Runtime, which is not installed on this computer.$\r$\n$\r$\nGet the \
      Evergreen Runtime (free) from:$\r$\n${WEB_RUNTIME_PAGE}$\r$\n$\r$\nSetup goes on; \
      ${PRODUCT} starts once the runtime is installed." /SD IDOK
  ${EndIf}
FunctionEnd

Section "Install"
  Call CheckWebRuntime
  SetOutPath "$INSTDIR"
  !insertmacro END_RUNNING_PROGRAM
  File "/oname=emberglow.exe" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\emberglow.exe" "" "$INSTDIR\emberglow.exe" 0

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PRODUCT}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\emberglow.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section "Uninstall"
  !insertmacro END_RUNNING_PROGRAM
  Delete "$INSTDIR\emberglow.exe"
  ; A copy that would not end keeps its file: say so rather than leave a
  ; half-removed program behind an entry that is gone.
  ${If} ${FileExists} "$INSTDIR\emberglow.exe"
    MessageBox MB_OK|MB_ICONEXCLAMATION "${PRODUCT} is still running and could not be \
      removed. Quit it from its tray icon, then uninstall again." /SD IDOK
    SetErrorLevel 2
    Abort
  ${EndIf}
  DeleteRegValue HKCU "${RUN_KEY}" "${PRODUCT}"
  ; Only what the installer put there: a folder the user shares stays.
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"

  MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "Also remove your ${PRODUCT} settings and \
    the wallpaper data it downloaded?" /SD IDNO IDNO keep_user_data
    RMDir /r "$APPDATA\${APP_ID}"
    RMDir /r "$LOCALAPPDATA\${APP_ID}"
  keep_user_data:
SectionEnd
