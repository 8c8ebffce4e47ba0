/*
 * Starts a real sway or labwc without a screen in a private runtime directory, and runs programs,
 * commands and screenshots against it. The constructor checks the tools, writes a configuration,
 * forks the compositor and waits for its socket and outputs; most of its failures leave a reason
 * in cannotRun_. Commands and programs then get the environment built from the socket names found
 * during that wait. Programs under test are remembered in brasks_, whose order also names their
 * stderr files. The destructor ends those programs, then the compositor, then removes the
 * directory.
 */
#include "RealCompositor.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/Command.h"
#include "support/Wait.h"
#include "support/XServer.h"
#include "wayland/clients/WaylandClients.h"

namespace waylandtest {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Looks in three fixed directories and ignores the PATH of the test run, so a program installed
// elsewhere counts as missing.
bool OnPath(const std::string& program) {
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// The version line a program prints for --version.
std::string VersionOf(const std::string& program) {
    std::string out;
    testsupport::RunCommand({program, "--version"}, {}, &out);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

RealCompositor::RealCompositor(const std::string& name, int outputs) : name_(name) {
    if (!OnPath(name_)) {
        cannotRun_ = name_ + " is not installed here (Debian 13's sway 1.10 and labwc 0.8 offer the session lock)";
        return;
    }
    for (const char* tool : {"wtype", "grim"})
        if (!OnPath(tool)) {
            cannotRun_ = std::string(tool) + " is not installed here";
            return;
        }
    char dir[] = "/tmp/brask-real-XXXXXX";
    if (!::mkdtemp(dir)) return;
    runtimeDir_ = dir;
    log_ = runtimeDir_ + "/compositor.log";
    std::vector<std::string> argv{name_};
    if (name_ == "sway") {
        const std::string config = runtimeDir_ + "/sway.config";
        std::ofstream out(config);
        // One line for each output: with outputs = 2, HEADLESS-1 and HEADLESS-2 are both set to
        // 1280x800.
        for (int i = 1; i <= outputs; ++i) out << "output HEADLESS-" << i << " resolution 1280x800\n";
        argv = {"sway", "-d", "-c", config};
    } else {
        const std::string config = runtimeDir_ + "/labwc";
        std::filesystem::create_directories(config);
        // An empty configuration in a directory of its own, so that the user's labwc settings play
        // no part.
        std::ofstream(config + "/rc.xml") << "";
        argv = {"labwc", "-C", config};
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        // The descriptor itself closes on exec, while its copies made by dup2 stay open as stdout
        // and stderr. The environment is changed here in the child only, so the test process keeps
        // its own.
        const int log = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(log, 1);
        ::dup2(log, 2);
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
        ::setenv("WLR_BACKENDS", "headless", 1);
        ::setenv("WLR_RENDERER", "pixman", 1);
        ::setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
        ::setenv("WLR_HEADLESS_OUTPUTS", std::to_string(outputs).c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("DISPLAY");
        auto v = testsupport::CommandArgv(argv);
        ::execvp(v[0], v.data());
        ::_exit(127);
    }
    // Up once its socket is there and every output has been announced.
    const bool up = testsupport::WaitUntil(
        [&] {
            for (const auto& entry : std::filesystem::directory_iterator(runtimeDir_)) {
                const std::string file = entry.path().filename().string();
                // The lock file beside the socket has the same prefix: "wayland-1" is taken,
                // "wayland-1.lock" is passed over.
                if (file.rfind("wayland-", 0) == 0 && file.find(".lock") == std::string::npos) display_ = file;
                if (file.rfind("sway-ipc.", 0) == 0) swaySocket_ = entry.path().string();
            }
            if (display_.empty() || (name_ == "sway" && swaySocket_.empty())) return false;
            // A new connection at each try, since the outputs may appear after the socket does.
            // The number must match exactly.
            testsupport::wl::Connection probe(socket());
            return probe.ok() && static_cast<int>(probe.outputs.size()) == outputs;
        },
        20000);
    if (!up) {
        cannotRun_ = name_ + " did not start: " + Log();
        return;
    }
    testsupport::wl::Connection probe(socket());
    // The compositor is running at this point, but without the lock protocol there is nothing to
    // test; the destructor still stops it.
    if (!probe.lockManager) cannotRun_ = VersionOf(name_) + " here offers no ext-session-lock-v1";
}

RealCompositor::~RealCompositor() {
    // The negative pid reaches the whole process group, which StartProgram gives each child, so
    // helpers the program started in that group end with it.
    for (pid_t pid : brasks_) {
        ::kill(-pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    if (pid_ > 0) testsupport::StopChild(pid_);
    if (!runtimeDir_.empty()) {
        // With an error code, remove_all reports a file system failure there instead of throwing
        // out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir_, ignored);
    }
}

std::vector<std::string> RealCompositor::env() const {
    std::vector<std::string> env{"XDG_RUNTIME_DIR=" + runtimeDir_, "WAYLAND_DISPLAY=" + display_};
    if (!swaySocket_.empty()) env.push_back("SWAYSOCK=" + swaySocket_);
    return env;
}

std::string RealCompositor::Log() const { return ReadFile(log_); }

int RealCompositor::CountInLog(const std::string& text) const {
    const std::string log = Log();
    int n = 0;
    // The search goes on one character after each match, so overlapping matches count too: "aa" is
    // found three times in "aaaa".
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
}

int RealCompositor::SwayMsg(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"swaymsg"};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv);
}

int RealCompositor::Run(const std::vector<std::string>& argv, std::string* out) const {
    return testsupport::RunCommand(argv, env(), out);
}

// The pid is not put in brasks_, so the destructor does not end this process: the caller has to.
pid_t RealCompositor::Spawn(const std::vector<std::string>& argv) const {
    return testsupport::SpawnCommand(argv, env());
}

int RealCompositor::Picture::Differing(const Picture& other) const {
    // Pictures of different sizes cannot be compared pixel by pixel, so every pixel of this one
    // counts as different.
    if (other.pixels.size() != pixels.size()) return static_cast<int>(pixels.size());
    int n = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) n += pixels[i] != other.pixels[i];
    return n;
}

int RealCompositor::Picture::Counting(std::uint32_t rgb) const {
    int n = 0;
    for (std::uint32_t p : pixels) n += p == rgb;
    return n;
}

RealCompositor::Picture RealCompositor::Screenshot(const std::string& output) const {
    Picture picture;
    std::string ppm;
    std::vector<std::string> argv{"grim", "-t", "ppm"};
    if (!output.empty()) argv.insert(argv.end(), {"-o", output});
    argv.push_back("-");
    // A failed grim gives a picture without pixels, as does output that is not the expected format
    // or is cut short.
    if (Run(argv, &ppm) != 0) return picture;
    // P6, width, height, 255, then the bytes.
    std::istringstream in(ppm);
    std::string magic;
    int max = 0;
    in >> magic >> picture.width >> picture.height >> max;
    // Exactly one whitespace byte separates the header from the pixels. Skipping more with >>
    // could swallow pixel bytes that happen to look like spaces.
    in.get();
    const std::size_t start = static_cast<std::size_t>(in.tellg());
    const std::size_t count = static_cast<std::size_t>(picture.width) * picture.height;
    if (magic != "P6" || max != 255 || ppm.size() < start + count * 3) return Picture{};
    picture.pixels.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Read as unsigned, because a plain char may be negative from 0x80 up and would spoil the
        // other colours when widened.
        const auto* p = reinterpret_cast<const unsigned char*>(ppm.data() + start + i * 3);
        // Packed as 0xRRGGBB, the form Counting compares with: bytes 0x12, 0x34, 0x56 become
        // 0x123456.
        picture.pixels[i] = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    }
    return picture;
}

pid_t RealCompositor::StartProgram(const std::string& program, const std::vector<std::string>& args) {
    // The password file ("pw", its characters moved up by 7, and a hint).
    const std::string data = runtimeDir_ + "/data";
    const std::string system = data + "/brask/drive_c/Windows/System";
    // Written only when absent, so a later program on the same compositor finds the file as the
    // earlier ones left it.
    if (!std::filesystem::exists(system + "/WinBrask.ini")) {
        std::filesystem::create_directories(system);
        std::ofstream(system + "/WinBrask.ini", std::ios::binary) << "w~\r\nthe hint\r\n";
    }
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    // execve hands over this list alone, so nothing of the test's own environment leaks in. It
    // does not search PATH either, so program must be a path.
    std::vector<std::string> env = this->env();
    env.insert(env.end(), {"XDG_DATA_HOME=" + data, "HOME=" + runtimeDir_, "PATH=/usr/bin:/bin",
                           "DBUS_SESSION_BUS_ADDRESS=" +
                               (sessionBus_.empty() ? std::string("unix:path=/nonexistent") : sessionBus_)});
    env.insert(env.end(), systemBusEnv_.begin(), systemBusEnv_.end());
    // The number is the index the pid is about to get in brasks_, and BraskStderr finds the file
    // by it. Entries must therefore never be removed or reordered.
    const std::string log = runtimeDir_ + "/brask-" + std::to_string(brasks_.size()) + ".err";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err >= 0) ::dup2(err, 2);
        ::setpgid(0, 0);
        std::vector<char*> a, e;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        for (auto& s : env) e.push_back(s.data());
        e.push_back(nullptr);
        ::execve(a[0], a.data(), e.data());
        ::_exit(127);
    }
    brasks_.push_back(pid);
    return pid;
}

void RealCompositor::UseSystemBus(const std::string& address, const std::string& sessionId) {
    // Read when a program is started, so it has no effect on those already running.
    systemBusEnv_ = {"DBUS_SYSTEM_BUS_ADDRESS=" + address, "XDG_SESSION_ID=" + sessionId};
}

// Returns the raw wait status, to be read with WIFEXITED and the like (exit code 3 arrives as
// 768), or -1 if the program has not ended in time. A status can be collected only once: asking
// again for the same pid gives -1.
int RealCompositor::WaitBrask(pid_t pid, int timeoutMs) {
    int status = -1;
    testsupport::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, timeoutMs, 5);
    return status;
}

void RealCompositor::EndBrask(pid_t pid) {
    ::kill(-pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

std::string RealCompositor::BraskStderr(pid_t pid) const {
    for (std::size_t i = 0; i < brasks_.size(); ++i)
        if (brasks_[i] == pid) return ReadFile(runtimeDir_ + "/brask-" + std::to_string(i) + ".err");
    return "";
}

}  // namespace waylandtest
