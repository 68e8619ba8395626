/*
 * Builds the loader's parts over one shared context, hands each part the parts it needs, then
 * wires the engine's reconnect hooks and start-up's process end back into them. Ending the process
 * closes both links before the exit callback runs.
 */
#include "app/loader_app.h"

namespace zarvex {

LoaderApp::LoaderApp(const PlatformParts& platform, const ViewParts& views, ExitProcess exitProcess)
    : progress(platform.clock, views.progress), ctx{state,      progress,      platform.clock, platform.op,
                                                    views.main, platform.port, platform.socket},
      link(ctx), ethernet(ctx, link, views.ethernet), uploader(ctx, link), loads(ctx, link, uploader),
      engine(ctx, link, loads), selection(ctx, link, engine, uploader),
      discovery(ctx, link, views.info, views.ethernet), startup(ctx, discovery, engine, views.ethernet),
      exitProcess_(std::move(exitProcess)) {
    ethernet.wire();
    // The reconnect after a sending command goes through the menus' own entries.
    engine.reconnect.closeEthernet = [this] { ethernet.disconnect(); };
    engine.reconnect.closeSerial = [this] { discovery.selectNoPort(); };
    engine.reconnect.openSerial = [this](int port) { discovery.selectPort(port); };
    // The lambda keeps a reference to the views' Ethernet part, so that part must still exist
    // whenever the engine reconnects.
    engine.reconnect.showEthernetDialog = [&ethernet = views.ethernet] { ethernet.showDialog(); };
    startup.endProcess = [this](int status) { endProcess(status); };
}

void LoaderApp::endProcess(int status) {
    // Both links are closed before the exit callback. If no callback was given, the process goes
    // on with both links closed.
    ctx.port.close();
    ctx.socket.close();
    if (exitProcess_)
        exitProcess_(status);
}

} // namespace zarvex
