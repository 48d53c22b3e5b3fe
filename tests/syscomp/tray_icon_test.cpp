/*
 * Tests the tray icon against a fake desktop that each fixture test installs as the backend. Every
 * notify-icon request is recorded in Fake.Tray with its command and data, and TrayLog lists them
 * as "add", "modify" or "delete" with the icon's identifier. Shell plays the desktop by sending
 * the callback message to the icon's window. The tests cover showing and hiding, identifier
 * changes, cutting of tips and balloons, errors, mouse messages becoming events, image cycling
 * driven by a manual clock, streaming, and minimising to the tray. The desktop tests at the end
 * need a real display and skip otherwise; the last test checks the default backend with no
 * desktop.
 */
#include "syscomp/TrayIcon.h"

#include "VisTestSupport.h"
#include "platform/classes/Filer.h"
#include "platform/classes/Stream.h"
#include "platform/forms/Application.h"
#include "platform/forms/ComCtrls.h"
#include "platform/forms/DesktopServices.h"
#include "platform/forms/Forms.h"
#include "platform/forms/Menus.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Icon.h"
#include "platform/system/PeResources.h"
#include "syscomp/SysRegistration.h"
#include "syscomp/SysUtilities.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>

// Passed to posix_spawnp so the panel gets this process's environment.
extern char** environ;

