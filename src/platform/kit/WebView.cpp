/*
 * Shows a web page inside the kit's view tree by keeping a native engine widget aligned with the
 * view's place in the scene. The engine page is created on demand, and its signals come back
 * through weak pointers to update the loading state and reach the navigation delegate. A script
 * message travels from the page's world as a DOM event to an isolated world, over the web channel
 * to a bridge object, and from there to the handler stored under its name. Layout, window changes
 * and display frames all end in the same overlay update, which derives position, clip and
 * visibility afresh.
 */
#include "platform/kit/WebView.h"

#include "platform/core/Log.h"
#include "platform/core/MainQueue.h"
#include "platform/kit/DisplayLink.h"
#include "platform/kit/Geometry.h"
#include "platform/kit/HostWidget.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

#include <QApplication>
#include <QFile>
#include <QGraphicsObject>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPainter>
#include <QPainterPath>
#include <QPolygon>
#include <QRegion>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineHistory>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <algorithm>
#include <map>
#include <utility>

namespace orv::platform::kit {
namespace {

// The library's own profile: off the record (no storage name), so nothing a page stores
// outlives the process or mixes with a host's own web views.
QWebEngineProfile* libraryProfile() {
    // The application object owns the profile and deletes it on shutdown. The QPointer then turns
    // null, so a later application object in the same process gets a new profile instead of a
    // dangling pointer.
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(qApp);
        // The engine asks the page about schemes it does not load itself only under a user
        // gesture; the page then always refuses them and hands them to the URL opener.
        profile->settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
        profile->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    }
    return profile;
}

// Both scripts must use the same event name, because this DOM event is the link between their two
// worlds.
const QString ScriptMessageEvent = QStringLiteral("orv-script-message");

// Main world: the object pages call. It only serialises the body and hands it across as a
// DOM event; nothing of the channel is reachable from here.
QString mainWorldShim(const QStringList& names) {
    // A JSON array is also a valid JavaScript literal, so quotes in a name arrive escaped: the
    // names close and share become ["close","share"]. Both placeholders are filled by a single
    // arg() call, so a name that contains %2 is left as it is.
    const QString list = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
    return QStringLiteral(R"JS((function () {
  var handlers = {};
  %1.forEach(function (name) {
    handlers[name] = Object.freeze({ postMessage: function (body) {
      var text;
      try { text = JSON.stringify({ name: name, body: body }); } catch (e) { return; }
      if (text === undefined) { return; }
      document.dispatchEvent(new CustomEvent('%2', { detail: text }));
    } });
  });
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = Object.freeze(handlers);
})();)JS")
        .arg(list, ScriptMessageEvent);
}

// Isolated world: the channel, fed by the events; messages wait until it is ready.
QString isolatedWorldBridge() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QString channelScript;
    if (file.open(QIODevice::ReadOnly)) {
        channelScript = QString::fromUtf8(file.readAll());
    } else {
        log(LogLevel::Error, QStringLiteral("The web channel script is missing; pages cannot post messages."));
    }
    // The library text has to come first, since the code below constructs a QWebChannel as soon as
    // it runs. Messages queued before the channel is ready are delivered in their original order,
    // and one whose name has no registered object is dropped.
    return channelScript + QStringLiteral(R"JS(
(function () {
  var queue = [], objects = null;
  function deliver(message) {
    var target = objects && objects[message.name];
    if (target) { target.postMessage(message.body); }
  }
  document.addEventListener('%1', function (event) {
    var message;
    try { message = JSON.parse(event.detail); } catch (e) { return; }
    if (!message || typeof message.name !== 'string') { return; }
    if (objects) { deliver(message); } else { queue.push(message); }
  });
  new QWebChannel(qt.webChannelTransport, function (channel) {
    objects = channel.objects;
    queue.forEach(deliver);
    queue = [];
  });
})();)JS")
                               .arg(ScriptMessageEvent);
}

} // namespace

//! The one object a page reaches for a handler name.
class ScriptMessageBridge : public QObject {
    Q_OBJECT
public:
    using Receiver = std::function<void(const QVariant&)>;
    explicit ScriptMessageBridge(Receiver receiver) : receiver_(std::move(receiver)) {}
    // Q_INVOKABLE exposes the method to the channel, which finds it through the meta-object. The
    // channel converts the JavaScript value to a QVariant on the way.
    Q_INVOKABLE void postMessage(const QVariant& body) {
        if (receiver_) {
            receiver_(body);
        }
    }

private:
    Receiver receiver_;
};

