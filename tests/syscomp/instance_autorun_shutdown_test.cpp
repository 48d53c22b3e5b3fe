/*
 * Tests the single-instance guard, the autorun entry and the shutdown component. The guard tests
 * need a second process, so Spawn starts this test program again with QM_GUARD_PROBE set and a
 * filter that runs only GuardChild.Probe; the child's exit code tells whether its expectation
 * held. StartHolder keeps such a child holding a guard, synchronised by two pipes placed on
 * descriptors 3 and 4, and FinishHolder releases it; TearDown always finishes the holder and drops
 * this process's lock. The autorun tests read the registry store back through Value, and the
 * shutdown tests check recorded backend calls and the session commands built for each action.
 */
#include "syscomp/AutorunEntry.h"
#include "syscomp/InstanceGuard.h"
#include "syscomp/Shutdown.h"

#include "SysTestSupport.h"
#include "platform/base/FileNames.h"
#include "platform/forms/Dialogs.h"
#include "platform/system/Registry.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The second copies are fresh processes: this program again, running only
// the probe below (a child forked from a process with threads must not
// start threads of its own, and the guard's holder runs one).
TEST(GuardChild, Probe) {
    // Absent in a normal run, so the probe skips instead of failing.
    const char* probe = std::getenv("QM_GUARD_PROBE");
    if (!probe) GTEST_SKIP() << "runs only as a child of the guard tests";
    const std::string mode(probe);
    // With no colon, find gives npos, so "what" is the whole string and colon + 1 wraps to 0,
    // making "arg" the whole string too; "running:Tests" gives "running" and "Tests".
    const std::size_t colon = mode.find(':');
    const std::string what = mode.substr(0, colon), arg = mode.substr(colon + 1);
    TSysOneInstance c(nullptr);
    c.SetIdentifier(arg);
    if (what == "running") {
        EXPECT_TRUE(c.IsRunning());
    } else if (what == "free") {
        EXPECT_FALSE(c.IsRunning());
    } else if (what == "activate") {
        // Here arg is the full instance name, not an identifier: the caller passes InstanceName().
        EXPECT_TRUE(SysBackend()->ActivatePrevInstance(arg));
    } else if (what == "hold") {
        // Reports 'h' when this child took the guard and 'r' when another copy held it, then
        // blocks until end of file on descriptor 4.
        char b = c.IsRunning() ? 'r' : 'h';
        EXPECT_EQ(write(3, &b, 1), 1);
        EXPECT_EQ(read(4, &b, 1), 0); // until the parent closes its end
    }
}

