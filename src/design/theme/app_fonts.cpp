/*
 * Registers the shipped font files with Qt once and remembers the family names they bring.
 */
#include "design/theme/app_fonts.h"

#include <QDir>
#include <QFontDatabase>

// Resources of a static library are registered only when something names them.
static void initDesignResources()
{
    // The macro must be used outside any namespace. It has to run before the font folder is
    // listed, or the list would be empty.
    Q_INIT_RESOURCE(design);
}

using namespace Qt::StringLiterals;

QStringList AppFonts::ensureLoaded()
{
    static const QStringList families = [] {
        initDesignResources();
        QStringList loaded;
        const QDir dir(u":/kavrel/fonts"_s);
        for (const QString &name : dir.entryList({u"*.ttf"_s}, QDir::Files, QDir::Name)) {
            const int id = QFontDatabase::addApplicationFont(dir.filePath(name));
            if (id < 0) {
                qWarning("⚠️ Font %s could not be loaded; a system font stands in",
                         qUtf8Printable(name));
                continue;
            }
            // Several files may belong to one family, so a name is added just once.
            for (const QString &family : QFontDatabase::applicationFontFamilies(id))
                if (!loaded.contains(family))
                    loaded.append(family);
        }
        return loaded;
    }();
    return families;
}
