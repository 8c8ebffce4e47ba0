// The plugin below is compiled into the program and registered by hand:
// moc's plugin code then gives the function that describes it.
#define QT_STATICPLUGIN

#include "platform/wayland/ReadablePlatform.h"

#include <QtGlobal>
#include <QString>
#include <QStringList>
#include <QtGui/private/qspiaccessiblebridge_p.h>
#include <qpa/qplatformintegration.h>
#include <qpa/qplatformintegrationfactory_p.h>
#include <qpa/qplatformintegrationplugin.h>

#include <memory>

namespace wayland {

namespace {

// The plugin's key, the name Qt is given; the same in ReadablePlatform.json.
constexpr char kName[] = "offscreen-atspi";

// Qt's offscreen platform, every call passed on, and the bridge of its own.
class ReadableOffscreen final : public QPlatformIntegration {
public:
    // Takes ownership of the platform it is given; the pointer must not be null, since the calls
    // below use it unchecked.
    explicit ReadableOffscreen(QPlatformIntegration* offscreen) : offscreen_(offscreen) {}

    // The one answer that does not come from the offscreen platform. The bridge is made when Qt
    // first asks and the same one is returned from then on; it stays ours, so the caller must not
    // delete it.
    QPlatformAccessibility* accessibility() const override {
        if (!bridge_) bridge_ = std::make_unique<QSpiAccessibleBridge>();
        return bridge_.get();
    }

    // From here on the calls are only passed on. A virtual function of QPlatformIntegration that
    // is not overridden here runs the base class's default, not the offscreen platform's version,
    // so one that a newer Qt adds and the offscreen platform overrides needs a line here too.
    bool hasCapability(Capability cap) const override { return offscreen_->hasCapability(cap); }
    QPlatformPixmap* createPlatformPixmap(QPlatformPixmap::PixelType type) const override {
        return offscreen_->createPlatformPixmap(type);
    }
    QPlatformWindow* createPlatformWindow(QWindow* window) const override {
        return offscreen_->createPlatformWindow(window);
    }
    QPlatformWindow* createForeignWindow(QWindow* window, WId id) const override {
        return offscreen_->createForeignWindow(window, id);
    }
    QPlatformBackingStore* createPlatformBackingStore(QWindow* window) const override {
        return offscreen_->createPlatformBackingStore(window);
    }
#ifndef QT_NO_OPENGL
    // The conditions around this and the other optional calls have to match those in Qt's header:
    // where Qt leaves the function out, an override of it does not compile.
    QPlatformOpenGLContext* createPlatformOpenGLContext(QOpenGLContext* context) const override {
        return offscreen_->createPlatformOpenGLContext(context);
    }
    QOpenGLContext::OpenGLModuleType openGLModuleType() override { return offscreen_->openGLModuleType(); }
#endif
    QPlatformSharedGraphicsCache* createPlatformSharedGraphicsCache(const char* cacheId) const override {
        return offscreen_->createPlatformSharedGraphicsCache(cacheId);
    }
    QPaintEngine* createImagePaintEngine(QPaintDevice* paintDevice) const override {
        return offscreen_->createImagePaintEngine(paintDevice);
    }
    QAbstractEventDispatcher* createEventDispatcher() const override { return offscreen_->createEventDispatcher(); }
    void initialize() override { offscreen_->initialize(); }
    // Ends only what the offscreen platform set up. The platform object and the bridge themselves
    // last until this object is deleted.
    void destroy() override { offscreen_->destroy(); }
    QPlatformFontDatabase* fontDatabase() const override { return offscreen_->fontDatabase(); }
#ifndef QT_NO_CLIPBOARD
    QPlatformClipboard* clipboard() const override { return offscreen_->clipboard(); }
#endif
#if QT_CONFIG(draganddrop)
    QPlatformDrag* drag() const override { return offscreen_->drag(); }
#endif
    QPlatformInputContext* inputContext() const override { return offscreen_->inputContext(); }
    QPlatformNativeInterface* nativeInterface() const override { return offscreen_->nativeInterface(); }
    QPlatformServices* services() const override { return offscreen_->services(); }
    QVariant styleHint(StyleHint hint) const override { return offscreen_->styleHint(hint); }
    Qt::WindowState defaultWindowState(Qt::WindowFlags flags) const override {
        return offscreen_->defaultWindowState(flags);
    }
    QStringList themeNames() const override { return offscreen_->themeNames(); }
    QPlatformTheme* createPlatformTheme(const QString& name) const override {
        return offscreen_->createPlatformTheme(name);
    }
    QPlatformOffscreenSurface* createPlatformOffscreenSurface(QOffscreenSurface* surface) const override {
        return offscreen_->createPlatformOffscreenSurface(surface);
    }
#ifndef QT_NO_SESSIONMANAGER
    QPlatformSessionManager* createPlatformSessionManager(const QString& id, const QString& key) const override {
        return offscreen_->createPlatformSessionManager(id, key);
    }
#endif
    void sync() override { offscreen_->sync(); }
    void setApplicationIcon(const QIcon& icon) const override { offscreen_->setApplicationIcon(icon); }
    void beep() const override { offscreen_->beep(); }
    void quit() const override { offscreen_->quit(); }

private:
    // In this order: the bridge goes before the platform it reads through.
    std::unique_ptr<QPlatformIntegration> offscreen_;
    // Mutable because accessibility() is const and still makes the bridge on first use. Members
    // are destroyed in reverse order of declaration, so being declared last is what makes the
    // bridge go first.
    mutable std::unique_ptr<QSpiAccessibleBridge> bridge_;
};

}  // namespace

// What Qt finds when it looks for a platform by name. It holds nothing itself: create() does the
// work and whoever called it owns the result.
class ReadablePlatformPlugin : public QPlatformIntegrationPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QPlatformIntegrationFactoryInterface_iid FILE "ReadablePlatform.json")
public:
    QPlatformIntegration* create(const QString& key, const QStringList& arguments, int& argc, char** argv) override {
        // The case of the name does not matter: "Offscreen-AtSpi" matches, plain "offscreen" does
        // not. That difference also keeps the factory call below from coming back to this plugin,
        // since it asks for "offscreen".
        if (key.compare(QLatin1String(kName), Qt::CaseInsensitive) != 0) return nullptr;
        // From the folder Qt would take it from.
        QPlatformIntegration* offscreen = QPlatformIntegrationFactory::create(
            QStringLiteral("offscreen"), arguments, argc, argv, qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH"));
        // A null result is passed on as null, so Qt sees that the platform could not be made,
        // instead of getting a wrapper around nothing.
        return offscreen ? new ReadableOffscreen(offscreen) : nullptr;
    }
};

}  // namespace wayland

#include "ReadablePlatform.moc"

namespace wayland {

const char* ReadablePlatform() {
    // The initializer of a static local runs once, on the first call, so calling again registers
    // nothing twice and only returns the name.
    static const bool registered = [] {
        // The function called here is defined by the moc file included above, so this code has to
        // stay below that include.
        qRegisterStaticPluginFunction(qt_static_plugin_ReadablePlatformPlugin());
        return true;
    }();
    (void)registered;
    // Points at a constant that lasts as long as the program, so the caller may keep it and must
    // not free it.
    return kName;
}

}  // namespace wayland
