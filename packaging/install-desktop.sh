#!/bin/sh
# Puts the engine into the current user's desktop menu: a menu entry that starts the built
# program on a root folder, and its icon in the user's icon theme. Nothing outside the user's
# own data folder ($XDG_DATA_HOME, else ~/.local/share) is touched; run it again after moving
# the program.
#
#   packaging/install-desktop.sh PROGRAM ROOT_FOLDER [UI_FOLDER]
#
# PROGRAM is the built hr-payroll-system, ROOT_FOLDER the folder that keeps the database,
# backups and exports (created when missing), UI_FOLDER the interface files linked in as
# ROOT_FOLDER/ui when the root has none.
set -eu

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "Usage: $0 PROGRAM ROOT_FOLDER [UI_FOLDER]" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath -m "$1")
mkdir -p "$2"
root=$(realpath "$2")
if [ ! -x "$program" ]; then
  echo "The program $program does not exist or cannot be run; build it first (make build-release)." >&2
  exit 1
fi
if [ $# -eq 3 ] && [ ! -e "$root/ui" ]; then
  ln -s "$(realpath "$3")" "$root/ui"
fi

# One argument of an Exec line: inside double quotes, '"', '`', '$' and '\' are escaped with a
# backslash, and since the whole value is itself a string, every backslash is doubled once more;
# '%' would start a field code, so it is written twice.
exec_argument() {
  printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g' -e 's/^/"/' -e 's/$/"/'
}

# Without the window library there is no window at all, only the browser and a controller on
# the console, so the menu entry then opens a terminal for it.
terminal=true
[ -f "$(dirname "$program")/quelvo_webview.so" ] && terminal=false

data_home=${XDG_DATA_HOME:-$HOME/.local/share}
applications="$data_home/applications"
icons="$data_home/icons/hicolor/256x256/apps"
mkdir -p "$applications" "$icons"

exec_line="$(exec_argument "$program") --root $(exec_argument "$root")"
# '&', '|' and '\' are special to sed's replacement text; the values are escaped for it first.
sed_value() { printf '%s' "$1" | sed -e 's/[&|\\]/\\&/g'; }
sed -e "s|@EXEC@|$(sed_value "$exec_line")|" -e "s|@TERMINAL@|$terminal|" \
  "$here/hr-payroll-system.desktop" > "$applications/hr-payroll-system.desktop.tmp"
mv "$applications/hr-payroll-system.desktop.tmp" "$applications/hr-payroll-system.desktop"
cp "$here/../ui/app-icon.png" "$icons/hr-payroll-system.png"

command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$applications" || true
command -v gtk-update-icon-cache >/dev/null 2>&1 && \
  gtk-update-icon-cache -q -t "$data_home/icons/hicolor" 2>/dev/null || true

echo "Installed $applications/hr-payroll-system.desktop (window: $([ "$terminal" = false ] && echo yes || echo no, console controller))"
