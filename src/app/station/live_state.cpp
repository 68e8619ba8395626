/*
 * Runs the live-state writer. The station hands snapshots in through update() and end() under
 * lock_. A writer thread in run() wakes every quarter second or at the end, copies the newest
 * snapshot and writes it over its own named connection. Written records what the current
 * connection already holds, so write() sends the station row once, the heartbeat when due, and
 * only changed slot rows. A failed write closes the connection, and run() reconnects after
 * kRetryEvery with Written started afresh.
 */
#include "app/station/live_state.h"

#include "app/record/database_connection.h"
#include "app/record/live_tables.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace zarvex {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kLookEvery(250);       // how soon a change of phase is written
constexpr std::chrono::seconds kRetryEvery(5);             // a database that was away is tried again
constexpr std::chrono::milliseconds kStatementLimit(3000); // a write that hangs gives up
// Compared with updatedAt_: a station that has not called update() for this long gets no writes at
// all until it ends.
constexpr std::chrono::seconds kStationSilence(5);         // a station that long silent gets no heartbeat

// An empty text is bound as a typed null string, so the column gets NULL rather than an empty
// string.
QVariant textOrNull(const std::string& text) {
    return text.empty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(QString::fromStdString(text));
}

// Both an absent value and a present but empty one become NULL.
QVariant textOrNull(const std::optional<std::string>& text) {
    return text ? textOrNull(*text) : QVariant(QMetaType(QMetaType::QString));
}

// These four values key the station row and each of its slot rows; every statement below binds
// them.
void bindKey(QSqlQuery& query, const LiveStation& s) {
    query.bindValue(":station", QString::fromStdString(s.name));
    query.bindValue(":host", QString::fromStdString(s.host));
    query.bindValue(":pid", qlonglong(s.pid));
    query.bindValue(":started_at", QString::fromStdString(s.startedAt));
}

} // namespace

// What the writer thread has stored on the current connection: whether the station row exists,
// each slot's last written state and when its progress was last written, and the heartbeat time
// and totals last written.
struct LiveStateWriter::Written {
    bool stationRow = false;
    std::vector<LiveSlot> slotStates;
    std::vector<SteadyClock::time_point> progressAt;
    SteadyClock::time_point heartbeatAt;
    int ok = 0;
    int failed = 0;
};

// A UUID makes the connection name unique, so each writer holds its own Qt database connection.
// The thread starts in the body, after every member it reads is set.
LiveStateWriter::LiveStateWriter(ResultsTarget target, LiveStation station,
                                 std::chrono::milliseconds heartbeat, std::chrono::milliseconds progressEvery)
    : target_(std::move(target)), station_(std::move(station)), heartbeat_(heartbeat),
      progressEvery_(progressEvery), connection_("zarvex-live-" + QUuid::createUuid().toString()) {
    thread_ = std::thread([this] { run(); });
}

