// The wallpaper: EMBERGLOW's page in a web view. The EMBERGLOW program writes
// this wallpaper's configuration (choice, pause, frame rate, where its data
// cache is) through Plasma's scripting; the page hears the changes as its usual
// wall:* events. The page runs in its own web process: when that dies, the
// view loads again after a short wait and plasmashell carries on.
import QtQuick 2.15
import QtWebEngine 1.10

Item {
    id: root

    readonly property var cfg: wallpaper.configuration
    property int loads: 0
    readonly property string pageFolder: Qt.resolvedUrl("../page/")
    readonly property string lang: ["en", "zh-cn", "zh-tw"].indexOf(cfg.Lang) >= 0 ? cfg.Lang : "en"

    // Each load starts with the state of now, never of the view's birth: the
    // start record travels in the address's fragment, which the page ignores
    // and the bridge adapter reads before any page script runs.
    function start() {
        const record = {
            data: cfg.DataFolder,
            init: { fps: cfg.Fps, m: cfg.Map || null, p: cfg.Sid || null, paused: cfg.Paused,
                    s: cfg.Speed, ui: false }
        }
        // A new query each time: a change of the fragment alone would not load a new document.
        ++loads
        view.url = pageFolder + lang + "/wall.html?load=" + loads + "#" +
                   encodeURIComponent(JSON.stringify(record))
    }

    // Both values travel as JSON string literals, never as script text of their own.
    function deliver(event, payload) {
        view.runJavaScript("window.__egShellDeliver && window.__egShellDeliver(" +
                           JSON.stringify(event) + ", " + JSON.stringify(JSON.stringify(payload)) + ")")
    }

    WebEngineView {
        id: view
        anchors.fill: parent
        backgroundColor: "#080b10"
        settings.localContentCanAccessFileUrls: true
        settings.localContentCanAccessRemoteUrls: false
        settings.javascriptCanOpenWindows: false
        settings.playbackRequiresUserGesture: true
        userScripts: [
            WebEngineScript {
                name: "emberglow-host"
                injectionPoint: WebEngineScript.DocumentCreation
                worldId: WebEngineScript.MainWorld
                sourceUrl: Qt.resolvedUrl("host.js")
            }
        ]
        // The page is all there is: nothing it links to opens here.
        onNavigationRequested: {
            if (!String(request.url).startsWith(root.pageFolder))
                request.action = WebEngineNavigationRequest.IgnoreRequest
        }
        onRenderProcessTerminated: {
            console.warn("emberglow: the page's web process ended (" + terminationStatus + "); loading again")
            reload.restart()
        }
        onJavaScriptConsoleMessage: {
            if (level === WebEngineView.ErrorMessageLevel) console.warn("emberglow page: " + message)
        }
    }

    Component.onCompleted: { follow(); start() }

    Timer {
        id: reload
        interval: 1500
        onTriggered: root.start()
    }

    // Plasma 5.27 reloads the configuration the program wrote without change
    // signals (measured: the values are new, no *Changed arrives), so the
    // wallpaper compares what it last acted on once a second.
    property var seen: ({})
    function changed(key, value) {
        const text = JSON.stringify(value)
        if (seen[key] === text) return false
        const first = !(key in seen)
        seen[key] = text
        return !first
    }
    function follow() {
        const restart = changed("start", [cfg.DataFolder, lang])
        const pause = changed("pause", cfg.Paused)
        const fps = changed("fps", cfg.Fps)
        const choice = changed("choice", [cfg.Map, cfg.Sid, cfg.Speed])
        // A new document starts with all of the state of now.
        if (restart) return start()
        if (pause) deliver("wall:pause", cfg.Paused)
        if (fps) deliver("wall:fps", cfg.Fps)
        if (choice) deliver("wall:set", { map: cfg.Map, sid: cfg.Sid, speed: cfg.Speed })
    }
    Timer {
        interval: 1000
        repeat: true
        running: true
        onTriggered: root.follow()
    }
}
