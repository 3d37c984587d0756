#!/bin/bash
# End-to-end cases: the single-file installer run as a user runs it, each case in its own
# copy of a template Wine prefix, judged by what it did to that machine.
#   e2e.sh <build dir> template          make the template prefix (a CTest fixture)
#   e2e.sh <build dir> <case>            run one case; exit status 0 when it held
# The sample installers come from <build dir>/e2e/sample{,_v2} (made at build time).
set -uo pipefail
BUILD=$(cd "$1" && pwd)
CASE=$2
# The net cases' update server listens where the installer's statistics go, localhost:8080:
# each net case has a network namespace of its own, only its loopback up, so that they can
# run side by side.
if [[ $CASE == net_* ]] && [ -z "${VELUM_E2E_OWN_NETWORK:-}" ]; then
  export VELUM_E2E_OWN_NETWORK=1
  exec unshare -n bash -c 'ip link set lo up && exec bash "$@"' bash "$0" "$@"
fi
E2E=$BUILD/e2e
HERE=$(cd "$(dirname "$0")" && pwd)
TEMPLATE=$E2E/template
WINESERVER=/usr/lib/wine/wineserver
FOLDER='C:\Velum E2E'
FAILED=0
# Per-user (an all-users installation needs ACL calls Wine lacks on HKLM), and the
# preference overrides asked of a closed loopback port: no case reaches past loopback.
# The net cases send their statistics to the installer's local endpoint, localhost:8080,
# where their update server listens (each case in a network of its own); the others send none.
PER_USER=(--allusers=0 --local-pref-default-overrides-server=http://127.0.0.1:9/)
BASE=(--silent "${PER_USER[@]}")
COMMON=("${BASE[@]}" --enable-installer-stats=0)
WITH_STATS=("${BASE[@]}" --enable-installer-stats=1 --local-stats-server)
# The wizard cases: the same without --silent; a driver program in the prefix plays the user.
INTERACTIVE=("${PER_USER[@]}" --enable-installer-stats=0)
DRIVER=$BUILD/bin/wizard_driver_test_helper.exe

fail() { echo "FAIL: $*"; FAILED=1; }

# A display has one keyboard focus: a wizard case's windows would take it from the unit
# tests pressing keys on the run's display, and they from it. Each wizard case has one of
# its own (the run's, when none can be started).
if [[ $CASE == wizard_* ]] && command -v Xvfb > /dev/null; then
  mkdir -p "$E2E/displays"
  display_file=$E2E/displays/$CASE
  rm -f "$display_file"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3> "$display_file" > /dev/null 2>&1 &
  XVFB_PID=$!
  trap 'kill "$XVFB_PID" 2> /dev/null' EXIT
  for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  if [ -s "$display_file" ]; then
    DISPLAY=":$(tr -d '[:space:]' < "$display_file")"
    export DISPLAY
  fi
fi

# Every crash of the case's programs stays visible: their dumps are kept in the user's
# Temp, where a crash reporter also counts its own crash ("crash_reporter" in
# crash_stats.json). Crash reports go to a closed loopback port (wine-run.sh), never out.
export VELUM_CRASH_KEEP_LOGS=1

# No crash reporter crashed and no dump was left; what a dump tells is printed.
check_no_crash() {
  local temp=$PREFIX/drive_c/users/root/Temp dumps
  if [ -f "$temp/crash_stats.json" ] && grep -q '"crash_reporter"' "$temp/crash_stats.json"; then
    fail "a crash reporter crashed: crash_stats.json reads $(cat "$temp/crash_stats.json")"
  fi
  dumps=$(find "$temp" -maxdepth 1 \( -name '*-crashlog-*.dmp' -o -name '*-crashlog-*.dmp.failed' \) 2> /dev/null)
  if [ -n "$dumps" ]; then
    fail "crash dumps were left"
    # shellcheck disable=SC2086
    python3 "$HERE/../../tools/minidump-summary.py" --search "$WORK" --search "$BUILD/bin" $dumps
  fi
}

# An ordinary run (no fault injected) logs no ERROR: support engineers read these logs.
# Lines that Wine or the cases' own closed ports cause are allowed, each as "text that
# identifies it|why".
WINE_ONLY_ERRORS=(
  'Failed fetching default prefs overrides|the cases ask a closed loopback port for them'
  'Number of retries exceeded, last error: 12029|that fetch, refused by the closed port'
  # The uninstallation that Apps & Features starts has none of the cases' switches: its
  # statistics go to the product's own address, which the test machine cannot resolve.
  'Number of retries exceeded, last error: 12007|the statistics, sent to no reachable host'
  '] Download failed|that fetch, given up'
  'Could not create scheduled task|Wine registers no task (its scheduler stores none)'
  # Not Wine's: an uninstallation cannot remove its own running installer.exe (nor the
  # launcher that waits for it) and leaves them to its clean-up batch, logging ERROR.
  'Attempt to open the file for writing failed: Sharing violation|a running program'
  'File removal failed|the same file, left to the clean-up batch'
)
check_no_error_lines() {
  local lines allowed
  lines=$(cat "$LOGS"/*.log "$PREFIX"/drive_c/users/root/Temp/*_crashreporter.log 2> /dev/null |
    grep -a 'ERROR')
  for allowed in "${WINE_ONLY_ERRORS[@]}"; do
    lines=$(grep -avF -- "${allowed%%|*}" <<< "$lines")
  done
  [ -z "$lines" ] || fail "an ordinary run logged errors:"$'\n'"$lines"
}

# Ends every process of the case's prefix: a bounded wait, then a kill.
end_prefix() {
  WINEPREFIX=$PREFIX timeout 60 "$WINESERVER" -w ||
    { WINEPREFIX=$PREFIX "$WINESERVER" -k 2>/dev/null; WINEPREFIX=$PREFIX timeout 30 "$WINESERVER" -w; }
}

# The processes of the case's prefix (Wine's own among them), by their environment.
prefix_pids() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    { tr '\0' '\n' < "$environ"; } 2> /dev/null | grep -qxF "WINEPREFIX=$PREFIX" && echo "${pid%/environ}"
  done
}

# No process of the prefix outlives the case. A process may still be leaving after the
# server ended: each one found is waited for (bounded). What is left then is named and
# ended; the case fails only when something survives that.
end_prefix_processes() {
  local left pid
  for pid in $(prefix_pids); do timeout 10 tail --pid="$pid" -f /dev/null; done
  left=$(prefix_pids)
  [ -z "$left" ] && return
  for pid in $left; do
    echo "ending a process of the prefix left after the case: $pid $(tr '\0' ' ' < "/proc/$pid/cmdline" 2> /dev/null)"
  done
  end_prefix
  # shellcheck disable=SC2086
  kill -9 $left 2> /dev/null
  for pid in $left; do timeout 10 tail --pid="$pid" -f /dev/null; done
  left=$(prefix_pids)
  [ -z "$left" ] || fail "processes of the prefix could not be ended: $left"
}

if [ "$CASE" = end ]; then
  # The end of a test run: the template goes, and no process of any prefix of the run is
  # left (each case ends its own; one that escaped is named, ended, and fails the run).
  rm -rf "$TEMPLATE" "$TEMPLATE.lock"
  left=$(for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    { tr '\0' '\n' < "$environ"; } 2> /dev/null | grep -q "^WINEPREFIX=$E2E/" && echo "${pid%/environ}"
  done)
  [ -z "$left" ] && exit 0
  for pid in $left; do echo "left by the run: $pid $(tr '\0' ' ' < "/proc/$pid/cmdline" 2> /dev/null)"; done
  # shellcheck disable=SC2086
  kill -9 $left 2> /dev/null
  exit 1
fi

if [ "$CASE" = template ]; then
  rm -rf "$TEMPLATE" "$TEMPLATE.lock"
  mkdir -p "$E2E"
  VELUM_WINEPREFIX=$TEMPLATE "$BUILD/wine-run.sh" cmd /c exit 0 || exit 1
  PREFIX=$TEMPLATE end_prefix
  exit 0
fi

WORK=$E2E/cases/$CASE
PREFIX=$WORK/prefix
# The folder a case made unwritable (unwritable_folder) is made writable again first.
[ ! -d "$WORK/prefix/drive_c/Velum E2E" ] || chattr -i "$WORK/prefix/drive_c/Velum E2E" 2> /dev/null
rm -rf "$WORK"
mkdir -p "$WORK"
cp -a "$TEMPLATE" "$PREFIX" || { echo "no template prefix"; exit 1; }
INSTALLED=$PREFIX/drive_c/Velum\ E2E
LOGS=$PREFIX/drive_c/users/root/Temp/Velum\ Installer

# The program to run for <installer>: a download runs from a folder of its own, an
# installed installer where it is.
program_of() {
  local installer=$1 program=$1
  if [ "${installer#"$PREFIX"}" = "$installer" ]; then
    program=$WORK/$(basename "$installer")
    cp "$installer" "$program"
  fi
  echo "$program"
}

# The clean-up batch after an uninstallation writes nothing on the console it may share.
check_batch_quiet() {
  ! grep -Eqi 'TASKLIST|PID eq|127\.0\.0\.1' "$WORK/run.out" ||
    fail "the clean-up batch wrote on the console: $(grep -Ei -m3 'TASKLIST|PID eq|127\.0\.0\.1' "$WORK/run.out")"
}

# run <installer> [switches...]: runs it in the prefix; RC is its exit status.
run() {
  local installer=$1 program
  shift
  program=$(program_of "$installer")
  VELUM_WINEPREFIX=$PREFIX "$BUILD/wine-run.sh" "$program" "$@" > "$WORK/run.out" 2>&1
  RC=$?
  end_prefix
  echo "ran $(basename "$installer") $*: exit code $RC"
}

# install_then_uninstall <folder> <its host path>: a silent installation into <folder>,
# then the installed uninstaller's. The uninstaller holds its own installer.exe open while
# it runs: the clean-up batch deletes it once the uninstaller has ended (run waits for
# every process of the prefix, the batch's cmd too).
install_then_uninstall() {
  local folder=$1 installed=$2 version
  run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$folder"
  [ "$RC" = 0 ] || fail "install: exit code $RC"
  [ -f "$installed/launcher.exe" ] || fail "not installed"
  check_one_of_each "after the installation"
  version=$(sed -n 's/.*<path subfolder="\([^"]*\)".*/\1/p' "$installed/installation_status.xml")
  [ -f "$installed/$version/installer.exe" ] || fail "no installer in the installation"
  run "$installed/$version/installer.exe" "${COMMON[@]}" --uninstall "--installfolder=$folder"
  [ "$RC" = 0 ] || fail "uninstall: exit code $RC"
  grep -q "Starting final cleanup batch file" "$LOGS"/*.log || fail "no clean-up batch started"
  [ ! -e "$installed/$version/installer.exe" ] || fail "the held installer.exe stayed"
  check_batch_quiet
}

# plant_other_program <folder>: another program's "installer.exe" there (a name the
# package lists); check_other_program <folder>: it is there as planted.
plant_other_program() { mkdir -p "$1" && echo "another program's" > "$1/installer.exe"; }
check_other_program() {
  [ "$(cat "$1/installer.exe" 2> /dev/null)" = "another program's" ] ||
    fail "another program's ${1#"$PREFIX/drive_c/"}/installer.exe was removed or changed"
}

# held_run <program> <file> <installer> [switches...]: runs the installer in the prefix
# while <program> (the fake program, wherever it is) holds <file> open sharing nothing; RC
# is its exit status. The front end ends at the backend's report, while the backend may
# still roll back: only the holder goes then, and every process of the prefix is waited for.
held_run() {
  local program=$1 file=$2 holder
  shift 2
  VELUM_FAKE_PROGRAM_LOG='C:\holder.log' VELUM_WINEPREFIX=$PREFIX "$BUILD/wine-run.sh" \
    "$program" --hold "$file" > "$WORK/holder.out" 2>&1 &
  holder=$!
  for _ in $(seq 600); do
    grep -q holding "$PREFIX/drive_c/holder.log" 2> /dev/null && break
    kill -0 $holder 2> /dev/null || break
    sleep 0.1
  done
  grep -q holding "$PREFIX/drive_c/holder.log" 2> /dev/null || fail "$file could not be held"
  VELUM_WINEPREFIX=$PREFIX "$BUILD/wine-run.sh" "$@" > "$WORK/run.out" 2>&1
  RC=$?
  echo "ran $(basename "$1") while $file was held: exit code $RC"
  kill -KILL $holder 2> /dev/null
  wait $holder 2> /dev/null
  end_prefix
  rm -f "$PREFIX/drive_c/holder.log"
}

# drive <installer> <switches>... -- <driver steps>...: starts the installer in the prefix
# and the wizard driver beside it (wizard_driver_test_helper.cc tells the steps); "second"
# in the steps stands for the installer's own command line, to be run again. RC is the
# installer's exit status, DRIVEN the driver's. Each driver wait is bounded; a failed
# driver leaves the installer to end_prefix's kill.
drive() {
  local installer=$1 program command=() steps=() front
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do command+=("$1"); shift; done
  shift
  program=$(program_of "$installer")
  for step in "$@"; do
    [ "$step" = second ] && steps+=(-- "Z:${program//\//\\}" "${command[@]}") || steps+=("$step")
  done
  VELUM_WINEPREFIX=$PREFIX "$BUILD/wine-run.sh" "$program" "${command[@]}" > "$WORK/run.out" 2>&1 &
  front=$!
  # To a file, not a pipe: a Wine server the driver starts keeps its output open.
  VELUM_WINEPREFIX=$PREFIX "$BUILD/wine-run.sh" "$DRIVER" "${steps[@]}" > "$WORK/driver.out" 2>&1
  DRIVEN=$?
  cat "$WORK/driver.out"
  [ "$DRIVEN" = 0 ] || { fail "the driver: $(grep FAIL "$WORK/driver.out")"; WINEPREFIX=$PREFIX "$WINESERVER" -k; }
  wait $front
  RC=$?
  end_prefix
  echo "ran $(basename "$installer") ${command[*]} with the driver: exit code $RC"
}

# Copies of a stand-in DLL beside the download under the names of system DLLs the
# installer uses; each load of one is noted in "planted_library_loaded.txt" there.
plant_libraries() {
  local name
  for name in Msftedit.dll userenv.dll version.dll uxtheme.dll comctl32.dll gdiplus.dll \
              msimg32.dll winmm.dll wininet.dll secur32.dll wintrust.dll crypt32.dll dbghelp.dll; do
    cp "$BUILD/bin/planted_library_test_dll.dll" "$WORK/$name"
  done
}

check_no_planted_library_loaded() {
  [ ! -e "$WORK/planted_library_loaded.txt" ] ||
    fail "a DLL planted beside the installer was loaded: $(tr -d '\r' < "$WORK/planted_library_loaded.txt")"
}

# The install folder exists but nothing can be made in it: as root (Wine's user here)
# only the immutable attribute refuses writes, otherwise the mode does. Skips the case
# where neither does.
make_install_folder_unwritable() {
  mkdir -p "$INSTALLED"
  if [ "$(id -u)" = 0 ]; then chattr +i "$INSTALLED"; else chmod a-w "$INSTALLED"; fi
  if touch "$INSTALLED/probe" 2> /dev/null; then
    echo "SKIP: this machine cannot make a folder unwritable"
    rm -rf "$WORK"
    exit 77
  fi
}

# The version folder the installation record names.
installed_version() {
  sed -n 's/.*<path subfolder="\([^"]*\)".*/\1/p' "$INSTALLED/installation_status.xml"
}

# After <what ran>, the other program's files (as the case's `outside` lists them) are
# still $other_files, and the logs hold <line>; then the logs are put aside and the planted
# <link> removed.
unchanged_behind_link() {  # <what ran> <link> <line>
  [ "$other_files" = "$(outside)" ] ||
    { fail "$1 changed the other program's files"; diff <(echo "$other_files") <(outside) | head; }
  grep -aqF "$3" "$LOGS"/*.log || fail "$1 does not log: $3"
  mkdir -p "$WORK/earlier_logs" && mv "$LOGS"/*.log "$WORK/earlier_logs/"
  rm "$2"
}

# Nothing of an uninstalled <version> stays: its files, the shortcut, the uninstall entry.
check_uninstalled() {  # <version>
  [ ! -e "$INSTALLED/$1/velum.exe" ] || fail "velum.exe is still there"
  [ ! -e "$PREFIX/drive_c/users/root/Desktop/Velum Browser.lnk" ] || fail "the shortcut is still there"
  ! velum_keys | grep -q 'Uninstall\\\\Velum' || fail "the uninstall entry is still there"
}

# The registry keys of the product (and what it registers under its name) in the
# prefix's hives, with their values, without Wine's time stamps.
velum_keys() {
  python3 - "$PREFIX/user.reg" "$PREFIX/system.reg" <<'PY'
import re, sys
for hive in sys.argv[1:]:
    keep = False
    for line in open(hive, encoding='utf-8', errors='replace'):
        if line.startswith('['):
            keep = 'velum' in line.lower()
            line = re.sub(r'\] \d+$', ']', line.rstrip('\n')) + '\n'
        elif line.startswith('#time'):
            continue
        if keep:
            sys.stdout.write(line)
PY
}

# Every registry key of the prefix's two hives, one line per key ("HKCU[path]") and per
# value ("HKCU[path] "name"=data"), but what Wine itself changes on its own: the display
# driver's adapter and monitor entries it rewrites at every start (the adapter's PCI entry
# too: its "VideoID" and a value under its "Properties"), what WinINet, crypt32
# and wintrust write on first use (settings, certificate stores, trust state: also where
# nothing is downloaded, at a signature check), and the hives' time stamps.
all_keys() {
  python3 - "$PREFIX/user.reg" HKCU "$PREFIX/system.reg" HKLM <<'PY'
import re, sys
wine_own = re.compile(r'^(HKLM\[System\\\\CurrentControlSet\\\\Control\\\\Class\\\\'
                      r'|HKLM\[System\\\\CurrentControlSet\\\\Enum\\\\(DISPLAY|PCI)\\\\'
                      r'|HKCU\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Internet Settings[\]\\\\]'
                      r'|HK(CU|LM)\[Software\\\\Microsoft\\\\SystemCertificates[\]\\\\]'
                      r'|HKCU\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Wintrust[\]\\\\])')
args = sys.argv[1:]
for hive, root in zip(args[0::2], args[1::2]):
    key = None
    for line in open(hive, encoding='utf-8', errors='replace'):
        line = line.rstrip('\n')
        if line.startswith('['):
            key = root + re.sub(r'\] \d+$', ']', line)
            out = key
        elif key is None or not line.strip() or line.startswith('#'):
            continue
        else:
            out = key + ' ' + line
        if not wine_own.match(out):
            print(out)
PY
}

# The machine as the installer may change it: files under C:\ (but Windows' own, the
# temporary ones and WinINet's cache and cookies) and every registry key.
snapshot() {
  (cd "$PREFIX/drive_c" && find . -path ./windows -prune -o -path './users/*/Temp' -prune \
    -o -path './users/*/AppData/Local/Microsoft' -prune -o -print | LC_ALL=C sort)
  all_keys
}

# The machine snapshot-equal to $before (taken by the case before it ran the installer).
check_unchanged() {
  local after
  after=$(snapshot)
  [ "$before" = "$after" ] || { fail "the machine changed"; diff <(echo "$before") <(echo "$after") | head -20; }
}

# What an uninstallation leaves on purpose (testing/README.md's list): the installation's
# choices in "installer_prefs.json" (the clean-up's lists do not name it) with the folder
# holding it; the company key with the last install path, written outside the record; the
# App Paths key of the executable, whose values are recorded to be removed one by one
# (clean depth 0), not the key; and the keys shared with Windows and other programs that
# the product's values made (Windows has them; a fresh Wine prefix does not): the
# OpenWithProgIDs lists of the web file types, "Classes\Applications",
# "Clients\StartMenuInternet", the uninstall list and the compatibility assistant's list.
UNINSTALL_KEEPS='^\./Velum E2E(/installer_prefs\.json)?$|^HKCU\[Software\\\\Velum Software\]( "Last Stable Install Path"=.*)?$'
UNINSTALL_KEEPS+='|^HKCU\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\(App Paths\\\\velum\.exe|Uninstall)\]$'
UNINSTALL_KEEPS+='|^HKCU\[Software\\\\Classes\\\\(\.(htm|html|pdf|shtml|xht|xhtml)\\\\OpenWithProgIDs|Applications)\]$'
UNINSTALL_KEEPS+='|^HKCU\[Software\\\\Clients\\\\StartMenuInternet\]$'
UNINSTALL_KEEPS+='|^HKCU\[Software\\\\Microsoft\\\\Windows NT\\\\CurrentVersion\\\\AppCompatFlags\\\\Compatibility Assistant\\\\Persisted\]$'

# The machine snapshot-equal to $before but for what an uninstallation keeps.
check_uninstalled_fully() {
  local after keep=$UNINSTALL_KEEPS
  after=$(snapshot | grep -Ev "$keep")
  [ "$(grep -Ev "$keep" <<< "$before")" = "$after" ] ||
    { fail "the uninstallation left something"; diff <(grep -Ev "$keep" <<< "$before") <(echo "$after") | head -30; }
}

# The uninstall entries and the shortcuts of the product.
entry_count() { velum_keys | grep -c '^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Velum '; }
shortcut_count() {
  find "$PREFIX/drive_c/users/root/Desktop" "$PREFIX/drive_c/users/root/AppData/Roaming/Microsoft/Windows/Start Menu/Programs" \
    -maxdepth 1 -name 'Velum*.lnk' 2> /dev/null | wc -l
}
# The program the uninstall entry starts is there (or there is no entry).
check_entry_program() {  # <when>
  local command program
  command=$(velum_keys | sed -n 's/^"UninstallString"="\\"\(.*\)\\" .*/\1/p' | head -1)
  [ -n "$command" ] || return 0
  program=$PREFIX/drive_c/$(sed 's/^[A-Za-z]:\\\\//; s/\\\\/\//g' <<< "$command")
  # Windows names are told apart without case ("Launcher.exe" starts launcher.exe).
  [ -n "$(find "$(dirname "$program")" -maxdepth 1 -type f -iname "$(basename "$program")" 2> /dev/null)" ] ||
    fail "$1: the uninstall entry starts $command, which is not there"
}
check_one_of_each() {  # <when>
  [ "$(entry_count)" = 1 ] || fail "$1: $(entry_count) uninstall entries"
  [ "$(shortcut_count)" = 2 ] || fail "$1: $(shortcut_count) shortcuts (one on the desktop, one in the menu)"
}

# sign_as_product <in> <out>: signed by a made-up certificate in the product maker's name
# (Wine's trust check accepts a chain to any root), as component installers must be.
sign_as_product() {
  local keys=$WORK/signing
  mkdir -p "$keys"
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 30 -keyout "$keys/key.pem" \
    -out "$keys/cert.pem" -subj "/CN=Velum Software AS" -addext "extendedKeyUsage=codeSigning" \
    2> /dev/null || fail "no certificate"
  osslsigncode sign -certs "$keys/cert.pem" -key "$keys/key.pem" -h sha256 -in "$1" -out "$2" \
    > /dev/null || fail "could not sign $1"
}

# kill_when <test command...>: runs the sample installer (switches in KILL_RUN) in the
# background and ends every process of the prefix, as a power cut would, once the test
# holds; KILLED says whether it did before the installer ended by itself.
kill_when() {
  local front
  cp "$KILL_INSTALLER" "$WORK/killed.exe"
  VELUM_WINEPREFIX=$PREFIX "$BUILD/wine-run.sh" "$WORK/killed.exe" "${KILL_RUN[@]}" > "$WORK/run.out" 2>&1 &
  front=$!
  KILLED=
  for _ in $(seq 3000); do
    if "$@"; then
      WINEPREFIX=$PREFIX "$WINESERVER" -k 2> /dev/null
      KILLED=yes
      break
    fi
    kill -0 $front 2> /dev/null || break
    sleep 0.02
  done
  wait $front
  end_prefix
  echo "killed: ${KILLED:-no}"
  [ -n "$KILLED" ] || fail "the installer ended before the point to kill it at"
}

# cut_when_made <glob> <program> [switches...]: runs the program where it is and ends
# every process of the prefix at the moment a path matching the glob is made (with "!"
# before the glob: once such a path was made and is gone again), as a power
# cut would then: the prefix's Wine server is stopped first (each file operation of its
# programs waits for it), so the programs get no further than that moment; it goes on
# once they are gone, to keep the registry as they left it.
cut_when_made() {
  local pattern=$1 front server
  shift
  VELUM_WINEPREFIX=$PREFIX "$BUILD/wine-run.sh" "$@" > "$WORK/run.out" 2>&1 &
  front=$!
  server=$(python3 - "$pattern" "$PREFIX" "$front" <<'PY'
import glob, os, signal, sys, time
pattern, prefix, front = sys.argv[1], ('WINEPREFIX=' + sys.argv[2]).encode(), sys.argv[3]
def server():
    for pid in filter(str.isdigit, os.listdir('/proc')):
        try:
            if open('/proc/%s/comm' % pid).read().startswith('wineserver') and \
                    prefix in open('/proc/%s/environ' % pid, 'rb').read().split(b'\0'):
                return int(pid)
        except OSError:
            pass
# "!<glob>": once a path matching it was there and is gone again (a commit removing it).
gone = pattern.startswith('!')
pattern = pattern.lstrip('!')
seen = False
wineserver = None
deadline = time.monotonic() + 240
while time.monotonic() < deadline and os.path.exists('/proc/' + front):
    wineserver = wineserver or server()
    found = bool(glob.glob(pattern))
    seen = seen or found
    if wineserver and (seen and not found if gone else found):
        os.kill(wineserver, signal.SIGSTOP)
        print(wineserver)
        sys.exit(0)
    time.sleep(0.001)
sys.exit(1)
PY
)
  CUT=$?
  if [ $CUT = 0 ]; then
    # shellcheck disable=SC2046
    kill -9 $(prefix_pids | grep -vxF "$server") 2> /dev/null
    kill -CONT "$server"
  fi
  wait $front
  end_prefix
  echo "cut at $pattern: $([ $CUT = 0 ] && echo yes || echo no)"
  [ $CUT = 0 ] || fail "the program ended before $pattern was made"
}

# kill_sample_when <test command...>: the machine's snapshot in $before, then the sample
# installer run into the case's folder and killed once the test holds.
kill_sample_when() {
  before=$(snapshot)
  KILL_INSTALLER=$SAMPLE/VelumSetup.exe
  KILL_RUN=("${COMMON[@]}" "--installfolder=$FOLDER")
  kill_when "$@"
}

# kill_at_component <installer>: runs it (with the common switches) asking for a
# component whose installer, signed as the product's, stands still until the kill: the
# run ends after the entry, shortcuts and files, before the installation record. The
# elevated road (every run under Wine) takes the component from its archive, which
# unpacks the installer and is signed as the product's too; the installer says it is of
# the samples' build (version 1.0.100.0).
kill_at_component() {
  local programs="$PREFIX/drive_c/users/root/Temp/programs.log"
  mkdir -p "$LOGS/comp"
  sign_as_product "$BUILD/bin/test_packages/test_pkg/velum.exe" "$LOGS/comp/assistant_sfx.exe"
  held() { grep -q '^assistant_installer.exe' "$programs" 2> /dev/null; }
  KILL_INSTALLER=$1
  KILL_RUN=("${COMMON[@]}" "--installfolder=$FOLDER" --components=assistant:comp)
  VELUM_FAKE_PROGRAM_LOG='C:\users\root\Temp\programs.log' VELUM_FAKE_PROGRAM_HOLD_ROLE=assistant_installer.exe \
    VELUM_FAKE_PROGRAM_HOLD_EVENT=VelumE2EComponentRelease VELUM_FAKE_PROGRAM_VERSION=100.0 kill_when held
}

# rerun_then_uninstall <installer> <package> [<version folder>]: after a killed run,
# running <installer> again installs <package> (into <version folder> when given) with
# one entry and one shortcut of each kind, and uninstalling leaves the machine as $before.
rerun_then_uninstall() {
  run "$1" "${COMMON[@]}" "--installfolder=$FOLDER"
  [ "$RC" = 0 ] || fail "the second run: exit code $RC"
  check_installed_package "$2"
  [ -z "${3:-}" ] || [ "$(installed_version)" = "$3" ] ||
    fail "installed into $(installed_version), not $3"
  check_one_of_each "after the second run"
  check_entry_program "after the second run"
  # Every version folder is a record's (an old version's stays until the next upgrade).
  check_version_folders_recorded "after the second run"
  left=$(cd "$PREFIX/drive_c" && find "./${INSTALLED#"$PREFIX/drive_c/"}" ./users/root/Desktop \
    './users/root/AppData/Roaming/Microsoft/Windows/Start Menu' -name '*.old' -o -name 'run.*.note' 2> /dev/null)
  [ -z "$left" ] || fail "set-aside copies or notes left after the second run: $left"
  local version
  version=$(installed_version)
  run "$INSTALLED/$version/installer.exe" "${COMMON[@]}" --uninstall "--installfolder=$FOLDER"
  [ "$RC" = 0 ] || fail "uninstall: exit code $RC"
  check_uninstalled_fully
}

# No run of the case asked anything but the loopback: every download the installers
# logged went to 127.0.0.1, ::1 or localhost.
# The logs of runs made where no outside name resolves (ISOLATED_LOGS) are not read:
# nothing could leave from there.
ISOLATED_LOGS=()
check_only_loopback() {
  local outside log logs=()
  for log in "$LOGS"/*.log; do
    [[ " ${ISOLATED_LOGS[*]} " == *" $log "* ]] || logs+=("$log")
  done
  outside=$(cat "${logs[@]}" /dev/null 2> /dev/null | grep -a 'Starting download from' |
    grep -avE 'from [a-z]+://([^/@]*@)?(127\.0\.0\.1|localhost|\[::1\])(:[0-9]+)?([/?#]|$)')
  [ -z "$outside" ] || fail "a request left for an outside host: $(head -3 <<< "$outside")"
}

# note_isolated_logs <logs before>: the logs written since, by runs made where no outside
# name resolves.
note_isolated_logs() {
  local log
  for log in "$LOGS"/*.log; do
    grep -qxF "$log" <<< "$1" || ISOLATED_LOGS+=("$log")
  done
}

# uninstall_as_registered [/silent]: the uninstall entry's command (the launcher with
# "/uninstall"), as Apps & Features starts it, without the cases' switches: it runs in a
# network namespace of its own with only the loopback up, where no outside name resolves.
uninstall_as_registered() {
  local earlier
  earlier=$(ls "$LOGS"/*.log 2> /dev/null)
  VELUM_WINEPREFIX=$PREFIX unshare -n sh -c 'ip link set lo up; exec "$@"' sh \
    "$BUILD/wine-run.sh" "$INSTALLED/launcher.exe" /uninstall "$@" > "$WORK/run.out" 2>&1
  RC=$?
  end_prefix
  note_isolated_logs "$earlier"
  echo "ran the registered uninstall command: exit code $RC"
}

# Every version folder is a record's (the current one or one in old_status).
check_version_folders_recorded() {  # <when>
  local folder
  for folder in "$INSTALLED"/1.0.*; do
    [ -e "$folder" ] || continue
    grep -qF "subfolder=\"$(basename "$folder")\"" "$INSTALLED/installation_status.xml" \
      "$INSTALLED"/old_status/* 2> /dev/null || fail "$1: a version folder no record names: $folder"
  done
}

# The unpacked packages and downloads of runs in the temporary folder (not the logs).
package_leftovers() {
  find "$LOGS" -mindepth 1 -maxdepth 1 -name 'velum_installer_*' ! -name '*.log' 2> /dev/null
}

# Every file of a package's lists where the installation keeps it: "files_list" under
# the version's folder that the record names, "root_files_list" and the launcher in the
# install folder.
check_installed_package() {  # <package dir>
  local package=$1 version missing=0 line
  version=$(installed_version)
  [ -n "$version" ] || { fail "the record names no version folder"; return; }
  while IFS= read -r line; do
    line=${line%$'\r'}
    [ -n "$line" ] || continue
    cmp -s "$package/${line//\\//}" "$INSTALLED/$version/${line//\\//}" ||
      { missing=$((missing + 1)); echo "missing or different: $version\\$line"; }
  done < "$package/files_list"
  while IFS= read -r line; do
    line=${line%$'\r'}
    [ -n "$line" ] || continue
    cmp -s "$package/$line" "$INSTALLED/$line" || { missing=$((missing + 1)); echo "missing: $line"; }
  done < "$package/root_files_list"
  [ $missing -eq 0 ] || fail "$missing files of the package are not installed"
  [ -f "$INSTALLED/launcher.exe" ] || fail "no launcher"
  [ -f "$INSTALLED/installation_status.xml" ] || fail "no installation record"
}

# Registry, shortcuts and preferences of a per-user installation.
check_user_integration() {  # <version>
  local keys
  keys=$(velum_keys)
  grep -q '^\[Software\\\\Velum Software' <<< "$keys" || fail "no product key"
  grep -q "^\[Software\\\\\\\\Microsoft\\\\\\\\Windows\\\\\\\\CurrentVersion\\\\\\\\Uninstall\\\\\\\\Velum $1\]" \
    <<< "$keys" || grep -q "Uninstall\\\\\\\\Velum $1" <<< "$keys" || fail "no uninstall entry for $1"
  grep -q '^\[Software\\\\Classes\\\\Velum' <<< "$keys" || fail "no file and protocol classes"
  [ -f "$PREFIX/drive_c/users/root/Desktop/Velum Browser.lnk" ] || fail "no desktop shortcut"
  [ -f "$PREFIX/drive_c/users/root/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Velum Browser.lnk" ] ||
    fail "no start menu shortcut"
  python3 -c "import json,sys; json.load(open(sys.argv[1]))" "$INSTALLED/installer_prefs.json" ||
    fail "installer_prefs.json is not JSON"
}

# install_then_cut_upgrade <installer> [<glob>]: the sample installed, then <installer>
# (copied to the case's VelumSetup.exe) run over it as an upgrade and cut at the file it
# copies after installer.exe (the cut run's installer is whole), or once <glob> is made.
install_then_cut_upgrade() {
  run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
  [ "$RC" = 0 ] || fail "install: exit code $RC"
  cp "$1" "$WORK/VelumSetup.exe"
  cut_when_made "${2:-$INSTALLED/1.0.100.0_0/resources/sample_0000.pak}" "$WORK/VelumSetup.exe" \
    "${COMMON[@]}" "--installfolder=$FOLDER"
}

# uninstall_fully_as_registered: the entry's command, silent, with the earlier runs' logs
# put aside; it ends 0 and leaves the machine as before but for what an uninstallation keeps.
uninstall_fully_as_registered() {
  mkdir -p "$WORK/earlier_logs" && mv "$LOGS"/*.log "$WORK/earlier_logs/"
  uninstall_as_registered /silent
  [ "$RC" = 0 ] || fail "the uninstallation: exit code $RC"
  check_uninstalled_fully
}

SAMPLE=$E2E/sample
SAMPLE_V2=$E2E/sample_v2
case $CASE in
  full_package_install)
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "exit code $RC"
    check_installed_package "$SAMPLE/package"
    check_user_integration 1.0.100.0
    ls "$LOGS"/velum_installer_*.log > /dev/null 2>&1 || fail "no installer log"
    # Elevated, the package came out of the file the running installer is mapped from.
    grep -aq "Taking the package this installer carries" "$LOGS"/velum_installer_*.log ||
      fail "the elevated run did not take its own package"
    # Nothing on the console it was started from but the error lines that logging copies
    # to standard error.
    printed=$(grep -av '^\[[0-9/.]*:\(ERROR\|FATAL\):' "$WORK/run.out")
    [ -z "$printed" ] || fail "printed on the console: $printed"
    ;;
  upgrade_uninstall)
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "install: exit code $RC"
    run "$SAMPLE_V2/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "upgrade: exit code $RC"
    # The installer's own version names the folder; the v2 package's files are in it.
    check_installed_package "$SAMPLE_V2/package"
    check_user_integration 1.0.100.0
    grep -q 'operation_type.*2\|Operation: 2' "$LOGS"/*.log || fail "not run as an upgrade"
    # Uninstalling is the installed installer's work; it also removes what killed runs
    # left in the temporary folder.
    mkdir -p "$LOGS/velum_installer_20000101000000"
    touch "$LOGS/velum_installer_20000101000000/velum.exe" "$LOGS/velum_installer_20000101000000_0.7z"
    version=$(installed_version)
    run "$INSTALLED/$version/installer.exe" "${COMMON[@]}" --uninstall "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "uninstall: exit code $RC"
    check_uninstalled "$version"
    [ -z "$(package_leftovers)" ] || fail "left in the temporary folder: $(package_leftovers)"
    ;;
  longest_folder_upgrade_uninstall)
    # The longest folder the sample's upgrades take: the deepest path in a version's second
    # folder ("1.0.100.0_0\extensions\spellcheck\sample_0045.dat") set aside
    # ("<path>.<second>.<counter>.old", 18 more) fits MAX_PATH after 191 characters.
    long=C:\\$(printf 'v%.0s' $(seq 188))
    # One more: a first installation fits, its upgrade (into "1.0.100.0_0") does not.
    over=${long}v
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$over"
    [ "$RC" = 0 ] || fail "one more: the installation: exit code $RC"
    run "$SAMPLE_V2/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$over"
    [ "$RC" != 0 ] && grep -qaF "Invalid install folder: too long" "$LOGS"/*.log ||
      fail "one more: the upgrade was not refused (exit code $RC)"
    run "$PREFIX/drive_c/${over#C:\\}/1.0.100.0/installer.exe" "${COMMON[@]}" --uninstall \
      "--installfolder=$over"
    [ "$RC" = 0 ] || fail "one more: uninstall: exit code $RC"
    FOLDER=$long INSTALLED=$PREFIX/drive_c/${long#C:\\}
    before=$(snapshot)
    for setup in "$SAMPLE" "$SAMPLE_V2" "$SAMPLE_V2"; do
      run "$setup/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
      [ "$RC" = 0 ] || fail "$(basename "$setup"): exit code $RC"
    done
    # The second upgrade removed the first version.
    folders=$(cd "$INSTALLED" && echo 1.0.*)
    [ "$folders" = "1.0.100.0_0 1.0.100.0_1" ] || fail "version folders: $folders"
    run "$INSTALLED/$(installed_version)/installer.exe" "${COMMON[@]}" --uninstall "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "uninstall: exit code $RC"
    UNINSTALL_KEEPS=${UNINSTALL_KEEPS//Velum E2E/${long#C:\\}}
    check_uninstalled_fully
    ;;
  record_names_outside)
    # The record is a file a user can write; an upgrade and an uninstallation (which may
    # run as an administrator) delete what it names. Names that leave the install folder
    # are skipped: the file they name stays, whether the upgrade reads the record as the
    # previous version's or the uninstallation as the installed one's.
    outside_names() {
      python3 - "$INSTALLED/installation_status.xml" <<'PY' || fail "could not edit the record"
import sys
path = sys.argv[1]
text = open(path, encoding='utf-8').read()
assert text.count('</files>') == 1
text = text.replace('</files>', '<file>..\\..\\outside.txt</file><file>C:\\outside.txt</file></files>')
if '</root_files>' in text:
    text = text.replace('</root_files>', '<file>..\\outside.txt</file></root_files>')
open(path, 'w', encoding='utf-8').write(text)
PY
    }
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "install: exit code $RC"
    echo outside > "$PREFIX/drive_c/outside.txt"
    outside_names
    run "$SAMPLE_V2/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "upgrade: exit code $RC"
    [ "$(cat "$PREFIX/drive_c/outside.txt" 2> /dev/null)" = outside ] || fail "the upgrade deleted C:\\outside.txt"
    echo outside > "$PREFIX/drive_c/outside.txt"
    outside_names
    version=$(installed_version)
    run "$INSTALLED/$version/installer.exe" "${COMMON[@]}" --uninstall "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "uninstall: exit code $RC"
    [ "$(cat "$PREFIX/drive_c/outside.txt" 2> /dev/null)" = outside ] || fail "the uninstallation deleted C:\\outside.txt"
    check_uninstalled "$version"
    grep -qF 'Skipping a file of the installation record that is not below the install folder: ..\..\outside.txt' \
      "$LOGS"/*.log || fail "no skipped name logged"
    ;;
  wizard_install)
    # The launcher that the installation starts at its end stands still until the driver
    # has seen the progress page; the named events live in the case's own prefix.
    export VELUM_FAKE_PROGRAM_HOLD_ROLE=launcher.exe VELUM_FAKE_PROGRAM_READY_EVENT=VelumE2ELauncherReady \
      VELUM_FAKE_PROGRAM_HOLD_EVENT=VelumE2ELauncherRelease
    # The wizard's rich edits, images and themes never come from DLLs planted beside it.
    plant_libraries
    drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
      shown:accept text:headline screenshot:e2e_wizard_install_welcome click:accept \
      launcher-held progress-above:0 text:progress_text screenshot:e2e_wizard_install_progress \
      release-launcher ended
    [ "$RC" = 0 ] || fail "exit code $RC"
    check_no_planted_library_loaded
    check_installed_package "$SAMPLE/package"
    check_user_integration 1.0.100.0
    ;;
  wizard_keyboard)
    # The wizard by keyboard alone: Tab and Space to the options, Tab to the path box, a
    # folder typed key by key, Escape and Alt+F4 each ask the cancel question (answered
    # "No" with Tab and Enter), Enter installs into the typed folder once the options page
    # has stood the double-click time.
    drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
      shown:accept focus:accept key:tab key:tab focus:options screenshot:e2e_wizard_keyboard_welcome \
      key:space shown:back focus:accept key:tab key:tab key:tab focus:path \
      'type:C:\MyApps\Velum' text:path screenshot:e2e_wizard_keyboard_typed_path \
      key:escape question:e2e_wizard_keyboard_escape_question key:tab question-focus:no key:enter no-question \
      key:alt+f4 question:e2e_wizard_keyboard_close_question key:tab question-focus:no key:enter no-question \
      focus:path read key:enter shown:progress_bar ended
    [ "$RC" = 0 ] || fail "exit code $RC"
    tr -d '\r' < "$WORK/driver.out" | grep -qxF 'path: "C:\MyApps\Velum"' ||
      fail "the path box does not show the typed folder"
    INSTALLED=$PREFIX/drive_c/MyApps/Velum
    check_installed_package "$SAMPLE/package"
    ;;
  wizard_close_while_installing)
    # The window is closed while the installation stands at its last step: the question
    # shows, the step goes on, the installation succeeds, the question goes with the run
    # and the process ends with success.
    export VELUM_FAKE_PROGRAM_HOLD_ROLE=launcher.exe VELUM_FAKE_PROGRAM_READY_EVENT=VelumE2ELauncherReady \
      VELUM_FAKE_PROGRAM_HOLD_EVENT=VelumE2ELauncherRelease
    drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
      shown:accept click:accept launcher-held progress-above:0 text:progress_text close \
      question:e2e_wizard_close_while_installing_question release-launcher ended
    [ "$RC" = 0 ] || fail "exit code $RC"
    ! grep -q '^progress_text: "Downloading' "$WORK/driver.out" || fail "a carried package is said to be downloaded"
    check_installed_package "$SAMPLE/package"
    ;;
  wizard_second_instance)
    # A second installer started while the first shows its window ends at once with a
    # failure and brings the first forward; the first is then closed, as by its title bar.
    before=$(snapshot)
    drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
      shown:accept windows:1 foreground-elsewhere second-refused windows:1 \
      screenshot:e2e_wizard_second_instance_first close \
      answer-yes:e2e_wizard_second_instance_cancel_question ended second
    [ "$RC" != 0 ] || fail "a cancelled installer reported success"
    check_unchanged
    ;;
  wizard_enter_in_language_list)
    # Keys meant for the language list act on it alone. The list is opened with the mouse
    # or by Alt+Down and moved by a key or a typed letter into Arabic, Hebrew and Persian
    # and out again: the window mirrors (the list closes for that and opens again in its
    # new place) and Wine closes the list at a letter, under the key. The Enter or Escape
    # that follows neither installs nor asks; the options stay. Escape in the list opened
    # again puts back the language the list was opened in (Arabic). A click in the list
    # opened again in its mirrored place picks the entry it shows.
    name=e2e_wizard_enter_in_language_list
    before=$(snapshot)
    drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
      shown:accept click:options shown:language \
      drop:language key:down key:down key:enter "screenshot:$name" rtl:yes hidden:progress_bar \
      no-question \
      drop:language key:up key:up list:language:open key:escape "screenshot:${name}_ar_escape" \
      rtl:yes no-question \
      key:alt+down list:language:open pick:language:05E2 key:enter "screenshot:${name}_he_enter" \
      rtl:yes hidden:progress_bar no-question \
      drop:language pick:language:45 key:escape "screenshot:${name}_en_letter_escape" rtl:no \
      no-question \
      key:alt+down list:language:open pick:language:0641 key:escape "screenshot:${name}_fa_escape" \
      rtl:yes no-question \
      drop:language key:down key:enter "screenshot:${name}_fi_enter" rtl:no hidden:progress_bar \
      no-question \
      drop:language key:up "screenshot:${name}_fa_open" list:language:open rtl:yes \
      click-entry:language:1 "screenshot:${name}_fi_clicked" rtl:no hidden:progress_bar \
      shown:accept close "answer-yes:${name}_question" ended
    [ "$RC" != 0 ] || fail "a cancelled installer reported success"
    check_unchanged
    ;;
  wizard_start_after_cancel)
    # An installation cancelled while its last step is held: the window goes at once,
    # the process stays until its backend has ended. A second start meanwhile shows its
    # own window; accepted, it meets the folder still busy and says so on its error page.
    export VELUM_FAKE_PROGRAM_HOLD_ROLE=launcher.exe VELUM_FAKE_PROGRAM_READY_EVENT=VelumE2ELauncherReady \
      VELUM_FAKE_PROGRAM_HOLD_EVENT=VelumE2ELauncherRelease
    drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
      shown:accept click:accept launcher-held key:escape \
      answer-yes:e2e_wizard_start_after_cancel_question second-window shown:accept \
      screenshot:e2e_wizard_start_after_cancel_second click:accept shown:retry \
      'page-text:progress_text:Another instance of the Velum installer is already working on this folder' \
      screenshot:e2e_wizard_start_after_cancel_busy close \
      answer-yes:e2e_wizard_start_after_cancel_second_question ended second
    [ "$RC" != 0 ] || fail "a cancelled installer reported success"
    ;;
  wizard_keyboard_terms)
    # The terms by keyboard alone: Tab from Accept reaches the agreement's link, Enter
    # opens the terms, Tab reaches their text, which Page Down scrolls; Tab and Space
    # go back.
    drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
      shown:accept focus:accept key:tab focus:agreement screenshot:e2e_wizard_keyboard_terms_link \
      key:enter shown:terms focus:accept key:tab focus:terms key:pagedown \
      screenshot:e2e_wizard_keyboard_terms_page key:tab focus:back key:space shown:options \
      close answer-yes:e2e_wizard_keyboard_terms_question ended
    [ "$RC" != 0 ] || fail "a cancelled installer reported success"
    ;;
  wizard_unusable_folder)
    # A folder that cannot be used, typed on the options page: Back and Accept wait for a
    # usable one, the page says why, and the mode and the folder stay changeable.
    drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
      shown:accept click:options shown:back focus:accept key:tab key:tab key:tab focus:path \
      'type:Q:\Velum' shown:warning disabled:back disabled:accept enabled:path enabled:mode \
      screenshot:e2e_wizard_unusable_folder_options close \
      answer-yes:e2e_wizard_unusable_folder_question ended
    [ "$RC" != 0 ] || fail "a cancelled installer reported success"
    ;;
  wizard_high_dpi)
    # At 150 and 200 %, the welcome and the error page: the logo and its badge grow with
    # the controls around them (screenshots to look at).
    make_install_folder_unwritable
    for dpi in 144 192; do
      for key in 'HKCU\Control Panel\Desktop' \
                 'HKLM\System\CurrentControlSet\Hardware Profiles\Current\Software\Fonts'; do
        VELUM_WINEPREFIX=$PREFIX "$BUILD/wine-run.sh" reg add "$key" /v LogPixels /t REG_DWORD \
          /d $dpi /f > /dev/null 2>&1 || fail "could not set $dpi pixels per inch"
      done
      end_prefix
      drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
        dpi:$dpi shown:accept "screenshot:e2e_wizard_dpi_${dpi}_welcome" click:accept shown:retry \
        "screenshot:e2e_wizard_dpi_${dpi}_error" close "answer-yes:e2e_wizard_dpi_${dpi}_question" ended
      [ "$RC" != 0 ] || fail "the installer reported success at $dpi pixels per inch"
    done
    chattr -i "$INSTALLED" 2> /dev/null
    chmod u+w "$INSTALLED"
    ;;
  wizard_escape_while_installing_no|wizard_escape_while_installing_ends)
    # Escape as soon as the installation starts asks the question; the window keeps
    # following the installation behind it. Answered "No", the installation
    # goes on; left open, it goes with the run. Either way the outcome is the real one.
    export VELUM_FAKE_PROGRAM_HOLD_ROLE=launcher.exe VELUM_FAKE_PROGRAM_READY_EVENT=VelumE2ELauncherReady \
      VELUM_FAKE_PROGRAM_HOLD_EVENT=VelumE2ELauncherRelease
    answer=(key:tab question-focus:no key:enter no-question launcher-held)
    [ "$CASE" = wizard_escape_while_installing_no ] || answer=(launcher-held)
    drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
      shown:accept click:accept shown:progress_bar key:escape "question:e2e_${CASE}_question" \
      "${answer[@]}" release-launcher no-question ended
    [ "$RC" = 0 ] || fail "exit code $RC"
    check_installed_package "$SAMPLE/package"
    ;;
  wizard_escape_then_yes)
    # Escape during the installation, then "Yes" once the installation has ended: the
    # question is gone with the run, or the "Yes" comes too late to undo it; either way
    # the installer reports the installation it made.
    export VELUM_FAKE_PROGRAM_HOLD_ROLE=launcher.exe VELUM_FAKE_PROGRAM_READY_EVENT=VelumE2ELauncherReady \
      VELUM_FAKE_PROGRAM_HOLD_EVENT=VelumE2ELauncherRelease
    drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
      shown:accept click:accept launcher-held progress-above:0 key:escape \
      question:e2e_wizard_escape_then_yes_question release-launcher backend-ended \
      yes-if-asked ended
    [ "$RC" = 0 ] || fail "exit code $RC"
    check_installed_package "$SAMPLE/package"
    ;;
  wizard_double_enter)
    # The cancel question answered No by a double Enter: the second press, meant for the
    # box, leaves the page behind it alone. In Arabic, then cancelled: nothing changed.
    # In Japanese, then a folder typed, F4, Down and Escape in its list: the typed folder
    # stays, where Enter on Accept then installs. The double-click time is raised to 5 s,
    # so that a loaded machine still presses the second Enter within it; the page has
    # been read (shown that long) before the question.
    VELUM_WINEPREFIX=$PREFIX "$BUILD/wine-run.sh" reg add 'HKCU\Control Panel\Mouse' \
      /v DoubleClickSpeed /t REG_SZ /d 5000 /f > /dev/null 2>&1 || fail "could not set the double-click time"
    end_prefix
    twice=(read key:escape question:QUESTION key:tab question-focus:no key:enter no-question key:enter
           hidden:progress_bar shown:accept)
    before=$(snapshot)
    drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
      shown:accept click:options pick:language:0627 rtl:yes click:back shown:accept focus:accept \
      "${twice[@]/QUESTION/e2e_wizard_double_enter_ar_question}" screenshot:e2e_wizard_double_enter_ar_welcome \
      close answer-yes:e2e_wizard_double_enter_ar_cancel ended
    [ "$RC" != 0 ] || fail "a cancelled installer reported success"
    check_unchanged
    drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
      shown:accept click:options pick:language:65E5 rtl:no \
      "${twice[@]/QUESTION/e2e_wizard_double_enter_ja_question}" shown:back \
      screenshot:e2e_wizard_double_enter_ja_options key:tab key:tab key:tab focus:path \
      'type:C:\Typed Velum' key:f4 list:path:open key:down screenshot:e2e_wizard_double_enter_ja_list \
      key:escape list:path:closed text:path \
      screenshot:e2e_wizard_double_enter_ja_kept read key:enter shown:progress_bar ended
    [ "$RC" = 0 ] || fail "exit code $RC"
    tr -d '\r' < "$WORK/driver.out" | grep -qxF 'path: "C:\Typed Velum"' ||
      fail "the path box does not show the typed folder after Escape"
    [ ! -e "$PREFIX/drive_c/Velum E2E" ] || fail "something was installed into the default folder"
    INSTALLED="$PREFIX/drive_c/Typed Velum"
    check_installed_package "$SAMPLE/package"
    ;;
  wizard_press_after_close)
    # After the cancel question or an open list closes, a second Space or Enter, or the
    # second click of a double-click, acts on no control of the page within the
    # double-click time, in English, Arabic and Japanese: the question answered No by Space
    # Space with the focus on the usage-data box leaves it as it was (a Space after that
    # time then clears it); Enter Enter in the folder list and a double-click on a language
    # entry lying over Accept install nothing. Each run is cancelled: nothing changed. The
    # double-click time is 5 s, as in wizard_double_enter, so that a loaded machine still
    # presses within it.
    VELUM_WINEPREFIX=$PREFIX "$BUILD/wine-run.sh" reg add 'HKCU\Control Panel\Mouse' \
      /v DoubleClickSpeed /t REG_SZ /d 5000 /f > /dev/null 2>&1 || fail "could not set the double-click time"
    end_prefix
    before=$(snapshot)
    for pick in en: ar:pick:language:0627 ja:pick:language:65E5; do
      lang=${pick%%:*}
      name=e2e_wizard_press_after_close_$lang
      drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
        shown:accept click:options shown:back ${pick#*:} focus:accept key:tab key:tab key:tab \
        focus:path key:tab key:tab key:tab focus:usage checked:usage:yes \
        key:escape "question:${name}_question" key:tab question-focus:no key:space no-question \
        key:space "screenshot:${name}_after_no" checked:usage:yes read key:space checked:usage:no \
        key:tab key:tab key:tab key:tab key:tab focus:path key:f4 list:path:open key:down \
        key:enter key:enter "screenshot:${name}_folder_list" list:path:closed hidden:progress_bar \
        drop:language double-click-over:accept "screenshot:${name}_double_click" \
        hidden:progress_bar shown:accept close "answer-yes:${name}_cancel" ended
      [ "$RC" != 0 ] || fail "$lang: a cancelled installer reported success"
    done
    check_unchanged
    ;;
  wizard_unwritable_folder)
    # The error page tells the cause the installation reported, not the generic failure,
    # and names the whole path of the version folder that could not be made.
    make_install_folder_unwritable
    drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
      shown:accept click:accept shown:retry 'page-text:progress_text:could not be created' \
      'page-text:progress_text:C:\Velum E2E\1.0.100.0' \
      screenshot:e2e_wizard_unwritable_folder_error close \
      answer-yes:e2e_wizard_unwritable_folder_question ended
    [ "$RC" != 0 ] || fail "the installer reported success"
    chattr -i "$INSTALLED" 2> /dev/null
    chmod u+w "$INSTALLED"
    ;;
  wizard_second_instance_minimized)
    # The first window minimised: a second installer restores it and brings it forward.
    drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
      shown:accept minimize second-refused screenshot:e2e_wizard_second_instance_restored close \
      answer-yes:e2e_wizard_second_instance_minimized_question ended second
    [ "$RC" != 0 ] || fail "a cancelled installer reported success"
    ;;
  wizard_right_to_left)
    # Arabic, Hebrew and Persian picked in the options: the window, its title bar and its
    # texts read from the right at once; English again reads from the left.
    steps=(shown:accept click:options)
    for pick in ar:0627 he:05E2 fa:0641; do
      steps+=("pick:language:${pick#*:}" rtl:yes "screenshot:e2e_wizard_right_to_left_${pick%%:*}_options"
              click:back "screenshot:e2e_wizard_right_to_left_${pick%%:*}_welcome" click:options)
    done
    before=$(snapshot)
    drive "$SAMPLE/VelumSetup.exe" "${INTERACTIVE[@]}" "--installfolder=$FOLDER" -- \
      "${steps[@]}" pick:language:45 rtl:no screenshot:e2e_wizard_right_to_left_back_to_ltr close \
      answer-yes:e2e_wizard_right_to_left_question ended
    [ "$RC" != 0 ] || fail "a cancelled installer reported success"
    check_unchanged
    ;;
  wizard_uninstall)
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "install: exit code $RC"
    version=$(installed_version)
    # An interactive uninstallation offers its survey in Internet Explorer: here a fake
    # one that notes the address, so that nothing goes past loopback nor stays open.
    cp "$BUILD/bin/test_packages/test_pkg/velum.exe" "$PREFIX/drive_c/Program Files/Internet Explorer/iexplore.exe"
    export VELUM_FAKE_PROGRAM_LOG='C:\programs.log'
    drive "$INSTALLED/$version/installer.exe" "${INTERACTIVE[@]}" --uninstall "--installfolder=$FOLDER" -- \
      shown:uninstall text:uninstall_question screenshot:e2e_wizard_uninstall_page click:uninstall ended
    [ "$RC" = 0 ] || fail "uninstall: exit code $RC"
    check_uninstalled "$version"
    grep -q "^iexplore.exe -private https://.*?version=$version" "$PREFIX/drive_c/programs.log" ||
      fail "no survey offered"
    ;;
  locked_file_upgrade)
    # v1 installed; during the upgrade to v2 another program holds the launcher open
    # sharing nothing, so it cannot be replaced: the upgrade fails and v1 stays exactly.
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "install: exit code $RC"
    before=$(snapshot)
    installed_tree=$(cd "$INSTALLED" && find . -type f -exec md5sum {} + | LC_ALL=C sort -k2)
    cp "$BUILD/bin/test_packages/test_pkg/velum.exe" "$WORK/holder.exe"
    cp "$SAMPLE_V2/VelumSetup.exe" "$WORK/VelumSetup_v2.exe"
    held_run "$WORK/holder.exe" "$FOLDER\\launcher.exe" "$WORK/VelumSetup_v2.exe" "${COMMON[@]}" \
      "--installfolder=$FOLDER"
    [ "$RC" != 0 ] || fail "the upgrade reported success with the launcher held"
    check_unchanged
    [ "$installed_tree" = "$(cd "$INSTALLED" && find . -type f -exec md5sum {} + | LC_ALL=C sort -k2)" ] ||
      fail "a file of v1 changed"
    ;;
  backend_killed)
    # The backend is killed while it installs (a user ending it, a machine shutting down):
    # the installer ends at once with a failure, and running it again installs fully.
    cp "$SAMPLE/VelumSetup.exe" "$WORK/VelumSetup.exe"
    VELUM_WINEPREFIX=$PREFIX "$BUILD/wine-run.sh" "$WORK/VelumSetup.exe" "${COMMON[@]}" \
      "--installfolder=$FOLDER" > "$WORK/run.out" 2>&1 &
    front=$!
    killed=
    for _ in $(seq 1200); do
      # The case's own backends: processes of this prefix started with "--backend", once
      # the installation has begun to copy the package's files.
      if [ -n "$(find "$INSTALLED" -mindepth 2 -path "$INSTALLED/1.0.*/*" -type f -print -quit 2> /dev/null)" ]; then
        for pid in $(pgrep -f -- '--backend'); do
          tr '\0' '\n' < "/proc/$pid/environ" 2> /dev/null | grep -qxF "WINEPREFIX=$PREFIX" || continue
          kill -9 "$pid" && killed="$killed $pid"
        done
        [ -n "$killed" ] && break
      fi
      kill -0 $front 2> /dev/null || break
      sleep 0.05
    done
    wait $front
    RC=$?
    end_prefix
    echo "killed backend(s):${killed:- none}; the installer's exit code $RC"
    if [ -n "$killed" ]; then
      [ "$RC" != 0 ] || fail "the installer reported success although its backend was killed"
      # Under Wine a killed process exits with 0: only the missing success report tells.
      grep -q "Installer backend ended without reporting success" "$LOGS"/*.log ||
        fail "the end of the backend was not seen"
    fi
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "the second run: exit code $RC"
    check_installed_package "$SAMPLE/package"
    check_user_integration 1.0.100.0
    ;;
  killed_after_entry)
    # Ended (a power cut) after the uninstall entry and the shortcuts were written and
    # before the installation record: the next run takes them over.
    before=$(snapshot)
    kill_at_component "$SAMPLE/VelumSetup.exe"
    [ ! -e "$INSTALLED/installation_status.xml" ] || fail "the record was written before the kill"
    check_one_of_each "after the kill"
    rerun_then_uninstall "$SAMPLE/VelumSetup.exe" "$SAMPLE/package"
    ;;
  killed_during_copy)
    # Ended while it copies the package's files: the next run removes the partial version
    # folder first and installs into it anew.
    # A file in a version folder (the run's note in "old_status" comes before).
    copying() { [ -n "$(find "$INSTALLED" -mindepth 2 -path "$INSTALLED/1.0.*/*" -type f -print -quit 2> /dev/null)" ]; }
    kill_sample_when copying
    [ -d "$INSTALLED/1.0.100.0" ] || fail "no partial version folder after the kill"
    rerun_then_uninstall "$SAMPLE/VelumSetup.exe" "$SAMPLE/package" 1.0.100.0
    ;;
  killed_with_package)
    # Ended once its package is unpacked into the temporary folder (a package of hundreds
    # of MB): the next run removes it, and the uninstallation leaves none.
    unpacked() { [ -n "$(find "$LOGS" -mindepth 2 -maxdepth 2 -path '*/velum_installer_*/*' -print -quit 2> /dev/null)" ]; }
    kill_sample_when unpacked
    [ -n "$(package_leftovers)" ] || fail "no package left by the kill"
    rerun_then_uninstall "$SAMPLE/VelumSetup.exe" "$SAMPLE/package"
    left=$(package_leftovers)
    [ -z "$left" ] || fail "left in the temporary folder: $left"
    ;;
  launcher_gone)
    # The launcher is missing when the installer runs again (a run killed after setting it
    # aside): the shortcuts to it are still the installation's, and the uninstallation
    # removes them.
    before=$(snapshot)
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "install: exit code $RC"
    rm "$INSTALLED/launcher.exe"
    rerun_then_uninstall "$SAMPLE/VelumSetup.exe" "$SAMPLE/package"
    ;;
  uninstall_killed)
    # An uninstallation cut short (a power cut) once it set the record aside, and the next
    # one once it set the launcher aside: the uninstall entry is gone, files and shortcuts
    # set aside. The installed uninstaller, run again, finishes it.
    before=$(snapshot)
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "install: exit code $RC"
    version=$(installed_version)
    uninstaller=$INSTALLED/$version/installer.exe
    uninstall=("$uninstaller" "${COMMON[@]}" --uninstall "--installfolder=$FOLDER")
    cut_when_made "$INSTALLED/installation_status.xml.*.old" "${uninstall[@]}"
    [ ! -e "$INSTALLED/installation_status.xml" ] || fail "the record is in place after the first cut"
    [ -e "$INSTALLED/launcher.exe" ] || fail "the launcher is not in place after the first cut"
    cut_when_made "$INSTALLED/launcher.exe.*.old" "${uninstall[@]}"
    echo "set aside at the cuts:" $(cd "$PREFIX/drive_c" && find . -name '*.old' ! -path './windows/*' | head -8)
    [ -z "$(find "$INSTALLED" -maxdepth 1 -name 'installation_status.xml*' ! -name '*.old')" ] ||
      fail "a record is in place after the second cut"
    [ ! -e "$INSTALLED/launcher.exe" ] || fail "the launcher is in place after the second cut"
    [ "$(entry_count)" = 0 ] || fail "the uninstall entry is there after the cuts"
    [ -f "$uninstaller" ] || fail "the installed uninstaller is gone after the cuts"
    run "${uninstall[@]}"
    [ "$RC" = 0 ] || fail "the uninstallation after the cuts: exit code $RC"
    grep -q "Undoing the interrupted run of" "$LOGS"/*.log || fail "the cut runs were not undone"
    check_uninstalled "$version"
    check_uninstalled_fully
    ;;
  killed_during_switch)
    # v1 installed; the upgrade to v2 ends after the old record and the root files were
    # set aside: running v2 again and uninstalling leaves no set-aside copy behind.
    before=$(snapshot)
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "install: exit code $RC"
    kill_at_component "$SAMPLE_V2/VelumSetup.exe"
    echo "set aside at the kill:" $(cd "$INSTALLED" && find . -name '*.old')
    [ -n "$(find "$INSTALLED" -name '*.old')" ] || fail "nothing was set aside at the kill"
    rerun_then_uninstall "$SAMPLE_V2/VelumSetup.exe" "$SAMPLE_V2/package"
    ;;
  kill_matrix_*)
    # Install, upgrade (to a later package, in the installer's version folder) and
    # uninstall, each cut short (a power cut:
    # the prefix's Wine server stopped the moment a name appears, then every process
    # ended) at a moment of its own; then an uninstallation (where the installed
    # uninstaller or the uninstall entry is there to start it) and an installation. The
    # uninstallation leaves the machine as before but for what it keeps on purpose, or,
    # after a cut installation only, is refused for want of one; the installation
    # installs fully, both shortcuts and an entry whose program is there, every version
    # folder a record's and nothing set aside or noted; its uninstallation again leaves
    # the machine as before.
    before=$(snapshot)
    moment=${CASE#kill_matrix_}
    case $moment in
      install_*) ;;
      *)
        run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
        [ "$RC" = 0 ] || fail "install: exit code $RC" ;;
    esac
    version=$(installed_version 2> /dev/null)
    install=("$WORK/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER")
    uninstall=("$INSTALLED/$version/installer.exe" "${COMMON[@]}" --uninstall "--installfolder=$FOLDER")
    cp "$SAMPLE_V2/VelumSetup.exe" "$WORK/VelumSetup.exe"
    desktop=$PREFIX/drive_c/users/root/Desktop
    case $moment in
      install_note) cut_when_made "$INSTALLED/old_status/run.*.note" "${install[@]}" ;;
      install_copy) cut_when_made "$INSTALLED/1.0.100.0/resources/*" "${install[@]}" ;;
      install_shortcut) cut_when_made "$desktop/Velum Browser.lnk" "${install[@]}" ;;
      install_record) cut_when_made "$INSTALLED/installation_status.xml" "${install[@]}" ;;
      install_commit) cut_when_made "!$INSTALLED/old_status/run.*.note" "${install[@]}" ;;
      upgrade_set_aside) cut_when_made "$INSTALLED/*.old" "${install[@]}" ;;
      upgrade_copy) cut_when_made "$INSTALLED/1.0.100.0_0/resources/*" "${install[@]}" ;;
      upgrade_record) cut_when_made "$INSTALLED/old_status/installation_status.xml.*" "${install[@]}" ;;
      upgrade_commit) cut_when_made "!$INSTALLED/launcher.exe.*.old" "${install[@]}" ;;
      uninstall_set_aside) cut_when_made "$INSTALLED/$version/velum.exe.*.old" "${uninstall[@]}" ;;
      uninstall_shortcut) cut_when_made "$desktop/Velum Browser.lnk.*.old" "${uninstall[@]}" ;;
      uninstall_record) cut_when_made "$INSTALLED/installation_status.xml.*.old" "${uninstall[@]}" ;;
      uninstall_copy) cut_when_made "$INSTALLED/$version/resources/*.old" "${uninstall[@]}" ;;
      uninstall_commit) cut_when_made "!$desktop/Velum Browser.lnk.*.old" "${uninstall[@]}" ;;
      *) echo "unknown moment $moment"; exit 2 ;;
    esac
    echo "left at the cut:" $(cd "$INSTALLED" 2> /dev/null && find . -maxdepth 2 | sort | head -20)
    # An uninstallation cut while it set the shortcuts aside is followed by an
    # installation at once: it keeps the shortcuts the user had.
    if [ "$moment" != uninstall_shortcut ]; then
      # The uninstaller of the version the record names now (an upgrade's may be whole).
      now=$(installed_version 2> /dev/null)
      uninstall[0]=$INSTALLED/${now:-$version}/installer.exe
      if [ -n "$version" ] && [ -f "${uninstall[0]}" ]; then
        run "${uninstall[@]}"
      elif [ "$(entry_count)" != 0 ]; then
        uninstall_as_registered /silent
      else
        RC=none
      fi
      case $RC in
        none) ;;
        0) check_uninstalled_fully ;;
        # Only a cut installation may have left none: a cut upgrade or uninstallation, even
        # one cut while it committed, leaves one that this uninstallation finishes.
        *) [[ $moment == install_* ]] && grep -qa "no installation to uninstall" "$LOGS"/*.log ||
             fail "the uninstallation after the cut: exit code $RC" ;;
      esac
    fi
    check_entry_program "after the uninstallation"
    # A cut installation's version folder is gone before the next one names its own.
    name=; [[ $moment == install_* ]] && name=1.0.100.0
    rerun_then_uninstall "$SAMPLE_V2/VelumSetup.exe" "$SAMPLE_V2/package" $name
    left=$(cd "$INSTALLED" 2> /dev/null && find . -mindepth 1 -maxdepth 1 -name '1.0.*')
    [ -z "$left" ] || fail "version folders left after the uninstallation: $left"
    # An uninstallation cut while it committed is completed by the next run, never undone
    # (which would put back what its commit had not yet deleted).
    [ "$moment" != uninstall_commit ] || grep -qa "Completing the interrupted run" "$LOGS"/*.log ||
      fail "the run cut while committing was not completed"
    ;;
  root_folder_cuts)
    # The install folder a drive root (R:, a folder of the case mapped as a drive): an
    # upgrade cut once it set files aside is finished by the next upgrade, an
    # uninstallation cut while it set the version's files aside by the next
    # uninstallation, which then leaves the drive as before. A note's names keep their
    # first letter there.
    drive=$PREFIX/drive_c/drive_r
    mkdir -p "$drive"
    ln -s "$drive" "$PREFIX/dosdevices/r:"
    FOLDER='R:\' INSTALLED=$drive
    UNINSTALL_KEEPS=${UNINSTALL_KEEPS//Velum E2E/drive_r}
    before=$(snapshot)
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "install: exit code $RC"
    cp "$SAMPLE_V2/VelumSetup.exe" "$WORK/VelumSetup.exe"
    cut_when_made "$INSTALLED/*.old" "$WORK/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    run "$WORK/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "the upgrade after the cut: exit code $RC"
    grep -qa "Undoing the interrupted run of" "$LOGS"/*.log || fail "the cut upgrade was not undone"
    check_installed_package "$SAMPLE_V2/package"
    version=$(installed_version)
    left=$(cd "$drive" && find . -name '*.old' -o -name 'run.*.note')
    [ -z "$left" ] || fail "set-aside copies or notes left after the upgrade: $left"
    mkdir -p "$WORK/earlier_logs" && mv "$LOGS"/*.log "$WORK/earlier_logs/"
    cut_when_made "$INSTALLED/$version/resources/*.old" "$INSTALLED/$version/installer.exe" \
      "${COMMON[@]}" --uninstall "--installfolder=$FOLDER"
    if [ ! -f "$INSTALLED/$version/installer.exe" ]; then
      # Cut once the uninstaller had set itself aside too (a late cut on a busy machine):
      # no uninstaller is left to start, and the next installation finishes the cut run.
      run "$SAMPLE_V2/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
      [ "$RC" = 0 ] || fail "the installation after the cut: exit code $RC"
      version=$(installed_version)
    fi
    run "$INSTALLED/$version/installer.exe" "${COMMON[@]}" --uninstall "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "the uninstallation after the cut: exit code $RC"
    grep -qa "the interrupted run of" "$LOGS"/*.log || fail "the cut uninstallation was not finished"
    check_uninstalled_fully
    ;;
  killed_upgrade_uninstalled)
    # An upgrade (the same package again) cut short after its first new files, before its
    # record: the entry's command (whose launcher runs the newest version folder's
    # installer, the killed upgrade's) uninstalls, and nothing of either run stays.
    before=$(snapshot)
    install_then_cut_upgrade "$SAMPLE/VelumSetup.exe"
    [ -d "$INSTALLED/1.0.100.0_0" ] || fail "no version folder of the killed upgrade"
    uninstall_as_registered /silent
    [ "$RC" = 0 ] || fail "the uninstallation: exit code $RC"
    check_uninstalled_fully
    [ ! -e "$INSTALLED/1.0.100.0_0" ] || fail "the killed upgrade's version folder stayed"
    ;;
  kept_note_upgrade_uninstalled | kept_note_repair_uninstalled | kept_note_refused_uninstall)
    # An upgrade to a later package cut short after its first new files. Then either the
    # next upgrade, or a repair (the installed, earlier package's installer again), runs
    # while another program holds a file of the cut one: it completes, keeping the cut
    # run's note for that file alone; or the cut run's own uninstaller (the newest, which
    # the uninstall entry starts) runs while a program runs from the cut run's version
    # folder: it is refused, naming that program, before its first change.
    # Once the file is let go, one uninstallation leaves the machine as before.
    before=$(snapshot)
    install_then_cut_upgrade "$SAMPLE_V2/VelumSetup.exe"
    cut_folder=$FOLDER\\1.0.100.0_0
    if [ "$CASE" != kept_note_refused_uninstall ]; then
      setup=$WORK/VelumSetup.exe package=$SAMPLE_V2/package what=upgrade
      if [ "$CASE" = kept_note_repair_uninstalled ]; then
        cp "$SAMPLE/VelumSetup.exe" "$WORK/VelumSetup_repair.exe"
        setup=$WORK/VelumSetup_repair.exe package=$SAMPLE/package what=repair
      fi
      cp "$BUILD/bin/test_packages/test_pkg/velum.exe" "$WORK/holder.exe"
      held_run "$WORK/holder.exe" "$cut_folder\\resources\\app.dat" "$setup" \
        "${COMMON[@]}" "--installfolder=$FOLDER"
      [ "$RC" = 0 ] || fail "the $what while a file of the cut one was held: exit code $RC"
      [ -e "$INSTALLED/1.0.100.0_1/velum.exe" ] || fail "the $what did not install"
      check_installed_package "$package"
      grep -aq "Keeping the note .* for a later run" "$LOGS"/*.log ||
        fail "the cut run's note was not kept over the $what"
    else
      held_run "$INSTALLED/1.0.100.0_0/velum.exe" "$cut_folder\\resources\\app.dat" \
        "$INSTALLED/1.0.100.0_0/installer.exe" "${COMMON[@]}" --uninstall "--installfolder=$FOLDER"
      [ "$RC" != 0 ] || fail "the uninstallation succeeded with a program running from the cut run's folder"
      refusal="Can't uninstall when $cut_folder\\velum.exe is in use"
      grep -qaF "$refusal" "$LOGS"/*.log || fail "the log does not name the running program"
      grep -qaF "$refusal" "$WORK/run.out" || fail "the console does not name it: $(cat "$WORK/run.out")"
      [ -e "$INSTALLED/installation_status.xml" ] || fail "the refused uninstallation removed the record"
    fi
    uninstall_as_registered /silent
    [ "$RC" = 0 ] || fail "the uninstallation: exit code $RC"
    check_uninstalled_fully
    ;;
  note_behind_link)
    # A note in the install folder (a folder the user can write) naming files behind
    # links: "sub" a link to another program's folder (the named file in it, and one in a
    # folder below it), and "linked.txt" itself a link to another of its files. Wine makes
    # no junction: a unix symbolic link in the prefix's drive stands in for one. A repair,
    # on the elevated road, keeps and logs each name and goes on; the other program's
    # files stay, and the note stays for a later run. The uninstallation then refuses
    # while those names are behind links, and once the links are gone leaves the machine
    # as before but for the other program's folder, untouched.
    before=$(snapshot)
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "install: exit code $RC"
    other=$PREFIX/drive_c/Other
    mkdir -p "$other/inner"
    echo "another program's file" > "$other/other.txt"
    echo "another program's file below" > "$other/inner/deeper.txt"
    echo "another program's own file" > "$other/own.txt"
    ln -s "$other" "$INSTALLED/sub"
    ln -s "$other/own.txt" "$INSTALLED/linked.txt"
    outside() { (cd "$other" && find . -exec sh -c '[ -d "$1" ] && echo "$1/" || md5sum "$1"' sh {} \; | LC_ALL=C sort); }
    other_files=$(outside)
    start=$(($(date +%s) - 60))
    mkdir -p "$INSTALLED/old_status"
    note=$INSTALLED/old_status/run.$start.note
    printf 'velum run note 2\noperation install\nstart %s\nmake sub\\other.txt\nmake sub\\inner\\deeper.txt\nmake linked.txt\nend\n' \
      "$start" > "$note"
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "the repair beside the note: exit code $RC"
    grep -aq "Taking the package this installer carries" "$LOGS"/velum_installer_*.log ||
      fail "the repair did not take the elevated road"
    check_installed_package "$SAMPLE/package"
    [ "$other_files" = "$(outside)" ] ||
      { fail "the other program's folder changed"; diff <(echo "$other_files") <(outside); }
    for name in 'sub\other.txt' 'sub\inner\deeper.txt' 'linked.txt'; do
      grep -aqF "Keeping $FOLDER\\$name, reached through a link" "$LOGS"/*.log ||
        fail "the log does not keep $name as reached through a link"
      grep -qxF "left-remove $name" "$note" 2> /dev/null || fail "the kept note does not name $name"
    done
    grep -aqF "Keeping the note $FOLDER\\old_status\\run.$start.note for a later run" "$LOGS"/*.log ||
      fail "the log does not say the note is kept"
    mkdir -p "$WORK/earlier_logs" && mv "$LOGS"/*.log "$WORK/earlier_logs/"
    uninstall_as_registered /silent
    [ "$RC" != 0 ] || fail "the uninstallation succeeded while the note named names behind links"
    grep -aqF "Can't uninstall before an earlier run's $FOLDER\\sub\\other.txt is put right" "$LOGS"/*.log ||
      fail "the refused uninstallation does not name the file behind the link"
    [ "$other_files" = "$(outside)" ] || fail "the refused uninstallation changed the other program's folder"
    rm "$INSTALLED/sub" "$INSTALLED/linked.txt"
    uninstall_as_registered /silent
    [ "$RC" = 0 ] || fail "the uninstallation once the links were gone: exit code $RC"
    [ "$other_files" = "$(outside)" ] || fail "the uninstallation changed the other program's folder"
    UNINSTALL_KEEPS+='|^\./Other(/.*)?$'
    check_uninstalled_fully
    ;;
  record_removals_behind_link)
    # A folder of an installed version's (in the install folder, which the user can write)
    # made a link to another program's folder holding files of the recorded names: its
    # "extensions", 20 files. Wine makes no junction: a unix symbolic link in the prefix's
    # drive stands in for one. The installed uninstaller ends 0 and leaves them, its
    # clean-up batch too; the later package run twice (an upgrade, then a repair that
    # removes the first version by its old record) keeps that version whole. Each is
    # judged by the other program's folder, unchanged, and the log naming the link.
    other=$PREFIX/drive_c/Other
    outside() { (cd "$other" && find . -exec sh -c '[ -d "$1" ] && echo "$1/" || md5sum "$1"' sh {} \; | LC_ALL=C sort); }
    plant() {  # <version>: its extensions become the other program's, a link in their place
      rm -rf "$other" && cp -r "$INSTALLED/$1/extensions" "$other" &&
        rm -rf "$INSTALLED/$1/extensions" && ln -s "$other" "$INSTALLED/$1/extensions" ||
        fail "could not plant the link"
      [ "$(find "$other" -type f | wc -l)" = 20 ] || fail "not 20 files behind the link"
      other_files=$(outside)
    }
    kept_behind_link() {  # <what ran> <version>
      unchanged_behind_link "$1" "$INSTALLED/$2/extensions" \
        "Keeping $FOLDER\\$2\\extensions\\pdf\\sample_0002.js, reached through a link"
    }
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "install: exit code $RC"
    version=$(installed_version)
    plant "$version"
    run "$INSTALLED/$version/installer.exe" "${COMMON[@]}" --uninstall "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "uninstall: exit code $RC"
    check_uninstalled "$version"
    kept_behind_link "the uninstallation" "$version"
    FOLDER='C:\Velum E2E later' INSTALLED=$PREFIX/drive_c/'Velum E2E later'
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "install: exit code $RC"
    first=$(installed_version)
    plant "$first"
    for time in once twice; do
      run "$SAMPLE_V2/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
      [ "$RC" = 0 ] || fail "the later package run $time: exit code $RC"
    done
    check_installed_package "$SAMPLE_V2/package"
    [ -f "$INSTALLED/$first/velum.exe" ] && ls "$INSTALLED"/old_status/installation_status.xml.* > /dev/null ||
      fail "the first version was not kept whole with its record"
    kept_behind_link "the later package run twice" "$first"
    ;;
  writes_behind_link)
    # Names in the install folder (which the user can write) made unix symbolic links to
    # another program's files, standing in for a user's links: a root file the upgrade
    # copies, then the clean-up batch the installed uninstaller writes. The upgrade fails
    # and is undone, the first version staying installed, and once the link is gone the
    # next one succeeds; the uninstallation writes no batch through the link. Each logs the
    # name as reached through a link and leaves the other program's files byte for byte.
    other=$PREFIX/drive_c/Other
    mkdir -p "$other" && printf 'another program\r\n' | tee "$other/readme.txt" > "$other/k.bat"
    outside() { (cd "$other" && md5sum -- * | LC_ALL=C sort); }
    other_files=$(outside)
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "install: exit code $RC"
    first=$(installed_version)
    rm "$INSTALLED/root_readme.txt" && ln -s "$other/readme.txt" "$INSTALLED/root_readme.txt" ||
      fail "could not plant the link"
    run "$SAMPLE_V2/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" != 0 ] || fail "the upgrade through the link reported success"
    [ "$(installed_version)" = "$first" ] && [ -f "$INSTALLED/$first/velum.exe" ] ||
      fail "the first version did not stay installed"
    unchanged_behind_link "the upgrade" "$INSTALLED/root_readme.txt" \
      "Keeping $FOLDER\\root_readme.txt, reached through a link"
    run "$SAMPLE_V2/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "the upgrade after the link: exit code $RC"
    check_installed_package "$SAMPLE_V2/package"
    version=$(installed_version)
    ln -s "$other/k.bat" "$INSTALLED/k.bat" || fail "could not plant the link"
    run "$INSTALLED/$version/installer.exe" "${COMMON[@]}" --uninstall "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "uninstall: exit code $RC"
    check_uninstalled "$version"
    unchanged_behind_link "the uninstallation" "$INSTALLED/k.bat" \
      "Not writing $FOLDER\\k.bat, reached through a link"
    ;;
  note_held_run_refused)
    # An installation, then an upgrade cut short after its first new files (its note
    # left). The next upgrade runs while another program holds that note open sharing
    # nothing, as the cut run's own process would while it lived: it cannot read the note,
    # so it stops before its first change ("Could not note what an earlier run left
    # undone", the log naming the note) and the installation stays as the cut left it.
    # Once the note is let go, the uninstall entry's command finishes the cut run and
    # leaves the machine as before.
    before=$(snapshot)
    install_then_cut_upgrade "$SAMPLE_V2/VelumSetup.exe"
    note=$(cd "$INSTALLED/old_status" 2> /dev/null && ls run.*.note 2> /dev/null | head -1)
    [ -n "$note" ] || fail "the cut upgrade left no note"
    cut=$(snapshot)
    cp "$BUILD/bin/test_packages/test_pkg/velum.exe" "$WORK/holder.exe"
    held_run "$WORK/holder.exe" "$FOLDER\\old_status\\$note" "$WORK/VelumSetup.exe" \
      "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" != 0 ] || fail "the upgrade went on while the cut run's note could not be read"
    grep -qaF "Could not note what an earlier run left undone" "$LOGS"/*.log ||
      fail "the refused upgrade does not say why"
    grep -qaF "old_status\\$note cannot be opened" "$LOGS"/*.log || fail "the log does not name the note"
    after=$(snapshot)
    [ "$cut" = "$after" ] ||
      { fail "the refused upgrade changed the machine"; diff <(echo "$cut") <(echo "$after") | head -20; }
    uninstall_fully_as_registered
    ;;
  launcher_cut_uninstalled)
    # An upgrade to a later package cut short once it had put its launcher in place (the
    # earlier one set aside) and moved the record aside. The uninstall entry's command
    # runs that launcher, which holds its own file while it waits for the uninstaller:
    # the launcher is in nobody's way then, its file and the copy left to the clean-up
    # batch. The machine is left as before.
    before=$(snapshot)
    install_then_cut_upgrade "$SAMPLE_V2/VelumSetup.exe" "$INSTALLED/old_status/installation_status.xml.*"
    compgen -G "$INSTALLED/launcher.exe.*.old" > /dev/null &&
      [ -f "$INSTALLED/launcher.exe" ] || fail "the cut upgrade had not replaced the launcher"
    uninstall_fully_as_registered
    ! grep -qaF "launcher.exe is in use" "$LOGS"/*.log || fail "the entry's own launcher was in the way"
    ;;
  refused_uninstall)
    # An installation cut short once it wrote its uninstall entry and before its record:
    # the entry's command finds no installation and is refused; it changes nothing and
    # asks no server. The next installation installs into the usual version folder.
    before=$(snapshot)
    kill_at_component "$SAMPLE/VelumSetup.exe"
    [ ! -e "$INSTALLED/installation_status.xml" ] || fail "the record was written before the kill"
    cut=$(snapshot)
    mkdir -p "$WORK/earlier_logs" && mv "$LOGS"/*.log "$WORK/earlier_logs/"
    uninstall_as_registered /silent
    [ "$RC" != 0 ] || fail "an uninstallation without an installation reported success"
    grep -qa "no installation to uninstall" "$LOGS"/*.log || fail "not refused for want of an installation"
    after=$(snapshot)
    [ "$cut" = "$after" ] || { fail "the refused uninstallation changed the machine"; diff <(echo "$cut") <(echo "$after") | head -20; }
    ! grep -qa 'Starting download from\|Fetching default prefs overrides' "$LOGS"/*.log ||
      fail "the refused uninstallation fetched: $(grep -a 'Starting download from\|Fetching default prefs' "$LOGS"/*.log | head -3)"
    rerun_then_uninstall "$SAMPLE/VelumSetup.exe" "$SAMPLE/package" 1.0.100.0
    ;;
  disk_full)
    # An install folder on a drive too small for the package (a tmpfs of half the
    # package's size mapped as T:, whatever the host's size makes the package): the copy
    # that meets the full disk fails, and nothing stays, no part of a file.
    drive=$WORK/drive_t
    mkdir -p "$drive"
    drive_size=$(($(du -sk "$SAMPLE/package" | cut -f1) / 2))k
    if ! mount -t tmpfs -o "size=$drive_size" velum-e2e "$drive" 2> /dev/null; then
      echo "SKIP: this machine cannot mount a small drive"
      rm -rf "$WORK"
      exit 77
    fi
    ln -s "$drive" "$PREFIX/dosdevices/t:"
    before=$(snapshot)
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" '--installfolder=T:\Velum'
    [ "$RC" != 0 ] || fail "the installation reported success on a full drive"
    grep -q "File copy failed" "$LOGS"/*.log || fail "no copy failed: the drive did not fill"
    check_unchanged
    left=$(cd "$drive" && find . -mindepth 1)
    [ -z "$left" ] || fail "left on the drive: $left"
    # Nor the unpacked package in the temporary folder.
    left=$(find "$LOGS" -mindepth 1 -maxdepth 1 -type d)
    [ -z "$left" ] || fail "left in the temporary folder: $left"
    umount "$drive"
    ;;
  non_ascii_folder)
    # Letters outside the ANSI code page in the install folder. Under Wine a shortcut's
    # path as IShellLinkW::GetPath gives it holds "?" for them (the link's ANSI copy), and
    # cmd.exe reads a batch file in the ANSI code page whatever "chcp" says: the shortcuts
    # are told by their item list and the clean-up batch names such paths by their short
    # forms, so nothing of ours is left, under Wine as on Windows.
    before=$(snapshot)
    install_then_uninstall 'C:\Прога 日本' "$PREFIX/drive_c/Прога 日本"
    grep -h "shortcut found" "$LOGS"/*.log | tail -3
    UNINSTALL_KEEPS=${UNINSTALL_KEEPS//Velum E2E/Прога 日本}
    check_uninstalled_fully
    ;;
  percent_folder | percent_variable_folder)
    # "%" is a folder character that cmd reads as the start of a variable: the clean-up
    # batch deletes the held files of this folder and itself, and nothing of the folder
    # the name would make with "%" read as cmd reads it (Wine's cmd expands the batch's
    # own path once more where it starts it and in %0); another program's files and batch
    # are planted there, and that batch must not run.
    if [ "$CASE" = percent_folder ]; then
      name='50%off' misread=50off
    else
      name='%USERNAME%' misread=root
    fi
    other="$PREFIX/drive_c/Apps/$misread/Velum"
    plant_other_program "$other/1.0.100.0"
    printf 'echo ran> "C:\\Apps\\other batch ran.txt"\r\n' > "$other/k.bat"
    before=$(snapshot)
    install_then_uninstall "C:\\Apps\\$name\\Velum" "$PREFIX/drive_c/Apps/$name/Velum"
    check_other_program "$other/1.0.100.0"
    [ -f "$other/k.bat" ] || fail "the clean-up deleted C:\\Apps\\$misread\\Velum\\k.bat"
    [ ! -e "$PREFIX/drive_c/Apps/other batch ran.txt" ] || fail "the clean-up ran C:\\Apps\\$misread\\Velum\\k.bat"
    [ ! -e "$PREFIX/drive_c/Apps/$name/Velum/k.bat" ] || fail "the clean-up batch stayed"
    UNINSTALL_KEEPS=${UNINSTALL_KEEPS//Velum E2E/Apps\/$name\/Velum}"|^\\./Apps/$name\$"
    check_uninstalled_fully
    ;;
  lookalike_shared_folder)
    # Another program's folders with version-like names in a shared install folder, one
    # holding only an "installer.exe" (a name of the package's list) and one empty: a
    # fresh installation and its uninstallation leave both as they were.
    shared=$PREFIX/drive_c/Tools
    plant_other_program "$shared/7.0.0.1"
    mkdir -p "$shared/3.2.1.0"
    before=$(snapshot)
    install_then_uninstall 'C:\Tools' "$shared"
    check_other_program "$shared/7.0.0.1"
    [ -d "$shared/3.2.1.0" ] || fail "the empty C:\Tools\3.2.1.0 was removed"
    UNINSTALL_KEEPS=${UNINSTALL_KEEPS//Velum E2E/Tools}
    check_uninstalled_fully
    ;;
  apps_and_features_uninstall)
    # Apps & Features runs the entry's UninstallString, the launcher with "/uninstall":
    # the installer's interactive uninstallation, played by the driver.
    before=$(snapshot)
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" = 0 ] || fail "install: exit code $RC"
    cp "$BUILD/bin/test_packages/test_pkg/velum.exe" "$PREFIX/drive_c/Program Files/Internet Explorer/iexplore.exe"
    export VELUM_FAKE_PROGRAM_LOG='C:\users\root\Temp\programs.log'
    # Without the cases' switches: run where no outside name resolves.
    earlier=$(ls "$LOGS"/*.log 2> /dev/null)
    VELUM_WINEPREFIX=$PREFIX unshare -n sh -c 'ip link set lo up; exec "$@"' sh \
      "$BUILD/wine-run.sh" uninstaller --remove "Velum 1.0.100.0" > "$WORK/run.out" 2>&1 &
    front=$!
    VELUM_WINEPREFIX=$PREFIX "$BUILD/wine-run.sh" "$DRIVER" shown:uninstall click:uninstall ended \
      > "$WORK/driver.out" 2>&1 || fail "the driver: $(grep FAIL "$WORK/driver.out")"
    cat "$WORK/driver.out"
    wait $front
    end_prefix
    note_isolated_logs "$earlier"
    check_batch_quiet
    grep -qi '^launcher.exe /uninstall' "$PREFIX/drive_c/users/root/Temp/programs.log" ||
      fail "the entry's UninstallString was not run"
    check_uninstalled_fully
    ;;
  bad_folder_*)
    # Refused before anything is made, the log naming the rule that failed.
    case $CASE in
      bad_folder_illegal) folder='C:\Velum<>|?*' why='illegal character' ;;
      bad_folder_long) folder="C:\\$(printf 'x%.0s' $(seq 300))" why='too long' ;;
      # Short enough for a folder, but the package's deepest file would not fit MAX_PATH.
      bad_folder_deep) folder="C:\\$(printf 'x%.0s' $(seq 229))" why="too long for the package's deepest path" ;;
      # Room for that path, not for the name each file is set aside under before it goes.
      # The shortest refused: a first installation (version folder "1.0.100.0") takes 193
      # characters, its deepest path set aside ("<path>.<second>.<counter>.old") then 259.
      bad_folder_set_aside) folder="C:\\$(printf 'x%.0s' $(seq 191))" why="too long for the package's deepest path" ;;
      bad_folder_dot) folder='C:\Velum.' why='trailing dot or blank' ;;
      bad_folder_drive) folder='Q:\Velum' why='no such drive' ;;
      bad_folder_relative) folder='Velum' why='not absolute' ;;
      bad_folder_file) folder='C:\velum_e2e_file' why='a file'; echo file > "$PREFIX/drive_c/velum_e2e_file" ;;
    esac
    before=$(snapshot)
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$folder"
    [ "$RC" != 0 ] || fail "an unusable folder was accepted"
    check_unchanged
    grep -qF "Invalid install folder: $why" "$LOGS"/*.log || fail "no \"Invalid install folder: $why\" logged"
    grep -qF "Invalid install folder: $why" "$WORK/run.out" || fail "the console does not say why: $(cat "$WORK/run.out")"
    ! grep -q "File copy failed" "$LOGS"/*.log || fail "the copy was tried"
    ;;
  hostile_archive_entry)
    # The sample package with one more entry named "..\escaped_by_e2e": 7zz will not
    # store such a name, so a harmless one of the same length is patched in an archive
    # with an uncompressed header, and the header's checksums made right again.
    mkdir -p "$WORK/download"
    cp -a "$SAMPLE/package" "$WORK/hostile"
    mkdir "$WORK/hostile/qq"
    echo escaped > "$WORK/hostile/qq/escaped_by_e2e"
    (cd "$WORK/hostile" && 7zz a -bso0 -bsp0 -bse1 -m0=LZMA2 -mhc=off ../hostile.7z .)
    python3 - "$WORK/hostile.7z" <<'PY' || fail "could not make the hostile archive"
import struct, sys, zlib
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
offset, size = struct.unpack_from('<QQ', data, 12)
start, end = 32 + offset, 32 + offset + size
header = bytes(data[start:end])
old, new = 'qq/escaped_by_e2e'.encode('utf-16-le'), '..\\escaped_by_e2e'.encode('utf-16-le')
assert header.count(old) == 1, 'the entry name is not in the header once'
data[start:end] = header.replace(old, new)
struct.pack_into('<I', data, 28, zlib.crc32(data[start:end]))
struct.pack_into('<I', data, 8, zlib.crc32(data[12:32]))
open(path, 'wb').write(data)
PY
    listing=$(7zz l -slt "$WORK/hostile.7z")
    grep -qF 'Path = ..\escaped_by_e2e' <<< "$listing" || fail "the entry was not renamed"
    sh "$HERE/../../tools/make-full-package-installer.sh" "$SAMPLE/package/installer.exe" \
      "$WORK/hostile.7z" "$WORK/download/VelumSetup.exe"
    before=$(snapshot)
    run "$WORK/download/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" != 0 ] || fail "a package with an escaping entry was installed"
    check_unchanged
    escaped=$(find "$PREFIX" -name escaped_by_e2e)
    [ -z "$escaped" ] || fail "the entry was written: $escaped"
    grep -qF 'Refusing archive entry outside the destination: ..\escaped_by_e2e' "$LOGS"/*.log ||
      fail "no refusal logged"
    ;;
  unwritable_folder)
    make_install_folder_unwritable
    before=$(snapshot)
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" != 0 ] || fail "the installer reported success"
    check_unchanged
    grep -qF "Creating installation subfolder failed" "$LOGS"/*.log || fail "no reason logged"
    chattr -i "$INSTALLED" 2> /dev/null
    chmod u+w "$INSTALLED"
    ;;
  corrupted_payload)
    # The archive's middle overwritten: the package cannot be unpacked.
    mkdir -p "$WORK/download"
    cp "$SAMPLE/VelumSetup.exe" "$WORK/download/corrupted.exe"
    size=$(stat -c %s "$WORK/download/corrupted.exe")
    printf 'corrupted%.0s' $(seq 200) |
      dd of="$WORK/download/corrupted.exe" bs=1 seek=$((size - 200000)) conv=notrunc status=none
    before=$(snapshot)
    run "$WORK/download/corrupted.exe" "${COMMON[@]}" "--installfolder=$FOLDER"
    [ "$RC" != 0 ] || fail "a corrupted package was installed"
    check_unchanged
    ;;
  net_*)
    # The net installer: the host with tracking data, served the sample by the local
    # update server.
    mkdir -p "$WORK/download"
    cp "$BUILD/bin/velum_installer.exe" "$WORK/download/VelumNetSetup.exe"
    sh "$HERE/../../tools/append-tracking-data.sh" "$WORK/download/VelumNetSetup.exe" '{"partner":"e2e"}'
    served=$SAMPLE/VelumSetup.exe
    config='{}'
    proxy=
    extra=()
    case $CASE in
      net_install) ;;
      net_drop_then_success) config='{"faults": {"/VelumSetup.exe": [{"close": true, "times": 1}]}}' ;;
      net_5xx_then_success) config='{"faults": {"/VelumSetup.exe": [{"status": 503, "times": 2}]}}' ;;
      net_cut_then_resume) config='{"faults": {"/VelumSetup.exe": [{"cut_after": 300000, "times": 1}]}}' ;;
      # Cut at the first byte, after one byte, then in the middle of what is left.
      net_cuts_at_offsets)
        config='{"faults": {"/VelumSetup.exe": [{"cut_after": 0, "times": 1}, {"cut_after": 1, "times": 1}, {"cut_after": 1000000, "times": 1}]}}' ;;
      net_range_ignored)
        config='{"faults": {"/VelumSetup.exe": [{"cut_after": 300000, "times": 1}, {"ignore_range": true}]}}' ;;
      net_wrong_checksum) config='{"download_address": {"installer_checksum": "'$(printf '0%.0s' $(seq 64))'"}}' ;;
      net_204) config='{"faults": {"/VelumSetup.exe": [{"status": 204}]}}' ;;
      net_redirect_disallowed)
        config='{"faults": {"/netinstaller/": [{"status": 302, "location": "http://downloads.example.com/x"}]}}' ;;
      # Partner files whose names reach out of the package folder, or would replace the
      # package's own installer (served, with its right checksum, another installer):
      # refused, never fetched; the package itself installs unchanged.
      net_hostile_filename)
        config='{"download_address": {"components": [
          {"type": "partner_content", "location": "{base}/p1", "archive": 0, "checksum": "00",
           "filename": "..\\..\\escaped_by_e2e.txt"},
          {"type": "partner_content", "location": "{base}/p2", "archive": 0, "checksum": "00",
           "filename": "C:\\escaped_by_e2e.txt"},
          {"type": "partner_content", "location": "{base}/VelumSetup.exe", "archive": 0,
           "checksum": "'$(sha256sum "$served" | cut -d' ' -f1)'", "filename": "installer.exe"}]}}' ;;
      # A partner file the fetcher gets and places in the package folder: an installation
      # that takes the elevated road (every one under Wine) leaves it out, as nothing signed
      # vouches for it, and its statistics say so beside the file's successful download.
      net_partner_files)
        config='{"download_address": {"components": [
          {"type": "partner_content", "location": "{base}/VelumSetup.exe", "archive": 0,
           "checksum": "'$(sha256sum "$served" | cut -d' ' -f1)'", "filename": "partner_e2e.exe"}]}}' ;;
      # The package's address redirects to itself without end.
      net_redirect_loop)
        config='{"faults": {"/VelumSetup.exe": [{"status": 302, "location": "{base}/VelumSetup.exe"}]}}' ;;
      # A redirect to an address no request can reach; an answer held after its first
      # kilobyte (the receive timeout ends the wait), and then refused.
      net_redirect_unparseable)
        config='{"faults": {"/VelumSetup.exe": [{"status": 302, "location": "http://127.0.0.1:99999/x"}]}}' ;;
      net_held_connection)
        config='{"faults": {"/VelumSetup.exe": [{"hold_until": "never", "after_bytes": 1000, "times": 1}, {"status": 404}]}}' ;;
      # The first address answer says it is shorter than it is, on a connection kept open.
      net_short_content_length) config='{"faults": {"/netinstaller/": [{"content_length": 10, "times": 1}]}}' ;;
      net_ftp_package_url) config='{"download_address": {"installer": "ftp://127.0.0.1:8080/VelumSetup.exe"}}' ;;
      # Texts that crash Wine's URL cracker, named by a redirect and by the address answer;
      # and an address whose authority "HTTP://" reads past its "\" (userinfo "e2e\x", a
      # port over 65535 that would wrap round to the server's own).
      net_redirect_crash_text)
        config='{"faults": {"/VelumSetup.exe": [{"status": 302, "location": "x:@."}]}}' ;;
      net_redirect_long_file)
        config='{"faults": {"/VelumSetup.exe": [{"status": 302, "location": "file://'$(printf 'a%.0s' $(seq 300))'@."}]}}' ;;
      net_address_crash_text) config='{"download_address": {"installer": "x:@."}}' ;;
      net_backslash_authority)
        config='{"download_address": {"installer": "HTTP://e2e\\x@127.0.0.1:73616/VelumSetup.exe"}}' ;;
      net_long_url)
        config="{\"download_address\": {\"installer\": \"{base}/$(printf 'a%.0s' $(seq 100000))\"}}" ;;
      # Every request through a proxy that wants credentials nobody gives.
      net_proxy_407) proxy=yes ;;
      # A statistics server that reads every report and never answers: each POST waits out
      # the receive timeout (shortened here), and a report sent is tried at most 4 times.
      net_stats_held)
        config='{"faults": {"/netinstaller/feedback": [{"hold_until": "never"}]}}'
        extra=(--local-stats-receive-timeout=2) ;;
      # A statistics server that answers a kilobyte and then stalls, or trickles the header
      # a byte a second, and never lets go: each POST ends with its window (shortened
      # here), counted, and the finished installer exits while the server still holds.
      net_stats_stall)
        config='{"faults": {"/netinstaller/feedback": [{"stall_after": 1024}]}}'
        extra=(--local-stats-receive-timeout=2) ;;
      net_stats_header_trickle)
        config='{"faults": {"/netinstaller/feedback": [{"header_trickle": 1}]}}'
        extra=(--local-stats-receive-timeout=2) ;;
      # The package address and the redirect it meets carry credentials and a fragment:
      # neither is requested nor recorded.
      net_userinfo_fragment)
        config='{"download_address": {"installer": "http://e2e:secret1@127.0.0.1:8080/go#top"},
          "faults": {"/go": [{"status": 302, "location": "http://e2e:secret2@127.0.0.1:8080/VelumSetup.exe#frag"}]}}' ;;
      # A "package" that is no installer: it prints nothing for "--internal-version".
      net_version_ignored) served=$BUILD/bin/test_packages/test_pkg/velum.exe ;;
      # A relative Location that grows past a URL's 2,084 characters once resolved against
      # the request's address and escaped (Wine's combining faulted on each), or is exactly
      # that long (Wine's then returned an earlier call's text), on every road a redirect
      # is followed: the package (first try, after an address redirected to "x1"), the
      # address (second try), the preference overrides and the statistics.
      net_relative_location_*)
        location=$(python3 -c "import json, sys; print(json.dumps({
          'lt': '<' * 700, 'brace': '{' * 700, 'eacute': '\u00e9' * 360, 'a2060': 'a' * 2060,
          'slash_b': '/' + 'b' * 2075, 'query_c': '?' + 'c' * 2060, 'a2084': 'a' * 2084}[sys.argv[1]]))" \
          "${CASE#net_relative_location_}")
        config='{"faults": {
          "/netinstaller/": [{"status": 302, "location": "x1", "times": 1},
                             {"status": 302, "location": '$location', "times": 1}],
          "/VelumSetup.exe": [{"status": 302, "location": '$location', "times": 1}],
          "/overrides/x": [{"status": 302, "location": '$location'}],
          "/netinstaller/feedback": [{"status": 302, "location": '$location'}]}}'
        extra=(--local-pref-default-overrides-server=http://127.0.0.1:8080/overrides/x) ;;
      # An answer listing 2,000 additional files, the first answering 503 forever and none
      # of the others there: twenty are taken, the first asked four times, and the
      # installation goes on without them.
      net_additional_files_bounded)
        python3 -c "import json, sys; json.dump({'download_address': {'components': [
          {'type': 'partner_content', 'location': '{base}/' + ('forever503' if i == 0 else 'missing%d' % i),
           'archive': 0, 'checksum': '%064x' % i, 'filename': 'extra%d.exe' % i} for i in range(2000)]},
          'faults': {'/forever503': [{'status': 503}]}}, open(sys.argv[1], 'w'))" "$WORK/config.json"
        config=@$WORK/config.json ;;
    esac
    # Without its server the installer would ask its own: the case ends here.
    url=$(PORT=8080 bash "$HERE/local-update-server.sh" start "$WORK/server" "$served" "$config") ||
      { echo "FAIL: no local update server on port 8080"; exit 1; }
    before=$(snapshot)
    if [ -n "$proxy" ]; then
      # WinINet takes its proxy from the environment when the process starts.
      proxy_port=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['proxy_port'])" \
        "$WORK/server/server.json")
      export http_proxy=http://127.0.0.1:$proxy_port
    fi
    run "$WORK/download/VelumNetSetup.exe" "${WITH_STATS[@]}" "--installfolder=$FOLDER" \
      "--internal-package-server=$url" "${extra[@]}"
    unset http_proxy
    bash "$HERE/local-update-server.sh" stop "$WORK/server"
    requests=$(python3 -c "
import json, sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    ranges = [v for k, v in r.get('headers', {}).items() if k.lower() == 'range']
    print(r['method'], r['path'], *ranges)
" "$WORK/server/requests.jsonl")
    echo "$requests"
    grep -q '^POST /netinstaller/$' <<< "$requests" || fail "no address request"
    # The statistics of the run: the body of each feedback POST, one line each.
    feedback=$(python3 -c "
import json, sys
for line in open(sys.argv[1]):
    r = json.loads(line)
    if r['method'] == 'POST' and r['path'] == '/netinstaller/feedback':
        print(json.dumps(json.loads(r['body']), sort_keys=True))
" "$WORK/server/requests.jsonl")
    # A fault the installer must not get past: a clean error that says why, in the log
    # and in the statistics, and the machine as it was.
    case $CASE in
      net_wrong_checksum) why="Checksum incorrect for the downloaded package" ;;
      net_204) why="Request completed with an unexpected HTTP status 204" ;;
      net_redirect_disallowed) why="Redirect URL is disallowed downloads.example.com" ;;
      net_proxy_407) why="Cannot display UI requested by fetcher when running silently" ;;
      net_version_ignored) why="Downloaded package failed version check" ;;
      net_redirect_loop) why="Too many redirects, more than 10" ;;
      net_ftp_package_url | net_long_url | net_address_crash_text | net_backslash_authority)
        why="Full package url is not an http or https URL" ;;
      net_redirect_crash_text | net_redirect_long_file) why="Redirect URL scheme is not http or https" ;;
      net_redirect_unparseable) why="Redirect URL failed to parse" ;;
      net_held_connection) why="Request completed with an unexpected HTTP status 404" ;;
      *) why= ;;
    esac
    if [ -n "$why" ]; then
      [ "$RC" != 0 ] || fail "the installer reported success"
      check_unchanged
      grep -qF "$why" "$LOGS"/*.log || fail "no \"$why\" logged"
      grep -q '"installation_success": 0' <<< "$feedback" || fail "no statistics of a failed run"
      grep -q '"failure_reason": "Fetcher error"' <<< "$feedback" || fail "the statistics do not say why"
      # The fetch's own reason, but for the refused proxy login, which only the log tells.
      [ "$CASE" = net_proxy_407 ] || grep -qF "$why" <<< "$feedback" ||
        fail "the statistics do not say \"$why\""
      case $CASE in
        # Each try's chain of redirects: the first request and ten redirects followed.
        net_redirect_loop)
          longest=$(awk '/^GET \/VelumSetup.exe/ {n++; if (n > m) m = n; next} {n = 0} END {print m + 0}' <<< "$requests")
          [ "$longest" -ge 1 ] && [ "$longest" -le 11 ] || fail "a try sent $longest requests to the loop" ;;
        # Nothing but the address requests and the statistics reached the server.
        net_ftp_package_url | net_long_url | net_address_crash_text | net_backslash_authority)
          ! grep -qv '^POST /netinstaller/\(feedback\)\?$' <<< "$requests" || fail "something was fetched"
          ! grep -qF 'e2e\x' "$LOGS"/*.log || fail "the address's userinfo was logged"
          ! grep -qF 'e2e\\x' <<< "$feedback" || fail "the address's userinfo was recorded" ;;
        # Failed at once, never retried as a network that is down; the held answer asked
        # again once its wait ended.
        net_redirect_unparseable | net_held_connection)
          [ "$(grep -c . <<< "$feedback")" = 1 ] || fail "not one statistics POST: $(grep -c . <<< "$feedback")"
          [ "$CASE" = net_held_connection ] ||
            ! grep -q 'indicating connectivity issues\|Number of retries exceeded' "$LOGS"/*.log ||
            fail "retried as a connectivity error"
          [ "$CASE" = net_redirect_unparseable ] ||
            [ "$(grep -c '^GET /VelumSetup.exe' <<< "$requests")" -ge 2 ] || fail "the held answer was not asked again" ;;
      esac
      if [ "$CASE" = net_long_url ]; then
        size=$(python3 -c "
import json, sys
print(max([len(json.loads(l)['body'].encode()) for l in open(sys.argv[1])
           if json.loads(l)['path'] == '/netinstaller/feedback'] or [0]))" "$WORK/server/requests.jsonl")
        [ "$size" -gt 0 ] && [ "$size" -lt 16384 ] || fail "a statistics POST of $size bytes"
      fi
    else
      [ "$RC" = 0 ] || fail "exit code $RC"
      [ "$(grep -c '^GET /VelumSetup.exe' <<< "$requests")" -ge 1 ] || fail "no download"
      case $CASE in
        net_cut_then_resume | net_range_ignored)
          grep -q '^GET /VelumSetup.exe bytes=300000-' <<< "$requests" || fail "the download did not resume" ;;
        net_hostile_filename)
          [ "$(cat "$LOGS"/*.log | grep -c 'Refusing additional file name')" = 3 ] || fail "the names were not refused"
          ! grep -q '^GET /p[12]' <<< "$requests" || fail "a refused file was fetched"
          [ "$(grep -c '^GET /VelumSetup.exe' <<< "$requests")" = 1 ] || fail "the package was fetched again"
          escaped=$(find "$PREFIX" -name escaped_by_e2e.txt)
          [ -z "$escaped" ] || fail "a partner file was written: $escaped" ;;
        net_cuts_at_offsets)
          grep -q '^GET /VelumSetup.exe bytes=1000001-' <<< "$requests" || fail "the download did not resume" ;;
        net_partner_files)
          grep -q '"download_succeeded": 1' <<< "$feedback" || fail "the partner file's download is not recorded"
          grep -q '"partner_files_not_installed": {"elevated_unverified": 1}' <<< "$feedback" ||
            fail "the statistics do not say the partner file was left out"
          [ -z "$(find "$INSTALLED" -iname partner_e2e.exe)" ] || fail "the partner file was installed" ;;
        net_userinfo_fragment)
          grep -q '^GET /go$' <<< "$requests" || fail "the address was not requested as /go"
          grep -q '"download_url": "http://127.0.0.1:8080/go"' <<< "$feedback" ||
            fail "the address was not recorded without credentials and fragment"
          grep -q '"redirected_url": "http://127.0.0.1:8080/VelumSetup.exe"' <<< "$feedback" ||
            fail "the redirect was not recorded without credentials and fragment" ;;
        # Every try's address request reached the server: none was answered by what the
        # short answer left on its connection.
        net_short_content_length)
          tries=$(python3 -c "import json,sys; print(len(json.loads(sys.argv[1]).get('fetches', [])))" "$feedback")
          [ "$(grep -c '^POST /netinstaller/$' <<< "$requests")" = "$tries" ] ||
            fail "$tries tries but $(grep -c '^POST /netinstaller/$' <<< "$requests") address requests" ;;
        # Each road refused its redirect (the package's followed it where it fits, to an
        # answer of 404) and asked nothing else: no earlier redirect's target again, no
        # retry as a network that is down.
        net_relative_location_*)
          [ "$(grep -c '^GET /netinstaller/x1$' <<< "$requests")" = 1 ] || fail "the earlier redirect's target was asked again"
          others=$(grep -v '^\(POST\|GET\) /\(netinstaller/\(x1\|feedback\)\?\|VelumSetup.exe\|overrides/x\)$' <<< "$requests")
          [ "$CASE" != net_relative_location_a2060 ] || others=$(grep -v "^GET /a\{2060\}$" <<< "$others")
          [ -z "$others" ] || fail "asked for more: $(cut -c1-100 <<< "$others")"
          python3 - "$CASE" "$feedback" <<'PY' || fail "the tries did not end as the redirects say"
import json, sys
package, address, last = json.loads(sys.argv[2])['fetches']
assert ('Redirect URL is too long' in package['failure_reason'] or sys.argv[1].endswith('a2060')
        and 'unexpected HTTP status 404' in package['failure_reason']), package['failure_reason']
assert 'Redirect URL is too long' in address['failure_reason'], address['failure_reason']
assert last['result'] == 'package_ready', last['result']
PY
          [ "$(cat "$LOGS"/*.log | grep -c 'Redirect URL is too long')" -ge 3 ] || fail "not each road refused its redirect as too long"
          ! grep -q 'indicating connectivity issues\|Number of retries exceeded' "$LOGS"/*.log || fail "retried as a connectivity error"
          grep -q 'Failed fetching default prefs overrides' "$LOGS"/*.log || fail "the overrides were not asked for" ;;
        # Twenty entries taken: the first asked once and three times more, each other one
        # at least once; nothing beyond them, and their statistics as ever.
        net_additional_files_bounded)
          asked=$(grep -c '^GET /forever503\( \|$\)' <<< "$requests")
          [ "$asked" = 4 ] || fail "$asked requests to the file answering 503"
          [ "$(grep '^GET /missing' <<< "$requests" | sort -u | wc -l)" = 19 ] ||
            fail "$(grep '^GET /missing' <<< "$requests" | sort -u | wc -l) other files asked for"
          ! grep -q '^GET /missing\(2[0-9]\|[0-9]\{3,\}\)$' <<< "$requests" || fail "a file beyond the bound was asked for"
          grep -q 'Leaving out 1980 additional files beyond the first 20' "$LOGS"/*.log || fail "the files left out were not logged"
          python3 - "$feedback" <<'PY' || fail "the statistics of the additional files differ"
import json, sys
files = json.loads(sys.argv[1])['fetches'][-1]['additional_files']
assert len(files) == 20, len(files)
for entry in files:
    assert entry['download_succeeded'] == 0, entry
    assert set(entry) <= {'download_url', 'download_succeeded', 'download_tries'}, entry
    for attempt in entry['download_tries']:
        assert set(attempt) <= {'download_start_time', 'try_number', 'download_end_time',
                                'wininet_error', 'http_status'}, attempt
PY
          ;;
      esac
      check_installed_package "$SAMPLE/package"
      check_user_integration 1.0.100.0
      # Nothing downloaded stays in the user's WinINet cache.
      cached=$(find "$PREFIX"/drive_c/users/*/AppData/Local/Microsoft/Windows/INetCache -type f 2> /dev/null)
      [ -z "$cached" ] || fail "files left in INetCache: $(head -3 <<< "$cached")"
      posts=1
      case $CASE in net_stats_held | net_stats_stall | net_stats_header_trickle) posts=4 ;; esac
      [ "$(grep -c . <<< "$feedback")" = $posts ] ||
        fail "not $posts statistics POSTs: $(grep -c . <<< "$feedback")"
      grep -q '"installation_success": 1' <<< "$feedback" || fail "the statistics do not say it installed"
      ! grep -q 'secret\|#' <<< "$requests$feedback" || fail "credentials or a fragment were sent"
      grep -q '"payload_type": "tracking_data"' <<< "$feedback" || fail "no payload type in the statistics"
    fi
    ;;
  one_run_per_folder)
    # One folder in three spellings: installed with a trailing separator, then upgraded
    # with its letters in upper case, the upgrade standing still at the launcher it starts
    # at its end, while the uninstall entry's own command runs. One of the two is refused
    # by the folder's mutex, and the machine is either upgraded or uninstalled, whole.
    before=$(snapshot)
    run "$SAMPLE/VelumSetup.exe" "${COMMON[@]}" "--installfolder=$FOLDER\\"
    [ "$RC" = 0 ] || fail "install: exit code $RC"
    programs=$PREFIX/drive_c/users/root/Temp/programs.log
    held=(VELUM_FAKE_PROGRAM_READY_EVENT=VelumE2ELauncherReady VELUM_FAKE_PROGRAM_HOLD_EVENT=VelumE2ELauncherRelease)
    cp "$SAMPLE_V2/VelumSetup.exe" "$WORK/VelumSetup.exe"
    env "${held[@]}" VELUM_FAKE_PROGRAM_HOLD_ROLE=launcher.exe VELUM_FAKE_PROGRAM_LOG='C:\users\root\Temp\programs.log' \
      VELUM_WINEPREFIX="$PREFIX" "$BUILD/wine-run.sh" "$WORK/VelumSetup.exe" "${COMMON[@]}" \
      "--installfolder=${FOLDER^^}" > "$WORK/upgrade.out" 2>&1 &
    upgrade=$!
    for _ in $(seq 1200); do
      grep -aq '^launcher.exe' "$programs" 2> /dev/null && break
      kill -0 $upgrade 2> /dev/null || break
      sleep 0.1
    done
    grep -aq '^launcher.exe' "$programs" 2> /dev/null || fail "the upgrade started no launcher"
    command=$(velum_keys | sed -n 's/^"UninstallString"="\\"\(.*\)\\" \(.*\)"$/\1|\2/p' | head -1)
    command=${command//\\\\/\\}
    [ -n "$command" ] || fail "no uninstall entry"
    earlier=$(ls "$LOGS"/*.log 2> /dev/null)
    # As Apps & Features starts it, without the cases' switches: where no outside name resolves.
    VELUM_WINEPREFIX=$PREFIX unshare -n sh -c 'ip link set lo up; exec "$@"' sh \
      "$BUILD/wine-run.sh" "${command%%|*}" "${command#*|}" /silent > "$WORK/run.out" 2>&1
    uninstalled=$?
    note_isolated_logs "$earlier"
    env "${held[@]}" VELUM_WINEPREFIX="$PREFIX" "$BUILD/wine-run.sh" "$DRIVER" release-launcher > /dev/null 2>&1
    wait $upgrade
    RC=$?
    end_prefix
    echo "the upgrade: exit code $RC; the entry's command, beside it: exit code $uninstalled"
    refused=$(grep -la 'Could not acquire installer mutex' "$LOGS"/*.log 2> /dev/null | wc -l)
    [ "$refused" = 1 ] || fail "$refused runs refused by the mutex"
    if [ "$uninstalled" != 0 ] && [ "$RC" = 0 ]; then
      check_installed_package "$SAMPLE_V2/package"
      check_one_of_each "after the upgrade"
      check_entry_program "after the upgrade"
      version=$(installed_version)
      run "$INSTALLED/$version/installer.exe" "${COMMON[@]}" --uninstall
      [ "$RC" = 0 ] || fail "the uninstallation after: exit code $RC"
    elif [ "$uninstalled" != 0 ] || [ "$RC" = 0 ]; then
      fail "both runs ended $([ "$RC" = 0 ] && echo 0 || echo 'in failure')"
    fi
    check_uninstalled_fully
    ;;
  snapshot_leaves_out_wine_devices)
    # Wine rewrites its display adapter's PCI entry as it starts (its "VideoID" and a
    # value under its "Properties"): a machine nothing else changed is unchanged.
    before=$(snapshot)
    keys=$(grep -ao '^\[System\\\\CurrentControlSet\\\\Enum\\\\PCI\\\\[^]]*\\\\\(Device Parameters\|Properties\\\\[^]]*\)\]' \
      "$PREFIX/system.reg" | sed 's/^\[/HKLM\\/; s/\]$//; s/\\\\/\\/g')
    parameters=$(grep -a 'Device Parameters$' <<< "$keys" | head -1)
    property=$(grep -a 'Properties' <<< "$keys" | head -1)
    [ -n "$parameters" ] && [ -n "$property" ] || fail "the prefix has no display adapter entry"
    VELUM_WINEPREFIX=$PREFIX "$BUILD/wine-run.sh" reg add "$parameters" /v VideoID \
      /d '{00000000-0000-0000-0000-000000000001}' /f > /dev/null
    VELUM_WINEPREFIX=$PREFIX "$BUILD/wine-run.sh" reg add "$property" /ve /t REG_DWORD /d 1 /f > /dev/null
    end_prefix
    check_unchanged
    ;;
  *)
    echo "unknown case $CASE"
    exit 2
    ;;
esac

check_no_crash
end_prefix_processes
check_only_loopback
# After the processes' end, so that every log is whole.
case $CASE in
  full_package_install | upgrade_uninstall | wizard_install | wizard_keyboard | \
    wizard_close_while_installing | wizard_uninstall | non_ascii_folder | percent_folder | \
    percent_variable_folder | \
    apps_and_features_uninstall | net_install) check_no_error_lines ;;
esac
if [ $FAILED = 0 ]; then
  rm -rf "$WORK"
  echo "PASS: $CASE"
else
  echo "--- installer output:"; tail -30 "$WORK/run.out"
  for log in "$LOGS"/velum_installer_*.log; do
    [ -f "$log" ] && { echo "--- $log"; tail -40 "$log"; }
  done
  echo "the case's prefix is kept in $WORK"
fi
exit $FAILED
