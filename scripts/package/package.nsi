; The release package of Pictavo 6: one self-extracting executable. When run,
; it unpacks the package folder into a fresh folder of its own in the user's
; temporary folder, sets "sfxname" to its own full path (the setup takes
; Pictavo6.ini and Pictavo6.reg from beside the package), starts setup.exe
; there with "-install" and the package's own arguments, waits for it,
; removes the folder and ends with setup's exit code. It has no user
; interface of its own; everything the user sees is the setup's.
;
; Built by scripts/package/package.py, which checks the folder first and
; defines:
;   PACKAGE_DIR  the package folder to pack
;   OUTFILE      the executable to write
;   VERSION      the product's version, a.b.c.d, from Pictavo6.exe
;   ICON         the program's icon (.ico), when setup.exe has one
;   AMD64        a 64-bit package (for test hosts that run no 32-bit Wine)
;
; Exit codes: setup's own; 2 when the package could not make its folder or
; start the setup.

Unicode true
!ifdef AMD64
    Target amd64-unicode
!endif
SetCompressor /SOLID lzma
CRCCheck on
SilentInstall silent
; The setup writes to HKEY_LOCAL_MACHINE and the all-users Start menu.
RequestExecutionLevel admin
ManifestSupportedOS all

Name "Pictavo 6"
OutFile "${OUTFILE}"
!ifdef ICON
    Icon "${ICON}"
!endif

VIProductVersion ${VERSION}
VIFileVersion ${VERSION}
VIAddVersionKey /LANG=1033 ProductName "Pictavo 6"
VIAddVersionKey /LANG=1033 CompanyName "Quorvane Technology LLC"
VIAddVersionKey /LANG=1033 FileDescription "Pictavo 6 Setup"
VIAddVersionKey /LANG=1033 FileVersion ${VERSION}
VIAddVersionKey /LANG=1033 ProductVersion ${VERSION}
VIAddVersionKey /LANG=1033 LegalCopyright "Copyright Quorvane Technology LLC"
VIAddVersionKey /LANG=1033 OriginalFilename "Pictavo6Setup.exe"

!include FileFunc.nsh

Var Unpacked
Var Tries
Var Arguments
Var ExitCode

Section
    ; A folder that did not exist before this run: the system's
    ; CreateDirectory fails on a name that exists, so a folder that someone
    ; else made in the temporary folder is never used. GetTempFileName gives
    ; a fresh name (as an empty file, which makes way for the folder).
    StrCpy $Tries 0
    make_folder:
        IntOp $Tries $Tries + 1
        IntCmp $Tries 100 0 0 no_folder
        ClearErrors
        GetTempFileName $Unpacked
        IfErrors no_folder
        Delete $Unpacked
        System::Call 'kernel32::CreateDirectoryW(w "$Unpacked", p 0) i .r0'
        IntCmp $0 0 make_folder

    ; The setup's current directory is the folder, as the package starts it.
    SetOutPath $Unpacked
    File /r "${PACKAGE_DIR}/*"

    ; The package's own path, inherited by the setup.
    System::Call 'kernel32::SetEnvironmentVariableW(w "sfxname", w "$EXEPATH") i'

    ; The arguments as the package got them: the raw rest of its command
    ; line after its own path, so blanks and quotes reach the setup
    ; unchanged. "-install" first makes a "-s" of the user's the setup's
    ; second argument, so a silent run also closes running copies of the
    ; product without asking.
    ${GetParameters} $Arguments
    ClearErrors
    StrCmp $Arguments "" 0 +3
        ExecWait '"$Unpacked\setup.exe" -install' $ExitCode
        Goto ran
    ExecWait '"$Unpacked\setup.exe" -install $Arguments' $ExitCode
    ran:
    IfErrors 0 +2
        StrCpy $ExitCode 2

    ; Out of the folder, or it cannot be removed. A program that the setup
    ; started before it ended (the web browser after a refused setup) runs
    ; in the folder as its current directory, and the folder cannot go
    ; while it does: a program that ends soon is waited for (10 seconds at
    ; most), else the system removes the rest at the next restart.
    SetOutPath $TEMP
    StrCpy $Tries 0
    remove_folder:
        RMDir /r $Unpacked
        IfFileExists "$Unpacked\*.*" 0 removed
        IntOp $Tries $Tries + 1
        IntCmp $Tries 100 at_restart 0 at_restart
        Sleep 100
        Goto remove_folder
    at_restart:
        RMDir /r /REBOOTOK $Unpacked
    removed:
    SetErrorLevel $ExitCode
    Return

    no_folder:
        SetErrorLevel 2
SectionEnd