class GuardTest : public SysTempTest {
protected:
    // The holder is finished first, so its process has ended before this process's lock is
    // released and the base fixture tidies up.
    void TearDown() override {
        FinishHolder();
        SysReleaseInstanceLock();
        SysTempTest::TearDown();
    }
    // Each given descriptor is duplicated onto 3 or 4 in the child; the pipes were opened
    // close-on-exec, so only these duplicates survive the exec. Standard output goes to /dev/null
    // to keep the child's test report out of the parent's output.
    pid_t Spawn(const std::string& Mode, int Fd3 = -1, int Fd4 = -1) {
        // The variable is set only around the spawn, because the child inherits environ, and is
        // removed afterwards so the parent's later tests run normally.
        setenv("QM_GUARD_PROBE", Mode.c_str(), 1);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (Fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, Fd3, 3);
        if (Fd4 >= 0) posix_spawn_file_actions_adddup2(&actions, Fd4, 4);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        std::string exe = ApplicationExeName(), filter = "--gtest_filter=GuardChild.Probe";
        char* argv[] = {exe.data(), filter.data(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        unsetenv("QM_GUARD_PROBE");
        return pid;
    }
    // The probe's exit code: 0 when its expectation held.
    int Probe(const std::string& Mode) {
        pid_t pid = Spawn(Mode);
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal gives -1, which no test treats as success.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Starts a child that holds the guard of Identifier; returns what it
    // reported ('h' when it took the guard).
    char StartHolder(const std::string& Identifier) {
        int ready[2], done[2];
        // Close-on-exec keeps the parent's own ends out of the child; if the child inherited
        // done[1], its read would never see end of file and FinishHolder would wait forever.
        EXPECT_EQ(pipe2(ready, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(done, O_CLOEXEC), 0);
        HolderPid = Spawn("hold:" + Identifier, ready[1], done[0]);
        // Closing the child's ends here means a child that dies before writing makes the read
        // below return 0 instead of hanging.
        close(ready[1]);
        close(done[0]);
        // Kept open while the holder should keep the guard; closing it is the signal to end.
        HolderDone = done[1];
        char b = 0;
        EXPECT_EQ(read(ready[0], &b, 1), 1);
        close(ready[0]);
        return b;
    }
    void FinishHolder() {
        // HolderPid is reset below, so TearDown's call after a test's own FinishHolder does
        // nothing.
        if (HolderPid <= 0) return;
        close(HolderDone);
        waitpid(HolderPid, nullptr, 0);
        HolderPid = -1;
    }

    pid_t HolderPid = -1;
    int HolderDone = -1;
};

TEST_F(GuardTest, SecondProcessIsRefusedUntilTheFirstEnds) {
    TSysOneInstance g(nullptr);
    g.SetIdentifier("Tests");
    // The name joins the application title, the identifier and ".OneInstance.".
    EXPECT_EQ(g.InstanceName(), SysApplicationTitle() + "Tests.OneInstance.");
    EXPECT_FALSE(g.IsRunning());
    EXPECT_TRUE(SysInstanceLockHeld(g.InstanceName()));
    EXPECT_FALSE(g.IsRunning()); // the holder itself is not "another copy"
    // Only a separate process counts as another copy, so the held guard shows up there and not in
    // g.
    EXPECT_EQ(Probe("running:Tests"), 0);
    // A different identifier names a different guard, which stays free.
    EXPECT_EQ(Probe("free:Other"), 0);

    // A process that holds the guard and ends leaves it free again.
    SysReleaseInstanceLock();
    // This process has dropped its lock, so the child can take the guard and reports 'h'.
    EXPECT_EQ(StartHolder("Tests"), 'h');
    EXPECT_TRUE(g.IsRunning());
    FinishHolder();
    // Once the holder has exited the guard is free again without any release from it.
    EXPECT_FALSE(g.IsRunning());
}

TEST_F(GuardTest, GuardShowsActivatesAndTerminates) {
    TRecordingBackend backend;
    TSysBackendScope scope(&backend);
    TScriptedDialogService dialogs;
    TDialogServiceScope dscope(&dialogs);

    TSysOneInstance g(nullptr);
    g.SetIdentifier("G");
    // Guard returns false when no other copy runs; taking the guard makes no backend calls.
    EXPECT_FALSE(g.Guard()); // free: this process takes it
    EXPECT_TRUE(backend.Calls.empty());
    SysReleaseInstanceLock();
    ASSERT_EQ(StartHolder("G"), 'h');

    g.SetShowMessage(true);
    // Another process holds "G" now, so Guard reports a running copy.
    EXPECT_TRUE(g.Guard());
    ASSERT_EQ(dialogs.Calls.size(), 1u);
    EXPECT_EQ(dialogs.Calls[0].Text,
              "Application \"" + SysApplicationTitle() + "\" is already running.");
    EXPECT_EQ(dialogs.Calls[0].Caption, SysApplicationTitle());
    // With the defaults this order is the result: the main form is not shown, the previous
    // instance is activated, then termination is asked for.
    EXPECT_EQ(backend.Calls, (std::vector<std::string>{
                                 "ShowMainForm 0", "Activate " + g.InstanceName(), "Terminate"}));

    backend.Calls.clear();
    backend.ShowMain = true;
    g.SetActivatePrevInstance(false);
    g.OnShowMessage = [](TObject*, bool& Terminate) { Terminate = false; };
    // The handler suppresses the message dialog, as the unchanged dialog count shows, and clears
    // Terminate, so no Terminate call follows; activation is off as well, so only the two
    // main-form calls remain.
    EXPECT_TRUE(g.Guard());
    EXPECT_EQ(dialogs.Calls.size(), 1u);
    EXPECT_EQ(backend.Calls, (std::vector<std::string>{"ShowMainForm 0", "ShowMainForm 1"}));
}

TEST_F(GuardTest, LaterCopyAsksTheHolderToActivate) {
    int activations = 0;
    // Counts activation requests that reach this process's listener.
    SetSysInstanceActivateHandler([&] { ++activations; });
    TSysOneInstance g(nullptr);
    g.SetIdentifier("Act");
    const std::string name = g.InstanceName();
    EXPECT_FALSE(g.IsRunning());
    EXPECT_EQ(Probe("activate:" + name), 0);
    // The request arrives asynchronously, so the test waits rather than checking at once.
    EXPECT_TRUE(WaitUntil([&] { return activations == 1; }));

    SysReleaseInstanceLock(); // the listener goes with the guard
    // With the lock released nobody listens, so the child's activation request fails.
    EXPECT_NE(Probe("activate:" + name), 0);
    // Serves pending work briefly to show that no late activation arrives.
    Serve(50);
    EXPECT_EQ(activations, 1);
    // The handler captures a local and must not outlive the test.
    SetSysInstanceActivateHandler(nullptr);
}

class AutoRunTest : public SysTempTest {
protected:
    // Returns "<missing>" when the key or value is absent; Type is filled only when the value
    // exists. The key is opened from the root, hence the leading backslash.
    std::string Value(HKEY Root, const std::string& Key, const std::string& Name,
                      TRegDataType* Type = nullptr) {
        TRegistry reg(KEY_READ);
        reg.SetRootKey(Root);
        if (!reg.OpenKeyReadOnly("\\" + Key) || !reg.ValueExists(Name)) return "<missing>";
        if (Type) *Type = reg.GetDataType(Name);
        return reg.ReadString(Name);
    }
};

TEST_F(AutoRunTest, KeysOfTheKinds) {
    EXPECT_EQ(SysAutoRunKey(aekMachineRun), "Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    EXPECT_EQ(SysAutoRunKey(aekUserRunOnce),
              "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
    EXPECT_EQ(SysAutoRunKey(aekServiceRunOnce),
              "Software\\Microsoft\\Windows\\CurrentVersion\\RunServicesOnce");
    EXPECT_EQ(SysAutoRunRoot(aekUserRun), HKEY_CURRENT_USER);
    EXPECT_EQ(SysAutoRunRoot(aekServiceRun), HKEY_LOCAL_MACHINE);
}

TEST_F(AutoRunTest, EntryFollowsTheProperties) {
    const std::string run = SysAutoRunKey(aekMachineRun);
    const std::string userOnce = SysAutoRunKey(aekUserRunOnce);
    TSysAutoRun a(nullptr);
    // Without a file name set, the entry names this program.
    EXPECT_EQ(a.FileName(), ApplicationExeName());
    a.SetFileName("/opt/q/editor");
    // Setting the file name alone writes nothing while AutoRun is off.
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, run, "editor"), "<missing>");
    a.SetAutoRun(true);
    TRegDataType type = rdUnknown;
    // The value is named after the file's base name, "editor", and holds the full path.
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, run, "editor", &type), "/opt/q/editor");
    EXPECT_EQ(type, rdString);

    // Changing the kind of an active entry moves it: gone from the machine Run key, present under
    // the user RunOnce key.
    a.SetKind(aekUserRunOnce);
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, run, "editor"), "<missing>");
    EXPECT_EQ(Value(HKEY_CURRENT_USER, userOnce, "editor"), "/opt/q/editor");

    // A new file name renames the value; a name with %...% is stored as an expandable string.
    a.SetFileName("%HOME%/bin/tool");
    EXPECT_EQ(Value(HKEY_CURRENT_USER, userOnce, "editor"), "<missing>");
    EXPECT_EQ(Value(HKEY_CURRENT_USER, userOnce, "tool", &type), "%HOME%/bin/tool");
    EXPECT_EQ(type, rdExpandString);

    a.SetKind(aekServiceRun);
    // Add fails for the service kind, and the previous user entry is already gone.
    EXPECT_FALSE(a.Add());
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, SysAutoRunKey(aekServiceRun), "tool"), "<missing>");
    EXPECT_EQ(Value(HKEY_CURRENT_USER, userOnce, "tool"), "<missing>");

    a.SetKind(aekUserRun);
    EXPECT_EQ(Value(HKEY_CURRENT_USER, SysAutoRunKey(aekUserRun), "tool"), "%HOME%/bin/tool");
    // Turning AutoRun off removes the value of the current kind.
    a.SetAutoRun(false);
    EXPECT_EQ(Value(HKEY_CURRENT_USER, SysAutoRunKey(aekUserRun), "tool"), "<missing>");
}

