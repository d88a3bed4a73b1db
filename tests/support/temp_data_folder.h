#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh, private data folder for one test: points LOCALAPPDATA and XDG_CONFIG_HOME into a
// temporary directory (so the data folder and the key files live there) and restores the
// previous values when it goes out of scope.
class TempDataFolder
{
public:
    TempDataFolder();
    ~TempDataFolder();
    TempDataFolder(const TempDataFolder &) = delete;
    TempDataFolder &operator=(const TempDataFolder &) = delete;

    [[nodiscard]] QString root() const { return m_dir.path(); }
    [[nodiscard]] QString dataFolder() const;       // <root>/local/Kavrel
    [[nodiscard]] QString supportDirectory() const; // <root>/config/Kavrel

private:
    QTemporaryDir m_dir;
    QByteArray m_oldLocal;
    QByteArray m_oldConfig;
    bool m_hadLocal = false;
    bool m_hadConfig = false;
};
