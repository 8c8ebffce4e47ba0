// The tray host: the icons by (window, identifier), each shown where the
// desktop has room for it, the mouse on it posted to its owner.
#include "platform/tray/DesktopTrayHost.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyleHints>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "platform/forms/Forms.h"
#include "platform/runtime/Runtime.h"
#include "platform/tray/TrayClickPairing.h"
#include "platform/tray/TrayDBusTypes.h"
#include "platform/tray/TrayIconWidget.h"
#include "platform/tray/TrayNotifierHostWatch.h"
#include "platform/tray/TrayStatusNotifierItem.h"

namespace win32 {
namespace {

constexpr int kTraySize = 22;
constexpr int kDockTimeoutMs = 5000;
constexpr int kMostSizeNudges = 5;

using Key = std::pair<HWND, UINT>;
using tray::StatusNotifierItem;
using tray::TrayIconWidget;

// Buttons other than these three give nullopt, so neither their press nor their release posts
// anything.
std::optional<TrayButton> ButtonOf(Qt::MouseButton button) {
    switch (button) {
    case Qt::LeftButton: return TrayButton::Left;
    case Qt::RightButton: return TrayButton::Right;
    case Qt::MiddleButton: return TrayButton::Middle;
    default: return std::nullopt;
    }
}

// Read anew at each press, so a changed desktop setting counts from the next click on.
int DoubleClickInterval() { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }

// Icons go away from within their own handlers too: never delete at once.
struct LaterDelete {
    void operator()(QObject* o) const {
        // Deletion waits for the event loop, so the widget is hidden and the timer stopped now;
        // otherwise the icon would stay in sight and the timer could still fire in between.
        if (auto* w = qobject_cast<QWidget*>(o)) w->hide();
        if (auto* t = qobject_cast<QTimer*>(o)) t->stop();
        o->deleteLater();
    }
};

// One icon in two halves: what its owner set (callback, handle, image, tip), which lasts until the
// icon is deleted, and what shows it at present (widget or item, timer, tray, click state), which
// TearDown clears and Place builds again from the first half.
struct TrayEntry {
    bool hasCallback = false;
    UINT callback = 0;
    HICON hIcon = 0;
    QIcon image;
    QString tip;
    int serial = 0;
    TrayPlacement placement = TrayPlacement::Absent;
    quint32 tray = 0;  // the tray it was docked into
    int sizeNudges = 0;
    ClickPairing clicks;
    std::unique_ptr<TrayIconWidget, LaterDelete> widget;
    std::unique_ptr<StatusNotifierItem, LaterDelete> item;
    std::unique_ptr<QTimer, LaterDelete> dockTimer;

    // winId() creates the native window if the widget has none yet, so 0 here means that there is
    // no widget.
    quint32 Window() const { return widget ? static_cast<quint32>(widget->winId()) : 0; }
};

}  // namespace

// The context of every connection to an icon's widget, item and timer, so
// that taking an icon down cuts them all.
struct DesktopTrayHostPrivate : QObject {
    TrayDelivery delivery;
    std::map<Key, TrayEntry> icons;
    std::unique_ptr<TrayDock> dock;
    std::unique_ptr<tray::NotifierHostWatch> notifierHosts;
    QElapsedTimer hostCallClock;  // the time of a D-Bus host's clicks
    // Wanted passes over the tray with this window id; TrayChanged sets it back to 0, so that the
    // tray then present gets a try.
    quint32 refusingTray = 0;     // a tray that took no icon
    // Goes up with each add and not down on a delete, so an icon added again gets a new number for
    // its StatusNotifierItem.
    int serial = 0;
    bool saidCorner = false;  // said once (the process has one host)

    // Looks the icon up by key at each call, so a message for an icon deleted meanwhile, or for
    // one whose owner has given no callback yet, is dropped. The icon's identifier goes third and
    // the mouse message last, as the owner expects them.
    void Post(const Key& key, UINT message) {
        auto it = icons.find(key);
        if (it == icons.end() || !it->second.hasCallback || !delivery.post) return;
        delivery.post(key.first, it->second.callback, key.second, static_cast<std::int32_t>(message));
    }