namespace {

class SysTrayIconTest : public ::testing::Test {
protected:
    // Fake is declared before Scope, so it is built before the backend scope takes it and outlives
    // that scope.
    SysTrayIconTest() : Scope(&Fake) {}
    // The desktop sends the callback message with the event in LParam.
    void Shell(TSysTrayIcon& T, LPARAM Event) {
        // WParam carries the icon identifier and LParam the mouse or balloon message.
        SendMessage(T.Handle(), WM_SYSTRAYICON, WPARAM(T.IconID()), Event);
    }
    TDesktopFake Fake;
    TSysBackendScope Scope;
};

TEST_F(SysTrayIconTest, ShowHideAndIconIdChange) {
    // Declared before the icon so it still exists when the icon's destruction fires OnHide.
    std::vector<std::string> events; // outlives the icon, whose end fires OnHide
    TSysTrayIcon tray(nullptr);
    tray.SetName("Tray");
    tray.OnShow = [&](TObject*) { events.push_back("show"); };
    tray.OnHide = [&](TObject*) { events.push_back("hide"); };
    tray.SetIconID(3);
    // Changing the identifier of a hidden icon sends nothing.
    EXPECT_TRUE(Fake.Tray.empty()); // hidden: nothing to tell
    tray.SetVisible(true);
    ASSERT_EQ(Fake.Tray.size(), 1u);
    const TSysNotifyIconData& d = Fake.Tray[0].Data;
    EXPECT_EQ(d.Size, 488u);
    EXPECT_EQ(d.Wnd, tray.Handle());
    EXPECT_EQ(d.CallbackMessage, 1235u);
    // The first add carries the icon flag along with message and tip.
    EXPECT_EQ(d.Flags, NIF_MESSAGE | NIF_TIP | NIF_ICON);
    // A visible icon moves to its new identifier: deleted, then added again.
    tray.SetIconID(7);
    // Moving a visible icon deletes the old identifier and adds the new one.
    EXPECT_EQ(Fake.TrayLog(), (std::vector<std::string>{"add 3", "delete 3", "add 7"}));
    // The second record is the delete, which carries no icon flag.
    EXPECT_EQ(Fake.Tray[1].Data.Flags, NIF_MESSAGE | NIF_TIP);
    // The move fires OnHide and then OnShow.
    EXPECT_EQ(events, (std::vector<std::string>{"show", "hide", "show"}));
    tray.SetHint("tip");
    EXPECT_EQ(Fake.TrayLog().back(), "modify 7");
    EXPECT_EQ(Fake.Tray.back().Data.Tip, "tip");
    tray.SetShowHint(false);
    // With ShowHint off the tip is sent empty, though Hint keeps its text.
    EXPECT_EQ(Fake.Tray.back().Data.Tip, "");
    // The task bar came back: the icon is added again.
    SendMessage(tray.Handle(), SysRegisterWindowMessage("TaskbarCreated"));
    EXPECT_EQ(Fake.TrayLog().back(), "add 7");
    // The icon's window answers the end-of-session query with 1.
    EXPECT_EQ(SendMessage(tray.Handle(), WM_QUERYENDSESSION), 1);
    Fake.Tray.clear();
    // Destruction takes the icon away.
    {
        TSysTrayIcon other(nullptr);
        // A new icon's identifier is 0.
        other.SetVisible(true);
    }
    EXPECT_EQ(Fake.TrayLog(), (std::vector<std::string>{"add 0", "delete 0"}));
}

TEST_F(SysTrayIconTest, TipAndBalloonAreCutByCharacters) {
    TSysTrayIcon tray(nullptr);
    std::string hint;
    for (int i = 0; i < 200; ++i)
        hint += i % 2 ? "a" : "\xC3\xA9"; // é: two bytes, one character
    tray.SetHint(hint);
    EXPECT_EQ(Fake.Tray.back().Data.Tip, SysCutText(hint, 127));
    // The first 127 characters are 64 é (two bytes each) and 63 a: 128 + 63 = 191 bytes.
    EXPECT_EQ(SysCutText(hint, 127).size(), 64u * 2 + 63);
    // An older system version makes the icon send the smaller record and cut the tip to 63
    // characters.
    SetSysOSVersionForTesting(5); // before 2000: the small record
    tray.SetHint(hint + "x");
    EXPECT_EQ(Fake.Tray.back().Data.Size, 88u);
    EXPECT_EQ(Fake.Tray.back().Data.Tip, SysCutText(hint, 63));
    const size_t before = Fake.Tray.size();
    // At that version a balloon sends nothing.
    tray.ShowBalloon(); // no balloons there
    EXPECT_EQ(Fake.Tray.size(), before);
    // Set back with -1 before the balloon checks.
    SetSysOSVersionForTesting(-1);

    tray.SetInfoText(std::string(300, 't'));
    tray.SetInfoTitle(std::string(100, 'T'));
    tray.SetInfoTimeout(3000);
    tray.SetInfoType(tiiWarning);
    tray.ShowBalloon();
    const TSysNotifyIconData& d = Fake.Tray.back().Data;
    // A balloon is a modify request carrying only the info flag.
    EXPECT_EQ(Fake.Tray.back().Command, stcModify);
    EXPECT_EQ(d.Flags, NIF_INFO);
    // Text is cut to 255 and the title to 63 characters; tiiWarning is sent as 2.
    EXPECT_EQ(d.Info.size(), 255u);
    EXPECT_EQ(d.InfoTitle.size(), 63u);
    EXPECT_EQ(d.Timeout, 3000u);
    EXPECT_EQ(d.InfoFlags, 2u);
}

TEST_F(SysTrayIconTest, FailuresNameTheComponent) {
    TSysTrayIcon tray(nullptr);
    tray.SetName("Tray1");
    // Makes the fake's tray requests fail.
    Fake.ThrowOnTray = true;
    try {
        tray.SetVisible(true);
        FAIL() << "no error";
    } catch (const ESysTrayIcon& e) {
        // The message joins the component's name with the failing step.
        EXPECT_EQ(e.Message(), "Tray1.InsertToTray failed");
    }
    try {
        tray.HideIcon();
        FAIL() << "no error";
    } catch (const ESysTrayIcon& e) {
        EXPECT_EQ(e.Message(), "Tray1.DeleteFromTray failed");
    }
}

TEST_F(SysTrayIconTest, MouseMessagesBecomeEventsInOrder) {
    TSysTrayIcon tray(nullptr);
    TPopupMenu menu(nullptr);
    int popups = 0;
    menu.OnPopup = [&](TObject*) { ++popups; };
    tray.SetPopupMenu(&menu);
    std::vector<std::string> log;
    tray.OnMouseDown = [&](TObject*, TMouseButton b, TShiftState s, int, int) {
        // Logs the button number, with "L" when the shift state reports the left button.
        log.push_back("down" + std::to_string(b) + (s.Contains(ssLeft) ? "L" : ""));
    };
    tray.OnMouseUp = [&](TObject*, TMouseButton b, TShiftState, int, int) {
        log.push_back("up" + std::to_string(b));
    };
    tray.OnClick = [&](TObject*) { log.push_back("click"); };
    tray.OnDblClick = [&](TObject*) { log.push_back("dbl"); };
    tray.OnPopupMenu = [&](TObject*) { log.push_back("popup"); };
    tray.OnBalloonClick = [&](TObject*) { log.push_back("balloon"); };

    Shell(tray, WM_LBUTTONDOWN);
    Shell(tray, WM_LBUTTONUP);
    // A left press and release give down, up, then click.
    EXPECT_EQ(log, (std::vector<std::string>{"down0L", "up0", "click"}));
    log.clear();
    // A double click brings no second click.
    tray.SetPopupByLeft(true);
    // A double click gives OnDblClick alone; with PopupByLeft the following left release opens the
    // menu instead of clicking.
    Shell(tray, WM_LBUTTONDBLCLK);
    Shell(tray, WM_LBUTTONUP);
    EXPECT_EQ(log, (std::vector<std::string>{"dbl", "up0", "popup"}));
    log.clear();
    Shell(tray, WM_RBUTTONDOWN);
    Shell(tray, WM_RBUTTONUP);
    Shell(tray, NIN_BALLOONUSERCLICK);
    // A right release opens the menu; the balloon click has its own event.
    EXPECT_EQ(log, (std::vector<std::string>{"down1", "up1", "popup", "balloon"}));
    // The menu popped up twice, once for each button.
    EXPECT_EQ(popups, 2);
    EXPECT_EQ(menu.PopupComponent(), &tray);
    log.clear();
    tray.SetEnabled(false);
    Shell(tray, WM_LBUTTONDOWN);
    // Disabled, the icon drops mouse messages without raising events.
    EXPECT_TRUE(log.empty());
    tray.SetEnabled(true);

    // With an auto-popup menu, a double click runs its default item.
    tray.SetPopupByLeft(false);
    // Owned by the menu, which frees it.
    auto* item = new TMenuItem(&menu);
    item->SetDefault(true);
    int chosen = 0;
    item->OnClick = [&](TObject*) { ++chosen; };
    menu.Items()->Add(item);
    Shell(tray, WM_LBUTTONDBLCLK);
    EXPECT_EQ(chosen, 1);
    // The default item ran, and the double click raised no popup.
    EXPECT_EQ(log, (std::vector<std::string>{"dbl"}));
    // A menu that goes away is forgotten.
    tray.SetPopupMenu(nullptr);
    {
        TPopupMenu gone(nullptr);
        tray.SetPopupMenu(&gone);
    }
    // The tray learns of the menu's destruction and clears its reference.
    EXPECT_EQ(tray.PopupMenu(), nullptr);
}

TEST_F(SysTrayIconTest, CyclingWalksTheImagesAndWraps) {
    // Drives the cycling timer; each 200 ms advance is one step.
    TManualClock clock;
    TSysTrayIcon tray(nullptr);
    int cycles = 0;
    tray.OnCycleIcons = [&](TObject*) { ++cycles; };
    tray.SetCycleIcons(true);
    clock.Advance(200);
    // Without an image list each step only raises OnCycleIcons.
    EXPECT_EQ(cycles, 1); // no image list: only the event
    TImageList images(nullptr);
    images.SetWidth(16);
    images.SetHeight(16);
    TBitmap bmp;
    bmp.SetPixelFormat(pf24bit);
    bmp.SetSize(16, 16);
    for (int i = 0; i < 3; ++i)
        images.Add(&bmp, nullptr);
    tray.SetImageList(&images);
    std::vector<int> seen;
    tray.OnCycleIcons = [&](TObject*) { seen.push_back(tray.ImageIndex()); };
    for (int i = 0; i < 4; ++i)
        clock.Advance(200);
    // ImageIndex starts at 0 and moves on before each event, wrapping after the last of three
    // images: 1, 2, 0, 1.
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(Fake.TrayLog().back(), "modify 0");
    // Each step modifies the shown icon with the image from the list.
    EXPECT_FALSE(tray.Icon()->Empty());
    tray.SetCycleIcons(false);
    clock.Advance(1000);
    // Once cycling stops, advancing the clock raises no more events.
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(SysTrayIconTest, ReadFromAStreamItShowsOnceWhenLoaded) {
    // Registers the component classes the reader needs.
    InitSysComponents();
    TMemoryStream m;
    {
        TSysTrayIcon tray(nullptr);
        tray.SetName("Tray");
        tray.SetIconID(4);
        tray.SetHint("h");
        tray.SetInfoType(tiiError);
        tray.SetVisible(true);
        TWriter(m).WriteRootComponent(&tray);
    }
    // Clears the writer's records so only the reading's requests remain.
    Fake.Tray.clear();
    m.SetPosition(0);
    TSysTrayIcon copy(nullptr);
    TReader(m).ReadRootComponent(&copy);
    // The icon is shown once, after loading ends, with the loaded identifier.
    EXPECT_EQ(Fake.TrayLog(), (std::vector<std::string>{"add 4"}));
    EXPECT_EQ(Fake.Tray[0].Data.Tip, "h");
    EXPECT_EQ(copy.InfoType(), tiiError);
    EXPECT_TRUE(copy.Visible());
}

// The icon travels as "Icon.Data" unless an image list gives it; the image
// list and the popup menu travel as references, found again by name.
TEST_F(SysTrayIconTest, IconAndReferencesTravelInTheStream) {
    InitSysComponents();
    struct TRoot : TComponent {
        using TComponent::TComponent;
        // Streams every owned component as a child of the root.
        void GetChildren(const TGetChildProc& Proc, TComponent*) override {
            for (int i = 0; i < ComponentCount(); ++i)
                Proc(Components(i));
        }
    };
    // Both roots get the same named children, so references read back resolve by name.
    auto build = [](TRoot& root) {
        root.SetName("Form");
        auto* images = new TImageList(&root);
        images->SetName("Images");
        auto* menu = new TPopupMenu(&root);
        menu->SetName("Menu");
        auto* tray = new TSysTrayIcon(&root);
        tray->SetName("Tray");
        return tray;
    };
    TRoot form(nullptr);
    TSysTrayIcon* tray = build(form);
    // Every pixel byte is 0x7F, so one byte read back shows the image survived.
    std::vector<std::uint8_t> px(16 * 16 * 4, 0x7F);
    const std::vector<std::uint8_t> ico = MakeIconFile(16, 16, px.data());
    TMemoryStream icoStream;
    icoStream.WriteBuffer(ico.data(), std::int64_t(ico.size()));
    icoStream.SetPosition(0);
    TIcon icon;
    icon.LoadFromStream(icoStream);
    tray->SetIcon(&icon);
    tray->SetPopupMenu(static_cast<TPopupMenu*>(form.FindComponent("Menu")));
    TMemoryStream m;
    TWriter(m).WriteRootComponent(&form);

    TRoot copy(nullptr);
    TSysTrayIcon* read = build(copy);
    m.SetPosition(0);
    TReader(m).ReadRootComponent(&copy);
    EXPECT_EQ(read->PopupMenu(), copy.FindComponent("Menu"));
    // No image list was set, so the icon travels as its own data.
    EXPECT_EQ(read->ImageList(), nullptr);
    ASSERT_EQ(read->Icon()->Width(), 16);
    EXPECT_EQ(read->Icon()->Image().Bits[0], 0x7F);

    // With an image list the icon is not written; the list is named.
    tray->SetImageList(static_cast<TImageList*>(form.FindComponent("Images")));
    TMemoryStream m2;
    TWriter(m2).WriteRootComponent(&form);
    // Copies the stream's bytes so the property names can be searched.
    const std::string bytes(static_cast<const char*>(m2.Memory()), std::size_t(m2.Size()));
    EXPECT_EQ(bytes.find("Icon.Data"), std::string::npos);
    EXPECT_NE(bytes.find("\x09ImageList\x07\x06Images"), std::string::npos);
    TRoot copy2(nullptr);
    TSysTrayIcon* read2 = build(copy2);
    m2.SetPosition(0);
    TReader(m2).ReadRootComponent(&copy2);
    // The reference is resolved against the copy's own list.
    EXPECT_EQ(read2->ImageList(), copy2.FindComponent("Images"));
}

// The main form minimised by the window system hides the application in
// the notification area; a double click on the icon brings it back, as
// hiding the icon does.
TEST_F(SysTrayIconTest, MinimizeToTrayAndBack) {
    InitForms();
    TForm* main = nullptr;
    Application->CreateForm(main);
    ASSERT_EQ(Application->MainForm(), main);
    main->Show();
    // Owned by the main form, whose deletion below frees it.
    auto* tray = new TSysTrayIcon(main);
    tray->SetMinimizeToTray(true);
    int minimised = 0;
    tray->OnMinimize = [&](TObject*) { ++minimised; };
    main->SetWindowState(wsMinimized);
    EXPECT_EQ(minimised, 1);
    EXPECT_TRUE(tray->Visible());
    // Minimising hides the form and shows the icon.
    EXPECT_FALSE(main->Visible());
    EXPECT_EQ(Fake.TrayLog(), (std::vector<std::string>{"add 0"}));

    Shell(*tray, WM_LBUTTONDBLCLK);
    EXPECT_TRUE(main->Visible());
    EXPECT_EQ(main->WindowState(), wsNormal);
    // Restoring the window does not raise OnMinimize again.
    EXPECT_EQ(minimised, 1); // restoring is no minimisation

    main->SetWindowState(wsMinimized);
    EXPECT_EQ(minimised, 2);
    EXPECT_FALSE(main->Visible());
    tray->SetVisible(false);
    EXPECT_EQ(Fake.TrayLog().back(), "delete 0");
    // Hiding the icon brings the form back, in the normal state.
    EXPECT_TRUE(main->Visible());
    EXPECT_EQ(main->WindowState(), wsNormal);
    delete main;
}

} // namespace

namespace {

// On a desktop whose notification area embeds the icon in a window of ours
// (run under a display with such a tray host), the pointer's moves over the
// icon arrive as OnMouseMove, at the pointer's screen position.
TEST(SysTrayIconDesktop, PointerMovesOverTheIconAreReported) {
    if (!TNativeTrayIcon::Available()) GTEST_SKIP() << "no notification area on this desktop";
    const char* at = std::getenv("QM_TRAY_ICON_AT"); // "x y" inside the icon
    if (at == nullptr) GTEST_SKIP() << "the icon's place on the screen is not given";
    InitForms();
    std::vector<TPoint> moves;
    TSysTrayIcon tray(nullptr);
    tray.OnMouseMove = [&](TObject*, TShiftState, int X, int Y) { moves.push_back({X, Y}); };
    tray.SetVisible(true);
    // Pumps messages in 20 ms steps for about ms milliseconds.
    auto serve = [](int ms) {
        for (int i = 0; i < ms / 20; ++i) {
            Application->ProcessMessages();
            Sleep(20);
        }
    };
    serve(1000); // the tray host embeds the icon
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(at, "%d %d", &x, &y), 2);
    // Moves the pointer one pixel at a time; the last reported move must be at x + 2, y + 2.
    for (int step = 0; step < 3; ++step) {
        const std::string command =
            "xdotool mousemove " + std::to_string(x + step) + " " + std::to_string(y + step);
        ASSERT_EQ(std::system(command.c_str()), 0);
        serve(200);
    }
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().X, x + 2);
    EXPECT_EQ(moves.back().Y, y + 2);
}

