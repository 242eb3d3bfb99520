@echo off
rem A nightly export through fgac-expimp, for the Windows Task Scheduler:
rem   schtasks /create /tn "Nightly export" /sc daily /st 02:30 /ru BACKUPUSER
rem            /tr "C:\fgac\nightly-export.cmd"
rem
rem The password stays out of process lists: USERID is in the parameter file
rem (readable by the task's account only), next to FILE, LOG and the other
rem parameters of the export. The exit code is 0 only when this run's log
rem exists and ends with the success line; otherwise 1 (2: bad settings),
rem which the Task Scheduler shows as the last run result.
setlocal EnableExtensions

rem --- settings (each may also come from the environment) -----------------
if not defined ORACLE_HOME set "ORACLE_HOME=C:\oracle\ora92"
if not defined NLS_LANG set "NLS_LANG=AMERICAN_AMERICA.WE8MSWIN1252"
set "PATH=%ORACLE_HOME%\bin;%PATH%"
if not defined FGAC set "FGAC=C:\fgac\fgac-expimp.exe"
if not defined PARFILE set "PARFILE=D:\backup\nightly.par"
rem The same file as the LOG in the parameter file:
if not defined LOG set "LOG=D:\backup\nightly.log"
if not defined TRANSCRIPT set "TRANSCRIPT=D:\backup\nightly.transcript"
set "SUCCESS=Export terminated successfully without warnings."
rem ------------------------------------------------------------------------

rem 1. The previous log goes first, so that a log found afterwards can only
rem    be this run's.
if exist "%LOG%" del /f /q "%LOG%"
if exist "%LOG%" (
  echo %~nx0: cannot remove the previous log "%LOG%" 1>&2
  exit /b 2
)

rem 2. Standard input from NUL: a locked log is given up at once instead of
rem    waiting for an answer nobody gives at night.
"%FGAC%" DIRECTION=EXP "PARFILE=%PARFILE%" <NUL >"%TRANSCRIPT%" 2>&1

rem 3. The log must exist and its last line must be the success line.
if not exist "%LOG%" (
  echo %~nx0: no log "%LOG%" was written; see "%TRANSCRIPT%" 1>&2
  exit /b 1
)
setlocal EnableDelayedExpansion
set "LAST="
set "NUMBERED="
rem findstr /n numbers every line, empty ones too, so the last one really is
rem the last; FOR /F drops the CR of the CR LF. Where findstr numbers nothing
rem (some emulations), the last non-empty line is taken instead.
for /f "usebackq delims=" %%L in (`findstr /n "^" "%LOG%"`) do set "NUMBERED=%%L"
if defined NUMBERED (
  set "LAST=!NUMBERED:*:=!"
) else (
  for /f "usebackq delims=" %%L in ("%LOG%") do set "LAST=%%L"
)
if not "!LAST!"=="%SUCCESS%" (
  echo %~nx0: the log "%LOG%" does not end with: %SUCCESS% 1>&2
  exit /b 1
)
exit /b 0