    // The pairing state is kept per icon, so presses on two icons do not make a double-click. With
    // an interval of 400 ms, left presses at 1000, 1200 and 1300 give WM_LBUTTONDOWN,
    // WM_LBUTTONDBLCLK and WM_LBUTTONDOWN: a press that completed a double-click does not start
    // another.
    void OnPressed(const Key& key, Qt::MouseButton qtButton, qint64 timeMs) {
        auto it = icons.find(key);
        if (auto button = ButtonOf(qtButton); button && it != icons.end())
            Post(key, it->second.clicks.Press(*button, timeMs, DoubleClickInterval()));
    }
    void OnReleased(const Key& key, Qt::MouseButton qtButton) {
        if (auto button = ButtonOf(qtButton)) Post(key, ClickPairing::Release(*button));
    }
    // Hosts call on the button's release: a press and a release, a second
    // call within the double-click interval a double-click.
    void OnHostClicked(const Key& key, TrayButton button) {
        auto it = icons.find(key);
        if (it == icons.end()) return;
        // Both messages are worked out before the first is posted, and Post finds the icon again
        // for each, so the iterator is not used once posting has begun.
        for (UINT message : it->second.clicks.Click(button, hostCallClock.elapsed(), DoubleClickInterval()))
            Post(key, message);
    }

    TrayPlacement Wanted() const {
        const bool trayTakesIcons = dock && dock->Tray() && dock->Tray() != refusingTray;
        return PreferredPlacement(trayTakesIcons, notifierHosts && notifierHosts->HostPresent());
    }

    // Undoes whichever placement the icon has and leaves its entry and contents in the map, so
    // Place can show it elsewhere. The signals are cut first because widget and item live on until
    // the event loop deletes them, and Close takes effect now rather than at that deletion. It may
    // be called on an icon that shows nowhere.
    void TearDown(TrayEntry& icon) {
        if (icon.widget) QObject::disconnect(icon.widget.get(), nullptr, this, nullptr);
        if (icon.item) {
            QObject::disconnect(icon.item.get(), nullptr, this, nullptr);
            icon.item->Close();
        }
        icon.widget.reset();
        icon.item.reset();
        icon.dockTimer.reset();
        icon.placement = TrayPlacement::Absent;
        icon.tray = 0;
        icon.sizeNudges = 0;
        // Widget presses carry their event's time stamp and a D-Bus host's clicks the time of
        // hostCallClock; a press kept across a change of place would be compared on the wrong
        // clock.
        icon.clicks.Forget();
    }

    // Common to docked and corner icons. The handlers hold the key and not the entry, because a
    // delete takes the entry out of the map while the widget still waits for its deletion.
    TrayIconWidget* NewWidget(const Key& key, TrayEntry& icon, TrayIconWidget::Kind kind, bool translucent) {
        icon.widget.reset(new TrayIconWidget(kind, translucent));
        TrayIconWidget* widget = icon.widget.get();
        widget->SetImage(icon.image);
        widget->setToolTip(icon.tip);
        connect(widget, &TrayIconWidget::PointerMoved, this, [this, key] { Post(key, WM_MOUSEMOVE); });
        connect(widget, &TrayIconWidget::ButtonPressed, this,
                [this, key](Qt::MouseButton b, qint64 t) { OnPressed(key, b, t); });
        connect(widget, &TrayIconWidget::ButtonReleased, this, [this, key](Qt::MouseButton b) { OnReleased(key, b); });
        return widget;
    }

    // Brings one icon to where it should be now. An icon already there is left untouched, so this
    // can be called after any change; a docked one moves also when the tray's window is another.
    // If the wanted way fails, the corner takes the icon, and the next call tries again, since
    // Corner then differs from what is wanted. The key must be in the map, or at() throws.
    void Place(const Key& key) {
        TrayEntry& icon = icons.at(key);
        const TrayPlacement wanted = Wanted();
        if (wanted == icon.placement && (wanted != TrayPlacement::XEmbed || icon.tray == dock->Tray())) return;
        TearDown(icon);
        if (wanted == TrayPlacement::StatusNotifier && ShowAsItem(key, icon)) return;
        if (wanted == TrayPlacement::XEmbed && DockInTray(key, icon)) return;
        ShowInCorner(key, icon);
    }

