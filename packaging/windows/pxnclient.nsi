; The Windows installer of the client: makensis builds it from the staging
; folder that scripts/windows.sh package fills (scripts/lib/windows-package.sh),
; with the lists of its files:
;   makensis -DVERSION=6.7 -DSTAGE=DIR -DLISTS=DIR -DOUTFILE=FILE pxnclient.nsi
; Installs for all users into Program Files (the administrator's helper must
; sit where only administrators can write), with a Start-menu entry and an
; uninstaller registered under HKLM. The uninstaller removes the program's
; files and entries and leaves the user's settings (HKCU\Software\pxnvpnclient,
; HKCU\Software\dezaduv) and the line selection under HKLM\SOFTWARE\pxnvpnclient.

; a 64-bit installer for the 64-bit program (and for Wine without its 32-bit half)
Target amd64-unicode
!ifndef VERSION
  !error "VERSION, STAGE, LISTS and OUTFILE must be defined"
!endif
!ifndef STAGE
  !error "VERSION, STAGE, LISTS and OUTFILE must be defined"
!endif
!ifndef LISTS
  !error "VERSION, STAGE, LISTS and OUTFILE must be defined"
!endif
!ifndef OUTFILE
  !error "VERSION, STAGE, LISTS and OUTFILE must be defined"
!endif

!include LogicLib.nsh

!define PRODUCT "远帆IP代理"
!define PUBLISHER "pxnvpn"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\pxnvpnclient"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\pxnvpnclient"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=0 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=0 "FileDescription" "${PRODUCT} ${VERSION} setup"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=0 "LegalCopyright" "${PUBLISHER}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section "Install"
  SetShellVarContext all
  !include "${LISTS}/install.nsh"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\pxnclient.exe" "" \
    "$INSTDIR\pxnclient.exe" 0
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pxnclient.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ; the machine key of the line selection, writable by the users, so that the
  ; client (run as the user) keeps it without asking for an administrator
  nsExec::ExecToLog '"$INSTDIR\pxn-elevated.exe" settings-key'
  Pop $0
  ${If} $0 != 0
    DetailPrint "The settings key was not prepared ($0); the client will ask for it."
  ${EndIf}
SectionEnd

Section "Uninstall"
  SetShellVarContext all
  !include "${LISTS}/uninstall.nsh"
  Delete "$INSTDIR\uninstall.exe"
  ; only when empty: files the user put there stay
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
