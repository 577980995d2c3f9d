// The network module's entry point: one HTTP GET on a thread of its own (see networkmodule.h for
// how the program finds and loads it).

#include "platform/verify/networkmodule.h"
#include "platform/disc/accuraterip.h"
#include "platform/floor/reasons.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>

#include <exception>
#include <memory>

namespace {

using conwav::verify::Response;
namespace disc = conwav::disc;
using conwav::Reason;
using conwav::reasonText;

// Runs the request on a second thread and blocks the caller until that thread ends, so the lambda
// can fill response by reference without a lock. The event loop, manager and reply live and die on
// that thread, and the caller needs no event loop.
Response fetchHttpHere(const QUrl& url, std::chrono::milliseconds limit)
{
    Response response;
    response.from = url.toString();
    // The network's own thread: its event loop runs there, whatever the caller's thread is.
    std::unique_ptr<QThread> thread(QThread::create([&response, url, limit] {
        QNetworkAccessManager network;
        // A redirect is not followed: it comes back as its own status, say 302, and ends below as
        // an HttpStatus failure.
        network.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        QNetworkRequest request(url);
        request.setHeader(
            QNetworkRequest::UserAgentHeader, QStringLiteral("conwav/" CONWAV_VERSION));
        request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
        QNetworkReply* reply = network.get(request);
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        // abort() ends the reply with an error of its own, so these two flags keep the real reason
        // for the messages below.
        bool late = false;
        bool large = false;
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
            late = true;
            reply->abort();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            // Counted before the bytes are taken, so response.bytes never grows past the limit; an
            // answer of exactly the limit passes.
            if (response.bytes.size() + reply->bytesAvailable() > disc::kMaxAccurateRipBytes) {
                large = true;
                reply->abort();
                return;
            }
            response.bytes += reply->readAll();
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        deadline.start(limit);
        // A reply that has already finished would not emit finished() again, and nothing would
        // then quit the loop.
        if (!reply->isFinished())
            loop.exec();
        // Takes what is still buffered once the reply has finished, under the same size limit.
        if (!late && !large && reply->error() == QNetworkReply::NoError) {
            if (response.bytes.size() + reply->bytesAvailable() > disc::kMaxAccurateRipBytes)
                large = true;
            else
                response.bytes += reply->readAll();
        }
        // 0 when no HTTP status arrived, as when the connection fails; the error branch then gives
        // the reason.
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Order matters: our own aborts come first, then the status, since Qt also reports a 404
        // as a reply error and the general branch would hide it. A limit of 5000 ms is shown as 5.
        if (late)
            response.failure
                = reasonText(Reason::NoAnswerWithin, { QString::number(limit.count() / 1000.0) });
        else if (large)
            response.failure
                = reasonText(Reason::AnswerOver, { QString::number(disc::kMaxAccurateRipBytes) });
        else if (status == 404)
            response.failure = reasonText(Reason::DiscNotInDatabase);
        else if (status > 0 && status != 200)
            response.failure = reasonText(Reason::HttpStatus, { QString::number(status) });
        else if (reply->error() != QNetworkReply::NoError)
            response.failure = reasonText(Reason::NetworkFailed,
                { QString::number(int(reply->error())), reply->errorString() });
        // A failure leaves no bytes, so part of an answer or a server's error page is never taken
        // for data.
        if (!response.failure.isEmpty())
            response.bytes.clear();
        delete reply;
    }));
    thread->start();
    thread->wait();
    return response;
}

} // namespace

extern "C" Q_DECL_EXPORT void conwav_network_fetch(
    const QUrl* url, qint64 limitMs, conwav::verify::Response* response)
{
    try {
        *response = fetchHttpHere(*url, std::chrono::milliseconds(limitMs));
    } catch (const std::exception& e) {
        // The assignment did not happen, so from keeps what the caller put there; only bytes and
        // failure are set.
        response->bytes.clear();
        response->failure = conwav::reasonText(
            conwav::Reason::NetworkRequestFailed, { QString::fromLocal8Bit(e.what()) });
    }
}