    bool ShowAsItem(const Key& key, TrayEntry& icon) {
        icon.item.reset(new StatusNotifierItem(icon.serial));
        // Tested before anything is connected: an item that failed is dropped, and Place goes on
        // to the corner.
        if (!icon.item->ok()) {
            icon.item.reset();
            return false;
        }
        StatusNotifierItem* item = icon.item.get();
        item->SetImage(icon.image);
        item->SetTip(icon.tip);
        connect(item, &StatusNotifierItem::Activated, this, [this, key] { OnHostClicked(key, TrayButton::Left); });
        connect(item, &StatusNotifierItem::ContextMenuAsked, this,
                [this, key] { OnHostClicked(key, TrayButton::Right); });
        connect(item, &StatusNotifierItem::SecondaryActivated, this,
                [this, key] { OnHostClicked(key, TrayButton::Middle); });
        icon.placement = TrayPlacement::StatusNotifier;
        return true;
    }

    bool DockInTray(const Key& key, TrayEntry& icon) {
        TrayIconWidget* widget = NewWidget(key, icon, TrayIconWidget::Kind::Docked, dock->TrayWantsAlpha());
        widget->setMinimumSize(kTraySize, kTraySize);  // what the tray reads as our size
        // A tray that sized the icon before it read our size is told again,
        // a few times at most.
        connect(widget, &TrayIconWidget::ShrunkBelowMinimum, this, [this, key] {
            auto it = icons.find(key);
            if (it == icons.end() || !it->second.widget || it->second.sizeNudges >= kMostSizeNudges) return;
            // The wait grows with the count: 100, 200, 300, 400 and 500 ms, after which the guard
            // above stops further requests. TearDown sets the count back for the next docking.
            // With the widget as its context, the timer's call is dropped once the widget is
            // deleted.
            const int n = ++it->second.sizeNudges;
            TrayIconWidget* shrunk = it->second.widget.get();
            QPointer<TrayDock> tray = dock.get();  // the host may be gone by then
            QTimer::singleShot(100 * n, shrunk, [tray, shrunk] {
                if (tray) tray->AskForSize(static_cast<quint32>(shrunk->winId()), kTraySize);
            });
        });
        // Out of sight until the tray has taken it in; shown for Qt (so that
        // it paints once the tray maps it), unmapped for the tray.
        widget->setGeometry(-100, -100, kTraySize, kTraySize);
        widget->show();
        // The id is taken by value for the timeout below, which uses it to tell this docking from
        // a later one of the same icon.
        const quint32 window = icon.Window();
        if (!dock->Dock(window, kTraySize)) {
            TearDown(icon);
            return false;
        }
        icon.placement = TrayPlacement::XEmbed;
        // Kept so that Place can notice a different tray, and so that the timeout blames the tray
        // that was asked and not one that came since.
        icon.tray = dock->Tray();
        // A tray that has not taken the icon in by then takes no icons.
        icon.dockTimer.reset(new QTimer);
        icon.dockTimer->setSingleShot(true);
        // Does nothing if the icon is gone, has another window by now or was taken in. Otherwise
        // the tray is marked as refusing, and PlaceAll asks Wanted again for all icons, not just
        // this one. That tears down the icon whose timer is running this very handler, which works
        // because LaterDelete puts off the timer's deletion.
        connect(icon.dockTimer.get(), &QTimer::timeout, this, [this, key, window] {
            auto it = icons.find(key);
            if (it == icons.end() || it->second.Window() != window || dock->Embedded(window)) return;
            refusingTray = it->second.tray;
            PlaceAll();
        });
        icon.dockTimer->start(kDockTimeoutMs);
        return true;
    }

    void ShowInCorner(const Key& key, TrayEntry& icon) {
        if (!saidCorner) {
            saidCorner = true;
            std::fprintf(stderr,
                         "No notification area on this desktop: the icon is shown in a small window of its own.\n");
        }
        int index = 0;
        for (auto& [k, other] : icons)
            if (k != key && other.placement == TrayPlacement::Corner) ++index;
        TrayIconWidget* widget = NewWidget(key, icon, TrayIconWidget::Kind::Corner, false);
        QScreen* screen = QGuiApplication::primaryScreen();
        // Without a primary screen the slot is reckoned in an area of 640 x 480, so the widget
        // still gets a geometry.
        widget->setGeometry(CornerSlot(screen ? screen->availableGeometry() : QRect(0, 0, 640, 480), index));
        widget->show();
        widget->raise();
        icon.placement = TrayPlacement::Corner;
    }

