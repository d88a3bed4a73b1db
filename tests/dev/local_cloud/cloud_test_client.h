#pragma once

#include "local_cloud/cloud_accounts.h"
#include "local_cloud/loopback_cloud_server.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUrlQuery>

// One request to the local cloud, answered before it returns; status 0 when no answer came within
// 10 s (the request is then given up).
struct CloudAnswer
{
    int status = 0;
    QJsonObject body;
};

inline CloudAnswer cloudCall(const QString &root, const QByteArray &method, const QString &path,
                             const QJsonObject &body = {}, const QByteArray &token = {},
                             const QUrlQuery &query = {})
{
    QNetworkAccessManager network;
    QUrl url(root + path.mid(1));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (!token.isEmpty())
        request.setRawHeader("Authorization", token);
    QNetworkReply *reply = network.sendCustomRequest(
        request, method, method == "GET" ? QByteArray() : QJsonDocument(body).toJson());
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, reply, &QNetworkReply::abort);
    loop.exec();
    CloudAnswer answer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                       QJsonDocument::fromJson(reply->readAll()).object()};
    reply->deleteLater();
    return answer;
}

// A new account "<name>@example.in" on the cloud, signed in over HTTP: its access token (empty
// when either step failed).
inline QByteArray signedInAccount(LoopbackCloudServer &cloud, const QString &name)
{
    const QString email = name + QStringLiteral("@example.in");
    const QString password = QStringLiteral("Secret#123");
    if (cloud.accounts()
            .createAccount(
                {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}})
            .status != 200)
        return {};
    return cloudCall(cloud.apiRoot(), "POST", QStringLiteral("/auth/login"),
                     {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}})
        .body.value(QStringLiteral("token"))
        .toString()
        .toLatin1();
}
