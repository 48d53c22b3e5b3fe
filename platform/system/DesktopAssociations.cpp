/*
 * Builds and installs per-extension file associations under a desktop data folder.
 * WriteDesktopAssociation derives a file key and a MIME type from the association, renders a
 * shared-mime-info XML package and a hidden desktop entry, and writes both through
 * WriteDesktopFile's temporary-file-then-rename step. XML text is entity-escaped by XmlText, entry
 * values go through DesktopEntryValue, and open commands are split by SplitCommand and re-quoted
 * by ExecArgument into an Exec line. RemoveDesktopAssociation deletes the same two file names, and
 * RefreshDesktopDatabases then runs the desktop's cache tools through RunQuietly, which spawns
 * them with stdout and stderr sent to /dev/null.
 */
#include "platform/system/DesktopAssociations.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Each byte goes through unsigned char because passing a negative char to tolower is undefined.
std::string Lower(std::string S) {
    for (char& c : S)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return S;
}

// The extension without its dot, safe as part of a file name.
std::string FileKey(const std::string& Extension) {
    std::string k;
    // Dots are dropped anywhere, not only in front, and any other byte outside letters, digits,
    // '-' and '_' becomes '_': ".Tar.GZ" gives "targz" and ".my file" gives "my_file". An
    // extension of only dots gives an empty key, which callers treat as nothing to write.
    for (char c : Lower(Extension))
        if (c != '.')
            k += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    return k;
}

// Single quotes pass through unescaped, which is enough because every attribute written below is
// double-quoted.
std::string XmlText(const std::string& S) {
    std::string r;
    for (char c : S) {
        switch (c) {
        case '&':
            r += "&amp;";
            break;
        case '<':
            r += "&lt;";
            break;
        case '>':
            r += "&gt;";
            break;
        case '"':
            r += "&quot;";
            break;
        default:
            r += c;
        }
    }
    return r;
}

} // namespace

// A desktop-entry value holds no line breaks.
std::string DesktopEntryValue(const std::string& S) {
    std::string r;
    // Carriage returns are dropped, so a CRLF break ends up as one "\n" escape; backslashes are
    // doubled so a literal backslash-n in the text does not read back as a line break.
    for (char c : S) {
        if (c == '\n')
            r += "\\n";
        else if (c == '\r')
            continue;
        else if (c == '\\')
            r += "\\\\";
        else
            r += c;
    }
    return r;
}

bool WriteDesktopFile(const std::string& PathName, const std::string& Text) {
    const fs::path Path(PathName);
    std::error_code ec;
    // The error is ignored: when the folder cannot be made, opening the temporary file fails and
    // that reports false.
    fs::create_directories(Path.parent_path(), ec);
    // The temporary file lies in the target's folder, so the rename replaces the target in one
    // step and readers see either the old or the new content.
    const fs::path temp = Path.string() + ".tmp";
    {
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f) return false;
        f << Text;
        // A failed flush removes the partial temporary so no stray .tmp file stays behind.
        if (!f.flush()) {
            f.close();
            fs::remove(temp, ec);
            return false;
        }
    }
    fs::rename(temp, Path, ec);
    if (ec) fs::remove(temp, ec);
    return !ec;
}

namespace {

std::vector<std::string> SplitCommand(const std::string& Command) {
    std::vector<std::string> args;
    std::string cur;
    // any marks that a word has begun, so a quoted empty pair "" yields an empty argument while
    // runs of blanks yield none. Quotes toggle and are dropped, with no backslash escapes: app "my
    // file" %1 gives app, my file and %1.
    bool quoted = false, any = false;
    for (char c : Command) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any) args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) args.push_back(cur);
    return args;
}

} // namespace

