#pragma once
// The desktop session: the entries that start programs when the user logs
// in (the freedesktop autostart folders) and the requests that end the
// session or power the machine down (the login manager's and the desktop
// session manager's, through their command-line clients).
//
// Autostart folders: the user's ($XDG_CONFIG_HOME/autostart, else
// ~/.config/autostart) and the machine's (the first folder of
// $XDG_CONFIG_DIRS, else /etc/xdg, then /autostart). When
// QUILLOMARK_CONFIG_DIR moves the settings (tests, trial runs) both move
// under it ("autostart" and "xdg/autostart"), so that such a run never
// touches the desktop.
#include <string>
#include <vector>

std::string DesktopAutostartFolder(bool Machine);
// Writes <Folder>/<Name>.desktop, which starts Command at login: Command is
// one program when it names an existing file, else a command line (quoted
// arguments allowed). %NAME% references are expanded from the environment.
// A run-once entry deletes itself as it starts the command. An entry of
// that name that this program did not write is left alone (false).
bool WriteAutostartEntry(const std::string& Folder, const std::string& Name,
                         const std::string& Command, bool Once);
// Removes the entry when this program wrote it; false when one of ours is
// still there afterwards.
bool RemoveAutostartEntry(const std::string& Folder, const std::string& Name);
// The path of an entry.
std::string AutostartEntryPath(const std::string& Folder, const std::string& Name);

enum TSessionRequest { srPowerOff, srHalt, srReboot, srLogOut, srSuspend, srHibernate };
// The commands that ask for the request, in the order they are tried: the
// first that is accepted ends the list. Force passes over the programs that
// hold the request back (their inhibitor locks; for a log-out, their
// questions).
std::vector<std::vector<std::string>> SessionRequestCommands(TSessionRequest Request, bool Force);
// Sends the request; true when it was accepted. Refused (false, nothing
// run) while QUILLOMARK_NO_SESSION_REQUESTS is set, as every test run sets
// it, so that no test can end the session or stop the machine.
bool RequestSessionAction(TSessionRequest Request, bool Force);
