#pragma once

#include "ChildProcess.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTcpSocket>

struct S3ServerOptions
{
    QString access = QStringLiteral("AKIAPIXAMOORTEST");
    QString secret = QStringLiteral("wJalr/XUtnF+EMI-s3cr3t");
    QString region = QStringLiteral("eu-west-3");
    QString buckets = QStringLiteral("pictures");
    int clockOffsetS = 0; // the server's clock is this far ahead
    QString tlsCert;      // with tlsKey: https with this certificate
    QString tlsKey;
    QString virtualHost; // BUCKET.<virtualHost> names a bucket in the Host header
};

// The S3 server of tests/s3 (node, with AWS's own SigV4 signer: every request's signature is
// computed again and a wrong one refused as S3 refuses it) on 127.0.0.1 on a free port. Objects
// live in its memory; read() fetches one back with its headers. Stopped when it goes out of scope.
class S3TestServer
{
public:
    using Options = S3ServerOptions;
    struct Object
    {
        int status = 0;
        QByteArray body;
        QMap<QByteArray, QByteArray> headers; // lower-case names
    };

    S3TestServer() = default;
    S3TestServer(const S3TestServer&) = delete;
    S3TestServer& operator=(const S3TestServer&) = delete;
    ~S3TestServer() { stop(); }

    bool start(const Options& options = Options())
    {
        QStringList args{QStringLiteral(PIXAMOOR_TESTS_DIR "/s3/s3_server.js"),
                         QStringLiteral("--access"),
                         options.access,
                         QStringLiteral("--secret"),
                         options.secret,
                         QStringLiteral("--region"),
                         options.region,
                         QStringLiteral("--buckets"),
                         options.buckets,
                         QStringLiteral("--clock-offset"),
                         QString::number(options.clockOffsetS)};
        if (!options.tlsCert.isEmpty())
            args << QStringLiteral("--tls") << options.tlsCert + u',' + options.tlsKey;
        if (!options.virtualHost.isEmpty())
            args << QStringLiteral("--virtual-host") << options.virtualHost;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        endWithTheTest(m_process);
        m_process.start(QStringLiteral("node"), args);
        if (!m_process.waitForStarted(10000))
            return false;
        QByteArray line;
        while (!line.contains('\n') && m_process.waitForReadyRead(15000))
            line += m_process.readAllStandardOutput();
        const qsizetype end = line.indexOf('\n');
        m_port = line.left(end).trimmed().toInt();
        m_output = line.mid(end + 1);
        return m_port > 0;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

    int port() const { return m_port; }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

    // What the server made of each request so far: its method, URL and outcome ("stored", or the
    // refusal's code).
    QList<QJsonObject> requests()
    {
        while (m_process.waitForReadyRead(0))
            m_output += m_process.readAllStandardOutput();
        m_output += m_process.readAllStandardOutput();
        QList<QJsonObject> list;
        for (const QByteArray& line : m_output.split('\n'))
            if (!line.trimmed().isEmpty())
                list << QJsonDocument::fromJson(line).object();
        return list;
    }

    // A plain GET of /BUCKET/KEY, on a socket of its own.
    Object read(const QString& bucket, const QString& key) const
    {
        Object object;
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(m_port));
        if (!socket.waitForConnected(5000))
            return object;
        socket.write("GET /" + bucket.toUtf8() + '/' + key.toUtf8() +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QByteArray answer;
        while (socket.waitForReadyRead(5000))
            answer += socket.readAll();
        answer += socket.readAll();
        const qsizetype split = answer.indexOf("\r\n\r\n");
        if (split < 0)
            return object;
        const QList<QByteArray> lines = answer.left(split).split('\n');
        object.status = lines.value(0).split(' ').value(1).toInt();
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines.at(i).indexOf(':');
            if (colon > 0)
                object.headers.insert(lines.at(i).left(colon).trimmed().toLower(),
                                      lines.at(i).mid(colon + 1).trimmed());
        }
        object.body = answer.mid(split + 4);
        return object;
    }

private:
    QProcess m_process;
    int m_port = 0;
    QByteArray m_output;
};