// Hands navigation decisions to a callback, so the page needs no pointer to the view. The
// callback's two flags are main frame and new window, in that order.
class WebEnginePage : public QWebEnginePage {
public:
    using Decide = std::function<bool(const QUrl&, NavigationType, bool, bool)>;
    // The page gets no QObject parent because Engine owns it through a unique_ptr; a parent would
    // be a second owner.
    WebEnginePage(QWebEngineProfile* profile, Decide decide) : QWebEnginePage(profile, nullptr), decide_(std::move(decide)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        // The last argument is false because requests for a new window are decided in the
        // newWindowRequested handler instead.
        return decide_(url, type, isMainFrame, false);
    }
    // The empty override keeps pages' console output out of the application's log.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override {}

private:
    Decide decide_;
};

// Holds what belongs to the engine side of one view. Bridges and handlers share their keys: a
// bridge is the object the page reaches, a handler is the function finally called. Both can exist
// before the page does.
struct WebView::Engine {
    std::unique_ptr<WebEnginePage> page;
    // Once placed, the widget is a child of the host's viewport, and Qt deletes it along with that
    // parent. The QPointer notices this, and ensureView() then makes a new widget for the same
    // page.
    QPointer<QWebEngineView> view;
    QWebChannel* channel = nullptr; // owned by the page
    std::map<QString, std::unique_ptr<ScriptMessageBridge>> bridges;
    std::map<QString, std::function<void(const QVariant&)>> handlers;

    // The order matters. Bridges leave the channel while it still exists, the widget goes before
    // the page it displays, and the page goes last, taking the channel with it as its child.
    ~Engine() {
        if (channel) {
            for (auto& [name, bridge] : bridges) {
                channel->deregisterObject(bridge.get());
            }
        }
        delete view.data();
        page.reset();
    }

    QWebEngineView* ensureView(QWebEnginePage& page) {
        if (!view) {
            view = new QWebEngineView;
            view->setPage(&page);
        }
        return view;
    }

    // Replaces both scripts, because the handler names are written into the source of the first.
    // Scripts are injected when a document is created, so a document already loaded keeps the set
    // it started with.
    void installScripts() {
        // Nothing is lost by returning here: page() calls this again once it has created the page.
        if (!page) {
            return;
        }
        QWebEngineScriptCollection& scripts = page->scripts();
        for (const QString& name : {QStringLiteral("orv-bridge-main"), QStringLiteral("orv-bridge-isolated")}) {
            // find() returns a separate list, so removing entries from the collection does not
            // disturb the loop.
            for (const QWebEngineScript& old : scripts.find(name)) {
                scripts.remove(old);
            }
        }
        // With no handlers neither script is inserted, and new documents do not get window.webkit
        // from here.
        if (handlers.empty()) {
            return;
        }
        QStringList names;
        for (const auto& [name, handler] : handlers) {
            names.append(name);
        }
        QWebEngineScript shim;
        shim.setName(QStringLiteral("orv-bridge-main"));
        shim.setInjectionPoint(QWebEngineScript::DocumentCreation);
        shim.setWorldId(QWebEngineScript::MainWorld);
        shim.setRunsOnSubFrames(false);
        shim.setSourceCode(mainWorldShim(names));
        QWebEngineScript bridge;
        bridge.setName(QStringLiteral("orv-bridge-isolated"));
        bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
        // This must be the world given to setWebChannel() in page(); qt.webChannelTransport does
        // not exist in any other.
        bridge.setWorldId(QWebEngineScript::ApplicationWorld);
        bridge.setRunsOnSubFrames(false);
        bridge.setSourceCode(isolatedWorldBridge());
        scripts.insert(shim);
        scripts.insert(bridge);
    }
};

WebView::WebView() = default;

WebView::~WebView() {
    if (frameCallback_) {
        DisplayLink::shared().remove(frameCallback_);
    }
}

// Has to run before the other methods, which dereference engine_ without checking it. The page
// itself is not created yet.
void WebView::setup() {
    View::setup();
    setBackgroundColor(Color::white());
    engine_ = std::make_unique<Engine>();
}