// A notification area that starts after the icon was shown (a panel started
// later, or started again) gets the icon: the icon's window hears that the
// task bar was made, and adds its icon again.
TEST(SysTrayIconDesktop, IconComesWhenTheNotificationAreaAppears) {
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    if (std::getenv("DISPLAY") == nullptr || (qpa != nullptr && std::string(qpa) == "offscreen"))
        GTEST_SKIP() << "needs a display";
    if (std::system("command -v trayer >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs trayer";
    InitForms();
    // The test needs to start the notification area itself.
    if (TNativeTrayIcon::Available()) GTEST_SKIP() << "a notification area runs already";
    TSysTrayIcon tray(nullptr);
    std::vector<std::uint8_t> px(16 * 16 * 4, 0xC0);
    const std::vector<std::uint8_t> ico = MakeIconFile(16, 16, px.data());
    TMemoryStream icoStream;
    icoStream.WriteBuffer(ico.data(), std::int64_t(ico.size()));
    icoStream.SetPosition(0);
    TIcon icon;
    icon.LoadFromStream(icoStream);
    tray.SetIcon(&icon);
    int shown = 0;
    tray.OnShow = [&](TObject*) { ++shown; };
    tray.SetVisible(true); // nowhere to go yet
    // OnShow fires even with no notification area to hold the icon.
    EXPECT_EQ(shown, 1);

    pid_t panel = 0;
    char arg0[] = "trayer";
    char* argv[] = {arg0, nullptr};
    ASSERT_EQ(posix_spawnp(&panel, "trayer", nullptr, nullptr, argv, environ), 0);
    // Waits up to 500 steps of 20 ms for the second OnShow, sent when the panel appears.
    for (int i = 0; i < 500 && shown < 2; ++i) {
        Application->ProcessMessages();
        Sleep(20);
    }
    // Sampled before the panel is stopped.
    const bool available = TNativeTrayIcon::Available();
    tray.SetVisible(false);
    kill(panel, SIGTERM);
    waitpid(panel, nullptr, 0);
    // Waits up to 2 seconds for the display to report the area gone, so later tests start without
    // one.
    for (int i = 0; i < 100 && TNativeTrayIcon::Available(); ++i) {
        Application->ProcessMessages(); // the display tells the area is gone
        Sleep(20);
    }
    EXPECT_TRUE(available);
    EXPECT_EQ(shown, 2);
}

TEST(SysDefaultBackend, ReportsHonestlyWithoutADesktop) {
    // Offscreen there is no notification area and no start button.
    TSysBackend backend;
    TSysNotifyIconData d;
    d.ID = 1;
    // Every notify command fails without a notification area.
    EXPECT_FALSE(backend.ShellNotifyIcon(stcAdd, d));
    EXPECT_FALSE(backend.ShellNotifyIcon(stcModify, d));
    EXPECT_FALSE(backend.ShellNotifyIcon(stcDelete, d));
    TRect r;
    // No start button either, so no rectangle.
    EXPECT_FALSE(backend.StartButtonRect(r));
}

} // namespace
