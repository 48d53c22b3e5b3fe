#include "menus/ThemeSupport.h"

#include <cstring>

#include "menus/SysClasses.h"
#include "platform/base/Memory.h"
#include "platform/base/Text.h"

namespace {

int GPrintClientInits = 0;
TWinControlMessageHandler GPreviousPrintClient = nullptr;

// Whatever the handler does to the canvas it is lent, the caller gets it
// back as it was, also when the handler raises.
void KeepCanvasPrintClient(TWinControl* Control, TMessage& Message) {
    auto* Canvas = reinterpret_cast<TCanvas*>(Message.WParam);
    if (Canvas == nullptr) {
        GPreviousPrintClient(Control, Message);
        return;
    }
    TCanvasState Saved(Canvas);
    try {
        GPreviousPrintClient(Control, Message);
    } catch (...) {
        Saved.Restore();
        throw;
    }
    Saved.Restore();
}

// The slot of TWinControl's message table that holds its WM_PRINTCLIENT
// handler, else null.
void* PrintClientEntry() {
    const int Count = GetDynamicMethodCount("TWinControl");
    const std::uint16_t* Indexes = GetDynamicIndexList("TWinControl");
    auto* Addresses = static_cast<std::uint8_t*>(GetDynamicAddressList("TWinControl"));
    for (int I = 0; I < Count; ++I) {
        std::uint16_t Index = 0;
        std::memcpy(&Index, Indexes + I, sizeof Index);
        if (Index == WM_PRINTCLIENT) return Addresses + std::size_t(I) * sizeof(void*);
    }
    return nullptr;
}

TWinControlMessageHandler ReadEntry(const void* Entry) {
    TWinControlMessageHandler H = nullptr;
    std::memcpy(&H, Entry, sizeof H);
    return H;
}

// Writes a handler into the read-only table: the page is made writable for
// the write and given back its access. False when it cannot be made writable.
bool WriteEntry(void* Entry, TWinControlMessageHandler Handler) {
    TPageAccess Old = TPageAccess::ReadOnly;
    if (!GetPageAccess(Entry, Old)) return false;
    if (!SetPageAccess(Entry, sizeof Handler, TPageAccess::ReadWrite)) return false;
    std::memcpy(Entry, &Handler, sizeof Handler);
    SetPageAccess(Entry, sizeof Handler, Old);
    return true;
}

} // namespace

bool TThemeServices::ThemesEnabled() const {
    return IsThemeActive();
}

HTHEME TThemeServices::GetTheme(const std::string& ClassName) {
    if (!ThemesEnabled() || ClassName.empty()) return nullptr;
    const std::string Key = UpperCase(ClassName);
    auto It = FThemes.find(Key);
    if (It != FThemes.end()) return It->second;
    HTHEME T = OpenThemeData(Key);
    if (T != nullptr) FThemes.emplace(Key, T);
    return T;
}

TThemeServices& ThemeServices() {
    // Never freed: its handles stay open to the end, with nothing to order.
    static TThemeServices* Services = new TThemeServices;
    return *Services;
}

void PatchPrintClientHandler() {
    if (GPrintClientInits++ > 0) return;
    void* Entry = PrintClientEntry();
    if (Entry == nullptr) return;
    GPreviousPrintClient = ReadEntry(Entry);
    if (!WriteEntry(Entry, KeepCanvasPrintClient)) GPreviousPrintClient = nullptr;
}

void RestorePrintClientHandler() {
    if (GPrintClientInits == 0 || --GPrintClientInits > 0) return;
    void* Entry = PrintClientEntry();
    if (Entry != nullptr && GPreviousPrintClient != nullptr) WriteEntry(Entry, GPreviousPrintClient);
    GPreviousPrintClient = nullptr;
}

bool PrintClientHandlerPatched() {
    const void* Entry = PrintClientEntry();
    return Entry != nullptr && ReadEntry(Entry) == KeepCanvasPrintClient;
}

TCanvasState::TCanvasState(TCanvas* Canvas)
    : FCanvas(Canvas), FPenPos(Canvas->PenPos()), FCopyMode(Canvas->CopyMode()) {
    FFont.Assign(*Canvas->Font());
    FPen.Assign(*Canvas->Pen());
    FBrush.Assign(*Canvas->Brush());
}

void TCanvasState::Restore() {
    FCanvas->Font()->Assign(FFont);
    FCanvas->Pen()->Assign(FPen);
    FCanvas->Brush()->Assign(FBrush);
    FCanvas->SetPenPos(FPenPos);
    FCanvas->SetCopyMode(FCopyMode);
}

LRESULT PerformPrintClient(TWinControl* Control, TCanvas* Canvas, LPARAM Flags) {
    if (Control == nullptr) return 0;
    return Control->Perform(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(Canvas), Flags);
}
