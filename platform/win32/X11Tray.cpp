// Placeholder tray host until the notification-area work lands: keeps the
// icons and answers as the shell does, shows nothing.
#include <map>
#include <utility>

#include "platform/win32/TrayHost.h"

namespace win32 {
namespace {

class RecordOnlyTrayHost : public TrayHost {
public:
    BOOL Notify(DWORD message, const NOTIFYICONDATAA& data) override {
        auto key = std::make_pair(data.hWnd, data.uID);
        switch (message) {
        case NIM_ADD:
            if (icons_.count(key)) return FALSE;
            icons_[key] = data;
            return TRUE;
        case NIM_MODIFY: {
            auto it = icons_.find(key);
            if (it == icons_.end()) return FALSE;
            it->second = data;
            return TRUE;
        }
        case NIM_DELETE:
            return icons_.erase(key) ? TRUE : FALSE;
        }
        return FALSE;
    }

private:
    std::map<std::pair<HWND, UINT>, NOTIFYICONDATAA> icons_;
};

}  // namespace

std::unique_ptr<TrayHost> CreateX11TrayHost() { return std::make_unique<RecordOnlyTrayHost>(); }

}  // namespace win32
