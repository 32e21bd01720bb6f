; The setup of Brio for Axure. scripts/windows-package.sh runs makensis on
; it with these defines:
;   VERSION    the program's version, 1.0.0.6
;   STAGE      the program's folder as it runs, installed whole
;   FILE_LIST  the list of STAGE's files and folders (files.txt)
;   ICON       the program's icon
;   SIZE_KB    what the program takes on disk
;   OUT_FILE   where the setup goes
;   SIGN_UNINSTALLER  (optional) a command that signs the file %1
;
; For the current user by default, without administrator rights, into
; %LOCALAPPDATA%\Programs\Brio for Axure; for everyone (Program Files, the
; machine's Start menu and Apps & features) when run as an administrator
; and asked to, with /AllUsers or on the first page. /S installs silently,
; /D=FOLDER (last, unquoted) chooses the folder.
;
; Exit status: 0 installed, 1 cancelled, 2 failed (the program did not close,
; or a newer version is installed and the setup is silent), 740 /AllUsers
; without administrator rights.

Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
SetCompressor /SOLID lzma

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include WordFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh

!define PRODUCT "Brio for Axure"
!define PUBLISHER "Brio"
!define PROGRAM_EXE "BrioForAxure.exe"
!define UNINSTALLER "Uninstall.exe"
!define UNINST_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\BrioForAxure"
; The program's single-instance lock: held while it runs in this session.
!define PROGRAM_LOCK "Local\Orcaline_Brio_3345FD7C-C6DB-48E4-87A4-CE0914614E0E"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT}.lnk"

Name "${PRODUCT}"
OutFile "${OUT_FILE}"
BrandingText "${PRODUCT} ${VERSION}"
ShowInstDetails nevershow
ShowUninstDetails nevershow

!ifdef SIGN_UNINSTALLER
  !uninstfinalize '${SIGN_UNINSTALLER}' = 0
!endif

Var AllUsers      ; 1: for everyone on this computer
Var Elevated      ; 1: the setup runs with administrator rights
Var FolderGiven   ; 1: the folder came from /D=
Var ModePage
Var ModeMe
Var ModeEveryone

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

Page custom ModePageShow ModePageLeave
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartProgram
!insertmacro MUI_PAGE_FINISH

!define MUI_COMPONENTSPAGE_TEXT_TOP "$(UnComponentsTop)"
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_UNPAGE_COMPONENTS
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "SimpChinese"

LangString ModeTitle ${LANG_ENGLISH} "Install for"
LangString ModeTitle ${LANG_SIMPCHINESE} "安装给谁"
LangString ModeSubtitle ${LANG_ENGLISH} "Choose who may use ${PRODUCT} on this computer."
LangString ModeSubtitle ${LANG_SIMPCHINESE} "选择这台电脑上谁可以使用 ${PRODUCT}。"
LangString ModeMeText ${LANG_ENGLISH} "Only for me (in my own folders)"
LangString ModeMeText ${LANG_SIMPCHINESE} "仅为我安装（在我自己的文件夹中）"
LangString ModeEveryoneText ${LANG_ENGLISH} "For everyone on this computer (in Program Files; also prepares Axure's templates)"
LangString ModeEveryoneText ${LANG_SIMPCHINESE} "为这台电脑上的所有用户安装（在 Program Files 中；同时准备 Axure 的模板）"
LangString NeedsAdmin ${LANG_ENGLISH} "To install ${PRODUCT} for all users, run the setup as an administrator."
LangString NeedsAdmin ${LANG_SIMPCHINESE} "要为所有用户安装 ${PRODUCT}，请以管理员身份运行安装程序。"
LangString UnNeedsAdmin ${LANG_ENGLISH} "${PRODUCT} was installed for all users: run its uninstaller as an administrator."
LangString UnNeedsAdmin ${LANG_SIMPCHINESE} "${PRODUCT} 是为所有用户安装的：请以管理员身份运行卸载程序。"
LangString NewerInstalled ${LANG_ENGLISH} "${PRODUCT} $R0, newer than this setup (${VERSION}), is installed. Install the older version over it?"
LangString NewerInstalled ${LANG_SIMPCHINESE} "已安装的 ${PRODUCT} $R0 比本安装程序（${VERSION}）新。仍要用旧版本覆盖它吗？"
LangString AskClose ${LANG_ENGLISH} "${PRODUCT} is running. Press OK to close it and go on, or Cancel to stop."
LangString AskClose ${LANG_SIMPCHINESE} "${PRODUCT} 正在运行。按“确定”关闭它并继续，按“取消”停止。"
LangString NotClosed ${LANG_ENGLISH} "${PRODUCT} did not close. Close it yourself, then press Retry."
LangString NotClosed ${LANG_SIMPCHINESE} "${PRODUCT} 没有关闭。请自己关闭它，然后按“重试”。"
LangString NotClosedLog ${LANG_ENGLISH} "${PRODUCT} is running and did not close: nothing was changed."
LangString NotClosedLog ${LANG_SIMPCHINESE} "${PRODUCT} 正在运行且没有关闭：未做任何更改。"
LangString UnComponentsTop ${LANG_ENGLISH} "${PRODUCT} will be removed from $INSTDIR. Your accounts, settings and logs stay unless you tick the box below."
LangString UnComponentsTop ${LANG_SIMPCHINESE} "将从 $INSTDIR 卸载 ${PRODUCT}。除非勾选下面的选项，您的账号、设置和日志都会保留。"
LangString UnRemoveData ${LANG_ENGLISH} "Also remove my accounts and settings"
LangString UnRemoveData ${LANG_SIMPCHINESE} "同时删除我的账号和设置"