    void PlaceAll() {
        // Walks a copy of the keys, so that no map iterator is held while Place tears widgets down
        // and shows new ones.
        std::vector<Key> keys;
        for (auto& [k, icon] : icons) keys.push_back(k);
        for (auto& k : keys) Place(k);
    }

    // Finds an icon by its native window. The placement must be XEmbed already, which DockInTray
    // sets only after Dock has succeeded, so corner widgets and icons still being docked are not
    // found.
    TrayEntry* Docked(quint32 window, Key* key = nullptr) {
        for (auto& [k, icon] : icons)
            if (icon.placement == TrayPlacement::XEmbed && icon.widget && icon.Window() == window) {
                if (key) *key = k;
                return &icon;
            }
        return nullptr;
    }

    // xfce4-panel can size the icon before it has read our size and then
    // keeps it off the screen: the size told again makes it look.
    void OnTakenIn(quint32 window) {
        TrayEntry* icon = Docked(window);
        if (!icon) return;
        // A tray that hides the window and shows a picture of it as an item
        // of its own passes the clicks on as sent events, which are nobody's
        // clicks here: with a StatusNotifierItem host there, our own item
        // takes its place.
        if (dock->HiddenByProxy(window) && notifierHosts && notifierHosts->HostPresent()) {
            // Marking the tray makes Wanted pass over it for the other icons too, so they leave it
            // together, until TrayChanged clears the mark.
            refusingTray = icon->tray;
            PlaceAll();
            return;
        }
        TrayIconWidget* widget = icon->widget.get();
        QPointer<TrayDock> tray = dock.get();
        // Looks twice, 100 and 500 ms after the window was taken in, and repeats the size only if
        // the window is still off the screen. Either look is dropped if the widget is deleted
        // first.
        for (int ms : {100, 500})
            QTimer::singleShot(ms, widget, [tray, widget] {
                const auto w = static_cast<quint32>(widget->winId());
                if (tray && !tray->OnScreen(w)) tray->AskForSize(w, kTraySize);
            });
    }

    // The tray went away and the server handed our window back to the root.
    void OnHandedBack(quint32 window) {
        Key key;
        TrayEntry* icon = Docked(window, &key);
        if (!icon) return;
        // Torn down before Refresh, because Refresh can emit TrayChanged, whose handler places all
        // icons: this one must count as absent by then, not as still docked. The Place that
        // follows covers the case where the tray did not change.
        TearDown(*icon);
        dock->Refresh();
        Place(key);
    }

    void OnWatcherStarted() {
        // A new watcher does not know the items registered with the one before. They are
        // registered here because Place leaves an icon alone when its placement is still right.
        for (auto& [k, icon] : icons)
            if (icon.item) icon.item->Register();
        PlaceAll();
    }

