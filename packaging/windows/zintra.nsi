; The Windows installer of Zintra, made on Linux by scripts/windows.sh:
;   makensis -DVERSION=1.10 -DSTAGE=<folder with the programs and the manual>
;            -DOUTFILE=<installer.exe> packaging/windows/zintra.nsi
;
; For the user who runs it (the default, also with /S) or for every user of
; the machine (/AllUsers, or the choice on the first page when the user may):
; the programs and the manual in the program folder, a Start-menu entry, the
; .zs scripts opened by the meter, the entry in "Apps" (Add/Remove Programs)
; and an uninstaller. The uninstaller leaves the user's calibration in
; %APPDATA%\Zintra unless asked to remove it (its check box, or /REMOVEDATA).

Unicode true
SetCompressor /SOLID lzma

!ifndef VERSION
  !error "VERSION is not defined (-DVERSION=...)"
!endif
!ifndef STAGE
  !error "STAGE is not defined (-DSTAGE=...)"
!endif
!ifndef OUTFILE
  !define OUTFILE "zintra-setup.exe"
!endif

!define PRODUCT "Zintra"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Zintra"
!define SETTINGS_KEY "Software\Zintra"
!define SCRIPT_CLASS "Zintra.Script"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
VIProductVersion "${VERSION}.0.0"
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "CompanyName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "LegalCopyright" "${PRODUCT} developers"

; Per user unless asked otherwise; /AllUsers and /CurrentUser on the command
; line; the choice remembered for the uninstaller and the next installation.
!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallFolder"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${SETTINGS_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallMode"
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh

!define MUI_ICON "${STAGE}\zintra.ico"
!define MUI_UNICON "${STAGE}\zintra.ico"
!define MUI_ABORTWARNING

!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\zintra.exe"
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_TEXT_TOP "The program is removed. Tick the box below to remove your calibration as well."
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"

; The files of an installation, removed one by one by the uninstaller: what
; else lies in the folder (a calibration kept beside the program, the user's
; own files) stays.
!macro ZintraFiles action
  !insertmacro ${action} "zintra.exe"
  !insertmacro ${action} "zintra-cli.exe"
  !insertmacro ${action} "zintra.ico"
  !insertmacro ${action} "manual.md"
!macroend
!macro InstallFile name
  File "${STAGE}\${name}"
!macroend
!macro RemoveFile name
  Delete "$INSTDIR\${name}"
!macroend

Function .onInit
  !insertmacro MULTIUSER_INIT
FunctionEnd

Section "Zintra" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  !insertmacro ZintraFiles InstallFile
  File /nonfatal "${STAGE}\*.png"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ; The Start menu (of this user, or of every user: the context MultiUser set).
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk" "$INSTDIR\zintra.exe" "" \
    "$INSTDIR\zintra.exe" 0 SW_SHOWNORMAL "" "Measure resistors, capacitors and inductors"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe" \
    "/$MultiUser.InstallMode"

  ; Scripts (.zs) open with the meter.
  WriteRegStr SHCTX "Software\Classes\.zs" "" "${SCRIPT_CLASS}"
  WriteRegStr SHCTX "Software\Classes\${SCRIPT_CLASS}" "" "Zintra script"
  WriteRegStr SHCTX "Software\Classes\${SCRIPT_CLASS}\DefaultIcon" "" "$INSTDIR\zintra.exe,0"
  WriteRegStr SHCTX "Software\Classes\${SCRIPT_CLASS}\shell\open\command" "" \
    '"$INSTDIR\zintra.exe" --script "%1"'

  ; Where it is, for the next installation and the uninstaller.
  WriteRegStr SHCTX "${SETTINGS_KEY}" "InstallFolder" "$INSTDIR"
  WriteRegStr SHCTX "${SETTINGS_KEY}" "InstallMode" "$MultiUser.InstallMode"

  ; The entry in Add/Remove Programs.
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\zintra.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PRODUCT} developers"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" \
    '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" \
    '"$INSTDIR\uninstall.exe" /$MultiUser.InstallMode /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"

  ; Explorer shows the new association at once.
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

Section "un.Zintra" SecUnProgram
  SectionIn RO
  !insertmacro ZintraFiles RemoveFile
  Delete "$INSTDIR\*.png"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  Delete "$SMPROGRAMS\${PRODUCT}\${PRODUCT}.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall ${PRODUCT}.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  ; The association only while it is still ours.
  ReadRegStr $0 SHCTX "Software\Classes\.zs" ""
  ${If} $0 == "${SCRIPT_CLASS}"
    DeleteRegKey SHCTX "Software\Classes\.zs"
  ${EndIf}
  DeleteRegKey SHCTX "Software\Classes\${SCRIPT_CLASS}"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "${SETTINGS_KEY}"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
SectionEnd

; Unticked unless asked: the calibration belongs to the user, not to the program.
Section /o "un.Remove my calibration (%APPDATA%\Zintra)" SecRemoveData
  ; The calibration of the user who uninstalls, also after an installation
  ; for every user.
  SetShellVarContext current
  RMDir /r "$APPDATA\${PRODUCT}"
  Delete "$INSTDIR\Zintra.cal"
  Delete "$INSTDIR\Zintra-precision.cal"
  RMDir "$INSTDIR"
  ${If} $MultiUser.InstallMode == "AllUsers"
    SetShellVarContext all
  ${EndIf}
SectionEnd

; After the sections: it selects one of them.
Function un.onInit
  !insertmacro MULTIUSER_UNINIT
  ; /REMOVEDATA: the calibration goes too, as if its box were ticked.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/REMOVEDATA" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecRemoveData}
  ${EndIf}
FunctionEnd
