#pragma once
// SIGINT, SIGTERM and SIGHUP for the station, delivered on its event loop: the handler
// only writes the signal's number into a pipe, and the loop decides what to do.

#include <QObject>

#include <memory>

class QSocketNotifier;

namespace zarvex {

class StationSignals : public QObject {
    Q_OBJECT
public:
    StationSignals();
    ~StationSignals() override;

signals:
    void received(int signal);

private:
    void drain();

    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace zarvex