// The engine starts with the first page: views that never load (layout tests) never start it.
QWebEnginePage& WebView::page() const {
    Engine& engine = *engine_;
    if (engine.page) {
        return *engine.page;
    }
    // The view owns the engine and the engine owns these callbacks, so a strong pointer would form
    // a cycle and keep the view alive for good. The const cast is needed because page() is const
    // while the callbacks change the view.
    const std::weak_ptr<View> weak = std::const_pointer_cast<View>(weak_from_this().lock());
    engine.page = std::make_unique<WebEnginePage>(
        libraryProfile(), [weak](const QUrl& url, QWebEnginePage::NavigationType type, bool mainFrame, bool newWindow) {
            auto self = std::static_pointer_cast<WebView>(weak.lock());
            // With the view gone nobody can decide, so the navigation is refused.
            if (!self) {
                return false;
            }
            NavigationAction action;
            action.url = url;
            action.isMainFrame = mainFrame;
            action.opensNewWindow = newWindow;
            // Other navigation types, such as a reload, a history step or a load from code, do not
            // count as started by the user.
            action.userInitiated = type == QWebEnginePage::NavigationTypeLinkClicked ||
                                   type == QWebEnginePage::NavigationTypeFormSubmitted;
            bool accept = true;
            self->navigationRequested(action, accept);
            return accept;
        });
    QWebEnginePage* page = engine.page.get();
    QObject::connect(page, &QWebEnginePage::loadingChanged, page, [weak](const QWebEngineLoadingInfo& info) {
        auto self = std::static_pointer_cast<WebView>(weak.lock());
        if (!self) {
            return;
        }
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            self->loadingStarted();
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            self->loadingEnded(true, false, false);
            break;
        case QWebEngineLoadingInfo::LoadFailedStatus: {
            // An aborted request is a cancellation, not a failure.
            const bool aborted = info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain && info.errorCode() == -3;
            // An error in the HTTP status domain means that a server answered, so it is reported
            // as a failure after the commit. Other domains, such as a refused connection, count as
            // before it. An aborted load passes failed as false, so the last argument is then
            // ignored.
            self->loadingEnded(false, !aborted, info.errorDomain() != QWebEngineLoadingInfo::HttpStatusCodeDomain);
            break;
        }
        case QWebEngineLoadingInfo::LoadStoppedStatus:
            self->loadingEnded(false, false, false);
            break;
        }
    });
    QObject::connect(page, &QWebEnginePage::loadProgress, page, [weak](int percent) {
        if (auto self = std::static_pointer_cast<WebView>(weak.lock())) {
            self->progressChanged(percent);
        }
    });
    // No window is ever made: the request is decided as one without a target frame, and left
    // unopened (a delegate that allows it gets the page loaded here).
    QObject::connect(page, &QWebEnginePage::newWindowRequested, page, [weak](QWebEngineNewWindowRequest& request) {
        auto self = std::static_pointer_cast<WebView>(weak.lock());
        if (!self) {
            return;
        }
        NavigationAction action;
        action.url = request.requestedUrl();
        action.isMainFrame = true;
        action.opensNewWindow = true;
        action.userInitiated = request.isUserInitiated();
        bool accept = true;
        self->navigationRequested(action, accept);
        if (accept) {
            // navigationRequested() has cleared deciding_ by now, so this load starts at once
            // instead of being queued.
            self->load(action.url);
        }
    });
    // The channel is a child of the page and is deleted with it.
    engine.channel = new QWebChannel(page);
    page->setWebChannel(engine.channel, QWebEngineScript::ApplicationWorld);
    // Handlers added before the page existed have bridges that no channel knows yet; they are
    // registered here, before the scripts that look for them are installed.
    for (auto& [name, bridge] : engine.bridges) {
        engine.channel->registerObject(name, bridge.get());
    }
    engine.installScripts();
    return *page;
}

void WebView::load(const QUrl& url) {
    // A delegate may call load() from inside decidePolicy(), while the engine is still waiting for
    // the answer. Queuing the call lets that decision finish first, and the weak pointer drops it
    // if the view dies in the meantime.
    if (deciding_) {
        const std::weak_ptr<View> weak = weak_from_this();
        MainQueue::async([weak, url] {
            if (auto self = std::static_pointer_cast<WebView>(weak.lock())) {
                self->load(url);
            }
        });
        return;
    }
    page().load(url);
}

void WebView::goBack() {
    if (canGoBack()) {
        page().triggerAction(QWebEnginePage::Back);
    }
}

// Without a page there is no history. Checking this first means that asking, or calling goBack(),
// does not start the engine.
bool WebView::canGoBack() const {
    return engine_->page && engine_->page->history()->canGoBack();
}

void WebView::stopLoading() {
    if (engine_->page) {
        engine_->page->triggerAction(QWebEnginePage::Stop);
    }
}

QString WebView::title() const {
    return engine_->page ? engine_->page->title() : QString();
}