VIProductVersion "${VERSION}"
VIFileVersion "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (C) ${PUBLISHER}"

; ------------------------------------------------------------ shared parts
; Each is needed by the setup and by the uninstaller, whose functions must
; carry the "un." prefix: one macro makes both.

!macro BRIO_SHARED UN

; Whether administrator rights are at hand (an administrator's setup that
; Windows did not elevate has none).
Function ${UN}CheckElevated
  UserInfo::GetAccountType
  Pop $0
  ${If} $0 == "Admin"
    StrCpy $Elevated 1
  ${Else}
    StrCpy $Elevated 0
  ${EndIf}
FunctionEnd

; The shell folders and registry root of the chosen mode.
Function ${UN}UseMode
  ${If} $AllUsers = 1
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
FunctionEnd

; Pushes 1 while the program runs in this session (its lock exists; one we
; may not open exists too), else 0.
Function ${UN}ProgramRuns
  Push $0
  Push $1
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${PROGRAM_LOCK}") p .r0 ?e'
  Pop $1
  ${If} $0 P<> 0
    System::Call 'kernel32::CloseHandle(p r0)'
    StrCpy $0 1
  ${ElseIf} $1 = 5
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
  Pop $1
  Exch $0
FunctionEnd

; Whether the process of $R0 is the program: pushes 1 or 0.
Function ${UN}IsProgramProcess
  Push $0
  Push $1
  Push $2
  StrCpy $2 0
  ; PROCESS_QUERY_LIMITED_INFORMATION
  System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i R0) p .r0'
  ${If} $0 P<> 0
    System::Call 'kernel32::QueryFullProcessImageNameW(p r0, i 0, w .r1, *i ${NSIS_MAX_STRLEN}) i .r2'
    ${If} $2 <> 0
      ${GetFileName} $1 $1
      ${If} $1 == "${PROGRAM_EXE}"
        StrCpy $2 1
      ${Else}
        StrCpy $2 0
      ${EndIf}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
  ${EndIf}
  Exch $2
  Exch 2
  Pop $0
  Pop $1
FunctionEnd

