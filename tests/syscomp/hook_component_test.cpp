#include "syscomp/HookComponent.h"

#include "VisTestSupport.h"
#include "platform/forms/Application.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Forms.h"
#include "platform/classes/Filer.h"
#include "platform/classes/Stream.h"
#include "syscomp/SysRegistration.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

constexpr UINT WM_PROBE = WM_USER + 7;

// A window control that logs what reaches its own procedure.
class TProbe : public TWinControl {
public:
    using TWinControl::TWinControl;
    std::vector<std::string>* Log = nullptr;

protected:
    void WndProc(TMessage& M) override {
        if (M.Msg == WM_PROBE && Log) Log->push_back("own");
        TWinControl::WndProc(M);
    }
};

void Watch(TSysCustomWndProcHook& H, const std::string& Name, std::vector<std::string>& Log,
           bool HandleBefore = false) {
    H.OnMessageBefore = [&Log, Name, HandleBefore](TObject*, TMessage& M, bool& Handled) {
        if (M.Msg != WM_PROBE) return;
        Log.push_back(Name + ".before");
        Handled = HandleBefore;
    };
    H.OnMessageAfter = [&Log, Name](TObject*, TMessage& M, bool&) {
        if (M.Msg == WM_PROBE) Log.push_back(Name + ".after");
    };
}

TEST(SysWndProcHook, HooksNestAroundTheWindowAndOtherHooks) {
    InitForms();
    std::vector<std::string> log;
    TProbe win(nullptr);
    win.Log = &log;
    // Another service's hook on the same chain keeps working throughout.
    const THookId foreign = InstallWindowProcHook(&win, hoBeforeMsg, [&](TMessage& M) {
        if (M.Msg == WM_PROBE) log.push_back("foreign");
        return false;
    });
    {
        TSysWndProcHook a(&win), b(&win);
        EXPECT_EQ(SysWndProcHookCount(), 2);
        Watch(a, "a", log);
        Watch(b, "b", log);
        a.SetActive(true);
        b.SetActive(true);
        win.Perform(WM_PROBE);
        EXPECT_EQ(log, (std::vector<std::string>{"foreign", "b.before", "a.before", "own",
                                                 "a.after", "b.after"}));
        // Handled by the outer hook: the inner one and the window are
        // skipped, the outer one still finishes.
        log.clear();
        Watch(b, "b", log, true);
        win.Perform(WM_PROBE);
        EXPECT_EQ(log, (std::vector<std::string>{"foreign", "b.before", "b.after"}));
        Watch(b, "b", log);
        // Deactivating the later hook makes the earlier one outermost.
        log.clear();
        b.SetActive(false);
        win.Perform(WM_PROBE);
        EXPECT_EQ(log, (std::vector<std::string>{"foreign", "a.before", "own", "a.after"}));
        // Re-activated, it takes its place by creation order again.
        log.clear();
        b.SetActive(true);
        a.SetActive(false);
        a.SetActive(true);
        win.Perform(WM_PROBE);
        EXPECT_EQ(log, (std::vector<std::string>{"foreign", "b.before", "a.before", "own",
                                                 "a.after", "b.after"}));
        EXPECT_EQ(WindowProcHookCount(&win, hoBeforeMsg), 3);
    }
    // Both gone: only the foreign hook stays, the list is freed.
    EXPECT_EQ(WindowProcHookCount(&win, hoBeforeMsg), 1);
    EXPECT_EQ(WindowProcHookCount(&win, hoAfterMsg), 0);
    EXPECT_EQ(SysWndProcHookCount(), 0);
    log.clear();
    win.Perform(WM_PROBE);
    EXPECT_EQ(log, (std::vector<std::string>{"foreign", "own"}));
    RemoveWindowProcHook(foreign);
}

