/*
 * Reads an application's accessible objects over AT-SPI, as a screen reader would. The constructor
 * asks the session bus for the accessibility bus's address and opens a connection there under
 * name_; later methods look that connection up by name. Tree picks the application by process id,
 * and Walk flattens its objects into a list with depths. Find and Show work on that list alone,
 * without the bus. SwitchOn stands apart: it sets the session's accessibility switch over a
 * short-lived connection of its own.
 */
#include "support/ScreenReader.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>

#include <algorithm>
#include <atomic>
#include <sstream>

namespace testsupport {
namespace {

const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

// An accessible object's full address. The path alone is not enough, because the registry's
// children belong to other processes, each with its own bus name.
struct Ref {
    QString service;
    QString path;
};

// An a(so) answer: the children of an object.
std::vector<Ref> Refs(const QVariant& v) {
    std::vector<Ref> out;
    // Qt hands over a type it has no registration for as a QDBusArgument, which is read strictly
    // in order: each structure must be opened, emptied and closed before the next. An empty array
    // gives an empty list.
    const QDBusArgument arg = v.value<QDBusArgument>();
    arg.beginArray();
    while (!arg.atEnd()) {
        Ref r;
        QDBusObjectPath p;
        arg.beginStructure();
        arg >> r.service >> p;
        arg.endStructure();
        r.path = p.path();
        out.push_back(r);
    }
    arg.endArray();
    return out;
}

// Blocks the calling thread for at most 3 s. A refusal or a timeout comes back as an error
// message, not an exception, so callers check for ReplyMessage before they read the arguments.
QDBusMessage Call(QDBusConnection& bus, const Ref& at, const QString& interface, const QString& method,
                  const QVariantList& args = {}) {
    QDBusMessage m = QDBusMessage::createMethodCall(at.service, at.path, interface, method);
    m.setArguments(args);
    return bus.call(m, QDBus::Block, 3000);
}

// Get wraps its answer in a D-Bus variant, which is unwrapped here. A failed call gives an invalid
// QVariant, which reads as an empty string in Walk.
QVariant Property(QDBusConnection& bus, const Ref& at, const QString& interface, const QString& name) {
    const QDBusMessage r =
        Call(bus, at, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"), {interface, name});
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return {};
    return r.arguments().first().value<QDBusVariant>().variant();
}

// AT-SPI's roles that a window of ours has, by the names its clients show.
std::string RoleName(uint role) {
    // These strings are what Find compares with, so changing one changes which nodes a caller
    // finds. A role without a name here keeps its number, as in "role 16".
    switch (role) {
    case 20: return "filler";
    case 23: return "frame";
    case 29: return "label";
    case 39: return "panel";
    case 40: return "password text";
    case 43: return "push button";
    case 61: return "text";
    case 69: return "window";
    case 75: return "application";
    default: return "role " + std::to_string(role);
    }
}

// AT-SPI's state bits (two 32-bit words), by the names its clients show.
const char* const kStateNames[] = {"invalid",         "active",
                                   "armed",           "busy",
                                   "checked",         "collapsed",
                                   "defunct",         "editable",
                                   "enabled",         "expandable",
                                   "expanded",        "focusable",
                                   "focused",         "has-tooltip",
                                   "horizontal",      "iconified",
                                   "modal",           "multi-line",
                                   "multiselectable", "opaque",
                                   "pressed",         "resizable",
                                   "selectable",      "selected",
                                   "sensitive",       "showing",
                                   "single-line",     "stale",
                                   "transient",       "vertical",
                                   "visible",         "manages-descendants",
                                   "indeterminate",   "required",
                                   "truncated",       "animated",
                                   "invalid-entry",   "supports-autocompletion",
                                   "selectable-text", "is-default",
                                   "visited",         "checkable",
                                   "has-popup",       "read-only"};

// Appends the object and then its descendants, so a parent comes before its children and depth
// alone carries the structure. Each object costs five blocking calls, any of which may fail and
// leave its field empty; only a failed GetChildren ends the branch.
void Walk(QDBusConnection& bus, const Ref& at, int depth, std::vector<ScreenReader::Node>& out) {
    // Bounds the walk even if the objects form a loop or change meanwhile: depths 0 to 12 are
    // read, and at most 401 nodes, since the size is checked before the next one is added.
    if (depth > 12 || out.size() > 400) return;
    ScreenReader::Node n;
    n.depth = depth;
    n.name = Property(bus, at, kAccessible, QStringLiteral("Name")).toString().toStdString();
    const QDBusMessage role = Call(bus, at, kAccessible, QStringLiteral("GetRole"));
    if (role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty())
        n.role = RoleName(role.arguments().first().toUInt());
    const QDBusMessage state = Call(bus, at, kAccessible, QStringLiteral("GetState"));
    if (state.type() == QDBusMessage::ReplyMessage && !state.arguments().isEmpty()) {
        const QDBusArgument arg = state.arguments().first().value<QDBusArgument>();
        std::vector<quint32> words;
        arg.beginArray();
        while (!arg.atEnd()) {
            quint32 w;
            arg >> w;
            words.push_back(w);
        }
        arg.endArray();
        // A name's index in kStateNames is its bit number, so the order of the table must not
        // change. "focused" is at 12, bit 12 of the first word; "read-only" is at 43, bit 11 of
        // the second (43 / 32 = 1, 43 % 32 = 11). States in a word the answer lacks count as
        // unset.
        for (size_t i = 0; i < sizeof kStateNames / sizeof *kStateNames; ++i)
            if (i / 32 < words.size() && (words[i / 32] >> (i % 32) & 1u)) n.states.push_back(kStateNames[i]);
    }
    // From offset 0 to -1, the end of the text. An object without the Text interface answers with
    // an error, and its text stays empty.
    const QDBusMessage text = Call(bus, at, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
    if (text.type() == QDBusMessage::ReplyMessage && !text.arguments().isEmpty())
        n.text = text.arguments().first().toString().toStdString();
    out.push_back(n);
    const QDBusMessage children = Call(bus, at, kAccessible, QStringLiteral("GetChildren"));
    if (children.type() != QDBusMessage::ReplyMessage || children.arguments().isEmpty()) return;
    for (const Ref& child : Refs(children.arguments().first())) Walk(bus, child, depth + 1, out);
}

// The children of the registry's root object are the running applications that have registered. A
// failed call looks the same as no applications: an empty list.
std::vector<Ref> ApplicationRefs(QDBusConnection& bus) {
    const QDBusMessage r =
        Call(bus, {QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")},
             kAccessible, QStringLiteral("GetChildren"));
    if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return {};
    return Refs(r.arguments().first());
}

}  // namespace

bool ScreenReader::SwitchOn(const std::string& sessionBusAddress) {
    static std::atomic<int> serial{0};
    // Qt returns the existing connection when a name is used again, so a serial number gives each
    // call a new one, on the bus it was given.
    const QString name = QStringLiteral("a11y-switch-%1").arg(++serial);
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(sessionBusAddress), name);
    QDBusMessage m =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
    // Set takes its value as a variant; the QDBusVariant wrapper is what makes the boolean travel
    // as one.
    m.setArguments(
        {QStringLiteral("org.a11y.Status"), QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(true))});
    // A connection that failed needs no check of its own: the call then yields an error message
    // and the result is false.
    const QDBusMessage r = bus.call(m, QDBus::Block, 5000);
    QDBusConnection::disconnectFromBus(name);
    return r.type() == QDBusMessage::ReplyMessage;
}

ScreenReader::ScreenReader(const std::string& sessionBusAddress) {
    static std::atomic<int> serial{0};
    name_ = "screen-reader-" + std::to_string(++serial);
    // Needed only to ask for the address, so it has a name of its own ("-s") and is closed before
    // the lasting connection is opened.
    QDBusConnection session =
        QDBusConnection::connectToBus(QString::fromStdString(sessionBusAddress), QString::fromStdString(name_ + "-s"));
    if (!session.isConnected()) return;
    const QDBusMessage r =
        session.call(QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                    QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
                     QDBus::Block, 5000);
    if (r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty())
        a11yAddress_ = r.arguments().first().toString().toStdString();
    QDBusConnection::disconnectFromBus(QString::fromStdString(name_ + "-s"));
    if (a11yAddress_.empty()) return;
    QDBusConnection a11y =
        QDBusConnection::connectToBus(QString::fromStdString(a11yAddress_), QString::fromStdString(name_));
    // Dropping the address here means that a non-empty a11yAddress_ after construction stands for
    // a connection that was made, not just for an address received.
    if (!a11y.isConnected()) a11yAddress_.clear();
}

// Qt keeps a named connection in its own table until it is told to drop it, so this call, not the
// end of a local QDBusConnection, gives it up.
ScreenReader::~ScreenReader() { QDBusConnection::disconnectFromBus(QString::fromStdString(name_)); }

// Any proper reply counts, even one that lists no applications: it tells that the registry is up,
// not that a program has registered with it.
bool ScreenReader::RegistryAnswers() {
    if (!ok()) return false;
    // Looks up the connection the constructor opened; this form of QDBusConnection opens none.
    QDBusConnection bus(QString::fromStdString(name_));
    const QDBusMessage r =
        Call(bus, {QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")},
             kAccessible, QStringLiteral("GetChildren"));
    return r.type() == QDBusMessage::ReplyMessage;
}

std::vector<ScreenReader::Node> ScreenReader::Tree(const std::vector<long>& pids) {
    std::vector<Node> out;
    if (!ok()) return out;
    QDBusConnection bus(QString::fromStdString(name_));
    for (const Ref& app : ApplicationRefs(bus)) {
        // The process that owns the application's name on the bus.
        const QDBusReply<uint> owner = bus.interface()->servicePid(app.service);
        // An application that left the bus since the list was made has no valid owner and is
        // passed over, as is one whose process is not among pids.
        if (!owner.isValid() || std::find(pids.begin(), pids.end(), static_cast<long>(owner.value())) == pids.end())
            continue;
        Walk(bus, app, 0, out);
        // Only the first matching application is read, even when several of the pids have one;
        // with no match the result is empty.
        break;
    }
    return out;
}

bool ScreenReader::Node::has(const std::string& state) const {
    return std::find(states.begin(), states.end(), state) != states.end();
}

// Gives the first exact match in list order, or null. The pointer leads into the caller's vector,
// so that vector must outlive it and stay unchanged; a temporary passed as tree would leave it
// dangling.
const ScreenReader::Node* ScreenReader::Find(const std::vector<Node>& tree, const std::string& role,
                                             const std::string& name) {
    for (const Node& n : tree)
        if (n.role == role && n.name == name) return &n;
    return nullptr;
}

std::string ScreenReader::Show(const std::vector<Node>& tree) {
    std::ostringstream s;
    for (const Node& n : tree) {
        // Two spaces for each level, so a label at depth 2 starts after four.
        s << std::string(2 * n.depth, ' ') << n.role << " \"" << n.name << "\"";
        if (!n.text.empty()) s << " text \"" << n.text << "\"";
        for (const auto& st : n.states) s << " " << st;
        s << "\n";
    }
    return s.str();
}

}  // namespace testsupport
