/*
 * Returns the checkout path the build defines as KAVREL_PROJECT_ROOT.
 */
#include "support/test_data.h"

QString projectRoot()
{
    return QStringLiteral(KAVREL_PROJECT_ROOT);
}
