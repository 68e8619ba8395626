/*
 * Serves the fleet page and its JSON API over HTTP, answering from one FleetReader. The
 * constructor sets a pool of worker threads, socket time limits, a cap on request bodies and a
 * pre-routing guard. That guard adds security headers to every response and checks the line's
 * token from the Authorization header, a one-time token parameter that a redirect turns into a
 * cookie, or that cookie. routes() maps each path to reader calls: JSON goes out through sendJson,
 * while sendPage turns a non-Ok answer into a problem page with the matching status. bind must
 * come before serve, which listens until stop.
 */
#include "app/serve/fleet_server.h"

#include "app/serve/fleet_pages.h"
#include "app/serve/fleet_reader.h"
#include "app/serve/metrics_text.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QUrl>

#include <httplib.h>

namespace zarvex {

namespace {

// Each worker thread keeps its own reader session, so this is also the most connections one server
// opens to the database.
constexpr std::size_t kWorkers = 16;                 // requests answered at once
constexpr std::size_t kTranscriptMost = 1024 * 1024; // bytes of a transcript a page shows
constexpr std::size_t kRequestBodyMost = 64 * 1024;  // the page takes no uploads
constexpr std::chrono::seconds kSocketTimeout(5);
constexpr const char* kCookie = "zarvex_token";

const char* const kHtml = "text/html; charset=utf-8";
const char* const kJson = "application/json; charset=utf-8";

// The last return covers a value outside the enum, which the switch leaves without a case.
int httpStatus(AnswerStatus status) {
    switch (status) {
    case AnswerStatus::Ok:
        return 200;
    case AnswerStatus::BadRequest:
        return 400;
    case AnswerStatus::NotFound:
        return 404;
    case AnswerStatus::Unavailable:
        return 503;
    }
    return 503;
}

QueryParams paramsOf(const httplib::Request& req) {
    QueryParams params;
    for (const auto& [name, value] : req.params)
        params.emplace(name, value); // the first of a repeated name
    return params;
}

// An empty value counts as absent, so "?since=" behaves as no since at all.
std::optional<std::string> param(const httplib::Request& req, const char* name) {
    if (!req.has_param(name) || req.get_param_value(name).empty())
        return std::nullopt;
    return req.get_param_value(name);
}

void sendJson(httplib::Response& res, const Answer& answer) {
    res.status = httpStatus(answer.status);
    // A non-Ok answer's body is replaced by the schema and the message, so no partial data goes
    // out with an error status.
    const QJsonObject body =
        answer.status == AnswerStatus::Ok
            ? answer.body
            : QJsonObject{{"schema", kFleetSchema}, {"error", QString::fromStdString(answer.message)}};
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), kJson);
}

void sendHtml(httplib::Response& res, int status, const QString& page) {
    res.status = status;
    res.set_content(page.toUtf8().toStdString(), kHtml);
}

// The page when `answer` is Ok, else the page of its problem.
template <typename Render> void sendPage(httplib::Response& res, const Answer& answer, Render render) {
    if (answer.status != AnswerStatus::Ok)
        sendHtml(res, httpStatus(answer.status), problemPage(httpStatus(answer.status), answer.message));
    else
        sendHtml(res, 200, render(answer.body));
}