; Asks the top-level windows of the process $R0 (0: of every process of the
; program) to close, as Windows does at logoff and as the close box does:
; the program saves its options and ends by itself. It is never killed.
; $R1 gets a handle of one such process to wait for (0 when none had a
; window), which the caller closes.
Function ${UN}PostClose
  Push $0 ; window
  Push $1 ; its process
  Push $2 ; how many windows
  Push $3
  StrCpy $R1 0
  StrCpy $0 0
  StrCpy $2 0
  ; The windows are gathered first and asked afterwards, so that a window
  ; going away cannot cut the walk short.
  ${Do}
    System::Call 'user32::FindWindowExW(p 0, p r0, p 0, p 0) p .r0'
    ${IfThen} $0 P= 0 ${|} ${ExitDo} ${|}
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
    ${If} $R0 = 0
      Push $R0
      StrCpy $R0 $1
      Call ${UN}IsProgramProcess
      Pop $3
      Pop $R0
    ${ElseIf} $1 = $R0
      StrCpy $3 1
    ${Else}
      StrCpy $3 0
    ${EndIf}
    ${If} $3 = 1
      Push $0
      IntOp $2 $2 + 1
      ${If} $R1 P= 0
        ; SYNCHRONIZE
        System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .R1'
      ${EndIf}
    ${EndIf}
  ${Loop}
  ${DoWhile} $2 > 0
    Pop $0
    System::Call 'user32::PostMessageW(p r0, i ${WM_CLOSE}, p 0, p 0)'
    IntOp $2 $2 - 1
  ${Loop}
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Closes the running program: asks first unless silent. Pushes 1 when it
; no longer runs, 0 when it stays (the user cancelled, or it did not close).
Function ${UN}CloseProgram
  Push $0
  Push $R0
  Push $R1
  Call ${UN}ProgramRuns
  Pop $0
  ${If} $0 = 0
    StrCpy $0 1
    Goto done
  ${EndIf}
  MessageBox MB_OKCANCEL|MB_ICONINFORMATION "$(AskClose)" /SD IDOK IDOK close
  StrCpy $0 0
  Goto done
  close:
  StrCpy $R0 0
  Call ${UN}PostClose
  ; Up to half a minute to save its options and end, then as long again
  ; for its lock to go (a copy without a window holds it too).
  ${If} $R1 P<> 0
    System::Call 'kernel32::WaitForSingleObject(p R1, i 30000) i .r0'
    System::Call 'kernel32::CloseHandle(p R1)'
  ${EndIf}
  StrCpy $R0 0
  ${Do}
    Call ${UN}ProgramRuns
    Pop $0
    ${IfThen} $0 = 0 ${|} ${ExitDo} ${|}
    IntOp $R0 $R0 + 1
    ${If} $R0 > 60
      MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(NotClosed)" /SD IDCANCEL IDRETRY close
      ${ExitDo}
    ${EndIf}
    Sleep 500
  ${Loop}
  ${If} $0 = 0
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
  done:
  Pop $R1
  Pop $R0
  Exch $0
FunctionEnd

; Runs the installed program with the switch $R2 and waits for it; its
; status does not matter. A program too old to know the switch starts as
; usual instead: once it holds its lock and shows its window, it is asked
; to close like any running copy, so that the setup never waits on it.
Function ${UN}RunProgramSwitch
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  Push $R0
  Push $R1
  IfFileExists "$INSTDIR\${PROGRAM_EXE}" 0 done
  System::Alloc 104 ; STARTUPINFOW
  Pop $1
  System::Call '*$1(i 104)'
  System::Alloc 24 ; PROCESS_INFORMATION
  Pop $2
  StrCpy $3 '"$INSTDIR\${PROGRAM_EXE}" $R2'
  System::Call 'kernel32::CreateProcessW(w "$INSTDIR\${PROGRAM_EXE}", w r3, p 0, p 0, i 0, i 0, p 0, w "$INSTDIR", p r1, p r2) i .r0'
  ${If} $0 <> 0
    System::Call '*$2(p .r3, p .r4, i .r5)'
    System::Call 'kernel32::CloseHandle(p r4)'
    StrCpy $4 0
    ${Do}
      System::Call 'kernel32::WaitForSingleObject(p r3, i 250) i .r0'
      ${IfThen} $0 = 0 ${|} ${ExitDo} ${|}
      IntOp $4 $4 + 1
      Call ${UN}ProgramRuns
      Pop $0
      ${If} $0 = 1
        StrCpy $R0 $5
        Call ${UN}HasVisibleWindow
        Pop $0
      ${EndIf}
      ; Started as usual, or still busy after two minutes.
      ${If} $0 = 1
      ${OrIf} $4 > 480
        StrCpy $R0 $5
        Call ${UN}PostClose
        ${If} $R1 P<> 0
          System::Call 'kernel32::CloseHandle(p R1)'
        ${EndIf}
        System::Call 'kernel32::WaitForSingleObject(p r3, i 30000) i .r0'
        ${ExitDo}
      ${EndIf}
    ${Loop}
    System::Call 'kernel32::CloseHandle(p r3)'
  ${EndIf}
  System::Free $1
  System::Free $2
  done:
  Pop $R1
  Pop $R0
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

; Pushes 1 when the process $R0 shows a window, else 0.
Function ${UN}HasVisibleWindow
  Push $0
  Push $1
  Push $2
  StrCpy $0 0
  StrCpy $2 0
  ${Do}
    System::Call 'user32::FindWindowExW(p 0, p r0, p 0, p 0) p .r0'
    ${IfThen} $0 P= 0 ${|} ${ExitDo} ${|}
    System::Call 'user32::GetWindowThreadProcessId(p r0, *i .r1)'
    ${If} $1 = $R0
      System::Call 'user32::IsWindowVisible(p r0) i .r1'
      ${If} $1 <> 0
        StrCpy $2 1
        ${ExitDo}
      ${EndIf}
    ${EndIf}
  ${Loop}
  Exch $2
  Exch 2
  Pop $0
  Pop $1