TEST_F(AutoRunTest, KindsReachTheDesktopThroughTheBackend) {
    TRecordingBackend backend;
    TSysBackendScope scope(&backend);
    TSysAutoRun a(nullptr);
    a.SetFileName("/opt/q/editor");
    // Drops calls made while the component was set up, so only the four changes below are
    // compared.
    backend.Calls.clear();
    a.SetAutoRun(true);
    a.SetKind(aekUserRunOnce);
    a.SetKind(aekServiceRun); // not on this system family: nothing to add
    a.SetAutoRun(false);
    // Every Autostart call follows a NoAutostart for the same scope, and the service kind adds
    // nothing.
    EXPECT_EQ(backend.Calls,
              (std::vector<std::string>{"NoAutostart editor machine", "NoAutostart editor machine",
                                        "Autostart editor /opt/q/editor machine",
                                        "NoAutostart editor machine", "NoAutostart editor user",
                                        "Autostart editor /opt/q/editor user once",
                                        "NoAutostart editor user"}));
}

// The real desktop folder, in a private configuration home.
TEST_F(AutoRunTest, UserEntryStartsTheProgramAtLogin) {
    // Cleared so the configuration home comes from XDG_CONFIG_HOME alone.
    unsetenv("QUILLOMARK_CONFIG_DIR");
    setenv("XDG_CONFIG_HOME", P("xdg").c_str(), 1);
    const std::string entry = P("xdg/autostart/tool.desktop");
    // A directory with a space checks that Exec quotes the path.
    Put("bin/my tool/tool", "#!/bin/sh\n");
    {
        TSysAutoRun a(nullptr);
        a.SetKind(aekUserRun);
        a.SetFileName(P("bin/my tool/tool"));
        a.SetAutoRun(true);
        // The X-Quillomark-AutoRun line marks the entry as this component's own.
        EXPECT_EQ(Get("xdg/autostart/tool.desktop"),
                  "[Desktop Entry]\nType=Application\nName=tool\nExec=\"" + P("bin/my tool/tool") +
                      "\"\nTerminal=false\nNoDisplay=true\nX-Quillomark-AutoRun=true\n");
        // The registry store followed the configuration home.
        EXPECT_EQ(Value(HKEY_CURRENT_USER, SysAutoRunKey(aekUserRun), "tool"),
                  P("bin/my tool/tool"));
        a.SetKind(aekUserRunOnce);
        // The run-once entry deletes its own file, then replaces the shell with the program.
        EXPECT_NE(Get("xdg/autostart/tool.desktop")
                      .find("Exec=/bin/sh -c \"rm -f '" + entry + "'; exec '" +
                            P("bin/my tool/tool") + "'\""),
                  std::string::npos);
        a.SetAutoRun(false);
        EXPECT_FALSE(Exists("xdg/autostart/tool.desktop"));
        // Another program's entry of the same name is neither replaced nor
        // removed.
        Put("xdg/autostart/tool.desktop", "[Desktop Entry]\nExec=other\n");
        // The file lacks the marker, so Add refuses to overwrite it and Remove leaves it as it
        // was.
        EXPECT_FALSE(a.Add());
        a.Remove();
        EXPECT_EQ(Get("xdg/autostart/tool.desktop"), "[Desktop Entry]\nExec=other\n");
    }
    // Restores the environment for later tests.
    unsetenv("XDG_CONFIG_HOME");
}

