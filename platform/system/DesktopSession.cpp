/*
 * Writes and removes login autostart entries and sends requests that end the session or stop the
 * machine. WriteAutostartEntry expands %NAME% references, decides whether the command is one
 * existing program or a command line, builds the Exec line with the desktop-entry helpers,
 * optionally wraps it in a shell that deletes the entry first, and ends the entry with an owner
 * marker; both the overwrite check and RemoveAutostartEntry read that marker through OwnedEntry.
 * SessionRequestCommands lists client commands for a request, and RequestSessionAction runs them
 * through RunQuietly until one exits with status 0.
 */
#include "platform/system/DesktopSession.h"

#include "platform/system/DesktopAssociations.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Marks the entries this program wrote: only those are replaced or removed.
constexpr const char* OwnerKey = "X-Quillomark-AutoRun=true";

// A variable set to the empty string counts as unset.
const char* NonEmptyEnv(const char* Name) {
    const char* v = std::getenv(Name);
    return v && *v ? v : nullptr;
}

// %NAME% references replaced by the environment's values; unknown names
// and lone percent signs stay as they are.
std::string ExpandEnvironment(const std::string& Text) {
    std::string r;
    std::size_t i = 0;
    while (i < Text.size()) {
        // Only a '%' with a later '%' and at least one character between starts a reference, so
        // "%%" and a trailing '%' are copied. For an unknown name just the first '%' is copied and
        // scanning resumes, so its closing '%' may open the next reference: with HOME=/h,
        // "%NOPE%HOME%" gives "%NOPE/h".
        const std::size_t end = Text[i] == '%' ? Text.find('%', i + 1) : std::string::npos;
        if (end != std::string::npos && end > i + 1) {
            if (const char* v = std::getenv(Text.substr(i + 1, end - i - 1).c_str())) {
                r += v;
                i = end + 1;
                continue;
            }
        }
        r += Text[i++];
    }
    return r;
}

// A shell word that stands for Text as it is.
std::string ShellQuoted(const std::string& Text) {
    // Inside single quotes sh reads every character literally; an inner quote closes, adds an
    // escaped quote and reopens: it's becomes 'it'\''s'.
    std::string r = "'";
    for (char c : Text)
        r += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return r + "'";
}

// The marker must be a whole line; an unreadable file reads as not owned, so it is never replaced
// or removed.
bool OwnedEntry(const fs::path& Path) {
    std::ifstream f(Path);
    std::string line;
    while (std::getline(f, line))
        if (line == OwnerKey) return true;
    return false;
}

} // namespace

std::string DesktopAutostartFolder(bool Machine) {
    if (const char* c = NonEmptyEnv("QUILLOMARK_CONFIG_DIR"))
        return (fs::path(c) / (Machine ? "xdg/autostart" : "autostart")).string();
    if (Machine) {
        std::string dirs = NonEmptyEnv("XDG_CONFIG_DIRS") ? NonEmptyEnv("XDG_CONFIG_DIRS") : "";
        std::string first = dirs.substr(0, dirs.find(':'));
        // Only the first folder of the list is used, and an empty or relative one falls back to
        // /etc/xdg.
        if (first.empty() || first[0] != '/') first = "/etc/xdg";
        return (fs::path(first) / "autostart").string();
    }
    // A relative XDG_CONFIG_HOME is ignored in favour of the home folder.
    if (const char* x = NonEmptyEnv("XDG_CONFIG_HOME"); x && x[0] == '/')
        return (fs::path(x) / "autostart").string();
    const char* home = NonEmptyEnv("HOME");
    return (fs::path(home ? home : "/tmp") / ".config" / "autostart").string();
}

std::string AutostartEntryPath(const std::string& Folder, const std::string& Name) {
    return (fs::path(Folder) / (Name + ".desktop")).string();
}

bool WriteAutostartEntry(const std::string& Folder, const std::string& Name,
                         const std::string& Command, bool Once) {
    // A slash would place the entry outside Folder, so such names are refused, as are an empty
    // name and an empty command.
    if (Name.empty() || Name.find('/') != std::string::npos || Command.empty()) return false;
    const std::string path = AutostartEntryPath(Folder, Name);
    std::error_code ec;
    // Only an existing entry without the marker blocks the write; a missing one or one of ours is
    // replaced.
    if (fs::exists(path, ec) && !OwnedEntry(path)) return false;

    const std::string command = ExpandEnvironment(Command);
    // Checked after expansion, so a path with spaces that names an existing file stays one
    // argument instead of being split.
    const bool program = fs::is_regular_file(command, ec);
    std::string exec = program ? DesktopExecArguments({command}) : DesktopExecLine(command);
    // In the run-once form a program is shell-quoted while a command line is pasted in as it
    // stands, so sh reads its quoting; the whole shell text then becomes one argument of sh -c.
    if (Once) {
        // The login runs it once: the entry goes before the program starts.
        exec = DesktopExecArguments({"/bin/sh", "-c",
                                     "rm -f " + ShellQuoted(path) + "; exec " +
                                         (program ? ShellQuoted(command) : command)});
    }
    const std::string entry = "[Desktop Entry]\nType=Application\nName=" + DesktopEntryValue(Name) +
                              "\nExec=" + DesktopEntryValue(exec) +
                              "\nTerminal=false\nNoDisplay=true\n" + OwnerKey + "\n";
    return WriteDesktopFile(path, entry);
}

bool RemoveAutostartEntry(const std::string& Folder, const std::string& Name) {
    if (Name.empty() || Name.find('/') != std::string::npos) return true;
    const fs::path path = AutostartEntryPath(Folder, Name);
    std::error_code ec;
    // A missing entry or one not ours reports true, as nothing of ours is there.
    if (!fs::exists(path, ec) || !OwnedEntry(path)) return true;
    return fs::remove(path, ec) && !ec;
}

std::vector<std::vector<std::string>> SessionRequestCommands(TSessionRequest Request, bool Force) {
    std::vector<std::vector<std::string>> commands;
    if (Request == srLogOut) {
        // The desktop's session manager asks the programs first (mode 1: no
        // confirmation dialog; mode 2: the programs are not asked either).
        commands.push_back({"dbus-send", "--session", "--print-reply",
                            "--dest=org.gnome.SessionManager", "/org/gnome/SessionManager",
                            "org.gnome.SessionManager.Logout", Force ? "uint32:2" : "uint32:1"});
        // Without one, the login manager ends the session.
        if (const char* id = NonEmptyEnv("XDG_SESSION_ID"))
            commands.push_back({"loginctl", "terminate-session", id});
        return commands;
    }
    // Indexed by the enum value, so the order must follow TSessionRequest; the empty slot is
    // srLogOut's, which returned above.
    static const char* const Verbs[] = {"poweroff", "halt", "reboot", "", "suspend", "hibernate"};
    std::vector<std::string> c = {"systemctl", Verbs[Request]};
    if (Force) c.push_back("--ignore-inhibitors");
    commands.push_back(c);
    return commands;
}

bool RequestSessionAction(TSessionRequest Request, bool Force) {
    // Any value, even an empty one, blocks every request.
    if (std::getenv("QUILLOMARK_NO_SESSION_REQUESTS") != nullptr) return false;
    for (const std::vector<std::string>& c : SessionRequestCommands(Request, Force))
        if (RunQuietly(c)) return true;
    return false;
}
