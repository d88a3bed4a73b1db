#pragma once

#include <QString>

// The checkout the tests were built from. Only the support library knows it, so no test file's
// compile carries an absolute path, and test files hit the compiler cache from any checkout.
QString projectRoot();

#ifdef KAVREL_TEST_DATA_DIR
// A file in this test folder's `data` folder (KAVREL_TEST_DATA_DIR is relative to the root);
// the folder itself when no name is given.
inline QString testDataPath(const QString &name = {})
{
    const QString folder = projectRoot() + QLatin1Char('/') + QStringLiteral(KAVREL_TEST_DATA_DIR);
    return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
}
#endif