FunctionEnd

; Pushes 1 when the name on the stack stays inside the folder it is taken
; in: not empty, not rooted, no drive, no "..".
Function ${UN}IsInsideName
  Exch $0
  Push $1
  Push $2
  Push $3
  StrCpy $3 1
  StrCpy $1 $0 1
  ${If} $0 == ""
  ${OrIf} $1 == "\"
  ${OrIf} $1 == "/"
    StrCpy $3 0
  ${EndIf}
  StrCpy $1 0
  ${Do}
    StrCpy $2 $0 2 $1
    ${IfThen} $2 == "" ${|} ${ExitDo} ${|}
    ${If} $2 == ".."
      StrCpy $3 0
    ${EndIf}
    StrCpy $2 $0 1 $1
    ${If} $2 == ":"
      StrCpy $3 0
    ${EndIf}
    IntOp $1 $1 + 1
  ${Loop}
  StrCpy $0 $3
  Pop $3
  Pop $2
  Pop $1
  Exch $0
FunctionEnd

; Removes the files and folders files.txt lists (what the setup put into
; $INSTDIR), and the list. Only these: the folder may hold the user's own
; files, and it may be any folder the user chose.
Function ${UN}RemoveListedFiles
  Push $0
  Push $1
  Push $2
  ClearErrors
  FileOpen $0 "$INSTDIR\files.txt" r
  ${IfNot} ${Errors}
    ${Do}
      ClearErrors
      FileRead $0 $1
      ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
      ${Do}
        StrCpy $2 $1 1 -1
        ${If} $2 == "$\n"
        ${OrIf} $2 == "$\r"
          StrCpy $1 $1 -1
        ${Else}
          ${ExitDo}
        ${EndIf}
      ${Loop}
      ; Nothing outside the folder, whatever the list says.
      Push $1
      Call ${UN}IsInsideName
      Pop $2
      ${IfThen} $2 = 0 ${|} ${Continue} ${|}
      StrCpy $2 $1 1 -1
      ${If} $2 == "\"
        RMDir "$INSTDIR\$1"
      ${Else}
        Delete "$INSTDIR\$1"
      ${EndIf}
    ${Loop}
    FileClose $0
    Delete "$INSTDIR\files.txt"
  ${EndIf}
  Pop $2
  Pop $1
  Pop $0
FunctionEnd

!macroend

!insertmacro BRIO_SHARED ""
!insertmacro BRIO_SHARED "un."

; ------------------------------------------------------------------ setup

Function .onInit
  Call CheckElevated
  StrCpy $AllUsers 0
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/AllUsers" $1
  ${IfNot} ${Errors}
    StrCpy $AllUsers 1
  ${EndIf}
  ${If} $AllUsers = 1
  ${AndIf} $Elevated = 0
    MessageBox MB_OK|MB_ICONSTOP "$(NeedsAdmin)" /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
  ; /D= has set the folder already.
  ${If} $INSTDIR == ""
    StrCpy $FolderGiven 0
  ${Else}
    StrCpy $FolderGiven 1
  ${EndIf}
  Call UseMode
  Call DefaultFolder
FunctionEnd

; The folder of the copy installed in this mode, else the mode's usual one;
; a folder given with /D= stays.
Function DefaultFolder
  ${IfThen} $FolderGiven = 1 ${|} Return ${|}
  ReadRegStr $0 SHCTX "${UNINST_KEY}" "InstallLocation"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${ElseIf} $AllUsers = 1
    StrCpy $INSTDIR "$PROGRAMFILES64\${PRODUCT}"
  ${Else}
    StrCpy $INSTDIR "$LOCALAPPDATA\Programs\${PRODUCT}"
  ${EndIf}
FunctionEnd

; Who the program is for: asked only of an administrator, the only one who
; may choose.
Function ModePageShow
  ${IfThen} $Elevated = 0 ${|} Abort ${|}
  !insertmacro MUI_HEADER_TEXT "$(ModeTitle)" "$(ModeSubtitle)"
  nsDialogs::Create 1018
  Pop $ModePage
  ${NSD_CreateRadioButton} 0 20u 100% 14u "$(ModeMeText)"
  Pop $ModeMe
  ${NSD_CreateRadioButton} 0 40u 100% 14u "$(ModeEveryoneText)"
  Pop $ModeEveryone
  ${If} $AllUsers = 1
    ${NSD_Check} $ModeEveryone
  ${Else}
    ${NSD_Check} $ModeMe
  ${EndIf}
  nsDialogs::Show
FunctionEnd

