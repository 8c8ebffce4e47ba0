#include "support/DesktopPanel.h"

#include "support/Wait.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {
namespace {

// One panel with the status tray alone, at the bottom left.
constexpr const char* kXfceChannel = R"(<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=8;x=0;y=0"/>
      <property name="length" type="uint" value="30"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="28"/>
      <property name="plugin-ids" type="array">
        <value type="int" value="1"/>
      </property>
    </property>
  </property>
  <property name="plugins" type="empty">
    <property name="plugin-1" type="string" value="systray"/>
  </property>
</channel>
)";

// One panel at the bottom with the StatusNotifierItem area alone.
constexpr const char* kLxqtPanel = R"(panels=panel1

[panel1]
plugins=statusnotifier
position=Bottom
desktop=0

[statusnotifier]
type=statusnotifier
alignment=Right
)";

// As Debian ships it (/usr/share/lxqt/panel.conf): the StatusNotifierItem
// area and the XEmbed tray, which hands each icon it takes to the area as
// an item of its own.
constexpr const char* kLxqtDebianPanel = R"(panels=panel1

[panel1]
plugins=statusnotifier,tray
position=Bottom
desktop=0

[statusnotifier]
type=statusnotifier
alignment=Right

[tray]
type=tray
alignment=Right
)";

// One panel at the bottom right, as wide as its system tray, with nothing
// else (no menu, so no menu-cache daemon).  lxpanel reads it from
// $XDG_CONFIG_HOME/lxpanel/<profile>/panels/; a profile of our own name is
// one that no desktop's files under /etc/xdg set up.
constexpr const char* kLxpanelProfile = "brask-test";
constexpr const char* kLxpanelPanel = R"(Global {
    edge=bottom
    align=right
    widthtype=request
    height=28
    transparent=0
    setdocktype=1
    setpartialstrut=0
}
Plugin {
    type=tray
}
)";

// xfce4-panel reads its settings from xfconfd, which the bus would start
// with the bus's own environment (and so the caller's settings): start it
// here, in the panel's environment and group, and wait for its name first.
constexpr const char* kXfceScript = R"(
"$1" &
n=0
until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.xfce.Xfconf 2>/dev/null | grep -q true; do
  n=$((n+1)); [ $n -gt 200 ] && exit 1
  sleep 0.05
done
exec xfce4-panel
)";

void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << text;
}

// The program the bus starts for a service, from its .service file.
std::string ServiceExec(const std::string& name) {
    // Cuts the five characters of "Exec=", so "Exec=/usr/lib/foo" gives "/usr/lib/foo". Without
    // the file or such a line the result is empty.
    std::ifstream in("/usr/share/dbus-1/services/" + name + ".service");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Exec=", 0) == 0) return line.substr(5);
    return {};
}

}  // namespace

// ---- DesktopPanel ----

