#pragma once

#include <QObject>

// What the status footer reads of the hotel rooms: how many rooms exist and how many are
// occupied, with a signal on every change of the rooms store. The room service registers itself
// with setInstance(); until then the stand-in knows no rooms.
class RoomOccupancy : public QObject
{
    Q_OBJECT
public:
    explicit RoomOccupancy(QObject *parent = nullptr) : QObject(parent) {}

    struct Counts
    {
        int rooms = 0;
        int occupied = 0;
    };
    [[nodiscard]] virtual Counts counts() const { return {}; }

    static RoomOccupancy &instance();
    // nullptr restores the stand-in. The source must outlive its registration; screens built
    // before a registration keep reading the source they found.
    static void setInstance(RoomOccupancy *rooms);

signals:
    void roomsChanged();
};