TEST_F(AutoRunTest, DesignTimeWritesNothing) {
    TSysAutoRun a(nullptr);
    // At design time, changing properties touches no store.
    a.SetDesigning(true);
    a.SetFileName("/opt/q/editor");
    a.SetAutoRun(true);
    EXPECT_EQ(Value(HKEY_LOCAL_MACHINE, SysAutoRunKey(aekMachineRun), "editor"), "<missing>");
}

TEST(ShutdownTest, GoesThroughQueryAndBackend) {
    TSysShutdown s(nullptr);
    TRecordingBackend backend;
    TSysBackendScope scope(&backend);
    s.SetActionType(aatReboot);
    s.SetForce(true);
    // A forced reboot passes the query with no handler and reaches the backend once.
    EXPECT_TRUE(s.Execute());
    s.OnQueryShutdown = [](TObject*, bool& Can) { Can = false; };
    // The handler refuses, so Execute fails and the backend gets no second call.
    EXPECT_FALSE(s.Execute());
    EXPECT_EQ(backend.Calls, std::vector<std::string>{"Exit 2 force"});
}

// What the default backend would run (never run here).
TEST(ShutdownTest, SessionRequestsOfTheActions) {
    using C = std::vector<std::vector<std::string>>;
    EXPECT_EQ(SessionRequestCommands(srPowerOff, false), (C{{"systemctl", "poweroff"}}));
    // Force adds --ignore-inhibitors.
    EXPECT_EQ(SessionRequestCommands(srReboot, true),
              (C{{"systemctl", "reboot", "--ignore-inhibitors"}}));
    EXPECT_EQ(SessionRequestCommands(srHibernate, false), (C{{"systemctl", "hibernate"}}));
    setenv("XDG_SESSION_ID", "c7", 1);
    // A forced log out builds two commands: a dbus-send request first, then loginctl ending the
    // session named by XDG_SESSION_ID.
    const C logout = SessionRequestCommands(srLogOut, true);
    ASSERT_EQ(logout.size(), 2u);
    EXPECT_EQ(logout[0].back(), "uint32:2");
    EXPECT_EQ(logout[0][0], "dbus-send");
    EXPECT_EQ(logout[1], (std::vector<std::string>{"loginctl", "terminate-session", "c7"}));
    unsetenv("XDG_SESSION_ID");
    // Without force, and with no session id set, only one command is built.
    EXPECT_EQ(SessionRequestCommands(srLogOut, false).size(), 1u);
}

} // namespace