DesktopPanel::DesktopPanel(const XServer& x, Kind kind, const std::string& busAddress)
    : x_(x), kind_(kind), bus_(busAddress) {
    char tmpl[] = "/tmp/panel-XXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    int screen = 0;
    if (xcb_connection_t* c = xcb_connect(x.display().c_str(), &screen); !xcb_connection_has_error(c))
        view_ = XView(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root);
    else
        xcb_disconnect(c);

    std::vector<std::string> argv;
    switch (kind) {
    case Xfce:
        WriteFile(dir_ + "/config/xfce4/xfconf/xfce-perchannel-xml/xfce4-panel.xml", kXfceChannel);
        argv = {"sh", "-c", kXfceScript, "sh", ServiceExec("org.xfce.Xfconf")};
        break;
    case Lxqt:
    case LxqtDebian:
        WriteFile(dir_ + "/config/lxqt/panel.conf", kind == Lxqt ? kLxqtPanel : kLxqtDebianPanel);
        argv = {"lxqt-panel"};
        break;
    case Lxpanel:
        WriteFile(dir_ + "/config/lxpanel/" + kLxpanelProfile + "/panels/panel", kLxpanelPanel);
        argv = {"lxpanel", "--profile", kLxpanelProfile};
        break;
    case Wmdocker: argv = {"wmdocker"}; break;
    }
    std::filesystem::create_directories(dir_ + "/runtime");
    std::filesystem::permissions(dir_ + "/runtime", std::filesystem::perms::owner_all);
    std::vector<std::string> env = {
        "HOME=" + dir_,
        "XDG_CONFIG_HOME=" + dir_ + "/config",
        "XDG_CACHE_HOME=" + dir_ + "/cache",
        "XDG_DATA_HOME=" + dir_ + "/data",
        "XDG_RUNTIME_DIR=" + dir_ + "/runtime",
        "DISPLAY=" + x.display(),
        "DBUS_SESSION_BUS_ADDRESS=" + busAddress,
        "NO_AT_BRIDGE=1",  // no accessibility bus for GTK
    };
    if (const char* path = std::getenv("PATH")) env.push_back(std::string("PATH=") + path);
    const std::string log = dir_ + "/log";

    pid_ = fork();
    if (pid_ == 0) {
        setpgid(0, 0);
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in, 0);
        dup2(out, 1);
        dup2(out, 2);
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        execvpe(args[0], args.data(), envp.data());
        _exit(127);
    }
    if (pid_ > 0) setpgid(pid_, pid_);  // either side may run first
}

DesktopPanel::~DesktopPanel() {
    // Stop comes first because it still watches the tray's owner through this connection.
    Stop();
    if (view_.connection()) xcb_disconnect(view_.connection());
}

xcb_window_t DesktopPanel::TrayOwner() const {
    // Without a connection the answer is the same as for a tray nobody owns, so Ready stays false
    // for a kind that hosts XEmbed icons.
    return view_.connection() ? view_.SelectionOwner("_NET_SYSTEM_TRAY_S0") : XCB_NONE;
}

// Checks in turn that the process was started, that the XEmbed tray has an owner and that a
// StatusNotifierItem host is registered. A kind that hosts both sorts of icon must pass both
// checks.
bool DesktopPanel::Ready() const {
    if (pid_ <= 0) return false;
    if (HostsXEmbed() && TrayOwner() == XCB_NONE) return false;
    if (HostsStatusNotifiers()) {
        std::string out;
        x_.Run({"dbus-send", "--bus=" + bus_, "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get", "string:org.kde.StatusNotifierWatcher",
                "string:IsStatusNotifierHostRegistered"},
               &out);
        // The reply is searched as text; a failed call prints no "boolean true" and so counts as
        // not ready yet.
        if (out.find("boolean true") == std::string::npos) return false;
    }
    return true;
}

void DesktopPanel::Stop() {
    if (pid_ > 0) {
        // The negative pid addresses the whole group. SIGTERM lets the panel end by itself; if the
        // wait gives -1, the group is killed and the panel reaped here.
        kill(-pid_, SIGTERM);
        if (WaitChild(pid_, 3000) == -1) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        // Its helpers (xfce4-panel's plugin process, xfconfd) may outlive it
        // for a moment and still hold the tray.
        kill(-pid_, SIGKILL);
        // Waits for the tray to lose its owner, so that a panel started next does not meet the old
        // one's.
        if (HostsXEmbed()) WaitUntil([this] { return TrayOwner() == XCB_NONE; }, 5000, 20);
        pid_ = -1;
    }
    if (!dir_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        // Together with pid_ at -1 this makes a second Stop do nothing, which matters because the
        // destructor calls it again.
        dir_.clear();
    }
}

const char* DesktopPanel::WindowTag() const {
    switch (kind_) {
    case Xfce: return "xfce4-panel";
    case Lxqt:
    case LxqtDebian: return "lxqt-panel";
    case Lxpanel: return "lxpanel";
    case Wmdocker: return "Docker";
    }
    return "";
}

std::string DesktopPanel::Log() const {
    // Holds the panel's standard output and error. Read it before Stop, which deletes the log with
    // the folder; after that the result is empty.
    std::ifstream in(dir_ + "/log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace testsupport