// Once the lengths match, every byte pair is XORed into diff, and the loop never stops early. The
// time taken therefore depends on the length alone, not on where the texts differ.
bool sameText(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// Takes the value only where the name starts the header or follows a space or semicolon, so
// "xzarvex_token=" is passed over. For example, "a=1; zarvex_token=abc; b=2" gives "abc"; no
// cookie of that name gives an empty text.
std::string cookieToken(const httplib::Request& req) {
    const std::string cookies = req.get_header_value("Cookie");
    const std::string key = std::string(kCookie) + "=";
    std::size_t at = 0;
    while ((at = cookies.find(key, at)) != std::string::npos) {
        if (at == 0 || cookies[at - 1] == ' ' || cookies[at - 1] == ';') {
            const std::size_t start = at + key.size();
            const std::size_t end = cookies.find(';', start);
            return cookies.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        at += key.size();
    }
    return {};
}

// The URL of `req` without its token parameter: a path on this server alone (never "//host"),
// percent-encoded, so that the redirect can lead nowhere else and carries no line end.
std::string withoutToken(const httplib::Request& req) {
    // Percent-encodes everything but '/', then collapses the leading slashes to one. For example,
    // "//evil/x" becomes "/evil/x", a path on this server.
    std::string path = QUrl::toPercentEncoding(QString::fromStdString(req.path), "/").toStdString();
    const std::size_t first = path.find_first_not_of('/');
    path = "/" + (first == std::string::npos ? std::string() : path.substr(first));
    std::string query;
    for (const auto& [name, value] : req.params) {
        if (name == "token")
            continue;
        // The other parameters are re-encoded in their parsed order. token is the only name left
        // out.
        query += (query.empty() ? "?" : "&") + httplib::detail::encode_query_param(name) + "=" +
                 httplib::detail::encode_query_param(value);
    }
    return path + query;
}

std::string contentSecurityPolicy() {
    // script-src admits only an inline script whose SHA-256 matches liveScript()'s bytes. The hash
    // is computed from the script itself, so a change to that script needs no change here.
    const QByteArray hash = QCryptographicHash::hash(liveScript(), QCryptographicHash::Sha256).toBase64();
    return "default-src 'self'; style-src 'unsafe-inline'; img-src 'self' data:; script-src 'sha256-" +
           hash.toStdString() + "'; frame-ancestors 'none'; form-action 'self'";
}

} // namespace

// canonicalFilePath resolves links and "..", and is empty for a file that does not exist. Each
// root is compared with a trailing '/', so the root "/data/runs" admits "/data/runs/a" but not
// "/data/runs2/a".
QString servableTranscript(const QString& path, const std::vector<QString>& roots) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return {};
    for (const QString& root : roots)
        if (canonical.startsWith(root.endsWith('/') ? root : root + '/'))
            return canonical;
    return {};
}

struct FleetServer::Impl {
    FleetSetup setup;
    FleetReader reader;
    httplib::Server http;
    // Computed once per server, since liveScript() gives the same bytes for every request.
    std::string policy = contentSecurityPolicy();

    // reader is built from setup.target, so setup must stay declared before reader: members are
    // initialised in declaration order.
    explicit Impl(FleetSetup s) : setup(std::move(s)), reader(setup.target, setup.statementTimeout) {}

    httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res) const;
    void routes();
    void runPage(const httplib::Request& req, httplib::Response& res) const;
    void yieldPage(httplib::Response& res) const;
};

httplib::Server::HandlerResponse FleetServer::Impl::guard(const httplib::Request& req,
                                                          httplib::Response& res) const {
    // Set before the token check, so refusals and redirects carry these headers too.
    res.set_header("X-Content-Type-Options", "nosniff");
    res.set_header("Content-Security-Policy", policy);
    res.set_header("Cache-Control", "no-store");
    res.set_header("Referrer-Policy", "no-referrer");
    // An empty token turns the check off: every request goes on to its route.
    if (setup.token.empty())
        return httplib::Server::HandlerResponse::Unhandled;
    const std::string bearer = "Bearer ";
    const std::string authorization = req.get_header_value("Authorization");
    if (authorization.rfind(bearer, 0) == 0 && sameText(authorization.substr(bearer.size()), setup.token))
        return httplib::Server::HandlerResponse::Unhandled;
    // A right token in the URL is moved into an HttpOnly cookie, and a 303 leads to the same URL
    // without it. The following requests then authenticate by the cookie, and the token leaves the
    // address bar.
    if (req.has_param("token") && sameText(req.get_param_value("token"), setup.token)) {
        res.set_header("Set-Cookie",
                       std::string(kCookie) + "=" + setup.token + "; HttpOnly; SameSite=Strict; Path=/");
        res.set_redirect(withoutToken(req), 303);
        return httplib::Server::HandlerResponse::Handled;
    }
    // The cookie counts only when no token parameter was sent, so a wrong token in the URL is
    // refused even when a right cookie comes with it.
    if (!req.has_param("token") && sameText(cookieToken(req), setup.token))
        return httplib::Server::HandlerResponse::Unhandled;
    res.set_header("WWW-Authenticate", "Bearer");
    const std::string why =
        "this page needs the line's token: Authorization: Bearer TOKEN, or ?token=TOKEN once";
    if (req.path.rfind("/api/", 0) == 0)
        sendJson(res, {AnswerStatus::BadRequest, {}, why});
    else
        sendHtml(res, 401, problemPage(401, why));
    // Set after either body: for /api/ paths sendJson has just given the BadRequest answer 400,
    // and this makes every refusal a 401.
    res.status = 401;
    return httplib::Server::HandlerResponse::Handled;
}

