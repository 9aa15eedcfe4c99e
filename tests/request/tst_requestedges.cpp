// The request layer with settings and answers off the beaten track: carriage returns in answers,
// the proxy port, and user information in the server address, each through a real exchange.
#include "update/greeting.h"
#include "update/programupdate.h"
#include "update/proxysettings.h"
#include "update/serverrequest.h"
#include "update/syncapply.h"

#include "fakeserver.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QTest>

namespace {

QByteArray envelope(const QByteArray &data)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ANSWER version=\"1\"><RESULT status=\"OK\"/>" + data +
           "</ANSWER>";
}

RawServer::Handler answerWith(const QByteArray &body)
{
    return [body](RawServer &, int fd, const QByteArray &) {
        RawServer::sendAll(fd, RawServer::response(body));
    };
}

QString address(const RawServer &server)
{
    return QString::fromLatin1(server.baseUrl()) + QStringLiteral("/api.php");
}

QDomElement firstElement(const QDomDocument &doc, const QString &name)
{
    return doc.documentElement().elementsByTagName(name).at(0).toElement();
}

const QList<QByteArray> fixedHeaders{
    "User-Agent: Mozilla/5.0",
    "Accept: text/html",
    "Accept-Language: en-us,en;q=0.5",
    "Accept-Charset: ISO-8859-1,utf-8;q=0.7,*;q=0.7",
    "Keep-Alive: 300",
    "Connection: keep-alive",
};

} // namespace

class TestRequestEdges : public QObject
{
    Q_OBJECT

private slots:
    void init() { clearProxyValues(); }
    void cleanup() { clearProxyValues(); }

    void carriageReturnsSurviveTheHandOver()
    {
        RawServer server(answerWith(
            envelope("<DATA><TABLE update_details_text=\"a&#13;&#10;b\"><ROW id=\"1\" last_update=\"2\">"
                     "<dose>Строка 1&#13;&#10;Строка 2</dose><form>x&#13;y</form>"
                     "<description><p>x&#13;&#10;y</p></description></ROW></TABLE></DATA>")));
        QStringList parameters{QStringLiteral("action=get_table")};
        QString answer;
        QString errorText;
        QCOMPARE(ServerRequest(parameters, answer, errorText, address(server)), 0);

        // What the synchronisation reads from the answer it was handed.
        QDomDocument doc;
        QVERIFY(doc.setContent(answer));
        QCOMPARE(fieldValue(firstElement(doc, QStringLiteral("dose"))),
                 QStringLiteral("Строка 1\r\nСтрока 2"));
        QCOMPARE(fieldValue(firstElement(doc, QStringLiteral("form"))), QStringLiteral("x\ry"));
        QCOMPARE(fieldValue(firstElement(doc, QStringLiteral("description"))),
                 QStringLiteral("<p>x&#13;\ny</p>"));
        QCOMPARE(firstElement(doc, QStringLiteral("TABLE")).attribute(QStringLiteral("update_details_text")),
                 QStringLiteral("a\r\nb"));
    }

    void carriageReturnsReachTheOfferAndTheGreetingPage()
    {
        RawServer offer(answerWith(envelope("<DATA><VERSION>2.0</VERSION><DL_LINK>http://h/s.sh</DL_LINK>"
                                            "<ABOUT>Новое&#13;&#10;лучшее</ABOUT></DATA>")));
        ProgramUpdateFields fields;
        ProgramUpdateHooks hooks;
        hooks.runningVersion = QStringLiteral("1.1");
        QString shownAbout;
        hooks.askProgramUpdate = [&shownAbout](const ProgramUpdateFields &f) {
            shownAbout = f.AboutText;
            return 7;
        };
        CheckProgramUpdate(address(offer), true, fields, hooks);
        QCOMPARE(shownAbout, QStringLiteral("Новое\r\nлучшее"));

        RawServer greeting(
            answerWith(envelope("<DATA><PAGE><p>a&#13;&#10;b</p><p>c&#13;d</p></PAGE></DATA>")));
        const GreetingResult page = RequestGreetingPage(address(greeting), {});
        QCOMPARE(page.code, 0);
        QDomDocument doc;
        QVERIFY(doc.setContent(QStringLiteral("<r>") + page.page + QStringLiteral("</r>")));
        QCOMPARE(doc.documentElement().text(), QStringLiteral("a\r\nbc\rd"));
    }

