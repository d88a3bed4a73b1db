#pragma once

#include <QAbstractSocket>

#include <qcoro/qcorotask.h>

#include <chrono>

// Connects the socket to host:port; true once connected, false as soon as the attempt fails
// (refused, unreachable) or when `timeout` passes. The socket stays as the attempt left it.
QCoro::Task<bool> connectSocket(QAbstractSocket *socket, QString host, quint16 port,
                                std::chrono::milliseconds timeout);