QUrl WebView::url() const {
    return engine_->page ? engine_->page->url() : QUrl();
}

// Adding a name that is already present replaces its handler. The old bridge is taken off the
// channel before it is destroyed, so the channel does not keep a pointer to a deleted object.
void WebView::addScriptMessageHandler(const QString& name, std::function<void(const QVariant&)> handler) {
    Engine& engine = *engine_;
    if (auto found = engine.bridges.find(name); found != engine.bridges.end()) {
        if (engine.channel) {
            engine.channel->deregisterObject(found->second.get());
        }
        engine.bridges.erase(found);
    }
    engine.handlers[name] = std::move(handler);
    const std::weak_ptr<View> weak = weak_from_this();
    // The bridge captures the name and not the handler, so the handler is looked up when a message
    // arrives. The weak pointer avoids a cycle, as the view owns the bridge.
    auto bridge = std::make_unique<ScriptMessageBridge>([weak, name](const QVariant& body) {
        if (auto self = std::static_pointer_cast<WebView>(weak.lock())) {
            self->scriptMessage(name, body);
        }
    });
    if (engine.channel) {
        engine.channel->registerObject(name, bridge.get());
    }
    engine.bridges[name] = std::move(bridge);
    engine.installScripts();
}

void WebView::removeScriptMessageHandler(const QString& name) {
    Engine& engine = *engine_;
    if (auto found = engine.bridges.find(name); found != engine.bridges.end()) {
        if (engine.channel) {
            engine.channel->deregisterObject(found->second.get());
        }
        engine.bridges.erase(found);
    }
    // erase() returns 0 for an unknown name, and the scripts then need no rebuilding.
    if (engine.handlers.erase(name) > 0) {
        engine.installScripts();
    }
}

void WebView::scriptMessage(const QString& name, const QVariant& body) {
    const auto found = engine_->handlers.find(name);
    // The name may have been removed while a message was on its way, or its function may be empty.
    // Either way the message is dropped.
    if (found == engine_->handlers.end() || !found->second) {
        return;
    }
    // A copy: the handler may remove itself.
    const auto handler = found->second;
    handler(body);
}

void WebView::navigationRequested(const NavigationAction& action, bool& accept) {
    // The locked pointer keeps the delegate alive during the call, even if its owner lets go of it
    // from inside decidePolicy().
    const auto delegate = delegate_.lock();
    if (!delegate) {
        accept = true;
        return;
    }
    // While this is set, load() defers itself instead of entering the engine in the middle of a
    // decision.
    deciding_ = true;
    accept = delegate->decidePolicy(*this, action) == NavigationPolicyAllow;
    deciding_ = false;
}

void WebView::loadingStarted() {
    loading_ = true;
}

void WebView::loadingEnded(bool succeeded, bool failed, bool beforeCommit) {
    // Cleared before the delegate is told, so isLoading() is already false inside its callbacks. A
    // cancelled or stopped load arrives with both flags false and ends here silently.
    loading_ = false;
    const auto delegate = delegate_.lock();
    if (!delegate) {
        return;
    }
    if (succeeded) {
        delegate->didFinish(*this);
    } else if (failed) {
        delegate->didFail(*this, beforeCommit);
    }
}

void WebView::progressChanged(int percent) {
    // 45 becomes 0.45, and values outside 0 to 100 are clamped. Equal percentages give the
    // identical double, so the exact comparison below is enough to filter repeats.
    const double progress = std::clamp(percent, 0, 100) / 100.0;
    if (progress == progress_) {
        return;
    }
    progress_ = progress;
    if (const auto delegate = delegate_.lock()) {
        delegate->didChangeProgress(*this);
    }
}

QWidget* WebView::engineView() const {
    // Unlike isEngineViewShown(), this starts the engine and creates the widget if they do not
    // exist yet.
    return engine_->ensureView(page());
}

bool WebView::isEngineViewShown() const {
    return engine_->view && engine_->view->isVisible();
}

void WebView::draw(QPainter& painter, const QRectF&) const {
    // The page itself never enters the scene: a plain placeholder stands for it.
    painter.fillRect(bounds(), QColor(247, 247, 247));
}

void WebView::layoutSubviews() {
    View::layoutSubviews();
    // Applies a new layout at once instead of waiting for the next display frame.
    updateOverlay();
}