// A press on a window with AutoDrag moves the window with the pointer until
// the button goes up; the window's own mouse handling never sees the drag.
TEST(SysWndProcHook, AutoDragMovesTheWindowWithThePointer) {
    InitForms();
    TForm form(nullptr);
    form.SetBounds(100, 80, 200, 150);
    form.Show();
    Application->ProcessMessages();
    std::vector<std::string> seen;
    form.OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) {
        seen.push_back("down");
    };
    form.OnMouseMove = [&](TObject*, TShiftState, int, int) { seen.push_back("move"); };
    TSysWndProcHook hook(&form);
    hook.SetAutoDrag(true);
    hook.SetActive(true);
    SendWindowMouse(&form, WM_LBUTTONDOWN, {10, 10}, MK_LBUTTON);
    SendWindowMouse(&form, WM_MOUSEMOVE, {40, 30}, MK_LBUTTON);
    Application->ProcessMessages();
    EXPECT_EQ(form.Left(), 130);
    EXPECT_EQ(form.Top(), 100);
    SendWindowMouse(&form, WM_MOUSEMOVE, {5, 10}, MK_LBUTTON); // 35 to the left
    SendWindowMouse(&form, WM_LBUTTONUP, {5, 10}, 0);
    Application->ProcessMessages();
    EXPECT_EQ(form.Left(), 125);
    EXPECT_EQ(form.Top(), 100);
    EXPECT_TRUE(seen.empty());
    // Once the button is up the pointer moves over the window again.
    SendWindowMouse(&form, WM_MOUSEMOVE, {50, 50}, 0);
    EXPECT_EQ(form.Left(), 125);
    EXPECT_EQ(seen, std::vector<std::string>{"move"});
    // Without AutoDrag the press is the window's own.
    hook.SetAutoDrag(false);
    SendWindowMouse(&form, WM_LBUTTONDOWN, {10, 10}, MK_LBUTTON);
    SendWindowMouse(&form, WM_LBUTTONUP, {10, 10}, 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"move", "down"}));
}

// The same with the real pointer, on a display (run under Xvfb with
// QT_QPA_PLATFORM=xcb; xdotool drives the pointer).
TEST(SysWndProcHookDesktop, AutoDragFollowsTheRealPointer) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (std::getenv("DISPLAY") == nullptr || (platform && std::string(platform) != "xcb") ||
        std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "needs a display and xdotool";
    InitForms();
    TForm form(nullptr);
    form.SetBounds(100, 80, 200, 150);
    form.Show();
    auto serve = [](int ms) {
        for (int i = 0; i < ms / 20; ++i) {
            Application->ProcessMessages();
            Sleep(20);
        }
    };
    serve(500);
    TSysWndProcHook hook(&form);
    hook.SetAutoDrag(true);
    hook.SetActive(true);
    const TPoint start{form.Left(), form.Top()};
    auto run = [](const std::string& c) { return std::system(("xdotool " + c).c_str()); };
    ASSERT_EQ(run("mousemove " + std::to_string(start.X + 20) + " " + std::to_string(start.Y + 20) +
                  " mousedown 1"),
              0);
    serve(200);
    run("mousemove_relative -- 40 30");
    serve(200);
    run("mousemove_relative -- 20 10");
    serve(200);
    run("mouseup 1");
    serve(200);
    EXPECT_EQ(form.Left(), start.X + 60);
    EXPECT_EQ(form.Top(), start.Y + 40);
}

TEST(SysWndProcHook, RecreatedWindowIsHookedAgainAfter25ms) {
    InitForms();
    TManualClock clock;
    TProbe win(nullptr);
    TSysWndProcHook hook(nullptr);
    hook.SetWinControl(&win);
    int changes = 0, seen = 0;
    hook.OnChangeHandle = [&](TObject*) { ++changes; };
    hook.OnMessageBefore = [&](TObject*, TMessage& M, bool&) {
        if (M.Msg == WM_PROBE) ++seen;
    };
    hook.SetActive(true);
    win.HandleNeeded();
    win.DestroyHandle(); // WM_DESTROY passes the hook, which lets go
    EXPECT_FALSE(hook.Hooked());
    win.Perform(WM_PROBE);
    EXPECT_EQ(seen, 0);
    clock.Advance(24);
    EXPECT_EQ(changes, 0);
    clock.Advance(1);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(hook.Hooked());
    win.Perform(WM_PROBE);
    EXPECT_EQ(seen, 1);
    clock.Advance(100); // one shot
    EXPECT_EQ(changes, 1);
}

