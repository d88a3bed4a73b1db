#pragma once

#include "core/exceptions/app_exception.h"

// An import file that cannot be used as a whole, with a message worded for the user: the import
// dialogs show it unchanged. Every other failure while reading (an unreadable file, text that is
// not UTF-8, a damaged workbook) is some other error and is shown with one generic message.
class ImportFormatException final : public AppException
{
public:
    using AppException::AppException;
};