; Another mode brings its own folder, unless /D= chose one.
Function ModePageLeave
  ${NSD_GetState} $ModeEveryone $0
  ${If} $0 = ${BST_CHECKED}
    StrCpy $0 1
  ${Else}
    StrCpy $0 0
  ${EndIf}
  ${If} $0 <> $AllUsers
    StrCpy $AllUsers $0
    Call UseMode
    Call DefaultFolder
  ${EndIf}
FunctionEnd

Section
  ; A newer version in this folder is replaced only when the user agrees.
  ReadRegStr $R0 SHCTX "${UNINST_KEY}" "DisplayVersion"
  ReadRegStr $1 SHCTX "${UNINST_KEY}" "InstallLocation"
  ${If} $R0 != ""
  ${AndIf} $1 == $INSTDIR
    ${VersionCompare} $R0 "${VERSION}" $2
    ${If} $2 = 1
      MessageBox MB_YESNO|MB_ICONQUESTION "$(NewerInstalled)" /SD IDNO IDYES replace
      SetErrorLevel 2
      Abort
    ${EndIf}
  ${EndIf}
  replace:

  Call CloseProgram
  Pop $0
  ${If} $0 = 0
    DetailPrint "$(NotClosedLog)"
    SetErrorLevel 2
    Abort "$(NotClosedLog)"
  ${EndIf}

  ; Over an older or the same version: its files go first, so that none it
  ; had and this one lacks stays behind.
  Call RemoveListedFiles

  SetOutPath "$INSTDIR"
  File /r "${STAGE}/*"
  File "/oname=files.txt" "${FILE_LIST}"
  WriteUninstaller "$INSTDIR\${UNINSTALLER}"

  CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM_EXE}" "" "$INSTDIR\${PROGRAM_EXE}" 0

  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINST_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINST_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_EXE},0"
  WriteRegDWORD SHCTX "${UNINST_KEY}" "EstimatedSize" ${SIZE_KB}
  WriteRegStr SHCTX "${UNINST_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
  WriteRegStr SHCTX "${UNINST_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
  WriteRegStr SHCTX "${UNINST_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINST_KEY}" "NoRepair" 1

  ; Axure's templates live in its own folder, which needs administrator
  ; rights.
  ${If} $Elevated = 1
    StrCpy $R2 "--prepare-axure-templates"
    Call RunProgramSwitch
  ${EndIf}
SectionEnd

; The finish page's "Run": an elevated setup starts the program through the
; shell, which starts it with the user's ordinary rights.
Function StartProgram
  ${If} $Elevated = 1
    Exec '"$WINDIR\explorer.exe" "$INSTDIR\${PROGRAM_EXE}"'
  ${Else}
    Exec '"$INSTDIR\${PROGRAM_EXE}"'
  ${EndIf}
FunctionEnd

; -------------------------------------------------------------- uninstaller

Function un.onInit
  Call un.CheckElevated
  ; The copy for everyone is the one the machine's key names.
  ReadRegStr $0 HKLM "${UNINST_KEY}" "InstallLocation"
  ${If} $0 != ""
  ${AndIf} $0 == $INSTDIR
    StrCpy $AllUsers 1
  ${Else}
    StrCpy $AllUsers 0
  ${EndIf}
  ${If} $AllUsers = 1
  ${AndIf} $Elevated = 0
    MessageBox MB_OK|MB_ICONSTOP "$(UnNeedsAdmin)" /SD IDOK
    SetErrorLevel 740
    Quit
  ${EndIf}
  Call un.UseMode
FunctionEnd

Section "-un.Program"
  Call un.CloseProgram
  Pop $0
  ${If} $0 = 0
    DetailPrint "$(NotClosedLog)"
    SetErrorLevel 2
    Abort "$(NotClosedLog)"
  ${EndIf}
  ; Axure's templates as they were, while the program is still there.
  StrCpy $R2 "--restore-axure-templates"
  Call un.RunProgramSwitch

  Delete "${SHORTCUT}"
  DeleteRegKey SHCTX "${UNINST_KEY}"
  Call un.RemoveListedFiles
  Delete "$INSTDIR\${UNINSTALLER}"
  RMDir "$INSTDIR"
SectionEnd

; The accounts, options and logs are the user's, kept in the user's own
; roaming folder (never the program's): they stay unless asked, and a
; silent uninstall keeps them. Logs share %APPDATA%\Logs with whatever else
; writes there, so only the data folder goes.
Section /o "un.$(UnRemoveData)" SecRemoveData
  SetShellVarContext current
  RMDir /r "$APPDATA\BrioForAxure"
  Call un.UseMode
SectionEnd
