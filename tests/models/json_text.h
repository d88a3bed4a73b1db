#pragma once

#include <QJsonDocument>
#include <QJsonObject>

#include <string>

// Indented JSON text of a map, so that a failed comparison shows a readable difference.
inline std::string jsonText(const QJsonObject &map)
{
    return QJsonDocument(map).toJson(QJsonDocument::Indented).toStdString();
}