    // Takes over only the fields that uFlags names, so a change with NIF_TIP alone keeps image and
    // callback. What changed goes straight to the widget or item on show; during an add there is
    // neither yet, and the stored values are used when Place creates one.
    void Apply(TrayEntry& icon, const NOTIFYICONDATAA& data) {
        if (data.uFlags & NIF_MESSAGE) {
            icon.hasCallback = true;
            icon.callback = data.uCallbackMessage;
        }
        if (data.uFlags & NIF_ICON) {
            icon.hIcon = data.hIcon;
            icon.image = delivery.image ? delivery.image(data.hIcon) : QIcon();
            if (icon.widget) icon.widget->SetImage(icon.image);
            if (icon.item) icon.item->SetImage(icon.image);
        }
        if (data.uFlags & NIF_TIP) {
            // The tip may fill the whole array without a terminating zero, so its length is
            // bounded by the array's size.
            std::string ansi(data.szTip, strnlen(data.szTip, sizeof data.szTip));
            icon.tip = QString::fromStdString(delivery.fromAnsi ? delivery.fromAnsi(ansi) : ansi);
            if (icon.widget) icon.widget->setToolTip(icon.tip);
            if (icon.item) icon.item->SetTip(icon.tip);
        }
    }
};

DesktopTrayHost::DesktopTrayHost(TrayDelivery delivery, std::unique_ptr<TrayDock> dock)
    : d(std::make_unique<DesktopTrayHostPrivate>()) {
    d->delivery = std::move(delivery);
    d->hostCallClock.start();
    // Comes before the first item can be made, as the D-Bus layer must know the structures when an
    // item is exported.
    tray::RegisterSniTypes();
    d->dock = std::move(dock);
    if (d->dock) {
        // With d as the context, the connections end when the private object does, so the captured
        // host is not used after that.
        QObject::connect(d->dock.get(), &TrayDock::TrayChanged, d.get(), [this] {
            d->refusingTray = 0;
            d->PlaceAll();
        });
        QObject::connect(d->dock.get(), &TrayDock::WindowTakenIn, d.get(),
                         [this](quint32 window) { d->OnTakenIn(window); });
        QObject::connect(d->dock.get(), &TrayDock::WindowHandedBack, d.get(),
                         [this](quint32 window) { d->OnHandedBack(window); });
    }
    d->notifierHosts = std::make_unique<tray::NotifierHostWatch>();
    QObject::connect(d->notifierHosts.get(), &tray::NotifierHostWatch::WatcherStarted, d.get(),
                     [this] { d->OnWatcherStarted(); });
    QObject::connect(d->notifierHosts.get(), &tray::NotifierHostWatch::WatcherGone, d.get(), [this] { d->PlaceAll(); });
    QObject::connect(d->notifierHosts.get(), &tray::NotifierHostWatch::HostsChanged, d.get(),
                     [this] { d->PlaceAll(); });
}

DesktopTrayHost::~DesktopTrayHost() {
    // Done while the dock and the private object still exist: connections are cut and items closed
    // now, whereas the widgets' deletion is left to the event loop.
    for (auto& [k, icon] : d->icons) d->TearDown(icon);
}

BOOL DesktopTrayHost::Notify(DWORD message, const NOTIFYICONDATAA& data) {
    const Key key(data.hWnd, data.uID);
    auto it = d->icons.find(key);
    switch (message) {
    case NIM_ADD: {
        if (it != d->icons.end()) return FALSE;
        TrayEntry& icon = d->icons[key];
        icon.serial = ++d->serial;
        // Contents first, then the place: Place creates the widget or item from the stored image
        // and tip, so the icon appears complete.
        d->Apply(icon, data);
        d->Place(key);
        return TRUE;
    }
    case NIM_MODIFY:
        if (it == d->icons.end()) return FALSE;
        // A change of contents does not move the icon; only changes of tray, watcher or hosts do
        // that.
        d->Apply(it->second, data);
        return TRUE;
    case NIM_DELETE:
        if (it == d->icons.end()) return FALSE;
        // Erasing alone would hide the widget, but neither cut the connections at once nor call
        // Close on the item.
        d->TearDown(it->second);
        d->icons.erase(it);
        return TRUE;
    }
    return FALSE;
}

TrayPlacement DesktopTrayHost::Placement(HWND hWnd, UINT uID) const {
    auto it = d->icons.find(Key(hWnd, uID));
    return it == d->icons.end() ? TrayPlacement::Absent : it->second.placement;
}

std::uint32_t DesktopTrayHost::IconWindow(HWND hWnd, UINT uID) const {
    auto it = d->icons.find(Key(hWnd, uID));
    return it == d->icons.end() ? 0 : it->second.Window();
}

QString DesktopTrayHost::ItemService(HWND hWnd, UINT uID) const {
    auto it = d->icons.find(Key(hWnd, uID));
    if (it == d->icons.end() || !it->second.item) return QString();
    return it->second.item->Service();
}

// Tip and Icon answer from the stored entry, so the result is the same wherever the icon shows.
QString DesktopTrayHost::Tip(HWND hWnd, UINT uID) const {
    auto it = d->icons.find(Key(hWnd, uID));
    return it == d->icons.end() ? QString() : it->second.tip;
}

HICON DesktopTrayHost::Icon(HWND hWnd, UINT uID) const {
    auto it = d->icons.find(Key(hWnd, uID));
    return it == d->icons.end() ? 0 : it->second.hIcon;
}

// The three functions capture nothing, so the delivery can be moved into a host and kept as long
// as that lives.
TrayDelivery FormsDelivery() {
    TrayDelivery delivery;
    delivery.post = [](HWND hWnd, UINT message, UINT wParam, std::int32_t lParam) {
        forms::PostWindowMessage(hWnd, message, wParam, lParam);
    };
    delivery.image = [](HICON handle) { return forms::PictureFromHandle(handle).ToIcon(); };
    delivery.fromAnsi = [](const std::string& ansi) { return rt::FromAnsi(ansi); };
    return delivery;
}

}  // namespace win32