TEST(SysWndProcHook, BareWindowHandleAndControlRemoval) {
    std::vector<std::string> log;
    HWND bare = AllocateHWnd([&](TMessage& M) {
        if (M.Msg == WM_PROBE) log.push_back("own");
    });
    TSysWndProcHook hook(nullptr);
    Watch(hook, "h", log);
    hook.SetActive(true);
    EXPECT_FALSE(hook.Hooked()); // nothing to hook yet
    hook.SetWindowHandle(bare);
    EXPECT_TRUE(hook.Hooked());
    SendMessage(bare, WM_PROBE);
    EXPECT_EQ(log, (std::vector<std::string>{"h.before", "own", "h.after"}));
    hook.SetWindowHandle(nullptr);
    EXPECT_FALSE(hook.Hooked());
    DeallocateHWnd(bare);
    {
        TProbe win(nullptr);
        hook.SetWinControl(&win);
        EXPECT_TRUE(hook.Hooked());
    }
    EXPECT_EQ(hook.WinControl(), nullptr);
    EXPECT_FALSE(hook.Hooked());
}

// A hook read from a form stream comes back with its control, found by name,
// and hooks it once the stream is read.
TEST(SysWndProcHook, ReadFromAStreamItHooksItsControl) {
    InitSysComponents();
    struct TRoot : TWinControl {
        using TWinControl::TWinControl;
        void GetChildren(const TGetChildProc& Proc, TComponent*) override {
            for (int i = 0; i < ComponentCount(); ++i)
                if (dynamic_cast<TSysWndProcHook*>(Components(i))) Proc(Components(i));
        }
    };
    auto build = [](TRoot& root) {
        root.SetName("Form");
        auto* probe = new TProbe(&root);
        probe->SetName("Probe");
        auto* hook = new TSysWndProcHook(&root);
        hook->SetName("Hook");
        return hook;
    };
    TRoot form(nullptr);
    TSysWndProcHook* hook = build(form);
    hook->SetWinControl(static_cast<TWinControl*>(form.FindComponent("Probe")));
    hook->SetAutoDrag(true);
    hook->SetActive(true);
    TMemoryStream m;
    TWriter(m).WriteRootComponent(&form);
    const std::string bytes(static_cast<const char*>(m.Memory()), std::size_t(m.Size()));
    EXPECT_NE(bytes.find("\x0AWinControl\x07\x05Probe"), std::string::npos);

    TRoot copy(nullptr);
    TSysWndProcHook* read = build(copy);
    m.SetPosition(0);
    TReader(m).ReadRootComponent(&copy);
    auto* probe = static_cast<TProbe*>(copy.FindComponent("Probe"));
    EXPECT_EQ(read->WinControl(), probe);
    EXPECT_TRUE(read->AutoDrag());
    EXPECT_TRUE(read->Active());
    EXPECT_TRUE(read->Hooked());
    std::vector<std::string> log;
    Watch(*read, "h", log);
    probe->Log = &log;
    probe->Perform(WM_PROBE);
    EXPECT_EQ(log, (std::vector<std::string>{"h.before", "own", "h.after"}));

    // Without a control of its own the hook writes none and takes its owner.
    TRoot plain(nullptr);
    auto* own = new TSysWndProcHook(&plain);
    own->SetName("Own");
    TMemoryStream m2;
    TWriter(m2).WriteRootComponent(&plain);
    const std::string bytes2(static_cast<const char*>(m2.Memory()), std::size_t(m2.Size()));
    EXPECT_EQ(bytes2.find("\x0AWinControl"), std::string::npos);
    EXPECT_EQ(own->WinControl(), &plain);
}

} // namespace
