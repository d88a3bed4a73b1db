#include "cloud_test_client.h"

#include "local_cloud/cloud_vendor_data.h"
#include "local_cloud/loopback_cloud_server.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// A client socket made by hand, so that its receive buffer is small before it connects and it
// reads only when told to: a phone that sends and never reads.
class StubbornClient
{
public:
    explicit StubbornClient(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~StubbornClient() { ::close(m_fd); }
    StubbornClient(const StubbornClient &) = delete;
    StubbornClient &operator=(const StubbornClient &) = delete;

    [[nodiscard]] bool connected() const { return m_connected; }

    // Queues bytes to send; pump() sends what the connection takes.
    void send(const QByteArray &bytes) { m_pending += bytes; }
    [[nodiscard]] qsizetype unsent() const { return m_pending.size() - m_sent; }

    // Sends what the connection takes now; false once the cloud closed it.
    bool pump()
    {
        while (m_sent < m_pending.size()) {
            const ssize_t n = ::send(m_fd, m_pending.constData() + m_sent,
                                     size_t(m_pending.size() - m_sent), MSG_NOSIGNAL);
            if (n > 0) {
                m_sent += n;
                continue;
            }
            return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        }
        return true;
    }

    // Reads all it can now; false once the cloud closed the connection.
    bool drain(QByteArray &into)
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                into.append(buffer, n);
                continue;
            }
            if (n == 0)
                return false;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
    }

private:
    int m_fd = -1;
    bool m_connected = false;
    QByteArray m_pending;
    qsizetype m_sent = 0;
};

void turn(int ms)
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    QTest::qWait(ms);
}

class CloudConnectionPressureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cloud.requireSignedIn(true);
        token = signedInAccount(cloud, u"asha"_s);
        ASSERT_FALSE(token.isEmpty());
    }

    CloudAnswer loginAsAsha()
    {
        return cloudCall(cloud.apiRoot(), "POST", u"/auth/login"_s,
                         {{u"email"_s, u"asha@example.in"_s}, {u"password"_s, u"Secret#123"_s}});
    }

    LoopbackCloudServer cloud;
    QByteArray token;
};

} // namespace

// A client that sends request after request on one connection and reads none of the answers is
// not read further once its unsent answers pile up, and is closed when it still reads nothing;
// others are answered meanwhile.
TEST_F(CloudConnectionPressureTest, AConnectionThatReadsNoAnswersIsNotReadFurther)
{
    LoopbackCloudServer::ConnectionLimits limits;
    limits.unreadAnswersTimeout = std::chrono::milliseconds(1500);
    cloud.setConnectionLimits(limits);
    // Answers of some size, as a shop's are: the system's own buffers take only a few of them.
    const QString account = cloud.accounts().accountOf(token).value_or(QString());
    for (int number = 1; number <= 300; ++number)
        ASSERT_TRUE(cloud.vendorData().answer(account, "POST", u"/vendor-data/tables/upsert"_s, {},
                                              {{u"tableNumber"_s, number},
                                               {u"name"_s, u"Table %1"_s.arg(number)},
                                               {u"updatedAt"_s, u"2026-12-14T09:00:00.000Z"_s}}));
    const int sent = 2000;
    const QByteArray request =
        "GET /vendor-data/bootstrap HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + token +
        "\r\n\r\n";
    StubbornClient phone(cloud.port());
    ASSERT_TRUE(phone.connected());
    for (int i = 0; i < sent; ++i)
        phone.send(request);
    for (int i = 0; i < 100 && phone.pump(); ++i)
        turn(10);

    EXPECT_EQ(loginAsAsha().status, 200);
    const auto answered = [&] { return cloud.countOf(u"/vendor-data/bootstrap"_s); };
    const int whileStalled = answered();
    EXPECT_LT(whileStalled, sent / 2) << "the cloud read on while its answers went unread";

    // Past the deadline the connection is closed: reading now finds an end before every answer.
    QTest::qWait(3000);
    QByteArray read;
    bool open = true;
    QDeadlineTimer deadline(20000);
    while (open && !deadline.hasExpired()) {
        open = phone.drain(read) && phone.pump();
        turn(5);
    }
    EXPECT_FALSE(open) << "the connection was kept";
    EXPECT_LT(read.count("HTTP/1.1 200"), sent);
}

