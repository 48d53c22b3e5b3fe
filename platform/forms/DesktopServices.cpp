/*
 * Gives forms code access to the desktop through Qt: window effects (fade-in, topmost, stacking
 * under the active window), facts about the desktop style, theme-change listeners, standard and
 * file-type icons as icon-file bytes, the cursor position and screen pixels, a tray icon with
 * balloon events, and a replaceable shell service that opens files and addresses. Most entry
 * points call EnsureGuiApplication first and answer false or do nothing when there is no native
 * widget, no QApplication or only the offscreen platform. Icons from any source pass through
 * IconBytes. Theme listeners share one lazily made watcher that is installed on the application
 * while at least one listener exists.
 */
#include "platform/forms/DesktopServices.h"

#include "platform/classes/Stream.h"
#include "platform/forms/Controls.h"
#include "platform/graphics/Icon.h"
#include "platform/graphics/QtSupport.h"
#include "platform/system/PeResources.h"

#include <algorithm>
#include <map>

#include <QApplication>
#include <QCursor>
#include <QFileIconProvider>
#include <QMimeDatabase>
#include <QStyle>
#include <QEvent>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <QUrl>

namespace {

// True under Qt's "offscreen" platform, which has no real desktop; tray icons, screen grabs and
// shell opens refuse to work there.
bool Offscreen() {
    return QGuiApplication::platformName() == QLatin1String("offscreen");
}

// Converts by way of the ICO format: the TIcon is saved into memory and Qt decodes it. A null or
// empty icon, or data Qt cannot read, gives a null QIcon.
QIcon ToQIcon(const TIcon* Icon) {
    if (Icon == nullptr || Icon->Empty()) return {};
    TMemoryStream m;
    Icon->SaveToStream(m);
    QPixmap p;
    if (!p.loadFromData(static_cast<const uchar*>(m.Memory()), uint(m.Size()), "ICO")) return {};
    return QIcon(p);
}

// Renders Icon at Size x Size and stores the result in Out as icon-file bytes made by
// MakeIconFile; false for a null icon, a null image or an empty result.
bool IconBytes(const QIcon& Icon, int Size, std::vector<std::uint8_t>& Out) {
    if (Icon.isNull()) return false;
    QImage image = Icon.pixmap(Size, Size).toImage();
    if (image.isNull()) return false;
    // The pixmap can come back at another size; scaling keeps the aspect ratio. For example, 64x32
    // with Size 32 becomes 32x16, and the centring below places it at x offset (32-32)/2 = 0 and y
    // offset (32-16)/2 = 8.
    if (image.width() != Size || image.height() != Size)
        image = image.scaled(Size, Size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Centred on a transparent square when the picture is not square.
    QImage square(Size, Size, QImage::Format_ARGB32);
    square.fill(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            square.setPixel(x + (Size - image.width()) / 2, y + (Size - image.height()) / 2,
                            image.pixel(x, y));
    // Four bytes per pixel in blue, green, red, alpha order, with rows in the order they are read
    // from the image.
    std::vector<std::uint8_t> bgra(std::size_t(Size) * Size * 4);
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x) {
            const QRgb c = square.pixel(x, y);
            std::uint8_t* p = &bgra[(std::size_t(y) * Size + x) * 4];
            p[0] = std::uint8_t(qBlue(c));
            p[1] = std::uint8_t(qGreen(c));
            p[2] = std::uint8_t(qRed(c));
            p[3] = std::uint8_t(qAlpha(c));
        }
    Out = MakeIconFile(Size, Size, bgra.data());
    return !Out.empty();
}

// Null when the application object is only a QGuiApplication, because a QStyle needs a
// QApplication.
QStyle* DesktopStyle() {
    EnsureGuiApplication();
    return qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::style()
                                                                     : nullptr;
}

// Tells the listeners of theme changes; installed with the first one.
class TThemeWatch : public QObject {
public:
    // Listeners are keyed by the ids handed out from Next, so each can be removed by id; they are
    // called in id order.
    std::map<int, std::function<void()>> Listeners;
    int Next = 1;
    // Set while a call is already posted, so a burst of change events (one per widget) becomes a
    // single zero-delay call on the event loop.
    bool Pending = false;
    // The change reaches every window: the listeners hear of it once.
    bool eventFilter(QObject*, QEvent* Event) override {
        const QEvent::Type t = Event->type();
        if ((t == QEvent::ThemeChange || t == QEvent::StyleChange ||
             t == QEvent::ApplicationPaletteChange) &&
            !Pending) {
            Pending = true;
            QTimer::singleShot(0, this, [this] {
                Pending = false;
                // A listener may add or remove listeners while it runs, so the loop iterates over
                // a copy.
                const auto copy = Listeners;
                for (const auto& [id, l] : copy)
                    l();
            });
        }
        // Returning false lets every event go on to its receiver.
        return false;
    }
};

TThemeWatch& ThemeWatch() {
    static TThemeWatch* w = new TThemeWatch; // lives as long as the application object
    return *w;
}

} // namespace

// Works only on a top-level window with a native widget. One animation child named "qm-fade" is
// reused per window, so a repeated call restarts the fade instead of stacking a second one. Zero
// or negative Milliseconds makes the window fully opaque at once.
void FadeInWindow(TWinControl* Window, int Milliseconds) {
    QWidget* w = Window != nullptr ? Window->NativeWidget() : nullptr;
    if (w == nullptr || !w->isWindow()) return;
    auto* fade = w->findChild<QVariantAnimation*>("qm-fade", Qt::FindDirectChildrenOnly);
    if (fade == nullptr) {
        fade = new QVariantAnimation(w);
        fade->setObjectName("qm-fade");
        QObject::connect(fade, &QVariantAnimation::valueChanged,
                         [w](const QVariant& v) { w->setWindowOpacity(v.toDouble()); });
    }
    // Stopped first so that an earlier fade stops setting the opacity.
    fade->stop();
    if (Milliseconds <= 0) {
        w->setWindowOpacity(1.0);
        return;
    }
    fade->setDuration(Milliseconds);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    w->setWindowOpacity(0.0);
    fade->start();
}

// Returns early when the flag already matches, which avoids the hide and show cycle that changing
// a window flag causes.
void SetWindowTopmost(TWinControl* Window, bool Topmost) {
    QWidget* w = Window != nullptr ? Window->NativeWidget() : nullptr;
    if (w == nullptr || !w->isWindow()) return;
    if (bool(w->windowFlags() & Qt::WindowStaysOnTopHint) == Topmost) return;
    // A changed flag hides the window: it comes back without activation.
    const bool visible = w->isVisible();
    // The attribute stays set on the widget after this call.
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setWindowFlag(Qt::WindowStaysOnTopHint, Topmost);
    if (visible) w->show();
}

// Stacks Window just under the active window: Window loses its own topmost flag, is raised, and
// then the active window is raised above it. Returns false without a widget, without an active
// window, when Window is itself active, or when the active window stays on top.
bool PlaceBelowActiveWindow(TWinControl* Window) {
    QWidget* w = Window != nullptr ? Window->NativeWidget() : nullptr;
    QWidget* active = QApplication::activeWindow();
    if (w == nullptr || active == nullptr || active == w ||
        (active->windowFlags() & Qt::WindowStaysOnTopHint))
        return false;
    SetWindowTopmost(Window, false);
    w->raise();
    active->raise();
    return true;
}

bool DesktopStyleThemed() {
    QStyle* style = DesktopStyle();
    if (style == nullptr) return false;
    // The toolkit's own looks; every other style comes from the desktop.
    const QString name = style->name().toLower();
    return name != "fusion" && name != "windows";
}

// Flat menus are read from the style: a menu bar panel width of 0 counts as flat.
bool DesktopFlatMenus() {
    QStyle* style = DesktopStyle();
    return style != nullptr && style->pixelMetric(QStyle::PM_MenuBarPanelWidth) == 0;
}

// Fade implies Animate; Animate is also true when only the slide effect is enabled.
void DesktopTooltipAnimation(bool& Animate, bool& Fade) {
    EnsureGuiApplication();
    Fade = QApplication::isEffectEnabled(Qt::UI_FadeTooltip);
    Animate = Fade || QApplication::isEffectEnabled(Qt::UI_AnimateTooltip);
}

// Returns the id that RemoveDesktopThemeListener needs. Ids start at 1 and only grow, so they are
// never reused. The first listener installs the watcher as an event filter on the application.
int AddDesktopThemeListener(std::function<void()> Listener) {
    EnsureGuiApplication();
    TThemeWatch& w = ThemeWatch();
    if (w.Listeners.empty()) qApp->installEventFilter(&w);
    const int id = w.Next++;
    w.Listeners[id] = std::move(Listener);
    return id;
}

// Erasing an unknown id changes nothing. Removing the last listener takes the filter off again,
// but only while the application object still exists.
void RemoveDesktopThemeListener(int Id) {
    TThemeWatch& w = ThemeWatch();
    w.Listeners.erase(Id);
    if (w.Listeners.empty() && qApp) qApp->removeEventFilter(&w);
}

// File, program and folder icons come from the desktop theme by name, with the style's standard
// icon as the fallback. The application icon falls back to the title-bar menu icon. Message-box
// kinds come from the style only. A Kind outside the switch leaves the icon null, so the result is
// false.
bool DesktopIcon(TDesktopIcon Kind, int Size, std::vector<std::uint8_t>& Icon) {
    QStyle* style = DesktopStyle();
    if (style == nullptr) return false;
    QIcon icon;
    switch (Kind) {
    case diDocument:
        icon = QIcon::fromTheme("text-x-generic", style->standardIcon(QStyle::SP_FileIcon));
        break;
    case diProgram:
        icon = QIcon::fromTheme("application-x-executable",
                                style->standardIcon(QStyle::SP_ComputerIcon));
        break;
    case diFolder:
        icon = QIcon::fromTheme("folder", style->standardIcon(QStyle::SP_DirIcon));
        break;
    case diApplication:
        icon = QApplication::windowIcon().isNull()
                   ? style->standardIcon(QStyle::SP_TitleBarMenuButton)
                   : QApplication::windowIcon();
        break;
    case diInformation:
        icon = style->standardIcon(QStyle::SP_MessageBoxInformation);
        break;
    case diWarning:
        icon = style->standardIcon(QStyle::SP_MessageBoxWarning);
        break;
    case diError:
        icon = style->standardIcon(QStyle::SP_MessageBoxCritical);
        break;
    case diQuestion:
        icon = style->standardIcon(QStyle::SP_MessageBoxQuestion);
        break;
    }
    return IconBytes(icon, Size, Icon);
}

// An extension such as ".txt" builds the name "file.txt", which is matched by extension only, so
// no file needs to exist.
bool DesktopFileTypeIcon(const std::string& Extension, int Size, std::vector<std::uint8_t>& Icon) {
    if (DesktopStyle() == nullptr) return false;
    const QMimeType type = QMimeDatabase().mimeTypeForFile(
        "file" + QString::fromStdString(Extension), QMimeDatabase::MatchExtension);
    // Files the desktop knows nothing of get no icon of their own here.
    if (!type.isValid() || type.isDefault()) return false;
    // The type's own theme icon is tried first, then its generic one, then the icon provider for
    // the file name.
    QIcon icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
    if (icon.isNull())
        icon = QFileIconProvider().icon(QFileInfo("file" + QString::fromStdString(Extension)));
    return IconBytes(icon, Size, Icon);
}

// The result is in global screen coordinates.
TPoint GetCursorPos() {
    EnsureGuiApplication();
    const QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

// X and Y are global; the grab takes them relative to the screen's top-left corner. The colour is
// packed with red in the low byte: pure red (255, 0, 0) gives 0x0000FF.
bool GrabScreenPixel(int X, int Y, TColor& Color) {
    EnsureGuiApplication();
    // The offscreen platform has no desktop to read: its grabs are blank.
    if (Offscreen()) return false;
    QScreen* s = QGuiApplication::screenAt(QPoint(X, Y));
    if (s == nullptr) return false;
    const QRect g = s->geometry();
    const QPixmap pix = s->grabWindow(0, X - g.left(), Y - g.top(), 1, 1);
    if (pix.isNull() || pix.width() < 1 || pix.height() < 1) return false;
    const QRgb c = pix.toImage().pixel(0, 0);
    Color = TColor(qRed(c) | (qGreen(c) << 8) | (qBlue(c) << 16));
    return true;
}

namespace {

// Where the desktop embeds the icon as a window of this program, the
// toolkit draws it in a widget of its own; the pointer's moves over that
// widget are the icon's mouse moves. Desktops that draw the icon
// themselves report no moves.
class TTrayMoveFilter : public QObject {
public:
    // Installed on the whole application. It reacts only on the top-level tray widget whose global
    // rectangle equals this tray's geometry, and it turns on mouse tracking there so moves without
    // a pressed button arrive too.
    TTrayMoveFilter(QSystemTrayIcon* Tray, std::function<void()> Moved)
        : FTray(Tray), FMoved(std::move(Moved)) {}

    bool eventFilter(QObject* Object, QEvent* Event) override {
        const QEvent::Type t = Event->type();
        if (t != QEvent::MouseMove && t != QEvent::Enter && t != QEvent::HoverMove) return false;
        auto* w = qobject_cast<QWidget*>(Object);
        if (w == nullptr || !w->isWindow() ||
            qstrcmp(w->metaObject()->className(), "QSystemTrayIconSys") != 0)
            return false;
        if (QRect(w->mapToGlobal(QPoint(0, 0)), w->size()) != FTray->geometry()) return false;
        w->setMouseTracking(true);
        FMoved();
        return false;
    }

private:
    QSystemTrayIcon* FTray;
    std::function<void()> FMoved;
};

} // namespace

// Created empty; the Qt objects are made on the first successful Show. Filter holds a raw pointer
// to Tray.
struct TNativeTrayIcon::TImpl {
    std::unique_ptr<QSystemTrayIcon> Tray;
    std::unique_ptr<TTrayMoveFilter> Filter;
    QTimer BalloonTimer;
};

TNativeTrayIcon::TNativeTrayIcon() : FImpl(std::make_unique<TImpl>()) {}

// The filter is taken off the application, while the application object still exists, before the
// members are destroyed.
TNativeTrayIcon::~TNativeTrayIcon() {
    if (FImpl->Filter && qApp) qApp->removeEventFilter(FImpl->Filter.get());
}

// False under the offscreen platform or when the desktop offers no tray.
bool TNativeTrayIcon::Available() {
    EnsureGuiApplication();
    return !Offscreen() && QSystemTrayIcon::isSystemTrayAvailable();
}

// The first call creates the tray and wires Qt's signals to OnEvent: activation reasons, balloon
// clicks, the balloon timer and pointer moves. Later calls only replace the icon and tip. A null
// or unreadable icon gives the tray no picture.
bool TNativeTrayIcon::Show(const TIcon* Icon, const std::string& Tip) {
    if (!Available()) return false;
    if (!FImpl->Tray) {
        FImpl->Tray = std::make_unique<QSystemTrayIcon>();
        QObject::connect(FImpl->Tray.get(), &QSystemTrayIcon::activated,
                         [this](QSystemTrayIcon::ActivationReason r) {
                             // OnEvent is checked when each event arrives, so it may be set or
                             // cleared after Show.
                             if (!OnEvent) return;
                             switch (r) {
                             case QSystemTrayIcon::Trigger:
                                 OnEvent(nteClick);
                                 break;
                             case QSystemTrayIcon::DoubleClick:
                                 OnEvent(nteDoubleClick);
                                 break;
                             case QSystemTrayIcon::Context:
                                 OnEvent(nteContext);
                                 break;
                             case QSystemTrayIcon::MiddleClick:
                                 OnEvent(nteMiddleClick);
                                 break;
                             default:
                                 break;
                             }
                         });
        QObject::connect(FImpl->Tray.get(), &QSystemTrayIcon::messageClicked, [this] {
            // Stopping the timer keeps a clicked balloon from also reporting a timeout.
            FImpl->BalloonTimer.stop();
            if (OnEvent) OnEvent(nteBalloonClick);
        });
        FImpl->BalloonTimer.setSingleShot(true);
        QObject::connect(&FImpl->BalloonTimer, &QTimer::timeout, [this] {
            if (OnEvent) OnEvent(nteBalloonTimeout);
        });
        FImpl->Filter = std::make_unique<TTrayMoveFilter>(FImpl->Tray.get(), [this] {
            if (OnEvent) OnEvent(nteMouseMove);
        });
        qApp->installEventFilter(FImpl->Filter.get());
    }
    FImpl->Tray->setIcon(ToQIcon(Icon));
    FImpl->Tray->setToolTip(QString::fromStdString(Tip));
    FImpl->Tray->show();
    return true;
}

// The Qt objects are kept, so a later Show reuses them; any pending balloon timeout is cancelled.
void TNativeTrayIcon::Hide() {
    FImpl->BalloonTimer.stop();
    if (FImpl->Tray) FImpl->Tray->hide();
}

// Needs a visible tray. Kind 0 to 3 selects no icon, information, warning or critical; any other
// value gets no icon (Kind 7 gives none).
bool TNativeTrayIcon::ShowBalloon(const std::string& Title, const std::string& Text, int Kind,
                                  int TimeoutMs) {
    if (!FImpl->Tray || !FImpl->Tray->isVisible()) return false;
    static const QSystemTrayIcon::MessageIcon Icons[] = {
        QSystemTrayIcon::NoIcon, QSystemTrayIcon::Information, QSystemTrayIcon::Warning,
        QSystemTrayIcon::Critical};
    const auto icon = Kind >= 0 && Kind <= 3 ? Icons[Kind] : QSystemTrayIcon::NoIcon;
    FImpl->Tray->showMessage(QString::fromStdString(Title), QString::fromStdString(Text), icon,
                             TimeoutMs);
    // The toolkit tells of clicks only: shown is now, timed out is when
    // the time passes unclicked.
    if (OnEvent) OnEvent(nteBalloonShown);
    // Starting a running timer restarts it, so a new balloon replaces the previous timeout. A
    // negative TimeoutMs times out on the next pass of the event loop, while the balloon itself
    // receives the raw value.
    FImpl->BalloonTimer.start(std::max(TimeoutMs, 0));
    return true;
}

namespace {

// The default service: it refuses an empty target or the offscreen platform, and otherwise opens
// the target with the desktop's handler.
class TDesktopShellService : public TShellService {
public:
    bool Open(const std::string& Target) override {
        EnsureGuiApplication();
        if (Offscreen() || Target.empty()) return false;
        const QString T = QString::fromStdString(Target);
        // A path is a local file; anything with a scheme is an address.
        const QUrl Url = T.startsWith('/') ? QUrl::fromLocalFile(T) : QUrl(T);
        return Url.isValid() && QDesktopServices::openUrl(Url);
    }
};

// The installed replacement; it is not owned here. Null means the desktop service is used.
TShellService* GShellService = nullptr;

} // namespace

// The desktop instance is made on first use and lives until exit.
TShellService* ShellService() {
    static TDesktopShellService Desktop;
    return GShellService != nullptr ? GShellService : &Desktop;
}

// Only the pointer is stored, so the caller keeps ownership and must keep the service alive while
// it is set; passing null restores the desktop service.
void SetShellService(TShellService* Service) {
    GShellService = Service;
}

// Opens through whichever service is current when the call is made.
bool ShellOpen(const std::string& Target) {
    return ShellService()->Open(Target);
}