void FleetServer::Impl::runPage(const httplib::Request& req, httplib::Response& res) const {
    // The run id is everything after "/runs/", as the route's pattern captures it.
    const Answer detail = reader.runDetail(req.matches[1].str());
    sendPage(res, detail, [&](const QJsonObject& body) {
        std::optional<QString> text;
        QString note;
        const QString path = body["transcript"].toString();
        const QString servable = servableTranscript(path, setup.runsRoots);
        // The notes are tested in this order: no roots configured, no path named, a path outside
        // the roots or unresolvable, and finally a file that cannot be opened.
        if (setup.runsRoots.empty()) {
            note = "This server shows no transcripts (it was started without --runs-root).";
        } else if (path.isEmpty()) {
            note = "The database names no transcript for this run.";
        } else if (servable.isEmpty()) {
            note = "The transcript lies outside every --runs-root, or cannot be read here: not shown.";
        } else {
            QFile file(servable);
            if (file.open(QIODevice::ReadOnly)) {
                // Reads at most kTranscriptMost bytes. When the file has more, atEnd is false and
                // a marker says that the text was cut.
                const QByteArray bytes = file.read(kTranscriptMost);
                text =
                    QString::fromUtf8(bytes) + (file.atEnd() ? "" : "\n[cut here: the transcript goes on]");
            } else {
                note = "The transcript cannot be read here.";
            }
        }
        return zarvex::runPage(body, text, note);
    });
}

void FleetServer::Impl::yieldPage(httplib::Response& res) const {
    std::string error;
    // With no parameters the query takes the default window. All four answers share its since:
    // three yields, by day, by station and by script, then failures over the same window with no
    // until.
    const auto base = readYieldQuery({}, error);
    std::vector<Answer> answers;
    for (const YieldBy by : {YieldBy::Day, YieldBy::Station, YieldBy::Script}) {
        YieldQuery q = *base;
        q.by = by;
        answers.push_back(reader.yield(q));
    }
    answers.push_back(reader.failures(base->since, std::nullopt));
    // The first non-Ok answer decides the whole page, shown as its problem page.
    for (const Answer& answer : answers)
        if (answer.status != AnswerStatus::Ok)
            return sendPage(res, answer, [](const QJsonObject&) { return QString(); });
    sendHtml(res, 200, zarvex::yieldPage(answers[0].body, answers[1].body, answers[2].body, answers[3].body));
}