// A connection that trickles its body is closed once the request is not whole within its
// deadline, however often a byte comes.
TEST_F(CloudConnectionPressureTest, ATrickledBodyIsClosedAtItsDeadline)
{
    LoopbackCloudServer::ConnectionLimits limits;
    limits.headTimeout = std::chrono::milliseconds(500);
    limits.idleTimeout = std::chrono::milliseconds(500);
    limits.minBodyBytesPerSecond = 100000;
    cloud.setConnectionLimits(limits);
    QTcpSocket slow;
    slow.connectToHost(QHostAddress::LocalHost, cloud.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return slow.state() == QAbstractSocket::ConnectedState; }));
    slow.write("POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
               "Content-Length: 60000\r\n\r\n{");
    QDeadlineTimer deadline(8000);
    while (slow.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        slow.write(" ");
        QTest::qWait(100);
    }
    EXPECT_NE(slow.state(), QAbstractSocket::ConnectedState);
}

// Connections each on their way with a body hold no place a till needs: at the cap the one that
// has waited longest for its request makes room, and the till signs in.
TEST_F(CloudConnectionPressureTest, TrickledBodiesMakeRoomForATillAtTheCap)
{
    LoopbackCloudServer::ConnectionLimits limits;
    limits.headTimeout = std::chrono::minutes(5); // only the cap makes room here
    limits.idleTimeout = std::chrono::minutes(5);
    limits.maxPerAddress = 20;
    limits.maxConnections = 30;
    cloud.setConnectionLimits(limits);
    std::vector<std::unique_ptr<QTcpSocket>> trickling;
    for (int i = 0; i < 40; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, cloud.port());
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return socket->state() == QAbstractSocket::ConnectedState; }, 5000));
        socket->write("POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                      "Content-Length: 60000\r\n\r\n{");
        QTest::qWait(5);
        trickling.push_back(std::move(socket));
    }
    QTest::qWait(200);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        for (auto &socket : trickling) {
            if (socket->state() == QAbstractSocket::ConnectedState)
                socket->write(" ");
        }
        EXPECT_EQ(loginAsAsha().status, 200);
    }
    EXPECT_EQ(trickling.front()->state(), QAbstractSocket::UnconnectedState);
}

// A kept-alive connection whose next request's head comes whole and its body a moment later is
// answered: the body's deadline counts from that head, not from an earlier request.
TEST_F(CloudConnectionPressureTest, ABodyAfterAnIdleHeadIsAwaited)
{
    LoopbackCloudServer::ConnectionLimits limits;
    limits.headTimeout = std::chrono::milliseconds(400);
    limits.idleTimeout = std::chrono::seconds(5);
    cloud.setConnectionLimits(limits);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, cloud.port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }));
    const QByteArray body = R"({"email":"asha@example.in","password":"Secret#123"})";
    const QByteArray head = "POST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Type: application/json\r\nContent-Length: " +
                            QByteArray::number(body.size()) + "\r\n\r\n";
    QByteArray read;
    const auto answers = [&](int count) {
        return QTest::qWaitFor(
            [&] {
                read += socket.readAll();
                return read.count("HTTP/1.1 200") >= count;
            },
            5000);
    };
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        if (round > 1)
            QTest::qWait(300); // the connection idles between requests
        socket.write(head);
        QTest::qWait(100);
        socket.write(body);
        ASSERT_TRUE(answers(round)) << read.constData();
    }
    EXPECT_EQ(socket.state(), QAbstractSocket::ConnectedState);
}
