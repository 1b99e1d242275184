/*
 * Formats and logs the run's messages for an image file that is no regular file or that changed
 * while it was read. The not-regular text is built in one place, so the exception raised on open
 * and the logged line read alike.
 */
#include "builder/ImageFile.h"

#include "common/Print.h"
#include "common/platform/FileSystem.h"
#include "common/platform/Format.h"

std::wstring NotRegularImageText(const std::wstring& path)
{
    return platform::Format(L"image file %s is not a regular file.\n", path);
}

void LogNotRegularImage(const std::wstring& path)
{
    PrintLog(L"Error: %s", NotRegularImageText(path));
}

bool ReportNotRegularImage(const std::wstring& path, int code)
{
    // Any other open failure is left to the caller's own message.
    if (!platform::IsNotRegularFileError(code)) {
        return false;
    }
    LogNotRegularImage(path);
    return true;
}

void LogChangedImage(const std::wstring& path)
{
    PrintLog(L"%s changed while it was read\n", path);
}

bool ImageUnchanged(FILE* stream, const platform::FileState& opened, const std::wstring& path)
{
    if (platform::IsUnchanged(stream, opened)) {
        return true;
    }
    LogChangedImage(path);
    return false;
}