void FleetServer::Impl::routes() {
    using Req = httplib::Request;
    using Res = httplib::Response;
    http.Get("/api/stations", [this](const Req&, Res& res) { sendJson(res, reader.stations()); });
    http.Get("/api/runs", [this](const Req& req, Res& res) {
        std::string error;
        const auto query = readRunsQuery(paramsOf(req), error);
        sendJson(res, query ? reader.runs(*query) : badRequest(error));
    });
    // Under /api, a run's path answers its record; the run's page uses runDetail instead.
    http.Get(R"(/api/runs/(.+))",
             [this](const Req& req, Res& res) { sendJson(res, reader.record(req.matches[1].str())); });
    http.Get(R"(/api/units/(.+))",
             [this](const Req& req, Res& res) { sendJson(res, reader.unit(req.matches[1].str())); });
    http.Get("/api/yield", [this](const Req& req, Res& res) {
        std::string error;
        const auto query = readYieldQuery(paramsOf(req), error);
        sendJson(res, query ? reader.yield(*query) : badRequest(error));
    });
    http.Get("/api/failures", [this](const Req& req, Res& res) {
        std::string error;
        QueryParams params = paramsOf(req);
        // by is removed so that failures can reuse the yield reader's checks of since and until,
        // and a by parameter has no effect here.
        params.erase("by");
        const auto query = readYieldQuery(params, error);
        sendJson(res, query
                          ? reader.failures(param(req, "since") ? std::optional(query->since) : std::nullopt,
                                            query->until)
                          : badRequest(error));
    });
    http.Get("/", [this](const Req& req, Res& res) {
        const Answer answer = reader.stations();
        const bool ok = answer.status == AnswerStatus::Ok;
        const QString cards = ok ? stationCards(answer.body) : unavailableNotice(answer.message);
        // part=cards answers only the cards fragment, with the same status as the whole page.
        if (req.get_param_value("part") == "cards")
            return sendHtml(res, httpStatus(answer.status), cards);
        sendHtml(res, httpStatus(answer.status), stationsPage(cards));
    });
    http.Get("/runs", [this](const Req& req, Res& res) {
        std::string error;
        const QueryParams params = paramsOf(req);
        const auto query = readRunsQuery(params, error);
        sendPage(res, query ? reader.runs(*query) : badRequest(error),
                 [&](const QJsonObject& body) { return runsPage(body, params); });
    });
    http.Get("/runs.csv", [this](const Req& req, Res& res) {
        std::string error;
        const auto query = readRunsQuery(paramsOf(req), error);
        const Answer answer = query ? reader.runs(*query) : badRequest(error);
        if (answer.status != AnswerStatus::Ok)
            return sendHtml(res, httpStatus(answer.status),
                            problemPage(httpStatus(answer.status), answer.message));
        res.set_content(runsCsv(answer.body), "text/csv; charset=utf-8");
        res.set_header("Content-Disposition", "attachment; filename=\"runs.csv\"");
    });
    http.Get(R"(/runs/(.+))", [this](const Req& req, Res& res) { runPage(req, res); });
    http.Get(R"(/units/(.+))", [this](const Req& req, Res& res) {
        sendPage(res, reader.unit(req.matches[1].str()),
                 [](const QJsonObject& body) { return unitPage(body); });
    });
    http.Get("/yield", [this](const Req&, Res& res) { yieldPage(res); });
    http.Get("/metrics", [this](const Req&, Res& res) {
        const Answer stations = reader.stations();
        // Unit totals are asked only when the stations answered; otherwise the stations' failure
        // is reported.
        const Answer totals = stations.status == AnswerStatus::Ok ? reader.unitTotals() : stations;
        if (totals.status != AnswerStatus::Ok) {
            res.status = httpStatus(totals.status);
            return res.set_content(totals.message + "\n", "text/plain; charset=utf-8");
        }
        res.set_content(metricsText(stations.body, totals.body), "text/plain; version=0.0.4; charset=utf-8");
    });
    // A path that none of the above takes; the answers above keep their own bodies.
    http.set_error_handler(httplib::Server::HandlerWithResponse([](const Req& req, Res& res) {
        // A route that already wrote a body keeps it. Only an empty error response, such as that
        // of an unknown path, gets a body here.
        if (!res.body.empty())
            return httplib::Server::HandlerResponse::Unhandled;
        const std::string why = "there is no page " + req.path;
        if (req.path.rfind("/api/", 0) == 0)
            sendJson(res, {AnswerStatus::NotFound, {}, why});
        else
            sendHtml(res, res.status, problemPage(res.status, why));
        return httplib::Server::HandlerResponse::Handled;
    }));
}

FleetServer::FleetServer(FleetSetup setup) : impl_(std::make_unique<Impl>(std::move(setup))) {
    httplib::Server& http = impl_->http;
    // A pool of kWorkers threads answers requests at once.
    http.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // SO_REUSEADDR alone: the library's default adds SO_REUSEPORT, with which a second server
    // would share a port that is taken instead of being told so.
    http.set_socket_options([](int socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    http.set_read_timeout(kSocketTimeout);
    http.set_write_timeout(kSocketTimeout);
    // An idle kept-alive connection is closed after 2 seconds, freeing its worker.
    http.set_keep_alive_timeout(2);
    http.set_payload_max_length(kRequestBodyMost);
    // The guard runs before every route, and Handled ends the request there.
    http.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return impl_->guard(req, res); });
    impl_->routes();
}

FleetServer::~FleetServer() {
    stop();
}

int FleetServer::bind(const ListenAddress& address, std::string& error) {
    // Port 0 lets bind_to_any_port choose a free port, which is returned. A given port is returned
    // as it is when binding works, else −1 with `error` set.
    const int port = address.port == 0
                         ? impl_->http.bind_to_any_port(address.host)
                         : (impl_->http.bind_to_port(address.host, address.port) ? address.port : -1);
    if (port < 0)
        error = "cannot listen on " + address.text() + " (in use, or not an address of this machine)";
    return port;
}

void FleetServer::serve() {
    impl_->http.listen_after_bind();
}

void FleetServer::stop() {
    impl_->http.stop();
}

} // namespace zarvex
