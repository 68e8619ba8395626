/*
 * Builds every part of the loader in member order, each handed the shared context and the parts it
 * follows, then points the menu actions that close or reopen a link at the parts that own those
 * entries. endProcess closes the serial port and the socket before it hands the status on, and
 * only calls the exit function when one was given.
 */
#include "app/loader/loader_app.h"

namespace zarvex {

// Members are built in their declaration order in loader_app.h, not in this list's order, so each
// part here must be declared after every part it receives, as ctx after wait and link after ctx.
LoaderApp::LoaderApp(const PlatformParts& platform, const ViewParts& views, ExitProcess exitProcess)
    : wait(platform.clock, stop), ctx{linkState, wait, platform.op, platform.port, platform.socket, events},
      progress(wait, views.progress), link(ctx), ethernet(ctx, link),
      uploader(ctx, link, progress, image, uploadSettings),
      loads(ctx, link, uploader, scriptState, image, uploadSettings), engine(ctx, link, loads, scriptState),
      selection(ctx, link, engine, uploader, scriptState, image, views.window), discovery(ctx, link),
      startup({ctx, discovery, engine, scriptState, startupSettings, views.window}),
      linkViews(events, views.terminal, views.ethernet, ethernet), exitProcess_(std::move(exitProcess)) {
    ethernet.wire();
    link.serialRecovery.seconds = SerialRecovery::kDefaultSeconds;
    // Closing a link from the menus takes the progress window down with it.
    ethernet.onClosed = [this] { progress.hide(); };
    discovery.onClosed = [this] { progress.hide(); };
    // The reconnect after a sending command goes through the menus' own entries.
    engine.reconnect.closeEthernet = [this] { ethernet.disconnect(); };
    engine.reconnect.closeSerial = [this] { discovery.selectNoPort(); };
    engine.reconnect.openSerial = [this](int port) { discovery.selectPort(port); };
    startup.uploadInProgress = [this] { return uploader.inProgress(); };
    startup.endProcess = [this](int status) { endProcess(status); };
}

// The port is closed before the exit function runs, because a real exit function does not return
// and nothing after it would run.
void LoaderApp::endProcess(int status) {
    ctx.port.close();
    ctx.socket.close();
    if (exitProcess_)
        exitProcess_(status);
}

} // namespace zarvex