    void proxyPortNumbers()
    {
        QCOMPARE(proxyPortNumber(QString()), quint16(8080));
        QCOMPARE(proxyPortNumber(QStringLiteral("  ")), quint16(8080));
        QCOMPARE(proxyPortNumber(QStringLiteral(" 3128 ")), quint16(3128));
        QCOMPARE(proxyPortNumber(QStringLiteral("65535")), quint16(65535));
        for (const char *bad : {"0", "65536", "99999999999", "-1", "+80", "80x", "abc", "８０"})
            QVERIFY2(proxyPortNumber(QString::fromUtf8(bad)) == 0, bad);
    }

    void emptyProxyPortMeans8080()
    {
        RawServer proxy(answerWith(envelope("<DATA><A/></DATA>")), 8080);
        if (proxy.port() == 0)
            QSKIP("port 8080 is taken on this machine");
        setProxyValues({QStringLiteral("127.0.0.1"), QString(), QString(), QString()});
        QStringList parameters{QStringLiteral("action=x")};
        QString answer;
        QString errorText;
        QCOMPARE(
            ServerRequest(parameters, answer, errorText, QStringLiteral("http://upstream.invalid/api.php")),
            0);
        QCOMPARE(proxy.requests().size(), 1);
    }

    void unusableProxyPortFailsWithAWarning()
    {
        RawServer proxy(answerWith(envelope("<DATA><A/></DATA>")));
        for (const QString &port : {QStringLiteral("abc"), QStringLiteral("0"), QStringLiteral("70000"),
                                    QString::number(proxy.port()) + QStringLiteral("x")}) {
            setProxyValues({QStringLiteral("127.0.0.1"), port, QString(), QString()});
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ProxyPort.*") +
                                                                  QRegularExpression::escape(port)));
            QStringList parameters{QStringLiteral("action=x")};
            QString answer;
            QString errorText;
            QCOMPARE(ServerRequest(parameters, answer, errorText,
                                   QStringLiteral("http://upstream.invalid/api.php")),
                     -1);
        }
        QTest::qWait(50);
        QVERIFY(proxy.requests().isEmpty());

        // Blanks around a good number are no fault.
        setProxyValues(
            {QStringLiteral("127.0.0.1"), QStringLiteral(" %1 ").arg(proxy.port()), QString(), QString()});
        QStringList parameters{QStringLiteral("action=x")};
        QString answer;
        QString errorText;
        QCOMPARE(
            ServerRequest(parameters, answer, errorText, QStringLiteral("http://upstream.invalid/api.php")),
            0);
    }

    void userInformationInTheAddressIsNotSent()
    {
        RawServer server(answerWith(envelope("<DATA><A/></DATA>")));
        const QString withUser =
            QStringLiteral("http://reader:secret@127.0.0.1:%1/api.php").arg(server.port());
        QStringList parameters{QStringLiteral("action=x")};
        QString answer;
        QString errorText;
        QCOMPARE(ServerRequest(parameters, answer, errorText, withUser), 0);
        const QByteArray head = server.requests().value(0);
        QCOMPARE(requestLine(head), QByteArray("GET /api.php?action=x&version=1.1 HTTP/1.0"));
        QCOMPARE(headerLines(head), QList<QByteArray>{"Host: 127.0.0.1"} + fixedHeaders);

        // Through a proxy: neither the request line nor an Authorization line carries it.
        RawServer proxy(answerWith(envelope("<DATA><A/></DATA>")));
        setProxyValues({QStringLiteral("127.0.0.1"), QString::number(proxy.port()), QString(), QString()});
        QCOMPARE(ServerRequest(parameters, answer, errorText,
                               QStringLiteral("http://reader:secret@upstream.invalid/api.php")),
                 0);
        const QByteArray proxied = proxy.requests().value(0);
        QCOMPARE(requestLine(proxied),
                 QByteArray("GET http://upstream.invalid/api.php?action=x&version=1.1 HTTP/1.0"));
        QCOMPARE(headerLines(proxied), QList<QByteArray>{"Host: upstream.invalid"} + fixedHeaders);
    }
};

QTEST_GUILESS_MAIN(TestRequestEdges)
#include "tst_requestedges.moc"
