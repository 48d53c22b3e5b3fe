/*
 * Tests timer components, class and colour registration, and string and path helpers. Timers run
 * off TManualClock, so each Advance fires whatever has come due and the tests can count ticks
 * exactly. Registration tests call InitSysComponents and DoneSysComponents and check what each one
 * adds or removes. The utility tests pin concrete inputs to their outputs.
 */
#include "syscomp/ScreenColorPicker.h"
#include "syscomp/SysRegistration.h"
#include "syscomp/SysUtilities.h"
#include "syscomp/WindowTimer.h"

#include "VisTestSupport.h"
#include "platform/classes/ClassRegistry.h"
#include "platform/classes/Strings.h"
#include "platform/forms/Application.h"

#include <gtest/gtest.h>

namespace {

TEST(SysWindowTimer, RunsOnlyWithHandlerIntervalAndEnabled) {
    TManualClock clock;
    TSysCustomTimer t(nullptr);
    int ticks = 0;
    clock.Advance(5000);
    EXPECT_EQ(NextTimerDue(), -1); // no handler: not armed
    // Setting the handler arms the timer from the current time with a 1000 ms interval, as the
    // ticks at 999 and 1000 show.
    t.SetOnTimer([&](TObject* s) {
        EXPECT_EQ(s, &t);
        ++ticks;
    });
    clock.Advance(999);
    EXPECT_EQ(ticks, 0);
    clock.Advance(1);
    EXPECT_EQ(ticks, 1);
    t.SetInterval(250); // re-armed from now
    clock.Advance(250);
    EXPECT_EQ(ticks, 2);
    // While disabled the timer stays silent, and after re-enabling, an interval of 0 still leaves
    // it unarmed.
    t.SetEnabled(false);
    clock.Advance(1000);
    EXPECT_EQ(ticks, 2);
    t.SetEnabled(true);
    t.SetInterval(0);
    clock.Advance(1000);
    EXPECT_EQ(ticks, 2);
}

TEST(SysWindowTimer, HandlerExceptionKeepsTheTimerRunning) {
    TManualClock clock;
    InitForms();
    std::vector<std::string> shown;
    // Handler exceptions are routed to Application->OnException instead of escaping Advance.
    Application->OnException = [&](TObject*, const Exception& e) { shown.push_back(e.Message()); };
    TSysColorPicker picker(nullptr);
    // The picker starts with a 100 ms interval, so each Advance(100) fires it once.
    EXPECT_EQ(picker.Interval(), 100u);
    int ticks = 0;
    picker.SetOnTimer([&](TObject*) {
        ++ticks;
        throw Exception("boom");
    });
    clock.Advance(100);
    clock.Advance(100);
    EXPECT_EQ(ticks, 2);
    EXPECT_EQ(shown, (std::vector<std::string>{"boom", "boom"}));
    // The offscreen desktop cannot be read: no colour rather than a made-up one.
    EXPECT_EQ(picker.Color(), clNone);
    // Cleared because the handler captures shown by reference, and shown goes out of scope when
    // the test ends.
    Application->OnException = nullptr;
}

TEST(SysRegistration, FamilyOrderColoursAndTaskbarMessage) {
    InitSysComponents();
    std::vector<std::string> got;
    // Keeps only the TSys-prefixed names in registration order, so they can be compared with the
    // family list.
    for (const std::string& n : RegisteredClassNames())
        if (n.rfind("TSys", 0) == 0) got.push_back(n);
    EXPECT_EQ(got, SysComponentClassNames());
    ASSERT_EQ(got.size(), 23u);
    EXPECT_EQ(got[2], "TSysCustomTimer");
    EXPECT_EQ(got[22], "TSysColorPicker");
    // Creation by class name goes through the registry, and unique_ptr owns the result.
    std::unique_ptr<TPersistent> tray(FindClass("TSysTrayIcon").Create(nullptr));
    EXPECT_STREQ(tray->ClassName(), "TSysTrayIcon");

    // Registered window messages are numbered from 0xC000 up, the same name gives the same number
    // and another name gives a different one.
    EXPECT_GE(SysTaskbarCreatedMessage(), 0xC000u);
    EXPECT_EQ(SysRegisterWindowMessage("TaskbarCreated"), SysTaskbarCreatedMessage());
    EXPECT_NE(SysRegisterWindowMessage("Other"), SysTaskbarCreatedMessage());

    // Extra colour names come first, the library's own names still work.
    EXPECT_EQ(StringToColor("clMetal"), 0x909090);
    // Lookup of the extra names ignores case.
    EXPECT_EQ(StringToColor("cllavender"), 0xFF98C0);
    EXPECT_EQ(StringToColor("clRed"), 0x0000FF);
    EXPECT_EQ(ColorToString(0x0068FF), "clOrange");
    EXPECT_EQ(SysColorIdents().size(), 21u);
    // After DoneSysComponents the extra names are gone, so the colour prints in hex form.
    DoneSysComponents();
    EXPECT_EQ(ColorToString(0x0068FF), "$000068FF");
}

TEST(SysUtilities, VersionCodesAndFlags) {
    // Each combination of platform flag, major and minor version, and service letter maps to its
    // own code, spaces around the letter are ignored, and unlisted versions give 0.
    EXPECT_EQ(SysVersionCode(true, 3, 51, ""), 1);
    EXPECT_EQ(SysVersionCode(false, 4, 0, ""), 2);
    EXPECT_EQ(SysVersionCode(false, 4, 0, " B "), 3);
    EXPECT_EQ(SysVersionCode(true, 4, 0, ""), 4);
    EXPECT_EQ(SysVersionCode(false, 4, 10, ""), 5);
    EXPECT_EQ(SysVersionCode(false, 4, 10, "A"), 6);
    EXPECT_EQ(SysVersionCode(false, 4, 90, ""), 7);
    EXPECT_EQ(SysVersionCode(true, 5, 0, ""), 8);
    EXPECT_EQ(SysVersionCode(true, 5, 1, ""), 9);
    EXPECT_EQ(SysVersionCode(true, 5, 2, ""), 10);
    EXPECT_EQ(SysVersionCode(true, 6, 0, ""), 0);
    // On this machine the code is 0, and code 0 passes every or-later check.
    EXPECT_EQ(SysOSVersion(), 0);
    EXPECT_TRUE(SysIsWin98OrLater() && SysIsWin2000OrLater() && SysIsWinXPOrLater());
    // Forced codes drive the platform checks: 9 counts as NT and as XP or later, and 5 counts as
    // 9x and 98 or later but not 2000.
    SetSysOSVersionForTesting(9);
    EXPECT_TRUE(SysIsNTPlatform() && SysIsWinXPOrLater() && SysIsWin2000OrLater());
    SetSysOSVersionForTesting(5);
    EXPECT_TRUE(Sys9xPlatform() && SysIsWin98OrLater());
    EXPECT_FALSE(SysIsWin2000OrLater());
    // Set to -1 at the end so the forced 5 does not stay in place for later tests.
    SetSysOSVersionForTesting(-1);
}

TEST(SysUtilities, StringAndPathRoutines) {
    // Positions are 1-based and 0 means no match: "ab" occurs at 3 and 6 in "xxabxab", so a start
    // of 4 finds 6.
    EXPECT_EQ(SysPosFrom("ab", "xxabxab", 1), 3);
    EXPECT_EQ(SysPosFrom("ab", "xxabxab", 4), 6);
    EXPECT_EQ(SysPosFrom("ab", "xxabxab", 99), 0);
    // Searching back from 5 finds the match at 3, while from 7 it reaches the one at 6.
    EXPECT_EQ(SysLastPos("ab", "xxabxab", 5), 3);
    EXPECT_EQ(SysLastPos("ab", "xxabxab", 7), 6);
    // Scanning goes on after the inserted text: no endless growth.
    EXPECT_EQ(SysReplaceAll("aXa", "a", "aa"), "aaXaa");
    // An empty pattern leaves the text unchanged.
    EXPECT_EQ(SysReplaceAll("abc", "", "z"), "abc");
    TStringList l;
    l.Add("first");
    // Splitting appends to the list, keeps the empty piece between the two semicolons, and Text
    // joins the lines with CRLF.
    SysSplit("a;;b", ";", &l);
    EXPECT_EQ(l.Text(), "first\r\na\r\n\r\nb\r\n");
    // Both slash kinds and the drive colon count as separators.
    EXPECT_EQ(SysFileNamePart("C:\\dir/x.y\\name.txt"), "name.txt");
    EXPECT_EQ(SysFileNamePart("C:name"), "name");
    EXPECT_EQ(SysFolderPart("C:\\dir\\name.txt"), "C:\\dir\\");
    // A dot in a folder name is not an extension, and only the last extension is removed.
    EXPECT_EQ(SysNameWithoutExt("/a.b/name"), "/a.b/name");
    EXPECT_EQ(SysNameWithoutExt("/a/name.tar.gz"), "/a/name.tar");
    // Doubled backslashes collapse to one, and single ones stay.
    EXPECT_EQ(SysSingleBackslashes("a\\\\b\\c"), "a\\b\\c");
    // The delimiter is added only when it is missing.
    EXPECT_EQ(SysAddPathDelimiter("/tmp"), "/tmp/");
    EXPECT_EQ(SysAddPathDelimiter("/tmp/"), "/tmp/");
}

} // namespace