// ending_ is set here as well, so the thread's last pass writes ended_at with whatever snapshot it
// holds; join waits for that pass.
LiveStateWriter::~LiveStateWriter() {
    {
        const std::lock_guard lock(lock_);
        ending_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

// Once ending_ is set, later snapshots are dropped, so the one passed to end() stays the last. The
// stamp on updatedAt_ keeps the heartbeat going.
void LiveStateWriter::update(LiveSnapshot snapshot) {
    const std::lock_guard lock(lock_);
    if (ending_)
        return;
    newest_ = std::move(snapshot);
    updatedAt_ = SteadyClock::now();
}

// updatedAt_ is not stamped here: the ending pass writes whether or not the station was silent.
void LiveStateWriter::end(LiveSnapshot last) {
    {
        const std::lock_guard lock(lock_);
        newest_ = std::move(last);
        ending_ = true;
    }
    wake_.notify_all();
}

void LiveStateWriter::run() {
    Written written;
    bool connected = false;
    SteadyClock::time_point retryAt = SteadyClock::now();
    for (;;) {
        LiveSnapshot snapshot;
        bool ending = false;
        bool alive = false;
        {
            std::unique_lock lock(lock_);
            // Returns at once when ending_ is set, otherwise after kLookEvery.
            wake_.wait_for(lock, kLookEvery, [this] { return ending_; });
            snapshot = newest_;
            ending = ending_;
            alive = SteadyClock::now() - updatedAt_ < kStationSilence;
        }
        std::string error;
        // retryAt throttles reconnects; it starts at now, so the first try is immediate.
        if (!connected && SteadyClock::now() >= retryAt) {
            connected = connect(error);
            written = {}; // a new connection writes everything anew
            if (!connected)
                retryAt = SteadyClock::now() + kRetryEvery;
        }
        // A failed write rolls back and drops the connection. When ending, the loop still breaks,
        // so a failed final write is not retried.
        if (connected && (alive || ending) && !write(snapshot, ending, written, error)) {
            closeConnection(connection_);
            connected = false;
            retryAt = SteadyClock::now() + kRetryEvery;
        }
        if (ending)
            break;
    }
    closeConnection(connection_);
}

// A database without the live tables counts as a failed connection and is retried every
// kRetryEvery, like an unreachable one.
bool LiveStateWriter::connect(std::string& error) {
    if (!openConnection(target_, connection_, error, {kStatementLimit, false}))
        return false;
    if (!missingLiveTables(QSqlDatabase::database(connection_, false)).empty()) {
        error = "the database has no tables for live state";
        closeConnection(connection_);
        return false;
    }
    return true;
}

bool LiveStateWriter::write(const LiveSnapshot& snapshot, bool ending, Written& written, std::string& error) {
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    const bool postgres = target_.isPostgres();
    const auto now = SteadyClock::now();
    // The station row's heartbeat and totals are written when the beat is due, when ok or failed
    // changed, or at the end. With a 2 s heartbeat and the last beat 1.2 s ago, a new failure
    // still writes at once. heartbeatAt starts at the clock's epoch, so the first pass on a
    // connection always beats.
    const bool beat = now - written.heartbeatAt >= heartbeat_ || snapshot.ok != written.ok ||
                      snapshot.failed != written.failed || ending;
    if (!db.transaction()) {
        error = sqlFailure(db.lastError().text());
        return false;
    }
    QSqlQuery query(db);
    // Any failed statement rolls back the whole transaction; Written is changed only after commit,
    // so it never claims rows that were not stored.
    const auto failed = [&] {
        error = sqlFailure(query.lastError().text());
        db.rollback();
        return false;
    };
    // Inserted once per connection. ON CONFLICT DO NOTHING lets a reconnect keep the existing row,
    // which the beat that follows then refreshes.
    if (!written.stationRow) {
        query.prepare(QString("INSERT INTO zarvex_stations (station, host, pid, started_at, script_path,"
                              " script_sha256, bundle_label, bundle_sha256, heartbeat_s, ok, failed)"
                              " VALUES (:station, :host, :pid, :started_at, :script_path, :script_sha256,"
                              " :bundle_label, :bundle_sha256, %1, :ok, :failed)"
                              " ON CONFLICT (station, host, pid, started_at) DO NOTHING")
                          .arg(databaseEpochSeconds(postgres)));
        bindKey(query, station_);
        query.bindValue(":script_path", QString::fromStdString(station_.scriptPath));
        query.bindValue(":script_sha256", textOrNull(station_.scriptSha256));
        query.bindValue(":bundle_label", textOrNull(station_.bundleLabel));
        query.bindValue(":bundle_sha256", textOrNull(station_.bundleSha256));
        query.bindValue(":ok", snapshot.ok);
        query.bindValue(":failed", snapshot.failed);
        if (!query.exec())
            return failed();
    }
    if (beat) {
        query.prepare(QString("UPDATE zarvex_stations SET heartbeat_s = %1, ok = :ok, failed = :failed%2"
                              " WHERE station = :station AND host = :host AND pid = :pid"
                              " AND started_at = :started_at")
                          .arg(databaseEpochSeconds(postgres),
                               ending ? ", ended_at = " + databaseUtcText(postgres) : QString()));
        bindKey(query, station_);
        query.bindValue(":ok", snapshot.ok);
        query.bindValue(":failed", snapshot.failed);
        if (!query.exec())
            return failed();
    }
    std::vector<std::size_t> due;
    // New slots are padded with an empty LiveSlot and an epoch time, so a slot added later
    // compares against empty text and zero progress.
    written.slotStates.resize(snapshot.slotStates.size());
    written.progressAt.resize(snapshot.slotStates.size());
    for (std::size_t i = 0; i < snapshot.slotStates.size(); ++i) {
        const LiveSlot& slot = snapshot.slotStates[i];
        const LiveSlot& before = written.slotStates[i];
        // A change of progress alone is written only once progressEvery_ has passed since that
        // slot's progress was last written, or at the end. With 1 s, changes at 0.2 s and 0.6 s
        // wait for the first pass after 1 s. Any other change, or the first pass on a connection,
        // writes the slot.
        const bool moved =
            slot.progress != before.progress && (now - written.progressAt[i] >= progressEvery_ || ending);
        if (!written.stationRow || !slot.sameBesidesProgress(before) || moved)
            due.push_back(i);
    }
    // Upsert keyed on station and slot name; position is the slot's index in this snapshot.
    query.prepare("INSERT INTO zarvex_station_slots (station, host, pid, started_at, slot, position, phase,"
                  " unit_id, progress, run_id, error_code) VALUES (:station, :host, :pid, :started_at, :slot,"
                  " :position, :phase, :unit_id, :progress, :run_id, :error_code)"
                  " ON CONFLICT (station, host, pid, started_at, slot) DO UPDATE SET phase = excluded.phase,"
                  " unit_id = excluded.unit_id, progress = excluded.progress, run_id = excluded.run_id,"
                  " error_code = excluded.error_code");
    for (const std::size_t i : due) {
        const LiveSlot& slot = snapshot.slotStates[i];
        bindKey(query, station_);
        query.bindValue(":slot", QString::fromStdString(slot.slot));
        query.bindValue(":position", int(i));
        query.bindValue(":phase", QString::fromStdString(slot.phase));
        query.bindValue(":unit_id", textOrNull(slot.unitId));
        query.bindValue(":progress", slot.progress);
        query.bindValue(":run_id", textOrNull(slot.runId));
        query.bindValue(":error_code", textOrNull(slot.errorCode));
        if (!query.exec())
            return failed();
    }
    if (!db.commit()) {
        error = sqlFailure(db.lastError().text());
        db.rollback();
        return false;
    }
    // Only after commit is Written brought up to what the database now holds.
    written.stationRow = true;
    if (beat) {
        written.heartbeatAt = now;
        written.ok = snapshot.ok;
        written.failed = snapshot.failed;
    }
    for (const std::size_t i : due) {
        // progressAt moves only when the written progress differs, so a row written for a phase
        // change does not restart that slot's progress interval.
        if (snapshot.slotStates[i].progress != written.slotStates[i].progress)
            written.progressAt[i] = now;
        written.slotStates[i] = snapshot.slotStates[i];
    }
    return true;
}

} // namespace zarvex