bool RunQuietly(const std::vector<std::string>& Args) {
    if (Args.empty()) return false;
    // The pointers refer into the strings of Args, which outlive the spawn; the trailing nullptr
    // ends argv as exec requires.
    std::vector<char*> argv;
    for (const std::string& a : Args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child's descriptors 1 and 2 are reopened on /dev/null; stdin is inherited.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    bool ok = false;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        pid_t r;
        // The wait is retried when a signal interrupts it, so a handler running meanwhile does not
        // turn a successful run into a failure.
        while ((r = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        // Only a normal exit with status 0 counts; death by a signal, a nonzero code or a failed
        // spawn leaves ok false.
        ok = r == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    posix_spawn_file_actions_destroy(&actions);
    return ok;
}

std::string DesktopDataFolder() {
    if (const char* c = std::getenv("QUILLOMARK_CONFIG_DIR"); c && *c)
        return (fs::path(c) / "data").string();
    // The override wins over XDG_DATA_HOME; a relative XDG_DATA_HOME is ignored, and without HOME
    // the folder is /tmp/.local/share.
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d && d[0] == '/') return d;
    const char* home = std::getenv("HOME");
    return (fs::path(home && *home ? home : "/tmp") / ".local" / "share").string();
}

// Example: "Qmk File" is lowered to "qmk file" and its space made '-', giving
// "application/x-qmk-file".
std::string DesktopMimeType(const std::string& TypeName) {
    std::string t;
    for (char c : Lower(TypeName))
        t += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' ? c
                                                                                             : '-';
    return "application/x-" + t;
}

namespace {

// Percent signs are doubled so the desktop does not read them as field codes. An argument is
// quoted when empty or when it holds a reserved character; every character that gets a backslash
// is itself reserved, so escapes only appear inside quotes: a b$ becomes "a b\$", while
// /usr/bin/app stays bare.
std::string ExecArgument(const std::string& a) {
    std::string arg;
    bool reserved = a.empty();
    for (char c : a) {
        if (c == '%') {
            arg += "%%";
            continue;
        }
        if (std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos)
            reserved = true;
        if (c == '"' || c == '`' || c == '$' || c == '\\') arg += '\\';
        arg += c;
    }
    return reserved ? "\"" + arg + "\"" : arg;
}

} // namespace

// Each argument is quoted on its own and no %f is added, so spaces stay inside their argument.
std::string DesktopExecArguments(const std::vector<std::string>& Arguments) {
    std::string line;
    for (const std::string& a : Arguments)
        line += (line.empty() ? "" : " ") + ExecArgument(a);
    return line;
}

std::string DesktopExecLine(const std::string& Command) {
    std::string line;
    for (const std::string& a : SplitCommand(Command)) {
        if (!line.empty()) line += ' ';
        // The file placeholders become %f; a quoted "%1" reaches here without its quotes from
        // SplitCommand and is still recognized, so app "%1" gives app %f.
        line += a == "%1" || a == "%l" || a == "%L" ? std::string("%f") : ExecArgument(a);
    }
    return line;
}

bool WriteDesktopAssociation(const std::string& DataFolder, const TDesktopAssociation& A) {
    const std::string key = FileKey(A.Extension);
    if (key.empty()) return false;
    // Without a type name the MIME type comes from the key: ".qmkf" gives application/x-qmkffile.
    const std::string mime = DesktopMimeType(A.TypeName.empty() ? key + "file" : A.TypeName);
    // With both fields empty there is no comment element and the entry is named by the key.
    const std::string description = A.Description.empty() ? A.TypeName : A.Description;

    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
        "  <mime-type type=\"" +
        XmlText(mime) + "\">\n";
    if (!description.empty()) xml += "    <comment>" + XmlText(description) + "</comment>\n";
    // Extension is non-empty here, since an empty one gives an empty key above; the bool passed to
    // substr skips exactly one leading dot, and unlike the key the glob keeps the remaining
    // characters as they are, lowered.
    xml += "    <glob pattern=\"*." + XmlText(Lower(A.Extension.substr(A.Extension[0] == '.'))) +
           "\"/>\n  </mime-type>\n</mime-info>\n";

    std::string entry = "[Desktop Entry]\nType=Application\nName=" +
                        DesktopEntryValue(description.empty() ? key : description) +
                        "\nMimeType=" + mime + ";\nNoDisplay=true\nTerminal=false\n";
    if (!A.Command.empty()) entry += "Exec=" + DesktopEntryValue(DesktopExecLine(A.Command)) + "\n";
    // The icon is written only when its extension, in any case, is one of the three picture types;
    // any other icon file is left out.
    const std::string ext = Lower(fs::path(A.IconFile).extension().string());
    if (ext == ".png" || ext == ".svg" || ext == ".xpm")
        entry += "Icon=" + DesktopEntryValue(A.IconFile) + "\n";

    const fs::path root(DataFolder);
    // The entry is written only after the MIME package; a failure on the entry leaves the package
    // in place.
    return WriteDesktopFile((root / "mime" / "packages" / ("quillomark-" + key + ".xml")).string(),
                            xml) &&
           WriteDesktopFile((root / "applications" / ("quillomark-" + key + ".desktop")).string(),
                            entry);
}

// An extension without a key had nothing written, so it reports true; removing a missing file
// raises no error, so a second removal also succeeds.
bool RemoveDesktopAssociation(const std::string& DataFolder, const std::string& Extension) {
    const std::string key = FileKey(Extension);
    if (key.empty()) return true;
    const fs::path root(DataFolder);
    std::error_code ec1, ec2;
    fs::remove(root / "mime" / "packages" / ("quillomark-" + key + ".xml"), ec1);
    fs::remove(root / "applications" / ("quillomark-" + key + ".desktop"), ec2);
    return !ec1 && !ec2;
}

void RefreshDesktopDatabases(const std::string& DataFolder) {
    const fs::path root(DataFolder);
    std::error_code ec;
    // Each tool runs only when its folder exists, and its result is ignored, so a tool that is not
    // installed changes nothing; the MIME tool takes the mime folder, the parent of packages.
    if (fs::is_directory(root / "mime" / "packages", ec))
        RunQuietly({"update-mime-database", (root / "mime").string()});
    if (fs::is_directory(root / "applications", ec))
        RunQuietly({"update-desktop-database", "-q", (root / "applications").string()});
}