void WebView::didMoveToWindow() {
    View::didMoveToWindow();
    Window* win = window();
    const bool hosted = win && win->hostWidget();
    // A callback id of 0 means none is registered. A move from one hosted window to another keeps
    // the existing callback, which asks for the current window whenever it runs.
    if (hosted && !frameCallback_) {
        const std::weak_ptr<View> weak = weak_from_this();
        frameCallback_ = DisplayLink::shared().add([weak](qint64) {
            if (auto self = std::static_pointer_cast<WebView>(weak.lock())) {
                self->updateOverlay();
            }
        });
    } else if (!hosted && frameCallback_) {
        DisplayLink::shared().remove(frameCallback_);
        frameCallback_ = 0;
    }
    // Also needed after leaving a host: this is what hides the widget and detaches it from the old
    // viewport.
    updateOverlay();
}

// The native widget lies on top of the scene and cannot be blended or covered by it. It is
// therefore shown just when the scene would draw this view visible, opaque and uncovered;
// otherwise the placeholder is seen.
bool WebView::overlayShouldShow() const {
    Window* win = window();
    if (!win || !win->hostWidget() || !win->hostWidget()->isVisible() || !win->isVisibleForAppearance()) {
        return false;
    }
    double alpha = 1;
    for (const View* view = this; view; view = view->superview()) {
        if (view->isHidden()) {
            return false;
        }
        alpha *= view->presentationAlpha();
    }
    // The opacities of the view and its superviews multiply, and the margin absorbs small
    // deviations from 1. Two levels at 0.9995 give about 0.99900 and pass; three give about 0.9985
    // and hide the widget.
    if (alpha < 0.999) {
        return false;
    }
    // Covered: a controller presented above the one showing this view draws over it.
    const std::vector<ViewController*> chain = win->presentationChain();
    // The last controller in the chain is the topmost. If its view is not loaded it cannot cover
    // anything, and if this view lies inside it the page stays visible.
    if (!chain.empty() && chain.back()->isViewLoaded() && !isDescendantOf(chain.back()->view())) {
        return false;
    }
    return true;
}

// Runs on every display frame while hosted, so geometry, mask and visibility are compared first
// and set only when they differ.
void WebView::updateOverlay() {
    Window* win = window();
    HostWidget* host = win ? win->hostWidget() : nullptr;
    if (!host) {
        if (engine_->view) {
            engine_->view->hide();
            // Detaching the widget from the old viewport keeps it, and the page it shows, from
            // depending on that parent's lifetime.
            engine_->view->setParent(nullptr);
        }
        return;
    }
    // A view that has not loaded anything must not start the engine merely by being placed in a
    // window.
    if (!engine_->page) {
        return;
    }
    QWebEngineView* view = engine_->ensureView(*engine_->page);
    if (view->parentWidget() != host->viewport()) {
        // setParent() hides a widget, so the visibility step at the end has to come after this one
        // to show it again.
        view->setParent(host->viewport());
    }
    const QRectF sceneRect = graphicsItem()->mapRectToScene(presentationBounds());
    const QTransform toViewport = host->viewportTransform();
    // Goes from scene to viewport coordinates and rounds to whole pixels, since a widget cannot
    // sit at a fraction of one.
    const QRect geometry = toViewport.mapRect(sceneRect).toRect();
    if (view->geometry() != geometry) {
        view->setGeometry(geometry);
    }
    // Clipping superviews (a sheet with rounded corners) cut the widget as they cut the scene.
    QPainterPath visible;
    visible.addRect(sceneRect);
    bool clipped = false;
    for (const View* ancestor = superview(); ancestor; ancestor = ancestor->superview()) {
        if (ancestor->clipsToBounds()) {
            const QGraphicsObject* item = ancestor->graphicsItem();
            // Intersection happens in scene coordinates, where ancestors with different transforms
            // can be combined. Nested clips add up: what remains lies inside all of them.
            visible = visible.intersected(
                item->sceneTransform().map(roundedRectPath(ancestor->presentationBounds(), ancestor->cornerRadii())));
            clipped = true;
        }
    }
    if (clipped) {
        const QPolygon outline = toViewport.map(visible).toFillPolygon().toPolygon();
        // A widget's mask is relative to its own top left corner. With the widget at (40, 100),
        // the viewport point (50, 120) becomes (10, 20).
        const QRegion mask = QRegion(outline).translated(-geometry.topLeft());
        if (mask != view->mask()) {
            view->setMask(mask);
        }
    } else if (!view->mask().isEmpty()) {
        view->clearMask();
    }
    const bool show = overlayShouldShow() && !geometry.isEmpty();
    if (show != view->isVisible()) {
        view->setVisible(show);
    }
}

} // namespace orv::platform::kit

#include "WebView.moc"
