#pragma once

// A till's link to the cloud, as the test holds it: a TCP relay on 127.0.0.1 between one till and
// the cloud program, on a thread of its own (the test blocks while it waits for a till's answer,
// and the link must carry the till's calls meanwhile). The test can cut the link (every open
// connection dropped, new ones closed as they come, as a cable pulled or a router restarted)
// and restore it, and can hold back the answers of the account's download ("GET
// /vendor-data/bootstrap") while everything else, the live socket included, goes through at once,
// as a weak line delays the one large answer behind a flush and a round trip. It can also hold
// back the till's pushes (its posts of records to the account, "POST /vendor-data/<kind>/upsert"
// and ".../delete") until released, while the live socket still carries the same changes to the
// other tills: a push that has not reached the account yet.

#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

namespace tills {

class LinkRelay;

class LinkProxy
{
public:
    // Relays to the cloud listening on 127.0.0.1:`cloudPort`.
    explicit LinkProxy(quint16 cloudPort);
    ~LinkProxy();
    LinkProxy(const LinkProxy &) = delete;
    LinkProxy &operator=(const LinkProxy &) = delete;

    // The root a till is given in place of the cloud's ("http://127.0.0.1:<port>/").
    [[nodiscard]] QString root() const;

    // Drops every connection and closes new ones at once, until `restore`.
    void cut();
    void restore();

    // Holds each answer to a download this long before passing it on (0: none).
    void delayDownloads(int ms);

    // Holds each push, from its first byte, until `releasePushes`, which passes on what was held.
    void holdPushes();
    void releasePushes();

private:
    QThread m_thread;
    LinkRelay *m_relay = nullptr; // lives on m_thread
    quint16 m_port = 0;
};

} // namespace tills
